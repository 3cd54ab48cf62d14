// Streams for the RIPscrip tests: a command line of a given length and reproducible random
// bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace enginetest {

// "!|T", the letters, then "|n": a command line that continues with a second command.
inline std::string ripLine(size_t letters) { return "!|T" + std::string(letters, 'a') + "|n"; }

inline std::string randomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  return s;
}

}  // namespace enginetest
