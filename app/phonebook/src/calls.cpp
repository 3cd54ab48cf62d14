/*
 * Works through the selected phonebook entries as calls, one session at a time. Control comes
 * through onEvent: start builds the entries and posts MCALL_NEXT, and callNext finds or opens the
 * session of the next entry not done and connects it. A session that connects or closes goes
 * through dropSession, which marks its entry done or ends the whole run; a close then posts the
 * next step. entries_, next_, current_ and waiting_ carry the run from one message to the next,
 * and the document's links show which entries are queued.
 */
#include "phonebook/calls.h"

#include <algorithm>

#include "phonebook/document.h"

namespace phonebook {

// Gives 1 for a typed 0 or 1, and 1000 for a typed 5000. The cut is made in unsigned long, before
// the value is narrowed to int.
int CallQueue::retriesFromTyped(unsigned long typed) {
  if (typed < 2) return 1;
  return int(std::min<unsigned long>(typed, 1000));
}

int CallQueue::onEvent(int wParam, void* lParam) {
  switch (wParam) {
    case MCALL_START: start(); break;
    case MCALL_FREE: freeEntries(); break;
    case MCALL_NEXT: callNext(); break;
    case MCALL_CONNECTED: {
      // Only a session of this run ends the wait for the run's call.
      bool ours = inRun(lParam);
      // inRun has to be asked before this call, which clears the links it compares.
      dropSession(lParam, true);
      if (ours && callAll_) waiting_ = false;
      break;
    }
    default: break;
  }
  return 0;
}

bool CallQueue::inRun(void* ctx) const {
  if (!ctx) return false;
  return std::any_of(entries_.begin(), entries_.end(), [ctx](const CallQueueEntry& e) { return e.link == ctx; });
}

// Takes a path, since the entry's index in the document may have changed since the run began.
void CallQueue::unlinkQueued(const std::string& path) {
  // Only the queued mark is taken away: an entry whose session is open keeps its link, so
  // the phonebook still knows the session and never opens it a second time.
  int i = doc_->FindEntry(path);
  if (i >= 0 && doc_->GetLink(i) == kQueuedMarker) doc_->SetLink(i, nullptr);
}

void CallQueue::start() {
  freeEntries();
  waiting_ = true;
  next_ = current_ = 0;
  for (int index : selected_) {
    CallQueueEntry q;
    if (PhoneEntry* e = doc_->entry(index)) {
      q.name = e->text(PE_NAME).substr(0, 79);
      q.path = e->path().substr(0, 259);
      q.link = kQueuedMarker;
      // An entry whose session is already open keeps showing that session.
      if (!doc_->GetLink(index)) doc_->SetLink(index, kQueuedMarker);
    } else {
      q.done = true;
    }
    entries_.push_back(std::move(q));
  }
  if (hooks.post) hooks.post(MCALL_NEXT, nullptr);
}

// Searches round the ring from next_: with three entries and next_ at 2 it tries 2, 0, 1. When all
// are done the run is freed.
void CallQueue::callNext() {
  if (entries_.empty()) return;
  entries_[size_t(current_)].link = nullptr;
  int n = int(entries_.size());
  int found = -1;
  for (int k = 0; k < n; ++k) {
    int i = (next_ + k) % n;
    if (!entries_[size_t(i)].done) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    freeEntries();
    return;
  }
  current_ = next_ = found;
  CallQueueEntry& q = entries_[size_t(found)];
  void* ctx = hooks.findOpenSession ? hooks.findOpenSession(q.path) : nullptr;
  if (!ctx && hooks.sessOpen) ctx = hooks.sessOpen(q.name, q.path);
  if (!ctx) return;
  doc_->LinkSession(ctx);
  q.link = ctx;
  next_ = found + 1 >= n ? 0 : found + 1;
  if (hooks.setRetries) hooks.setRetries(ctx, retries_);
  if (hooks.connect) hooks.connect(ctx);
}

// With callAll_ set, or when the call failed, just this session's entry is finished. Otherwise the
// first session that answers ends the run; the return is needed because freeEntries has emptied
// the vector being walked.
void CallQueue::dropSession(void* ctx, bool connected) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].link != ctx) continue;
    if (callAll_ || !connected) {
      entries_[i].done = true;
      entries_[i].link = nullptr;
      unlinkQueued(entries_[i].path);
    } else {
      freeEntries();
      return;
    }
  }
}

void CallQueue::freeEntries() {
  if (entries_.empty()) return;
  std::vector<CallQueueEntry> old;
  old.swap(entries_);
  for (auto& q : old) unlinkQueued(q.path);
  next_ = current_ = 0;
}

// Reads the flag and sets it again, so two calls in a row can give different answers.
bool CallQueue::testWaiting() {
  bool was = !entries_.empty() && waiting_;
  waiting_ = true;
  return was;
}

int CallQueue::countPending() const {
  return int(std::count_if(entries_.begin(), entries_.end(), [](const CallQueueEntry& e) { return !e.done; }));
}

// While the run waits for this session, its entry is dropped and the next call is posted, unless
// none is pending or askStop says to stop. A session that closes when the run was not waiting for
// it just posts MCALL_NEXT.
void CallQueue::sessionClosing(void* ctx, bool callState, bool appClosing) {
  if (!callState || appClosing) return;
  int kind = MCALL_NEXT;
  if (testWaiting()) {
    dropSession(ctx, false);
    kind = MCALL_FREE;
    if (countPending() > 0 && !(hooks.askStop && hooks.askStop())) kind = MCALL_NEXT;
  }
  if (hooks.post) hooks.post(kind, nullptr);
}

}  // namespace phonebook
