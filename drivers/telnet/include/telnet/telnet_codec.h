// The Telnet driver's byte work: 0xFF (IAC) doubling on the way out, undoubling on the way
// in with a 0xFF held over the end of a chunk, and the texts of socket errors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace telnet {

constexpr uint8_t IAC = 0xFF;
constexpr uint8_t BRK = 0xF3;

// Appends data to out, every 0xFF doubled when `doubling` is on.
void appendDoubled(std::vector<uint8_t>& out, const uint8_t* data, size_t n, bool doubling);

// Undoubles in place across chunks: IAC IAC becomes one 0xFF; a lone IAC followed by any
// other byte is kept with it. `held` carries an IAC seen at the end of a chunk.
class Undoubler {
 public:
  // Writes at most n + 1 bytes to out; answers how many.
  size_t run(const uint8_t* in, size_t n, uint8_t* out);
  bool held() const { return held_; }
  void reset() { held_ = false; }

 private:
  bool held_ = false;
};

// A socket error (errno) as the driver reports it: the words of its Winsock-style code, or
// "Unknown Winsock error %d (0x%x)".
std::string socketErrorText(int err);
// The Winsock-style code of an errno value (0 when there is none).
int winsockCode(int err);

}  // namespace telnet
