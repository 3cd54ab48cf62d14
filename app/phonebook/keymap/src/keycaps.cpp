/*
 * Builds the key caps of an on-screen keyboard, places them for the 101/102-key or the laptop
 * picture, and finds the cap under a point. A fixed table gives each cap its key code, labels,
 * bitmaps and visibility; kbdCreateKeyCaps turns it into caps, taking the missing labels and key
 * codes from the keyboard layout. The two layout functions address caps by their position in that
 * table, write each cap's rectangle and list the placed caps in a Picture. kbdHitTest needs such a
 * Picture, so a layout must run before it.
 */
#include "keymap/keycaps.h"

#include <cstring>

namespace keymap {

namespace {

enum Kind { Scan, Vk };

struct CapDef {
  Kind kind;
  uint16_t code;  // scan code or virtual key (0x800 extended)
  const char* upper;  // fixed labels; null: from the layout
  const char* lower;
  uint16_t bmp101, bmpLaptop;
  // With the default group 202 a cap shows in either number view; `view` matters for the other
  // groups only, as CKeyCap::visible decides.
  int picture = 100, group = 202, view = 200;
};

constexpr int kBoth = 100, k101 = 0;

// The order is a contract: both layout functions use the positions as fixed indexes, for example 0
// for Esc, 1 to 12 for F1 to F12 and 106 for the space bar. An added or removed row stops them at
// their size check, but a moved row goes unnoticed and puts keys in the wrong place.
std::vector<CapDef> capDefs() {
  std::vector<CapDef> d;
  auto scan = [&](uint16_t s, uint16_t b, int group = 202, int view = 200) {
    d.push_back({Scan, s, nullptr, nullptr, b, 0, kBoth, group, view});
  };
  auto fixedScan = [&](uint16_t s, const char* up, const char* lo, uint16_t b, uint16_t bl = 0) {
    d.push_back({Scan, s, up, lo, b, bl, kBoth, 202, 200});
  };
  auto vk = [&](uint16_t v, const char* up, const char* lo, uint16_t b, uint16_t bl = 0, int picture = kBoth,
                int group = 202, int view = 200) { d.push_back({Vk, v, up, lo, b, bl, picture, group, view}); };
  auto vkLayout = [&](uint16_t v, uint16_t b, int group, int view) {
    d.push_back({Vk, v, nullptr, nullptr, b, 0, kBoth, group, view});
  };
  // Keypad rows: each cursor key (101/102 picture only, view 200) followed by its digit twin (view 201).
  auto keypad = [&](uint16_t cursorVk, const char* label, uint16_t b, uint16_t digitVk, const char* digit,
                    uint16_t digitBmp = 1027, uint16_t digitLaptop = 0) {
    vk(cursorVk, label, "", b, 0, k101, 0, 200);
    vk(digitVk, digit, "", digitBmp, digitLaptop, kBoth, 100, 201);
  };
  fixedScan(1, "Esc", "", 1004);
  static const char* kF[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  // F11 and F12 do not continue the run of scan codes: 69 is skipped and 70 belongs to Scroll Lock
  // below.
  static const uint16_t kFScan[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};
  for (int i = 0; i < 12; ++i) fixedScan(kFScan[i], kF[i], "", (i >= 4 && i < 8) ? 1004 : 1027);
  vk(44, "Print", "Scrn", 1004);
  fixedScan(70, "Scroll", "Lock", 1004);
  vk(19, "Pause", "Break", 1004);
  scan(41, 1027);
  for (uint16_t s = 2; s <= 7; ++s) scan(s, 1027);
  // Group 1 ties these keys to view 200 on the laptop picture alone, where keypad caps take their
  // places in view 201. On the 101/102 picture they show in both views.
  for (uint16_t s = 8; s <= 11; ++s) scan(s, 1027, 1, 200);
  scan(12, 1027);
  scan(13, 1027);
  fixedScan(14, "Backspace", "", 1008, 1020);
  vk(0x82D, "Ins", "", 1004);
  vk(0x824, "Home", "", 1004);
  vk(0x821, "PgUp", "", 1004);
  vk(0x890, "Num", "Lock", 1004);
  // The counterpart of the group 1 keys above: on the laptop picture these keypad signs show in
  // view 201 only.
  vkLayout(0x86F, 1004, 1, 201);
  vkLayout(0x86A, 1004, 1, 201);
  vkLayout(0x86D, 1004, 1, 201);
  fixedScan(15, "Tab", "", 1029);
  for (uint16_t s = 16; s <= 21; ++s) scan(s, 1027);
  for (uint16_t s = 22; s <= 25; ++s) scan(s, 1027, 1, 200);
  scan(26, 1027);
  scan(27, 1027);
  d.push_back({Scan, 28, "Enter", "", 2073, 0, k101, 202, 200});
  d.push_back({Scan, 43, nullptr, nullptr, 1007, 1019, kBoth, 202, 200});
  vk(0x82E, "Del", "", 1004);
  vk(0x823, "End", "", 1004);
  vk(0x822, "PgDn", "", 1004);
  keypad(36, "Home", 1027, 103, "7");
  keypad(38, "Up Arrow", 1015, 104, "8");
  keypad(33, "PgUp", 1027, 105, "9");
  vk(0x86B, "+", "", 1013, 1004, kBoth, 1, 201);
  vk(20, "Caps", "", 2072, 1000);
  for (uint16_t s = 30; s <= 35; ++s) scan(s, 1027);
  for (uint16_t s = 36; s <= 39; ++s) scan(s, 1027, 1, 200);
  scan(40, 1027);
  d.push_back({Scan, 43, nullptr, nullptr, 1027, 0, k101, 202, 200});
  vk(13, "Enter", "", 1009, 1021);
  keypad(37, "Left Arrow", 1012, 100, "4");
  keypad(12, "Clear", 1027, 101, "5");
  keypad(39, "Right Arrow", 1014, 102, "6");
  vk(16, "Shift", "", 2074, 1023);
  vk(16, "Shift", "", 1017, 1023);
  scan(86, 1027);
  for (uint16_t s = 44; s <= 49; ++s) scan(s, 1027);
  scan(50, 1027, 1, 200);
  scan(51, 1027);
  scan(52, 1027, 1, 200);
  scan(53, 1027, 1, 200);
  vk(16, "Shift", "", 1017, 1023);
  vk(0x826, "Up Arrow", "", 1030);
  keypad(35, "End", 1027, 97, "1");
  keypad(40, "Down Arrow", 1010, 98, "2");
  keypad(34, "PgDn", 1027, 99, "3");
  vk(0x80D, "Enter", "", 1011);
  vk(17, "Ctrl", "", 1003);
  vk(18, "Alt", "", 1003);
  vk(32, " ", " ", 1018, 1025);
  vk(0xB00, "Alt Gr", "", 1003);
  vk(0xB00, "Alt", "Gr", 1004);
  vk(0x812, "Alt", "", 1003);
  vk(0x811, "Ctrl", "", 1003);
  vk(0x825, "Left Arrow", "", 1026);
  vk(0x828, "Down Arrow", "", 1005);
  vk(0x827, "Right Arrow", "", 1028);
  keypad(45, "Ins", 1016, 96, "0", 1016, 1027);
  keypad(46, "Del", 1027, 110, ".");
  return d;
}

// Scan codes of the keys made from virtual keys, for their layout labels (0x100: the
// extended form, whose XKB key code is not the scan code plus 8).
uint16_t scanOfVk(uint16_t vk) {
  // The answer 0 makes kbdCreateKeyCaps skip the layout labels. That suits the keys not listed
  // here, whose table rows carry fixed labels.
  switch (vk) {
    case 0x86F: return 0;  // keypad / is an extended key: its XKB code is taken directly
    case 0x86A: return 55;
    case 0x86D: return 74;
    case 0x86B: return 78;
    case 13: return 28;
    case 16: return 42;
    case 17: return 29;
    case 18: return 56;
    case 20: return 58;
    case 32: return 57;
    default: return 0;
  }
}

}  // namespace

// Group 100 follows the number view on both pictures, and a group equal to `type` on that picture
// only. The keypad's cursor Home has group 0 and view 200, so picture 0 shows it in view 200 and
// its twin "7" (group 100, view 201) in view 201.
bool CKeyCap::visible(int type, int view) const {
  if (!onPicture(type)) return false;
  if (m_nNumGroup == 202) return true;
  if (m_nNumGroup == 100 || m_nNumGroup == type) return view == m_nNumView;
  return true;
}

BitmapSize kbdBitmapSize(uint16_t b) {
  // Three bitmaps are two rows high: keypad Enter, keypad plus and the tall Enter. A number not
  // listed below gives a size of 0 by 0.
  int h = (b == 1011 || b == 1013 || b == 2073) ? 61 : 33;
  switch (b) {
    case 1004: case 1027: case 1005: case 1010: case 1011: case 1012: case 1013: case 1014: case 1015:
    case 1026: case 1028: case 1030: case 2073:
      return {b == 2073 ? 39 : 26, h};
    case 1019: return {38, h};
    case 1003: case 1007: case 1029: case 2074: return {39, h};
    case 1000: return {43, h};
    case 1009: case 1016: case 1023: return {51, h};
    case 1008: case 2072: return {52, h};
    case 1021: return {59, h};
    case 1017: return {64, h};
    case 1020: return {68, h};
    case 1018: return {175, h};
    case 1025: return {125, h};
    default: return {0, 0};
  }
}

// Returns one cap for each table row, in the table's order, whichever picture the row is for; the
// layout functions rely on that.
KeyCapList kbdCreateKeyCaps(const KbdLayout& layout, const VkOfKeysym& vkOf) {
  KeyCapList caps;
  for (const CapDef& d : capDefs()) {
    auto c = std::make_unique<CKeyCap>();
    // The 101/102 picture's bitmap sits in the low 16 bits and the laptop's in the high 16.
    c->m_dwBitmaps = uint32_t(d.bmp101) | uint32_t(d.bmpLaptop) << 16;
    c->m_nPicture = d.picture;
    c->m_nNumGroup = d.group;
    c->m_nNumView = d.view;
    if (d.kind == Scan) {
      c->m_wScanCode = d.code;
      // Every cap's code carries 0x8000: a scan code whose layout symbol is A gives 0x41 and so
      // 0x8041. A key the layout cannot name yields 0x8000 alone.
      c->m_wKey = uint16_t(0x8000 | layout.virtualKeyOf(d.code, vkOf));
    } else {
      c->m_wKey = uint16_t(0x8000 | d.code);
      c->m_wScanCode = scanOfVk(d.code);
    }
    // Fixed labels come first because caps such as Tab or Enter have a scan code too and would
    // otherwise get the layout's text.
    if (d.upper) {
      c->m_bFixedLabels = true;
      c->m_strUpper = d.upper;
      c->m_strLower = d.lower;
    } else if (c->m_wScanCode) {
      layout.labelsOf(c->m_wScanCode, c->m_strUpper, c->m_strLower);
    } else if (d.code == 0x86F) {
      c->m_strUpper = "/";  // the keypad's divide sign on every layout
    }
    caps.push_back(std::move(c));
  }
  return caps;
}

// `baseKey` may come with or without the 0x8000 bit. Several caps can share a code, as the three
// Shift caps do; the earliest in the table is returned.
CKeyCap* kbdFindKeyCap(const KeyCapList& caps, uint16_t baseKey) {
  uint16_t want = uint16_t(baseKey | 0x8000);
  for (const auto& c : caps)
    if (c->m_wKey == want) return c.get();
  return nullptr;
}

CKeyCapEntry* kbdFindCapEntry(const CKeyCap* cap, uint16_t key) {
  if (!cap) return nullptr;
  // m_wKey is signed, so the cast is needed: 0x8041 held in 16 signed bits would be compared as
  // -32703 and never equal the unsigned key.
  for (const auto& e : cap->m_entries)
    if (uint16_t(e->m_wKey) == key) return e.get();
  return nullptr;
}

namespace {

class Placer {
 public:
  Placer(const KeyCapList& caps, Picture& p, const CKeyCap* selected) : caps_(caps), p_(p), selected_(selected) {}
  void at(size_t index, int x, int y, int w = 26, int h = 33) {
    CKeyCap* c = caps_[index].get();
    c->m_rcKey = {p_.originX + x, p_.originY + y, p_.originX + x + w, p_.originY + y + h};
    // Only the top edge moves, so the selected cap's rectangle is 4 less in height and its bottom
    // stays in line with the row.
    if (c == selected_) c->m_rcKey.top += 4;  // the pressed key sits lower
    // The picture only borrows the caps, so it must not be used after the list that owns them is
    // gone.
    p_.shown.push_back(c);
  }
  // The pitch of 25 is one less than a cap's width of 26, so neighbours share a one-pixel border.
  void run(size_t first, size_t count, int x, int y, int pitch = 25) {
    for (size_t i = 0; i < count; ++i) at(first + i, x + int(i) * pitch, y);
  }

 private:
  const KeyCapList& caps_;
  Picture& p_;
  const CKeyCap* selected_;
};

Picture framed(int w, int h, int frameW, int frameH) {
  Picture p;
  p.width = w;
  p.height = h;
  // Centres the picture: a frame 601 wide leaves (601 - 569) / 2 = 16 at the left. A frame smaller
  // than the picture gives a negative origin, and the edges fall outside.
  p.originX = (frameW - w) / 2;
  p.originY = (frameH - h) / 2;
  return p;
}

}  // namespace

Picture kbdLayout101(const KeyCapList& caps, bool intl, int frameW, int frameH, const CKeyCap* selected) {
  Picture p = framed(569, 211, frameW, frameH);
  // The indexes below are fixed, so a list of another size gets a picture without caps instead of
  // a read past its end.
  if (caps.size() != 118) return p;
  Placer k(caps, p, selected);
  k.at(0, 0, 0);
  k.run(1, 4, 50, 0);
  k.run(5, 4, 167, 0);
  k.run(9, 4, 276, 0);
  k.run(13, 3, 385, 0);
  k.run(16, 13, 0, 66);
  k.at(29, 325, 66, 52);
  k.run(30, 3, 385, 66);
  k.run(33, 4, 469, 66);
  k.at(37, 0, 94, 39);
  k.run(38, 12, 38, 94);
  // The international Enter is 61 high and reaches from the row at 94 into the one at 122. Cap 74
  // is placed there later and overlaps its left edge, so kbdHitTest finds cap 74 first in the
  // shared strip.
  if (intl) k.at(50, 338, 94, 39, 61);
  else k.at(51, 338, 94, 39);
  k.run(52, 3, 385, 94);
  // Each cursor key and its digit twin get the same rectangle, such as caps 57 and 58 at x 494.
  // Both are placed, and CKeyCap::visible picks one by the number view.
  for (int i = 0; i < 3; ++i) {
    k.at(size_t(55 + 2 * i), 469 + 25 * i, 94);
    k.at(size_t(56 + 2 * i), 469 + 25 * i, 94);
  }
  k.at(61, 544, 94, 26, 61);
  k.at(62, 0, 122, 52);
  k.run(63, 11, 51, 122);
  if (intl) k.at(74, 326, 122);
  else k.at(75, 326, 122, 51);
  for (int i = 0; i < 3; ++i) {
    k.at(size_t(76 + 2 * i), 469 + 25 * i, 122);
    k.at(size_t(77 + 2 * i), 469 + 25 * i, 122);
  }
  // The international board splits the left Shift's space: a Shift 39 wide and the extra key of
  // scan code 86 replace the Shift 64 wide.
  if (intl) {
    k.at(82, 0, 150, 39);
    k.at(84, 38, 150);
  } else {
    k.at(83, 0, 150, 64);
  }
  k.run(85, 10, 63, 150);
  k.at(95, 313, 150, 64);
  k.at(96, 410, 150);
  for (int i = 0; i < 3; ++i) {
    k.at(size_t(97 + 2 * i), 469 + 25 * i, 150);
    k.at(size_t(98 + 2 * i), 469 + 25 * i, 150);
  }
  k.at(103, 544, 150, 26, 61);
  k.at(104, 0, 178, 39);
  k.at(105, 63, 178, 39);
  k.at(106, 101, 178, 175);
  k.at(intl ? 107 : 109, 275, 178, 39);
  k.at(110, 338, 178, 39);
  k.run(111, 3, 385, 178);
  k.at(114, 469, 178, 51);
  k.at(115, 469, 178, 51);
  k.at(116, 519, 178);
  k.at(117, 519, 178);
  return p;
}

// Uses the same caps as kbdLayout101 at other positions. `intl` changes only the bottom row here;
// Enter and the left Shift stay the same.
Picture kbdLayoutLaptop(const KeyCapList& caps, bool intl, int frameW, int frameH, const CKeyCap* selected) {
  Picture p = framed(401, 173, frameW, frameH);
  if (caps.size() != 118) return p;
  Placer k(caps, p, selected);
  k.run(0, 16, 0, 0);
  k.run(17, 12, 8, 28);
  k.at(29, 308, 28, 68);
  k.at(31, 375, 28);
  // Keypad caps lie exactly over main keys: cap 56 ("7") at x 158 covers cap 23, the seventh of
  // the run from x 8 (8 + 6 * 25). The two have opposite views, so one shows at a time; moving a
  // row means moving its keypad caps as well.
  k.at(56, 158, 28);
  k.at(58, 183, 28);
  k.at(60, 208, 28);
  k.at(35, 233, 28);
  k.at(37, 0, 56, 39);
  k.run(38, 12, 38, 56);
  k.at(51, 338, 56, 38);
  k.at(32, 375, 56);
  k.at(77, 188, 56);
  k.at(79, 213, 56);
  k.at(81, 238, 56);
  k.at(36, 263, 56);
  k.at(62, 0, 84, 43);
  k.run(63, 11, 42, 84);
  k.at(75, 317, 84, 59);
  k.at(54, 375, 84);
  k.at(98, 192, 84);
  k.at(100, 217, 84);
  k.at(102, 242, 84);
  k.at(61, 267, 84);
  k.at(83, 0, 112, 51);
  k.run(85, 10, 50, 112);
  k.at(95, 300, 112, 51);
  k.at(96, 350, 112);
  k.at(53, 375, 112);
  k.at(115, 200, 112);
  k.at(117, 250, 112);
  k.at(34, 275, 112);
  k.at(104, 0, 140, 39);
  if (intl) {
    k.at(105, 38, 140, 39);
    k.at(84, 76, 140);
  } else {
    k.at(105, 63, 140, 39);
  }
  k.at(106, 101, 140, 125);
  // This cap lies over the right end of the space bar, so it has to be placed after cap 106 for
  // kbdHitTest to find it first.
  if (intl) k.at(108, 200, 140);
  k.at(16, 225, 140);
  k.at(30, 250, 140);
  k.at(52, 275, 140);
  k.at(33, 300, 140);
  k.at(111, 325, 140);
  k.at(112, 350, 140);
  k.at(113, 375, 140);
  return p;
}

CKeyCap* kbdHitTest(const Picture& picture, int type, int view, int x, int y) {
  // Goes backwards so that the cap placed last wins where rectangles overlap. The visibility test
  // skips the hidden one of two twins; a point on no visible cap gives null.
  for (auto it = picture.shown.rbegin(); it != picture.shown.rend(); ++it)
    if ((*it)->visible(type, view) && (*it)->m_rcKey.contains(x, y)) return *it;
  return nullptr;
}

}  // namespace keymap
