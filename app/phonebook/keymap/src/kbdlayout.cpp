#include "keymap/kbdlayout.h"

#include "ztutil/keypos.h"

#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace keymap {

namespace {

std::string utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// The character a keysym types on a key cap: its text, or the accent of a dead key.
std::string capCharOf(uint32_t sym) {
  if (sym == XKB_KEY_NoSymbol) return {};
  std::string accent = deadKeyAccent(sym);
  if (!accent.empty()) return accent;
  uint32_t c = xkb_keysym_to_utf32(sym);
  // Control characters (Tab, Enter, Escape ...) are no label.
  if (c < 0x20 || c == 0x7F) return {};
  return utf8Of(c);
}

// The first character of a UTF-8 text (0 for none or a malformed start).
char32_t firstChar(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  if (n == 0) return 0;
  if (p[0] < 0x80) return p[0];
  if ((p[0] >> 5) == 6 && n >= 2) return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
  if ((p[0] >> 4) == 14 && n >= 3) return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  return 0;
}

// A character with two cases is a letter; xkbcommon knows the case pairs.
bool isLetter(const std::string& s) {
  char32_t c = firstChar(s);
  if (!c) return false;
  xkb_keysym_t k = xkb_utf32_to_keysym(c);
  return k != XKB_KEY_NoSymbol && xkb_keysym_to_upper(k) != xkb_keysym_to_lower(k);
}

bool sameLetterOrEqual(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!isLetter(a) || !isLetter(b)) return false;
  return xkb_keysym_to_upper(xkb_utf32_to_keysym(firstChar(a))) == xkb_keysym_to_upper(xkb_utf32_to_keysym(firstChar(b)));
}

std::string orBlank(const std::string& s) { return s.empty() ? std::string(" ") : s; }

}  // namespace

std::string deadKeyAccent(uint32_t sym) {
  switch (sym) {
    case XKB_KEY_dead_grave: return "`";
    case XKB_KEY_dead_acute: return "\xC2\xB4";       // ´
    case XKB_KEY_dead_circumflex: return "^";
    case XKB_KEY_dead_tilde: return "~";
    case XKB_KEY_dead_macron: return "\xC2\xAF";      // ¯
    case XKB_KEY_dead_breve: return "\xCB\x98";       // ˘
    case XKB_KEY_dead_abovedot: return "\xCB\x99";    // ˙
    case XKB_KEY_dead_diaeresis: return "\xC2\xA8";   // ¨
    case XKB_KEY_dead_abovering: return "\xC2\xB0";   // °
    case XKB_KEY_dead_doubleacute: return "\xCB\x9D"; // ˝
    case XKB_KEY_dead_caron: return "\xCB\x87";       // ˇ
    case XKB_KEY_dead_cedilla: return "\xC2\xB8";     // ¸
    case XKB_KEY_dead_ogonek: return "\xCB\x9B";      // ˛
    default: return {};
  }
}

std::unique_ptr<KbdLayout> KbdLayout::fromNames(const std::string& layout, const std::string& variant) {
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!ctx) return nullptr;
  xkb_rule_names names{};
  names.layout = layout.empty() ? nullptr : layout.c_str();
  names.variant = variant.empty() ? nullptr : variant.c_str();
  xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!km) {
    xkb_context_unref(ctx);
    return nullptr;
  }
  std::string name = layout;
  if (name.empty()) {
    const char* n = xkb_keymap_layout_get_name(km, 0);
    name = n ? n : "";
  }
  auto l = fromKeymap(km, name);
  xkb_context_unref(ctx);  // the keymap holds its own reference
  return l;
}

std::unique_ptr<KbdLayout> KbdLayout::fromKeymap(xkb_keymap* keymap, std::string layoutName) {
  if (!keymap) return nullptr;
  std::unique_ptr<KbdLayout> l(new KbdLayout);
  l->keymap_ = keymap;
  l->state_ = xkb_state_new(keymap);
  l->name_ = std::move(layoutName);
  if (!l->state_) return nullptr;
  return l;
}

KbdLayout::~KbdLayout() {
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (ctx_) xkb_context_unref(ctx_);
}

bool KbdLayout::isUsEnglish() const {
  if (name_ == "us") return true;
  const char* n = xkb_keymap_layout_get_name(keymap_, 0);
  return n && std::strcmp(n, "English (US)") == 0;
}

uint32_t KbdLayout::keysymOf(uint16_t scan, unsigned mods) const {
  unsigned level = 0;
  return keysymAndLevel(scan, mods, level);
}

uint32_t KbdLayout::keysymAndLevel(uint16_t scan, unsigned mods, unsigned& level) const {
  xkb_mod_mask_t depressed = 0, locked = 0;
  auto bit = [&](const char* name) -> xkb_mod_mask_t {
    xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap_, name);
    return i == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << i;
  };
  if (mods & kShift) depressed |= bit(XKB_MOD_NAME_SHIFT);
  // Alt Gr is the third shift level, which the layouts put on Mod5.
  if (mods & kAltGr) depressed |= bit("Mod5");
  if (mods & kCaps) locked |= bit(XKB_MOD_NAME_CAPS);
  xkb_state_update_mask(state_, depressed, 0, locked, 0, 0, 0);
  xkb_keycode_t code = xkb_keycode_t(scan) + 8;
  xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, code);
  level = xkb_state_key_get_level(state_, code, xkb_state_key_get_layout(state_, code));
  xkb_state_update_mask(state_, 0, 0, 0, 0, 0, 0);
  return sym;
}

KeyChars KbdLayout::charsOf(uint16_t scan) const {
  unsigned plainLevel, shiftLevel, altLevel, shiftAltLevel;
  uint32_t plain = keysymAndLevel(scan, 0, plainLevel);
  uint32_t shift = keysymAndLevel(scan, kShift, shiftLevel);
  uint32_t alt = keysymAndLevel(scan, kAltGr, altLevel);
  uint32_t shiftAlt = keysymAndLevel(scan, kShift | kAltGr, shiftAltLevel);
  // A key without a third level types nothing with Alt Gr (Ctrl+Alt on it is no character).
  return {capCharOf(plain), capCharOf(keysymOf(scan, kCaps)), capCharOf(shift),
          altLevel == plainLevel ? std::string() : capCharOf(alt),
          shiftAltLevel == shiftLevel ? std::string() : capCharOf(shiftAlt)};
}

void KbdLayout::labelsOf(uint16_t scan, std::string& upper, std::string& lower) const {
  KeyChars k = charsOf(scan);
  std::string plain = orBlank(k.plain), caps = orBlank(k.capsLock), shift = orBlank(k.shift);
  std::string altGr = orBlank(k.altGr), shiftAltGr = orBlank(k.shiftAltGr);
  // A letter key shows its capital only; so does a key whose plain and shifted characters agree.
  if ((isLetter(caps) && caps == shift) || plain == shift) plain = " ";
  // An Alt Gr letter with its capital on Shift+Alt Gr shows once, in the Alt Gr place.
  if (sameLetterOrEqual(altGr, shiftAltGr)) {
    altGr = shiftAltGr;
    shiftAltGr = " ";
  }
  upper = shift + " " + shiftAltGr;
  lower = plain + " " + altGr;
}

uint16_t KbdLayout::virtualKeyOf(uint16_t scan, const VkOfKeysym& vkOf) const {
  uint32_t sym = keysymOf(scan, 0);
  if (sym == XKB_KEY_NoSymbol) return 0;
  // Letters and digits stand for their capitals, as the key filter reports them.
  uint32_t up = xkb_keysym_to_upper(sym);
  if ((up >= 'A' && up <= 'Z') || (up >= '0' && up <= '9')) return uint16_t(up);
  // The punctuation keys go by where they sit, as the key filter reports them.
  if (uint16_t oem = ztutil::oemVirtualKeyAt(scan)) return oem;
  if (!vkOf) return 0;
  bool ext = false;
  uint16_t vk = vkOf(sym, &ext);
  return vk ? uint16_t(vk | (ext ? 0x800 : 0)) : 0;
}

}  // namespace keymap
