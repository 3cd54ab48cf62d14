// What the Keyboard Editor does with a key map, without its window: the key caps with the
// map's entries (and a session emulation's default keys), the selected key and modifiers,
// storing the shown entry, the selection's name, clicks on the picture, and storing the map.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "keymap/keycaps.h"

namespace keymap {

// The emulation of a session and the options that choose its default-key tables.
struct EmulationKeys {
  int emulationId = 0;
  int keyMode = 0;            // ANSI: 1 or 2
  bool pfKeysOnTop = false;   // PF keys on the top keypad row
  bool cursorKeypad = false;  // cursor keypad mode
  bool keypadApplication = false;
};
// The key-table resources of an emulation: option tables first, then the base table.
std::vector<uint32_t> defaultKeyResources(const EmulationKeys& emu);
// Walks a key-table resource: a 16-bit count, then records of a 16-bit key code and a text
// ended by 0xFF. Stops at the data's end; false when the data ended inside a record.
bool forEachKeyRecord(std::span<const uint8_t> data, const std::function<void(uint16_t, std::string)>& fn);

class KeyboardEditor {
 public:
  // Resources by number (the utility library's by default); tests give their own.
  using ResourceReader = std::function<bool(uint32_t number, std::vector<uint8_t>& out)>;

  KeyboardEditor(ZTKBMapping* map, bool globalMap, KeyCapList caps, bool intlLayout,
                 std::optional<EmulationKeys> emulation, ResourceReader resources = {});

  // Loads the map (with the emulation's default keys for a session); false without a map.
  bool loadMap(bool defaultsOnly);
  void layOut(int frameWidth, int frameHeight);

  // The shown entry, as the controls hold it, stored into the selected key.
  void storeSelection(int action, const std::string& content, int32_t commandId);
  // The selected key's entry for the modifiers: action, content and command id (0, "", -1).
  void shownEntry(int& action, std::string& content, int32_t& commandId) const;
  std::string selectionName() const;

  enum class Click { Outside, Nothing, Modifier, NumLock, Selected };
  // A click on the frame's point; `store` is called first when the selection or the
  // modifiers are about to change (the dialog stores its controls then).
  Click click(int x, int y, const std::function<void()>& store);
  void setModifiers(bool shift, bool ctrl, bool alt) { shift_ = shift, ctrl_ = ctrl, alt_ = alt; }
  void setKeyboardType(int type);
  // Default: after `saveFirst` (the question answered Yes) the map is stored; then only the
  // default keys are shown and nothing counts as edited.
  void toDefaults(bool saveFirst);
  bool storeMap();

  bool shift() const { return shift_; }
  bool ctrl() const { return ctrl_; }
  bool alt() const { return alt_; }
  bool changed() const { return changed_; }
  bool globalMap() const { return global_; }
  bool intlLayout() const { return intl_; }
  int keyboardType() const { return keyboardType_; }
  int numLockView() const { return numLockView_; }
  CKeyCap* selected() const { return selected_; }
  void select(CKeyCap* cap) { selected_ = cap; }
  const KeyCapList& caps() const { return caps_; }
  const Picture& picture() const { return picture_; }
  uint16_t modifierBits() const { return uint16_t((shift_ ? 0x400 : 0) | (ctrl_ ? 0x200 : 0) | (alt_ ? 0x100 : 0)); }

 private:
  void loadDefaultKeys();
  ZTKBMapping* map_;
  bool global_;
  KeyCapList caps_;
  bool intl_;
  std::optional<EmulationKeys> emulation_;
  ResourceReader resources_;
  KeyList orphans_;  // map entries of keys the picture lacks, stored again as they were
  Picture picture_;
  int frameW_ = 0, frameH_ = 0;
  int keyboardType_ = 0;
  int numLockView_ = 200;
  bool shift_ = false, ctrl_ = false, alt_ = false;
  CKeyCap* selected_ = nullptr;
  bool changed_ = false;
};

}  // namespace keymap
