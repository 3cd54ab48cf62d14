// Sends across threads: answers, replies, mutual sends, dying targets, time-outs, broadcasts.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

using namespace plat;

namespace {

// Sends from one thread to windows owned by others and checks who runs the procedure, what the
// sender gets back and when it is let go. A Worker is a thread with one window and a running loop;
// tests that need a target which does not serve start a bare thread and steer it with promises or
// the wake descriptor. Most answers are computed from wParam, so a lost or mixed-up reply shows as
// a wrong number. g_calls counts the PINGs that really ran, which tells a withdrawn send from one
// served late.
constexpr uint32_t PING = WM_USER + 1;
constexpr uint32_t NESTED = WM_USER + 2;
constexpr uint32_t REPLY_EARLY = WM_USER + 3;
constexpr uint32_t WHO = WM_USER + 4;

std::atomic<int> g_calls{0};
std::mutex g_logMu;
std::vector<std::string> g_log;
// Each peer thread fills its own slot before the latch lets both go on, so later reads need no
// lock.
HWND g_peer[2];  // the two windows of the mutual-send test

void log(const std::string& s) {
  std::lock_guard<std::mutex> lock(g_logMu);
  g_log.push_back(s);
}

LRESULT workerProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case PING:
      ++g_calls;
      return static_cast<LRESULT>(w) * 2;
    case WHO:
      return static_cast<LRESULT>(currentThreadId());
    case WM_USER + 50:
      log("window " + windowText(h));
      return 0;
    default:
      return defWindowProc(h, msg, w, l);
  }
}

// The peers answer w + 1; with l = 1 they first send a nested call back to the other peer.
LRESULT peerProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg != NESTED) return defWindowProc(h, msg, w, l);
  // The other peer may itself be waiting in a send to this one, so this works only because a
  // waiting sender still serves incoming sends. The nested call passes l = 0, which stops the
  // recursion after one level. A failure returns -1, which no round expects, so the outer sender
  // counts it.
  if (l == 1) {
    HWND other = h == g_peer[0] ? g_peer[1] : g_peer[0];
    if (sendMessage(other, NESTED, w, 0) != static_cast<LRESULT>(w) + 1) return -1;
  }
  return static_cast<LRESULT>(w) + 1;
}

// Points at a promise on the test's stack: set before the Worker starts, and the promise must
// outlive that thread.
std::promise<void>* g_replied = nullptr;
std::atomic<bool> g_sawInSend{false};
std::atomic<bool> g_secondReply{true};

LRESULT replyProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg != REPLY_EARLY) return defWindowProc(h, msg, w, l);
  g_sawInSend = inSendMessage();
  replyMessage(77);
  // The first reply has already released the sender with 77, so this one is refused, and the 5
  // returned below reaches nobody.
  g_secondReply = replyMessage(78);
  // The sender goes on before this procedure returns.
  g_replied->get_future().wait();
  return 5;
}

bool waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 60000) == 1;
}

// A thread with one window that runs a message loop until it is told to quit.
struct Worker {
  std::promise<void> ready;  // a member: the thread may still be inside set_value
  std::thread t;
  HWND hwnd = 0;
  ThreadId tid = 0;
  Worker(const char* cls, const char* title = "") {
    // Started in the body, when all members are initialised. In the initialiser list the thread
    // could store hwnd and tid first and then have their default 0 written over them.
    t = std::thread([this, cls, title] {
      hwnd = createWindow(cls, title);
      tid = currentThreadId();
      ready.set_value();
      runMessageLoop();
    });
    ready.get_future().wait();
  }
  ~Worker() {
    // Posted to the thread, not the window, and needed before the join, which would otherwise wait
    // for a loop that never ends.
    postThreadMessage(tid, WM_QUIT, 0, 0);
    t.join();
  }
};

class SendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerClass({"Worker", workerProc, 0});
    registerClass({"Peer", peerProc, 0});
    registerClass({"Reply", replyProc, 0});
  }
  void SetUp() override {
    g_calls = 0;
    g_log.clear();
  }
};

TEST_F(SendTest, CrossThreadSendRunsOnTheWindowsThread) {
  Worker w("Worker");
  EXPECT_EQ(sendMessage(w.hwnd, PING, 21, 0), 42);
  EXPECT_EQ(sendMessage(w.hwnd, WHO, 0, 0), static_cast<LRESULT>(w.tid));
  EXPECT_NE(w.tid, currentThreadId());
  LRESULT r = 0;
  EXPECT_TRUE(sendMessageTimeout(w.hwnd, PING, 4, 0, SMTO_ABORTIFHUNG, 60000, &r));
  EXPECT_EQ(r, 8);
  // The test thread is not inside a sent message here, so there is nothing to reply to.
  EXPECT_FALSE(inSendMessage());
  EXPECT_FALSE(replyMessage(1));
}

TEST_F(SendTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  constexpr int kRounds = 300;
  // created keeps either side from sending before both windows exist; finished keeps the quits
  // back until both have done all their rounds.
  std::latch created(2), finished(2);
  std::atomic<int> failures{0};
  ThreadId tids[2] = {0, 0};
  auto run = [&](int me) {
    g_peer[me] = createWindow("Peer");
    tids[me] = currentThreadId();
    created.arrive_and_wait();
    HWND other = g_peer[1 - me];
    for (int i = 0; i < kRounds; ++i) {
      // Rounds 0, 3, 6 and so on ask for the nested call back, 100 of the 300.
      LPARAM nested = i % 3 == 0 ? 1 : 0;
      if (sendMessage(other, NESTED, static_cast<WPARAM>(i), nested) != i + 1) ++failures;
    }
    finished.count_down();
    runMessageLoop();  // serve the other side until told to stop
  };
  std::thread a(run, 0), b(run, 1);
  finished.wait();
  postThreadMessage(tids[0], WM_QUIT, 0, 0);
  postThreadMessage(tids[1], WM_QUIT, 0, 0);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(SendTest, TargetDestroyedWhileTheSenderWaits) {
  HWND h = 0;
  std::promise<int> fdReady;
  std::thread t([&] {
    h = createWindow("Worker");
    fdReady.set_value(queueWakeFd());
    auto fd = queueWakeFd();
    waitReadable(fd);  // the send is queued (nothing is served meanwhile)
    destroyWindow(h);
    Msg m;
    while (peekMessage(m)) {
    }
  });
  fdReady.get_future().wait();
  // Starts at 99 so that the 0 checked below proves a failed send clears the result.
  LRESULT r = 99;
  // The time-out is far longer than the test, so it is the window's destruction that ends this
  // send.
  EXPECT_FALSE(sendMessageTimeout(h, PING, 1, 0, SMTO_NORMAL, 0xFFFFFFFFu, &r));
  EXPECT_EQ(r, 0);
  t.join();
  EXPECT_EQ(g_calls.load(), 0);
  EXPECT_EQ(sendMessage(h, PING, 1, 0), 0);
}

TEST_F(SendTest, ThreadThatEndsReleasesItsSenders) {
  HWND h = 0;
  std::promise<void> made;
  std::thread t([&] {
    h = createWindow("Worker");
    made.set_value();
    // Wakes once the send is queued, but poll does not serve it. The thread then ends with its
    // window still alive, and that end alone must release the sender.
    waitReadable(queueWakeFd());
    // ends without serving
  });
  made.get_future().wait();
  EXPECT_EQ(sendMessage(h, PING, 3, 0), 0);
  t.join();
  EXPECT_FALSE(isWindow(h));
  EXPECT_EQ(g_calls.load(), 0);
}

TEST_F(SendTest, TimedOutSendIsWithdrawn) {
  HWND h = 0;
  std::promise<void> made, release;
  std::thread t([&] {
    h = createWindow("Worker");
    made.set_value();
    release.get_future().wait();  // not serving
    Msg m;
    // Peeking would serve a send that was still queued, so g_calls staying 0 shows that the
    // time-out took it back.
    while (peekMessage(m)) {
    }
    destroyWindow(h);
  });
  made.get_future().wait();
  LRESULT r = 99;
  EXPECT_FALSE(sendMessageTimeout(h, PING, 1, 0, SMTO_NORMAL, 30, &r));
  EXPECT_EQ(r, 0);
  release.set_value();
  t.join();
  EXPECT_EQ(g_calls.load(), 0);
}

TEST_F(SendTest, ReplyMessageAnswersEarly) {
  std::promise<void> replied;
  g_replied = &replied;
  {
    Worker w("Reply");
    EXPECT_EQ(sendMessage(w.hwnd, REPLY_EARLY, 0, 0), 77);
    // The procedure is still blocked on this promise when sendMessage returns, so the 77 cannot
    // have come from its return value. Leaving the scope then joins the worker before the flags
    // are read.
    replied.set_value();
  }
  EXPECT_TRUE(g_sawInSend.load());
  EXPECT_FALSE(g_secondReply.load());
}

TEST_F(SendTest, BroadcastSendReachesWindowsThenListeners) {
  Worker one("Worker", "one"), two("Worker", "two");
  HWND local = createWindow("Worker", "local");
  ThreadId me = currentThreadId();
  ThreadId listenerThread = 0;
  int id = addBroadcastListener([&](uint32_t msg, WPARAM, LPARAM) {
    listenerThread = currentThreadId();
    log("listener " + std::to_string(msg - WM_USER));
  });
  EXPECT_EQ(sendMessage(HWND_BROADCAST, WM_USER + 50, 0, 0), 0);
  removeBroadcastListener(id);
  // Windows come in order of creation, whichever thread owns them, and the listener runs last, on
  // the sending thread.
  EXPECT_EQ(g_log, (std::vector<std::string>{"window one", "window two", "window local", "listener 50"}));
  EXPECT_EQ(listenerThread, me);
  destroyWindow(local);
}

}  // namespace
