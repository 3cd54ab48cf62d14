/*
 * Maps a keyboard scan code to the Windows virtual-key code of the punctuation key at that
 * US-layout position, with 0 for any other scan code.
 */
#include "ztutil/keypos.h"

namespace ztutil {

uint16_t oemVirtualKeyAt(uint16_t scan) {
  switch (scan) {
    case 39: return 186;  // ; :
    case 13: return 187;  // = +
    case 51: return 188;  // , <
    case 12: return 189;  // - _
    case 52: return 190;  // . >
    case 53: return 191;  // / ?
    case 41: return 192;  // ` ~
    case 26: return 219;  // [ {
    case 43: return 220;  // \ |
    case 27: return 221;  // ] }
    case 40: return 222;  // ' "
    default: return 0;
  }
}

}  // namespace ztutil
