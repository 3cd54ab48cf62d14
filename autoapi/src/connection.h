// Connections of the automation library: the record behind a handle, its hidden client
// window, opening and closing the conversation with ZT32, and one request and its answer.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "zt32auto/zt32auto.h"

namespace zt32auto {

// How long a request may wait for its answer.
struct Wait {
  enum Kind { Answered, Timed, Unlimited } kind = Answered;
  int32_t ownMs = 0;  // Timed: the command's own time-out
};

// One request: the finished command text, the answer bytes it expects and its wait.
struct Request {
  std::string text;
  uint16_t expect = 0;  // 0 for a command answered by acknowledgement
  Wait wait;
};

using Answer = std::array<uint8_t, 257>;  // the answer bytes, then a NUL that always stays

// 0 when the handle names a live connection of the calling thread, else -3. Answers
// waiting for this connection are taken first, so a conversation the server ended is seen.
int32_t scrIsValidConnection(int32_t handle);
// Sends one request and waits for its answer: -3 bad handle, -7 a call in progress (or an
// earlier call's answer still owed), -1 refused or busy, -10 no answer within the limit (or
// the wait given up by the idle callback or WM_QUIT), 0 answered (answer filled, zero-padded).
int32_t scrTransact(int32_t handle, const Request& req, Answer* answer);

int32_t scrInitialize(uint32_t window, uint32_t instance, const char* cmdLine);
int16_t scrTerminate(int32_t handle);
int32_t scrGetHWND(int32_t handle);
int16_t scrSleep(int32_t handle, int32_t ms);
TVIDLEPROC scrSetIdle(int32_t handle, TVIDLEPROC proc);
intptr_t scrClientProc(uint32_t hwnd, uint32_t msg, uintptr_t w, intptr_t l);
void scrSetBoundSession(int32_t handle, int32_t session);

// The session handle a command line's token names, or -1 when there is none (or it fails its
// check, has more than ten digits or names a handle past 2^31-1).
int64_t scrParseToken(const char* cmdLine);

}  // namespace zt32auto
