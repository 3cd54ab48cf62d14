// Key tables of the VT family (VT100/VT102, VT52, VT220/VT320 and the VT100-based WANG,
// IBM3278 and RENX3278): what the real terminals send for their cursor, keypad and
// function keys, registered as numbered resources of the utility library.
#include <mutex>
#include <vector>

#include "vt100.h"
#include "ztutil/texts.h"

namespace engine {

namespace {

#define K(code, s) {code, s, sizeof(s) - 1}

// Key codes: 0x8000 marks a key, 0x0800 the extended (grey) keys, 0x0400 Shift, 0x0200 Ctrl,
// 0x0100 Alt; the low byte is the key. Arrows 0x25-0x28, F1-F12 0x70-0x7B, keypad 0-9
// 0x60-0x69, keypad * + - . / 0x6A 0x6B 0x6D 0x6E 0x6F, Num Lock 0x90.
#define ARROWS(up, down, right, left)                                                              \
  K(0x8826, up), K(0x8828, down), K(0x8827, right), K(0x8825, left), K(0x8026, up), K(0x8028, down), \
      K(0x8027, right), K(0x8025, left)

// VT100: PF1-PF4 on F1-F4, cursor keys in normal mode.
const KeyDef kVt100Normal[] = {
    ARROWS("\033[A", "\033[B", "\033[C", "\033[D"),
    K(0x8070, "\033OP"), K(0x8071, "\033OQ"), K(0x8072, "\033OR"), K(0x8073, "\033OS"),
};
// VT100 keypad application mode.
const KeyDef kVt100Keypad[] = {
    K(0x8060, "\033Op"), K(0x8061, "\033Oq"), K(0x8062, "\033Or"), K(0x8063, "\033Os"), K(0x8064, "\033Ot"),
    K(0x8065, "\033Ou"), K(0x8066, "\033Ov"), K(0x8067, "\033Ow"), K(0x8068, "\033Ox"), K(0x8069, "\033Oy"),
    K(0x806D, "\033Om"), K(0x806B, "\033Ol"), K(0x806E, "\033On"), K(0x880D, "\033OM"),
};
// VT100 cursor-key mode.
const KeyDef kVt100Cursor[] = {ARROWS("\033OA", "\033OB", "\033OC", "\033OD")};
// PF1-PF4 also on the top row of the keypad (Num Lock, /, *, -).
const KeyDef kVt100Pf[] = {K(0x8090, "\033OP"), K(0x806F, "\033OQ"), K(0x806A, "\033OR"), K(0x806D, "\033OS")};

const KeyDef kVt52Normal[] = {
    ARROWS("\033A", "\033B", "\033C", "\033D"),
    K(0x8070, "\033P"), K(0x8071, "\033Q"), K(0x8072, "\033R"), K(0x8073, "\033S"),
};
const KeyDef kVt52Keypad[] = {
    K(0x8060, "\033?p"), K(0x8061, "\033?q"), K(0x8062, "\033?r"), K(0x8063, "\033?s"), K(0x8064, "\033?t"),
    K(0x8065, "\033?u"), K(0x8066, "\033?v"), K(0x8067, "\033?w"), K(0x8068, "\033?x"), K(0x8069, "\033?y"),
    K(0x806D, "\033?m"), K(0x806B, "\033?l"), K(0x806E, "\033?n"), K(0x880D, "\033?M"),
};
const KeyDef kVt52Pf[] = {K(0x8090, "\033P"), K(0x806F, "\033Q"), K(0x806A, "\033R"), K(0x806D, "\033S")};

// VT220: stored with 8-bit introducers (CSI 0x9B, SS3 0x8F); the key operation sends their
// 7-bit forms unless 8-bit controls are on. F6-F20 and the editing keypad as on the
// terminal; Shift+F6..F10 and Alt+F1..F10 are the keys that user-defined keys replace.
const KeyDef kVt220Normal[] = {
    ARROWS("\x9b" "A", "\x9b" "B", "\x9b" "C", "\x9b" "D"),
    K(0x8070, "\x8f" "P"), K(0x8071, "\x8f" "Q"), K(0x8072, "\x8f" "R"), K(0x8073, "\x8f" "S"),
    K(0x8075, "\x9b" "17~"), K(0x8076, "\x9b" "18~"), K(0x8077, "\x9b" "19~"), K(0x8078, "\x9b" "20~"),
    K(0x8079, "\x9b" "21~"), K(0x807A, "\x9b" "23~"), K(0x807B, "\x9b" "24~"),
    K(0x8475, "\x9b" "17~"), K(0x8476, "\x9b" "18~"), K(0x8477, "\x9b" "19~"), K(0x8478, "\x9b" "20~"),
    K(0x8479, "\x9b" "21~"),
    K(0x8170, "\x9b" "23~"), K(0x8171, "\x9b" "24~"), K(0x8172, "\x9b" "25~"), K(0x8173, "\x9b" "26~"),
    K(0x8174, "\x9b" "28~"), K(0x8175, "\x9b" "29~"), K(0x8176, "\x9b" "31~"), K(0x8177, "\x9b" "32~"),
    K(0x8178, "\x9b" "33~"), K(0x8179, "\x9b" "34~"),
    K(0x8824, "\x9b" "1~"), K(0x882D, "\x9b" "2~"), K(0x8823, "\x9b" "4~"), K(0x8821, "\x9b" "5~"),
    K(0x8822, "\x9b" "6~"),
};
const KeyDef kVt220Keypad[] = {
    K(0x8060, "\x8f" "p"), K(0x8061, "\x8f" "q"), K(0x8062, "\x8f" "r"), K(0x8063, "\x8f" "s"), K(0x8064, "\x8f" "t"),
    K(0x8065, "\x8f" "u"), K(0x8066, "\x8f" "v"), K(0x8067, "\x8f" "w"), K(0x8068, "\x8f" "x"), K(0x8069, "\x8f" "y"),
    K(0x806D, "\x8f" "m"), K(0x806B, "\x8f" "l"), K(0x806E, "\x8f" "n"), K(0x880D, "\x8f" "M"),
};
const KeyDef kVt220Cursor[] = {ARROWS("\x8f" "A", "\x8f" "B", "\x8f" "C", "\x8f" "D")};
const KeyDef kVt220Pf[] = {K(0x8090, "\x8f" "P"), K(0x806F, "\x8f" "Q"), K(0x806A, "\x8f" "R"), K(0x806D, "\x8f" "S")};

// WANG (a VT100 host session): cursor keys, PF1-PF4 and the function keys F5-F12 of the
// workstation as the CSI codes a WANG host reads.
const KeyDef kWang[] = {
    ARROWS("\033[A", "\033[B", "\033[C", "\033[D"),
    K(0x8070, "\033OP"), K(0x8071, "\033OQ"), K(0x8072, "\033OR"), K(0x8073, "\033OS"),
    K(0x8074, "\033[15~"), K(0x8075, "\033[17~"), K(0x8076, "\033[18~"), K(0x8077, "\033[19~"),
    K(0x8078, "\033[20~"), K(0x8079, "\033[21~"), K(0x807A, "\033[23~"), K(0x807B, "\033[24~"),
};
// IBM3278 through a VT100 protocol converter: PF1-PF12 on F1-F12 as ESC 1 .. ESC =, PA1
// and PA2 on Alt+F1 and Alt+F2, Clear on Alt+F3, the cursor keys as VT100 keys.
const KeyDef kIbm3278[] = {
    ARROWS("\033[A", "\033[B", "\033[C", "\033[D"),
    K(0x8070, "\0331"), K(0x8071, "\0332"), K(0x8072, "\0333"), K(0x8073, "\0334"), K(0x8074, "\0335"),
    K(0x8075, "\0336"), K(0x8076, "\0337"), K(0x8077, "\0338"), K(0x8078, "\0339"), K(0x8079, "\0330"),
    K(0x807A, "\033-"), K(0x807B, "\033="), K(0x8170, "\033OP"), K(0x8171, "\033OQ"), K(0x8172, "\033OM"),
    K(0x8409, "\033OS"),
};
// RENX3278 (a Renex-style converter): PF keys as ESC O and a letter, PA keys on Alt+F1..F3.
const KeyDef kRenx3278[] = {
    ARROWS("\033[A", "\033[B", "\033[C", "\033[D"),
    K(0x8070, "\033Oq"), K(0x8071, "\033Or"), K(0x8072, "\033Os"), K(0x8073, "\033Ot"), K(0x8074, "\033Ou"),
    K(0x8075, "\033Ov"), K(0x8076, "\033Ow"), K(0x8077, "\033Ox"), K(0x8078, "\033Oy"), K(0x8079, "\033Op"),
    K(0x807A, "\033Ol"), K(0x807B, "\033On"), K(0x8170, "\033OP"), K(0x8171, "\033OQ"), K(0x8172, "\033OR"),
    K(0x8409, "\033[Z"),
};
#undef K
#undef ARROWS

template <size_t N>
std::vector<uint8_t> resource(const KeyDef (&defs)[N]) {
  return keyTableResource(defs, N);
}

}  // namespace

void registerVtKeyTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    ztutil::utilRegisterResource(3389, resource(kVt100Normal));
    ztutil::utilRegisterResource(3391, resource(kVt100Keypad));
    ztutil::utilRegisterResource(3390, resource(kVt100Cursor));
    ztutil::utilRegisterResource(3386, resource(kVt100Pf));
    ztutil::utilRegisterResource(3387, resource(kVt52Normal));
    ztutil::utilRegisterResource(3388, resource(kVt52Keypad));
    ztutil::utilRegisterResource(5386, resource(kVt52Pf));
    ztutil::utilRegisterResource(3392, resource(kVt220Normal));
    ztutil::utilRegisterResource(3394, resource(kVt220Keypad));
    ztutil::utilRegisterResource(3393, resource(kVt220Cursor));
    ztutil::utilRegisterResource(3395, resource(kVt220Pf));
    ztutil::utilRegisterResource(3397, resource(kWang));
    ztutil::utilRegisterResource(3398, resource(kIbm3278));
    ztutil::utilRegisterResource(3399, resource(kRenx3278));
  });
}

}  // namespace engine
