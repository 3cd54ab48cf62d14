// The bridge between Qt's event loop and the platform layer's message queue of the UI
// thread: window messages, cross-thread sends and timers of that thread are served inside
// Qt's loop, so the system's window procedures and Qt widgets share one thread.
#pragma once
#include <functional>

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
// Runs f on the UI thread and waits for it: at once on that thread, else as a platform
// send. A send is served while the UI thread itself waits for a send to the caller's thread (a
// Qt blocking call would not be), so a box shown for an engine thread cannot deadlock against
// the UI thread asking that engine something. False (f not run) when no thread was prepared.
bool callOnUiThread(const std::function<void()>& f);
// Makes the calling thread (the UI thread) the one callOnUiThread runs on, if none is yet;
// attachUiThread does it too. Only for a thread whose platform queue is served (a pump).
void prepareUiCalls();

}  // namespace plat::qt
