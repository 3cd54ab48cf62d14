// The punctuation keys of the main block, named by where they sit on the keyboard: the
// virtual-key codes 186-192 and 219-222 go with the key positions of the US layout, whatever
// the layout in use types on them. Positions are Linux input scan codes (X key codes less 8).
#pragma once
#include <cstdint>

namespace ztutil {

// The virtual-key code of the punctuation key at SCAN; 0 for any other position.
uint16_t oemVirtualKeyAt(uint16_t scan);

}  // namespace ztutil
