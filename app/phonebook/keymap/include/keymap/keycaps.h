// The Keyboard Editor's keys: the 118 key caps of the drawn keyboards (each with the key code
// it stands for and the editor's entries for it), their places on the 101/102-key picture and
// the laptop picture, which of them show in the Num Lock view, and which one a click hits.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keymap/kbdlayout.h"
#include "keymap/keymap.h"

namespace keymap {

// An entry of a key cap: a mapped key, and whether it came from the map or was edited
// (only those are stored).
class CKeyCapEntry : public ZTMappedKey {
 public:
  using ZTMappedKey::ZTMappedKey;
  bool m_bAssigned = false;
};

struct KeyRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

class CKeyCap {
 public:
  uint16_t m_wScanCode = 0;
  uint16_t m_wKey = 0;
  std::string m_strUpper, m_strLower;
  bool m_bFixedLabels = false;
  KeyRect m_rcKey;
  uint32_t m_dwBitmaps = 0;  // low word: the 101/102 picture's bitmap; high word: the laptop's (0: the same)
  int m_nPicture = 100;      // 100 both pictures, 0 the 101/102 picture only
  int m_nNumGroup = 202;
  int m_nNumView = 200;
  std::vector<std::unique_ptr<CKeyCapEntry>> m_entries;

  uint16_t bitmap(int keyboardType) const {
    uint16_t laptop = uint16_t(m_dwBitmaps >> 16);
    return keyboardType == 1 && laptop ? laptop : uint16_t(m_dwBitmaps);
  }
  bool onPicture(int keyboardType) const { return m_nPicture == 100 || m_nPicture == keyboardType; }
  bool visible(int keyboardType, int numView) const;
};

using KeyCapList = std::vector<std::unique_ptr<CKeyCap>>;

// Pixel size of a key bitmap (width 0 for an unknown number).
struct BitmapSize {
  int width, height;
};
BitmapSize kbdBitmapSize(uint16_t bitmap);

// The 118 keys without entries and places; scan-code keys take their virtual key and labels
// from `layout`.
KeyCapList kbdCreateKeyCaps(const KbdLayout& layout, const VkOfKeysym& vkOf);
CKeyCap* kbdFindKeyCap(const KeyCapList& caps, uint16_t baseKey);
CKeyCapEntry* kbdFindCapEntry(const CKeyCap* cap, uint16_t key);

// Places the keys of a picture (offset into a frame of the given size, selected key 4 pixels
// lower) and answers the caps on it in placing order.
struct Picture {
  int width = 0, height = 0;
  int originX = 0, originY = 0;
  std::vector<CKeyCap*> shown;
};
Picture kbdLayout101(const KeyCapList& caps, bool intl, int frameWidth, int frameHeight, const CKeyCap* selected);
Picture kbdLayoutLaptop(const KeyCapList& caps, bool intl, int frameWidth, int frameHeight, const CKeyCap* selected);
// The shown key under a point of the frame, tried from the last placed; null for none.
CKeyCap* kbdHitTest(const Picture& picture, int keyboardType, int numView, int x, int y);

}  // namespace keymap
