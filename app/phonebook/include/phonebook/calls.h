// Multiple calls: the sessions of several selected entries are called one after another,
// stopping at the first that answers or calling each in turn, with a number of dialling
// retries each. The queue is driven by ZTM_CALLQUEUE events posted to the phonebook frame;
// it reaches the sessions through hooks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/msgwindow.h"
#include "shell/phonebook_window.h"

namespace phonebook {

class ZTPhonebook;

using shell::ZTM_CALLQUEUE;  // the call queue's events to the phonebook window
using session::MCALL_START, session::MCALL_FREE, session::MCALL_NEXT, session::MCALL_CONNECTED, session::MCALL_GAVE_UP;

struct CallQueueEntry {
  std::string name;  // at most 79 bytes
  std::string path;  // at most 259 bytes
  void* link = nullptr;
  bool done = false;
};

struct CallQueueHooks {
  // Opens a session (title, path) -> its context, or null.
  std::function<void*(const std::string& title, const std::string& path)> sessOpen;
  // The open session of a path, or null (a session already open is not opened again).
  std::function<void*(const std::string& path)> findOpenSession;
  // Message 1205 to the session's message window: its dialling retries.
  std::function<void(void* ctx, int retries)> setRetries;
  // The Connect command to the session's frame.
  std::function<void(void* ctx)> connect;
  // Posts ZTM_CALLQUEUE to the phonebook frame.
  std::function<void(int wParam, void* lParam)> post;
  // Question 3141: true for Yes.
  std::function<bool()> askStop;
};

class CallQueue {
 public:
  explicit CallQueue(ZTPhonebook* doc) : doc_(doc) {}
  ~CallQueue() { freeEntries(); }

  CallQueueHooks hooks;

  // The retries an OK of the dialog takes from a typed number: below 2 is 1, at most 1000.
  static int retriesFromTyped(unsigned long typed);

  void setSelection(std::vector<int> indices) { selected_ = std::move(indices); }
  const std::vector<int>& selection() const { return selected_; }
  void setRetries(int r) { retries_ = r; }
  int retries() const { return retries_; }
  void setCallAll(bool all) { callAll_ = all; }
  bool callAll() const { return callAll_; }

  int onEvent(int wParam, void* lParam);
  void start();
  void callNext();
  void dropSession(void* ctx, bool connected);
  void freeEntries();
  void setWaiting(bool w) { waiting_ = w; }
  bool waiting() const { return waiting_; }
  // The waiting flag before the call (false with no entries); waiting is then set.
  bool testWaiting();
  int countPending() const;
  // The session close hook: callState is the connection's call state.
  void sessionClosing(void* ctx, bool callState, bool appClosing);

  const std::vector<CallQueueEntry>& entries() const { return entries_; }
  int current() const { return current_; }

 private:
  bool inRun(void* ctx) const;
  void unlinkQueued(const std::string& path);

  ZTPhonebook* doc_;
  std::vector<int> selected_;
  std::vector<CallQueueEntry> entries_;
  int next_ = 0, current_ = 0, retries_ = 1;
  bool callAll_ = false, waiting_ = false;
};

}  // namespace phonebook
