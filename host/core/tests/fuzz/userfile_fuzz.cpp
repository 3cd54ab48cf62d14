// The password file reader on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/userfile.h"

// Feeds any bytes to the password file reader line by line, and traps when an entry it accepted
// cannot be read back after formatting. The whole input then goes through the unscrambling alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  // With <= an empty input or an empty last line is parsed too.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    host::PasswordEntry e;
    if (host::parseEntryLine(line, host::defaultScrambleKey(), &e)) {
      host::PasswordEntry back;
      if (!host::parseEntryLine(host::formatEntryLine(e, host::defaultScrambleKey()), host::defaultScrambleKey(),
                                &back))
        __builtin_trap();
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string out;
  host::hostUnscrambleField(text, host::defaultScrambleKey(), &out);
  return 0;
}
