// The record of an event-signalled wait (messages 1726 to 1732): made and owned by the
// caller on the main program's side, read and written by the engine thread until the
// caller ends the wait with message 1734. The caller must not touch it between its starting
// message and its event.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/types.h"

namespace ztutil {
class StringMatcher;
}

namespace engine {

enum : uint32_t {
  MSG_WAIT_INPUT = 1726,
  MSG_WAIT_DATA = 1727,
  MSG_WAIT_LINES = 1728,
  MSG_WAIT_QUIET = 1729,
  MSG_WAIT_STRINGS = 1731,
  MSG_WAIT_STRINGS_ALT = 1732,
  MSG_WAIT_FREE = 1734,
};

struct EventWaitRecord {
  plat::HANDLE event = 0;        // set when the wait ends
  void* engineContext = nullptr; // set by the engine
  uint32_t message = 0;          // the message that started the wait
  int32_t count = 0;             // lines (1728), quiet interval (1729), delay (1731/1732), characters (1726)
  uint32_t flags = 0;            // 1726: bit 0 backspace removes, bit 1 collect up to a CR
  int32_t firstTimeout = 0;      // 1726
  int32_t charTimeout = 0;       // 1726
  int32_t stringCount = 0;       // 1731, 1732
  char** strings = nullptr;      // 1731, 1732: the caller's texts (NUL-terminated)
  char** answer = nullptr;       // 1726: address of the caller's answer buffer pointer
  size_t answerSize = 0;         // 1726: size of that buffer (0: count + 1)
  int32_t result = 0;            // 0, -4, -6, -8
  int32_t value = 0;             // 1726: characters collected; 1731/1732: matched value
  // The engine's own part.
  std::unique_ptr<ztutil::StringMatcher> matcher;
  uint32_t hook = 0;
  uint32_t timer = 0;
  bool done = false;
  bool listed = false;
  EventWaitRecord();
  ~EventWaitRecord();
};

}  // namespace engine
