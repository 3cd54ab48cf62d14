// Callback timers on a timer host. A host lives on a window; its thread's WM_TIMER for that
// window is handed to timerHostOnTimer, which runs the due callbacks on that thread.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace ztutil {

class TimerHost;
// Callbacks get their data word and the tick's interval in milliseconds.
using TimerCallback = void (*)(uintptr_t data, uint32_t intervalMs);

TimerHost* timerHostCreate(plat::HWND window);
void timerHostFree(TimerHost* host);  // stops every timer of the host
plat::HWND timerHostWindow(const TimerHost* host);
// Call from the host window's WM_TIMER with its wParam; true when the timer was the host's.
bool timerHostOnTimer(TimerHost* host, uintptr_t timerId);
// Starts a periodic callback; writes its id to *idWord (0 when it cannot start) and answers
// 0 when started, non-zero on failure.
int timerStart(TimerHost* host, uint32_t* idWord, uint32_t periodMs, TimerCallback cb, uintptr_t data);
// Stops the timer whose id *idWord holds (the caller clears the word); safe from a callback.
void timerStop(uint32_t* idWord);

}  // namespace ztutil
