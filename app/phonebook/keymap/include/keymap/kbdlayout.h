// The user's keyboard layout, for the Keyboard Editor's key caps: what each physical key
// (by PC scan code) types plain, with Caps Lock, with Shift, with Alt Gr (level 3) and with
// Shift+Alt Gr, and the virtual key it stands for. Read through libxkbcommon: a layout named
// by its rules names ("us", "fr", "de" ...), the system default, or a keymap the caller got
// from the X server. XKB key codes are the scan code plus 8.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace keymap {

// The virtual key of a keysym and whether it is an extended key; 0 when the program gives
// the key no virtual key. The GUI passes the shell key filter's own conversion.
using VkOfKeysym = std::function<uint16_t(uint32_t keysym, bool* extended)>;

// The characters a key types in each state, as UTF-8; empty when that state types nothing.
struct KeyChars {
  std::string plain, capsLock, shift, altGr, shiftAltGr;
};

class KbdLayout {
 public:
  // A layout by rules names; empty names take the system default (XKB_DEFAULT_* or "us").
  static std::unique_ptr<KbdLayout> fromNames(const std::string& layout, const std::string& variant = {});
  // Takes over a keymap (one reference) that the caller made, e.g. from the X server.
  static std::unique_ptr<KbdLayout> fromKeymap(xkb_keymap* keymap, std::string layoutName);
  ~KbdLayout();
  KbdLayout(const KbdLayout&) = delete;
  KbdLayout& operator=(const KbdLayout&) = delete;

  const std::string& name() const { return name_; }
  // US English puts the backslash above a one-row Enter and has no key beside left Shift.
  bool isUsEnglish() const;

  uint32_t keysymOf(uint16_t scan, unsigned levelMods) const;  // XKB keysym, 0 for none
  KeyChars charsOf(uint16_t scan) const;
  // The key cap's labels: upper = Shift, blank, Shift+Alt Gr; lower = plain, blank, Alt Gr.
  void labelsOf(uint16_t scan, std::string& upper, std::string& lower) const;
  // The virtual key (with 0x800 for extended keys) of the key's plain keysym.
  uint16_t virtualKeyOf(uint16_t scan, const VkOfKeysym& vkOf) const;

  // Modifier sets for keysymOf.
  enum : unsigned { kShift = 1, kCaps = 2, kAltGr = 4 };

 private:
  KbdLayout() = default;
  uint32_t keysymAndLevel(uint16_t scan, unsigned mods, unsigned& level) const;
  xkb_context* ctx_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::string name_;
};

// The accent a dead keysym types (dead_acute gives "´"), empty for other keysyms.
std::string deadKeyAccent(uint32_t keysym);

}  // namespace keymap
