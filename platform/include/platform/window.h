// Windows, window classes and per-thread message queues, as the system's code expects of
// Win32: a window belongs to the thread that made it; posted messages wait in that thread's
// queue; a send to another thread's window waits for the answer while the waiting thread
// serves sends made to it (so two threads that send to each other never deadlock); timers
// produce WM_TIMER when nothing else is queued.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

using WndProc = LRESULT (*)(HWND, uint32_t msg, WPARAM, LPARAM);
using TimerProc = void (*)(HWND, uint32_t msg, uintptr_t idEvent, uint32_t tickMs);

struct WindowClass {
  std::string name;
  WndProc proc = nullptr;
  int extraBytes = 0;  // per-window bytes for getWindowLong/setWindowLong
};

// Classes are process-wide. registerClass answers false when the name is taken.
bool registerClass(const WindowClass& cls);
bool unregisterClass(const std::string& name);
bool isClassRegistered(const std::string& name);

// Creates a window of a registered class on the calling thread (its queue is made on
// first use). WM_NCCREATE and WM_CREATE are sent with lParam = createParam; a WM_CREATE
// answer of -1 (or WM_NCCREATE of 0) destroys it and answers 0.
HWND createWindow(const std::string& className, const std::string& title = {}, HWND parent = 0,
                  LPARAM createParam = 0);
// Sends WM_DESTROY then WM_NCDESTROY (to children first) and removes the window; its
// queued messages are dropped. Only the owning thread may destroy (others get false).
bool destroyWindow(HWND hwnd);
bool isWindow(HWND hwnd);
ThreadId windowThread(HWND hwnd);  // 0 for no such window
HWND windowParent(HWND hwnd);
std::string windowClassName(HWND hwnd);
std::string windowText(HWND hwnd);
bool setWindowText(HWND hwnd, const std::string& text);
// The first window of a class (empty: any) and title (empty: any); 0 when none.
HWND findWindow(const std::string& className, const std::string& title = {});
// Every live window in creation order (top-level only when topLevelOnly).
std::vector<HWND> enumWindows(bool topLevelOnly = true);

// Extra bytes: 32-bit values at byte offsets inside the class's extraBytes.
// Out-of-range offsets answer 0 and do nothing.
int32_t getWindowLong(HWND hwnd, int offset);
int32_t setWindowLong(HWND hwnd, int offset, int32_t value);  // answers the old value
// One pointer-sized slot per window for the owner's own record (in-process only).
void* getWindowUserPtr(HWND hwnd);
void* setWindowUserPtr(HWND hwnd, void* ptr);  // answers the old pointer
WndProc setWindowProc(HWND hwnd, WndProc proc); // subclassing; answers the old procedure
LRESULT callWindowProc(WndProc proc, HWND hwnd, uint32_t msg, WPARAM w, LPARAM l);
LRESULT defWindowProc(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l);  // WM_CLOSE destroys
// A class's window procedure for windows whose user pointer holds their object: each message
// goes to the object's windowProc, or to defWindowProc while the window has none.
template <class T>
LRESULT objectWindowProc(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l) {
  auto* object = static_cast<T*>(getWindowUserPtr(hwnd));
  return object ? object->windowProc(msg, w, l) : defWindowProc(hwnd, msg, w, l);
}

// Registered messages: the same name (without regard to case) always answers the same
// number in 0xC000..0xFFFF; 0 for an empty name.
uint32_t registerWindowMessage(const std::string& name);

// Threads.
ThreadId currentThreadId();

// Posting: false for a dead window or thread. Posting to HWND_BROADCAST posts to every
// top-level window.
bool postMessage(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l);
bool postThreadMessage(ThreadId thread, uint32_t msg, WPARAM w, LPARAM l);
// Posts unless the same message (window, number and both parameters) is still waiting in the
// window's queue; then it answers true and posts nothing.
bool postMessageUnlessQueued(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l);
void postQuitMessage(int exitCode);

// Sending: runs the window procedure on the window's thread and answers its result; a send
// to the calling thread's own window is a direct call. 0 for a dead window (or one that dies
// while the send waits). HWND_BROADCAST sends to every top-level window, then to every
// broadcast listener (below), and answers 0.
LRESULT sendMessage(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l);
enum : uint32_t { SMTO_NORMAL = 0, SMTO_BLOCK = 1, SMTO_ABORTIFHUNG = 2 };
// false when the time-out ran out (or the target died); the answer goes to *result.
// timeoutMs of 0xFFFFFFFF waits for ever.
bool sendMessageTimeout(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l, uint32_t flags, uint32_t timeoutMs,
                        LRESULT* result);
// True while the calling thread runs a window procedure for a send from another thread.
bool inSendMessage();
// Answers the current cross-thread send early; the sender goes on while this thread goes on.
bool replyMessage(LRESULT result);

// Receiving. getMessage waits; it answers 0 for WM_QUIT, 1 otherwise. Filters: hwnd 0 takes
// every window (and thread messages); min = max = 0 takes every message. Incoming sends are
// served while waiting. WM_TIMER comes only when no other matching message is queued.
int getMessage(Msg& msg, HWND hwnd = 0, uint32_t minMsg = 0, uint32_t maxMsg = 0);
enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1 };
bool peekMessage(Msg& msg, HWND hwnd = 0, uint32_t minMsg = 0, uint32_t maxMsg = 0,
                 uint32_t remove = PM_REMOVE);
// Calls the window procedure (or, for WM_TIMER with a timer procedure, that procedure).
LRESULT dispatchMessage(const Msg& msg);
// Waits until something is queued for this thread (or a timer is due) or the time runs out;
// false on time-out. Serves incoming sends meanwhile.
bool waitMessage(uint32_t timeoutMs = 0xFFFFFFFFu);
// Runs getMessage/dispatchMessage until WM_QUIT; answers the exit code.
int runMessageLoop();

// An eventfd of the calling thread's queue: readable while anything is queued or a send
// waits (the Qt bridge watches it). Timers do not make it readable: see nextTimerDueMs.
int queueWakeFd();
// Milliseconds until this thread's next timer is due (0 when one is due now), or -1.
int64_t nextTimerDueMs();

// Timers, per window (hwnd 0: a thread timer whose id the call picks). setTimer with an id
// that is already running restarts it. Answers the timer id, 0 on failure.
uintptr_t setTimer(HWND hwnd, uintptr_t idEvent, uint32_t elapseMs, TimerProc proc = nullptr);
bool killTimer(HWND hwnd, uintptr_t idEvent);

// Broadcast listeners extend HWND_BROADCAST sends beyond this process (the DDE transport
// registers one). Answers an id for removeBroadcastListener.
using BroadcastListener = std::function<void(uint32_t msg, WPARAM w, LPARAM l)>;
int addBroadcastListener(BroadcastListener fn);
void removeBroadcastListener(int id);

// Clock used by timers and waits; tests may replace it (milliseconds, monotonic).
// A fake clock must be advanced by the test; waits then poll it in small real steps.
using ClockFn = std::function<uint64_t()>;
void setClock(ClockFn fn);  // null restores the real clock
uint64_t nowMs();

}  // namespace plat
