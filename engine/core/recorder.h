// The line side of the script recorder: while a session records, what the user types and what
// the host sends become recorder events (notification 30019) for the session's window, which
// turns them into script lines. Runs on the engine thread.
//
// Event block: 16-bit flags (release), 16-bit format 0, 16 bits 0, the 32-bit kind at byte 6,
// its data from byte 10:
//   1 started; 2 stopped;
//   3 host text before the user typed: 32-bit quiet time after it (200 to 1000 ms), 32-bit
//     time waited for it (ms), 32-bit length, the bytes since the last line end (at most 64);
//   4 typed text: 32-bit length, the bytes (a line, or what was typed before host text came);
//   6 a response box inserted: the title, a zero, the instructions, a zero;
//   7 a logon field inserted: 32-bit field kind (1 full name, 2 user id, 3 password).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/bytes.h"

namespace engine {

class LineRecorder {
 public:
  static constexpr size_t kHostTextMax = 64;   // the prompt: the last bytes of the host's line
  static constexpr size_t kTypedMax = 256;     // a longer typed line goes in several events
  static constexpr uint32_t kQuietMin = 200, kQuietMax = 1000;

  using Send = std::function<void(const std::vector<uint8_t>& block)>;
  using Clock = std::function<uint64_t()>;  // milliseconds
  // WATCH switches the line hooks on (true) and off; they feed received() and typed().
  LineRecorder(Send send, Clock clock, std::function<void(bool)> watch);

  // Request 18 (the block as sent: code, sub-code, argument from byte 8).
  void command(uint32_t subCode, ByteView block);
  void received(const uint8_t* bytes, size_t n);
  void typed(const uint8_t* bytes, size_t n);
  bool recording() const { return recording_; }

  static std::vector<uint8_t> eventBlock(uint32_t kind, const std::vector<uint8_t>& data);

 private:
  void flushTyped();
  void flushHostText();
  void emit(uint32_t kind, const std::vector<uint8_t>& data);

  Send send_;
  Clock clock_;
  std::function<void(bool)> watch_;
  bool recording_ = false;
  std::string hostLine_;   // host text since its last line end (the last kHostTextMax bytes)
  std::string typed_;      // typed bytes of the line not yet reported
  std::string echo_;       // typed bytes the host may still echo
  bool echoedCr_ = false;  // the last echo was a carriage return (its line feed is echo too)
  uint64_t lastReceived_ = 0;
  uint64_t actionEnd_ = 0;  // the start, or the end of the last thing typed
};

}  // namespace engine
