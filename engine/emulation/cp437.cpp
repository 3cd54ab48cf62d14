// Terminal bytes as UTF-8 for the engine's own users; the table lives in the utility library.
#include "terminal.h"
#include "ztutil/cp437.h"

namespace engine {

const char* cp437ToUtf8(uint8_t c) { return ztutil::cp437ToUtf8(c); }

}  // namespace engine
