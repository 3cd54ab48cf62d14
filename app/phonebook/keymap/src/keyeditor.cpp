/*
 * Turns the flat key list of a map into entries hung on the caps of a drawn keyboard, lets clicks
 * and edits change them, and flattens them back. Loading lays down the emulation's default keys
 * first and the map's own entries over them; m_bAssigned marks the entries that belong in the map.
 * The selected cap together with the shift_, ctrl_ and alt_ flags names the one entry that is
 * shown or edited, so a pending edit has to be stored before any of these change. Edits reach the
 * map only through storeMap.
 */
#include "keymap/keyeditor.h"

#include "ztutil/texts.h"

namespace keymap {

// The order of the numbers counts: loadDefaultKeys applies them one after the other, and a later
// resource overwrites the text of a key that an earlier one gave. Emulation 111 with cursorKeypad
// alone yields {3390, 3389}. An id without a case, or 101 with another keyMode, yields an empty
// list and so no defaults.
std::vector<uint32_t> defaultKeyResources(const EmulationKeys& e) {
  std::vector<uint32_t> r;
  switch (e.emulationId) {
    case 101:
      if (e.keyMode == 2) r = {3401};
      else if (e.keyMode == 1) r = {3385};
      break;
    case 104: r = {3400}; break;
    case 105: r = {3398}; break;
    case 106: r = {3399}; break;
    case 107: case 108: r = {3396}; break;
    case 111: case 112:
      if (e.pfKeysOnTop) r.push_back(3386);
      if (e.cursorKeypad) r.push_back(3390);
      if (e.keypadApplication) r.push_back(3391);
      r.push_back(3389);
      break;
    case 113: case 114:
      if (e.pfKeysOnTop) r.push_back(3395);
      if (e.cursorKeypad) r.push_back(3393);
      if (e.keypadApplication) r.push_back(3394);
      r.push_back(3392);
      break;
    case 115:
      if (e.pfKeysOnTop) r.push_back(5386);
      if (e.keypadApplication) r.push_back(3388);
      r.push_back(3387);
      break;
    case 116: r = {3397}; break;
    default: break;
  }
  return r;
}

// The data is a 16-bit count, low byte first, then for each record a 16-bit key and a text closed
// by 0xFF. The bytes 01 00 70 80 41 FF give one call, fn(0x8070, "A"). A false return does not
// undo the calls already made for earlier records.
bool forEachKeyRecord(std::span<const uint8_t> d, const std::function<void(uint16_t, std::string)>& fn) {
  if (d.size() < 2) return false;
  size_t count = size_t(d[0] | d[1] << 8), pos = 2;
  for (size_t i = 0; i < count; ++i) {
    // The reader stops at the data's end: a count past the records or a text without its 0xFF ends it.
    if (d.size() - pos < 2) return false;
    uint16_t key = uint16_t(d[pos] | d[pos + 1] << 8);
    pos += 2;
    size_t end = pos;
    while (end < d.size() && d[end] != 0xFF) ++end;
    if (end == d.size()) return false;
    // Only the first 79 bytes of a text are handed on, but the position moves past all of it:
    // after a 100-byte text the next record starts 101 bytes further on. As end is below the size
    // here, pos can at most equal it, and the subtraction at the loop's top cannot wrap.
    size_t len = std::min<size_t>(end - pos, 79);
    fn(key, std::string(reinterpret_cast<const char*>(d.data() + pos), len));
    pos = end + 1;
  }
  return true;
}

KeyboardEditor::KeyboardEditor(ZTKBMapping* map, bool globalMap, KeyCapList caps, bool intlLayout,
                               std::optional<EmulationKeys> emulation, ResourceReader resources)
    : map_(map), global_(globalMap), caps_(std::move(caps)), intl_(intlLayout), emulation_(emulation),
      resources_(std::move(resources)) {
  // Without a reader from the caller, the numbers are looked up in the program's own resources.
  // The bytes are copied to out before the resource is freed, and the module is released whether
  // or not the load worked.
  if (!resources_) {
    resources_ = [](uint32_t number, std::vector<uint8_t>& out) {
      ztutil::ResModule module = 0;
      if (ztutil::utilOpenResources(&module) != 0) return false;
      const uint8_t* data = nullptr;
      size_t size = 0;
      bool ok = ztutil::utilLoadResource(module, number, &data, &size) == 0;
      if (ok) {
        out.assign(data, data + size);
        ztutil::utilFreeResource(module, data);
      }
      ztutil::utilReleaseResources(module);
      return ok;
    };
  }
}

// Defaults exist only for a session's map with a known emulation. A resource that does not load is
// skipped and the others still apply. This function does not set m_bAssigned, and storeMap writes
// only entries that have it.
void KeyboardEditor::loadDefaultKeys() {
  if (global_ || !emulation_) return;
  for (uint32_t number : defaultKeyResources(*emulation_)) {
    std::vector<uint8_t> data;
    if (!resources_(number, data)) continue;
    forEachKeyRecord(data, [this](uint16_t key, std::string text) {
      // The modifier bits 0x0700 are taken off to find the cap, while the entry keeps the full
      // code: 0x8171 belongs to the cap 0x8071. Bit 0x0800 stays, as it tells apart caps such as
      // 0x8011 and 0x8811.
      CKeyCap* cap = kbdFindKeyCap(caps_, uint16_t(key & ~0x0700));
      if (!cap) return;
      if (CKeyCapEntry* e = kbdFindCapEntry(cap, key)) {
        e->m_nAction = MKA_SEND_TEXT;
        e->m_strText = std::move(text);
      } else {
        cap->m_entries.push_back(std::make_unique<CKeyCapEntry>(int16_t(key), MKA_SEND_TEXT, std::move(text), -1));
      }
    });
  }
}

bool KeyboardEditor::loadMap(bool defaultsOnly) {
  if (!map_) return false;
  // Only the entries go; the caps stay, so a selected_ that points at one remains usable after a
  // reload.
  for (auto& c : caps_) c->m_entries.clear();
  orphans_.clear();
  loadDefaultKeys();
  if (!defaultsOnly && map_->m_pKeys) {
    for (const auto& m : *map_->m_pKeys) {
      uint16_t key = uint16_t(m->m_wKey);
      if (key == 0) continue;
      CKeyCap* cap = kbdFindKeyCap(caps_, uint16_t(key & ~0x0700));
      if (!cap) {
        // Kept as it is and stored again: a key the picture cannot show is no key to drop.
        orphans_.push_back(m->clone());
        continue;
      }
      CKeyCapEntry* e = kbdFindCapEntry(cap, key);
      if (!e) {
        cap->m_entries.push_back(std::make_unique<CKeyCapEntry>());
        e = cap->m_entries.back().get();
        e->m_wKey = int16_t(key);
      }
      // A default for the same key is overwritten here, and the mark makes storeMap write the
      // entry back.
      e->m_nAction = m->m_nAction;
      e->m_strText = m->m_strText;
      e->m_nCommandId = m->m_nCommandId;
      e->m_bAssigned = true;
    }
  }
  // The type has to be set before layOut, which picks the laptop or the 101-key picture by it.
  keyboardType_ = map_->m_nKeyboardType;
  numLockView_ = 200;
  layOut(frameW_, frameH_);
  return true;
}

void KeyboardEditor::layOut(int w, int h) {
  frameW_ = w;
  frameH_ = h;
  picture_ = keyboardType_ == 1 ? kbdLayoutLaptop(caps_, intl_, w, h, selected_) : kbdLayout101(caps_, intl_, w, h, selected_);
}

void KeyboardEditor::setKeyboardType(int type) {
  keyboardType_ = type == 1 ? 1 : 0;
  layOut(frameW_, frameH_);
}

void KeyboardEditor::storeSelection(int action, const std::string& content, int32_t commandId) {
  if (!selected_) return;
  uint16_t key = uint16_t(selected_->m_wKey | modifierBits());
  // A command id goes only with a menu command; other actions carry -1.
  int32_t id = action == MKA_MENU_COMMAND ? commandId : -1;
  if (CKeyCapEntry* e = kbdFindCapEntry(selected_, key)) {
    // Storing what the entry already holds leaves it unmarked, so a default key that was merely
    // looked at does not get into the map.
    if (e->m_nAction == action && e->m_strText == content) return;
    // MKA_UNASSIGNED is kept too when an entry exists: it overrides the default, and
    // kbmRunMappedKey then swallows the key. Without an entry there is nothing to override, so
    // none is made.
    e->m_nAction = int16_t(action);
    e->m_strText = content;
    e->m_nCommandId = id;
    e->m_bAssigned = true;
    changed_ = true;
  } else if (action != MKA_UNASSIGNED) {
    selected_->m_entries.push_back(std::make_unique<CKeyCapEntry>(int16_t(key), int16_t(action), content, id));
    selected_->m_entries.back()->m_bAssigned = true;
    changed_ = true;
  }
}

void KeyboardEditor::shownEntry(int& action, std::string& content, int32_t& commandId) const {
  // The results are reset first, so no selection and a key without an entry both read as action 0,
  // no text and id -1.
  action = 0;
  content.clear();
  commandId = -1;
  if (!selected_) return;
  if (const CKeyCapEntry* e = kbdFindCapEntry(selected_, uint16_t(selected_->m_wKey | modifierBits()))) {
    action = e->m_nAction;
    content = e->m_strText;
    commandId = e->m_nCommandId;
  }
}

namespace {
// Takes one whole UTF-8 character by running over the continuation bytes 10xxxxxx: from C3 A9 20
// 7E it returns C3 A9.
std::string firstChar(const std::string& s) {
  if (s.empty()) return {};
  size_t n = 1;
  while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return s.substr(0, n);
}
}  // namespace

// A label can hold several characters, so the name takes the first one of the lower label, or of
// the upper one when the lower starts with a blank. "!" over "1" with shift_ set gives "Shift-1";
// a letter key with "Q" above and a blank below gives "Q".
std::string KeyboardEditor::selectionName() const {
  if (!selected_) return {};
  std::string name;
  if (shift_) name += "Shift-";
  if (ctrl_) name += "Ctrl-";
  if (alt_) name += "Alt-";
  const CKeyCap& c = *selected_;
  if (c.m_strUpper == " " && c.m_strLower == " ") {
    name += "Spacebar";
  } else if (c.m_bFixedLabels) {
    name += c.m_strUpper;
    if (!c.m_strLower.empty()) name += " " + c.m_strLower;
  } else if (!c.m_strLower.empty() && c.m_strLower[0] != ' ') {
    name += firstChar(c.m_strLower);
  } else {
    name += firstChar(c.m_strUpper);
  }
  return name;
}

KeyboardEditor::Click KeyboardEditor::click(int x, int y, const std::function<void()>& store) {
  if (x < 0 || y < 0 || x >= frameW_ || y >= frameH_) return Click::Outside;
  CKeyCap* cap = kbdHitTest(picture_, keyboardType_, numLockView_, x, y);
  if (!cap) return Click::Nothing;
  auto modifier = [&](bool& flag) {
    // The edit is stored while the flags still name the old combination; after the flip it would
    // land on another entry.
    if (store) store();
    flag = !flag;
    return Click::Modifier;
  };
  switch (cap->m_wKey) {
    case 0x8010: return modifier(shift_);
    case 0x8011: case 0x8811: return modifier(ctrl_);
    case 0x8012: case 0x8812: return modifier(alt_);
    case 0x8014: return Click::Nothing;
    case 0x8B00: case 0x8300: {
      if (store) store();
      // The two flags move as a pair: with only one of them on, both go on; with both on, both go
      // off.
      bool both = ctrl_ && alt_;
      ctrl_ = alt_ = !both;
      return Click::Modifier;
    }
    case 0x8890:
      numLockView_ = numLockView_ == 200 ? 201 : 200;
      return Click::NumLock;
    default: break;
  }
  if (cap == selected_) return Click::Nothing;
  if (store) store();
  selected_ = cap;
  // The picture is built with the selected cap, so a new selection needs a new layout.
  layOut(frameW_, frameH_);
  return Click::Selected;
}

void KeyboardEditor::toDefaults(bool saveFirst) {
  // Storing has to come first, since loadMap(true) drops all entries and orphans_. A later
  // storeMap then writes just what was assigned after the reset.
  if (saveFirst) storeMap();
  loadMap(true);
  // Nothing is edited yet: a Save now leaves the map as it was instead of emptying it.
  changed_ = false;
}

// Fills the map in memory and marks it modified; the file is written elsewhere. The orphans are
// cloned, not moved, so that a second store still has them. With nothing assigned and no orphans
// the map's list becomes null.
bool KeyboardEditor::storeMap() {
  if (!map_) return false;
  KeyList keys;
  for (const auto& c : caps_)
    for (const auto& e : c->m_entries)
      if (e->m_bAssigned) keys.push_back(std::make_unique<SessMappedKey>(e->m_wKey, e->m_nAction, e->m_strText, e->m_nCommandId));
  for (const auto& o : orphans_) keys.push_back(o->clone());
  map_->setKeys(std::move(keys));
  map_->m_nKeyboardType = keyboardType_;
  map_->m_bModified = 1;
  changed_ = false;
  return true;
}

}  // namespace keymap
