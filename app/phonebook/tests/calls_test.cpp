/*
 * Drives a CallQueue through whole runs of calls without real sessions and checks what it asks for
 * and in which order. Harness fills the queue's hooks with lambdas that write to a log, hand out
 * contexts and hold posted events in a deque. A test starts a run with MCALL_START, lets pump()
 * deliver the events, then reports calls as connected, failed or closed. The results are read from
 * the log, the queue's entries and the phone book's links, which the queue and the harness both
 * change.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>

#include "pb_fixture.h"
#include "phonebook/calls.h"
#include "phonebook/document.h"
#include "qt_env.h"
#include "shell/filedlg.h"

using namespace phonebook;
using namespace pbtest;

namespace {

// A stand-in session layer that records what the queue asks of it; posted events are kept
// and delivered in order by pump().
struct Harness {
  DataFolder data;
  testenv::Boxes boxes;
  std::unique_ptr<ZTPhonebook> pb;
  std::unique_ptr<CallQueue> q;
  std::deque<std::pair<int, void*>> posted;
  std::vector<std::string> log;
  std::map<void*, std::string> sessions;  // context -> path
  // Holds the allocated ints whose addresses serve as session contexts. They stay allocated after
  // a session closes, so a later session cannot get the same address and be taken for the old one.
  std::vector<std::unique_ptr<int>> contexts;
  bool answerStop = false;
  std::map<std::string, int> index;

  explicit Harness(std::vector<std::string> names, bool callAll) {
    testenv::app();
    boxes.install();
    shell::g_prefs = new shell::ProgramPrefs;
    shell::sessionChooserHooks() = {};
    shell::sessionChooserHooks().sessionPath = [this](void* c) { return sessions.count(c) ? sessions[c] : ""; };
    // The session files are written before the phone book is built, so that FindEntry below can
    // turn their paths into entry indexes.
    for (auto& n : names) writeSession(data.file(n + ".zts"), {{49, text(n)}});
    pb = std::make_unique<ZTPhonebook>();
    q = std::make_unique<CallQueue>(pb.get());
    std::vector<int> sel;
    for (auto& n : names) sel.push_back(index[n] = pb->FindEntry(data.file(n + ".zts")));
    q->setSelection(sel);
    q->setCallAll(callAll);
    q->setRetries(5);
    q->hooks.sessOpen = [this](const std::string& title, const std::string& path) -> void* {
      log.push_back("open " + title);
      contexts.push_back(std::make_unique<int>(0));
      sessions[contexts.back().get()] = path;
      return contexts.back().get();
    };
    // Searches by path, so a session a test adds to the map by hand is found just like one made by
    // sessOpen.
    q->hooks.findOpenSession = [this](const std::string& path) -> void* {
      for (auto& [c, p] : sessions)
        if (p == path) return c;
      return nullptr;
    };
    q->hooks.setRetries = [this](void*, int r) { log.push_back("retries " + std::to_string(r)); };
    q->hooks.connect = [this](void* c) { log.push_back("connect " + name(c)); };
    q->hooks.post = [this](int w, void* l) { posted.push_back({w, l}); };
    q->hooks.askStop = [this] {
      log.push_back("ask 3141");
      return answerStop;
    };
  }
  ~Harness() {
    // The queue was built on a pointer to the phone book, so it goes first; the preferences and
    // hooks are dropped once both are gone.
    q.reset();
    pb.reset();
    shell::prefsFree(shell::g_prefs);
    shell::sessionChooserHooks() = {};
  }
  std::string name(void* c) {
    std::string p = sessions[c];
    // Cuts the folder and the four-character extension: "/x/a.zts" has 8 characters and its last
    // slash at 2, so 8 - 2 - 5 = 1 character is kept, "a".
    return p.substr(p.rfind('/') + 1, p.size() - p.rfind('/') - 5);
  }
  void* ctxOf(const std::string& n) {
    for (auto& [c, p] : sessions)
      if (p == data.file(n + ".zts")) return c;
    return nullptr;
  }
  // An event is removed before it is handled, and whatever its handler posts goes to the back, so
  // the loop runs until the queue has nothing more to do.
  void pump() {
    while (!posted.empty()) {
      auto [w, l] = posted.front();
      posted.pop_front();
      q->onEvent(w, l);
    }
  }
  // The session layer's events.
  void connected(const std::string& n) {
    q->hooks.post(MCALL_CONNECTED, ctxOf(n));
    pump();
  }
  void failed(const std::string& n) {  // the call was given up: waiting off, the session closes
    q->setWaiting(false);
    closed(n);
  }
  // The context is looked up first because ctxOf depends on the map entry erased below. The queue
  // hears of the closing before the link is removed, and the pump then runs the next call if one
  // was posted.
  void closed(const std::string& n) {
    void* c = ctxOf(n);
    q->sessionClosing(c, true, false);
    pb->UnlinkSession(c);
    sessions.erase(c);
    pump();
  }
  void* link(const std::string& n) { return pb->GetLink(index[n]); }
};

using Log = std::vector<std::string>;

TEST(MultipleCalls, FirstThatAnswersEndsTheRun) {
  Harness h({"a", "b"}, false);
  h.q->onEvent(MCALL_START, nullptr);
  // Before any event is pumped, an entry waiting its turn is linked to the marker and not to a
  // context.
  EXPECT_EQ(h.link("b"), kQueuedMarker);
  h.pump();
  h.connected("a");
  EXPECT_EQ(h.log, (Log{"open a", "retries 5", "connect a"}));
  EXPECT_TRUE(h.q->entries().empty());
  EXPECT_EQ(h.link("b"), nullptr);
  // The connected session keeps its phonebook link.
  EXPECT_EQ(h.link("a"), h.ctxOf("a"));
}

// With call-all on, a connection ends the waiting but does not start the next call; closing that
// session does.
TEST(MultipleCalls, CallAllCallsEachAfterTheLastWasClosed) {
  Harness h({"a", "b", "c"}, true);
  h.q->onEvent(MCALL_START, nullptr);
  h.pump();
  h.connected("a");
  EXPECT_FALSE(h.q->waiting());
  EXPECT_EQ(h.link("a"), h.ctxOf("a"));  // done, still open: still linked
  EXPECT_EQ(h.log.back(), "connect a");
  h.closed("a");
  EXPECT_EQ(h.log.back(), "connect b");
  h.connected("b");
  h.closed("b");
  h.connected("c");
  h.closed("c");
  EXPECT_EQ(h.log, (Log{"open a", "retries 5", "connect a", "open b", "retries 5", "connect b", "open c", "retries 5",
                        "connect c"}));
  EXPECT_TRUE(h.q->entries().empty());
}

// Nobody answers, so after "b" the queue returns to "a" and then "b", and both still count as
// pending.
TEST(MultipleCalls, FailedCallsGoRoundAgain) {
  Harness h({"a", "b"}, true);
  h.q->onEvent(MCALL_START, nullptr);
  h.pump();
  h.failed("a");
  h.failed("b");
  h.failed("a");
  Log opens;
  for (auto& l : h.log)
    if (l.rfind("open", 0) == 0) opens.push_back(l);
  EXPECT_EQ(opens, (Log{"open a", "open b", "open a", "open b"}));
  EXPECT_EQ(h.q->countPending(), 2);
}

TEST(MultipleCalls, ClosingACallInProgressAsks) {
  struct {
    const char* what;
    bool stop;
    bool runEnds;
  } cases[] = {{"Yes ends the run", true, true}, {"No calls the next", false, false}};
  for (auto& c : cases) {
    Harness h({"a", "b", "c"}, true);
    h.answerStop = c.stop;
    h.q->onEvent(MCALL_START, nullptr);
    h.pump();
    h.closed("a");  // still waiting for the call
    EXPECT_EQ(h.q->entries().empty(), c.runEnds) << c.what;
    // Entries 0 to 2 are the open, retries and connect of "a", so the question must come right
    // after them.
    EXPECT_EQ(h.log[3], "ask 3141") << c.what;
    EXPECT_EQ(h.log.back(), c.runEnds ? "ask 3141" : "connect b") << c.what;
    if (c.runEnds) {
      EXPECT_EQ(h.link("b"), nullptr) << c.what;
      EXPECT_EQ(h.link("c"), nullptr) << c.what;
    }
  }
}

// With no other call pending there is nothing to go on to, so the log must hold no question.
TEST(MultipleCalls, LastPendingClosedEndsWithoutAsking) {
  Harness h({"a"}, true);
  h.q->onEvent(MCALL_START, nullptr);
  h.pump();
  h.closed("a");
  EXPECT_TRUE(h.q->entries().empty());
  EXPECT_EQ(h.log, (Log{"open a", "retries 5", "connect a"}));
}

TEST(MultipleCalls, OnlyASessionOfTheRunEndsTheWait) {
  Harness h({"a", "b"}, true);
  int stranger = 0;
  h.q->onEvent(MCALL_START, nullptr);
  h.pump();
  h.q->onEvent(MCALL_CONNECTED, &stranger);
  EXPECT_TRUE(h.q->waiting());
  EXPECT_EQ(h.q->countPending(), 2);
}

// The queue must reuse the open context: the log has no "open a", and freeing the queue clears the
// marker on "b" but leaves the link of "a".
TEST(MultipleCalls, AnOpenSessionIsNotOpenedAgainNorUnlinked) {
  Harness h({"a", "b"}, false);
  // "a" is open already, outside the run.
  h.contexts.push_back(std::make_unique<int>(0));
  void* open = h.contexts.back().get();
  h.sessions[open] = h.data.file("a.zts");
  h.pb->LinkSession(open);
  h.q->onEvent(MCALL_START, nullptr);
  EXPECT_EQ(h.link("a"), open);
  h.pump();
  EXPECT_EQ(h.log, (Log{"retries 5", "connect a"}));
  h.q->onEvent(MCALL_FREE, nullptr);
  EXPECT_EQ(h.link("a"), open);
  EXPECT_EQ(h.link("b"), nullptr);
}

// The typed number is held between 1 and 1000: 0 becomes 1, 7 stays, and 1001 becomes 1000.
TEST(MultipleCalls, RetriesFromTheDialog) {
  struct {
    unsigned long typed;
    int retries;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 7}, {1000, 1000}, {1001, 1000}, {5000, 1000}};
  for (auto& c : cases) EXPECT_EQ(CallQueue::retriesFromTyped(c.typed), c.retries) << c.typed;
}

}  // namespace
