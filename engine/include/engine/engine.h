// ZTENGINE: the engine of one session. ServerMain is the body of an engine thread: it makes
// the "TelvaneServer32" window, serves one client window's DDE conversation and its request
// blocks, and runs the session's terminal, watches, capture and print echo until the
// conversation ends.
#pragma once
#include <cstdint>

#include "platform/types.h"
#include "ztutil/channel.h"

namespace engine {

// Window messages of the engine window.
enum : uint32_t {
  ENG_MSG_ERROR_BOX = 1422,
  ENG_MSG_RESET = 1708,
  // Attaches two descriptors as the session's device (test harnesses and tools only):
  // wParam the descriptor read from, lParam the one written to; answers 0 when done.
  ENG_MSG_ATTACH_FDS = 1960,
  // Posted by the main program once the session's line has dropped: every watch, timed request
  // and event-signalled wait on the session ends at once with -8 (the connection is lost).
  ENG_MSG_LINE_DROPPED = 1961,
  // Posted by the engine to itself at the first received byte of a run: the run has ended
  // when it is served, and the screen-update notifications of the run go out once.
  ENG_MSG_RECEIVE_DONE = 1975,
};
using ztutil::ENG_MSG_REQUEST;  // a request block in lParam

constexpr const char* kEngineClass = "TelvaneServer32";
constexpr const char* kEngineApplication = "ztengine.pgm";
constexpr const char* kInitDoneEvent = "ZTInitDoneEvent";

// Record of message 1422: a text number and a heap text (new[]), both freed by the engine.
struct ErrorBoxRecord {
  uint16_t textNumber = 0;
  char* text = nullptr;
};

// Puts the emulations' key tables among the numbered resources (3385 ...), for the program's
// keyboard editor as for the engine's terminals; safe to call more than once.
void registerKeyTables();

}  // namespace engine

// The thread body: the library's module handle and the topic (the decimal text of the client
// window handle). 0 after a normal end, 1 when the engine could not start.
extern "C" int ServerMain(plat::HMODULE instance, const char* topic);
