// The bridge between Qt's event loop and the platform layer's message queue of the UI
// thread: window messages, cross-thread sends and timers of that thread are served inside
// Qt's loop, so the system's window procedures and Qt widgets share one thread.
#pragma once

namespace plat::qt {

// Call on the UI thread once a QCoreApplication (or QApplication) exists. A socket notifier
// on the queue's wake descriptor serves posted messages and sends as they arrive; a
// single-shot timer, re-armed whenever Qt's loop is about to wait, serves WM_TIMER. A
// WM_QUIT taken off the queue ends Qt's loop with its exit code. False when the thread is
// attached already or has no queue.
bool attachUiThread();
// Stops serving the queue from Qt's loop (before the application object goes).
void detachUiThread();
// Serves everything queued for the calling thread now: peekMessage and dispatchMessage
// until the queue is empty.
void pumpPlatformMessages();

}  // namespace plat::qt
