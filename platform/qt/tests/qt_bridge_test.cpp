// The UI thread's platform queue served inside Qt's event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/qt_bridge.h"
#include "platform/window.h"

using namespace plat;

namespace {

// Runs the bridge on the test thread under a QCoreApplication and checks that posts, cross-thread
// sends, timers and a quit message are served from Qt's loop. uiProc records what arrives and, for
// all but kSent, ends the loop with the message's WPARAM, so the code exec() returns shows what
// got through. The vectors are touched only on the UI thread and need no lock.
std::vector<uint32_t> g_seen;
std::vector<uintptr_t> g_timers;

enum : uint32_t { kPosted = WM_USER + 1, kSent = WM_USER + 2, kDone = WM_USER + 3 };

LRESULT uiProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case kPosted:
      g_seen.push_back(msg);
      QCoreApplication::exit(static_cast<int>(w));
      return 0;
    case kSent:
      g_seen.push_back(msg);
      // The loop keeps running here, because the sender still has to post kDone once it has this
      // answer.
      return 42;
    case kDone:
      QCoreApplication::exit(static_cast<int>(w));
      return 0;
    case WM_TIMER:
      g_timers.push_back(w);
      // A window timer repeats until killed; without this, g_timers could hold the same id twice.
      killTimer(h, w);
      QCoreApplication::exit(static_cast<int>(w));
      return 0;
    default:
      return defWindowProc(h, msg, w, l);
  }
}

class QtBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv, so both must outlive it.
    static int argc = 1;
    static char name[] = "qt_bridge_test";
    static char* argv[] = {name, nullptr};
    app = new QCoreApplication(argc, argv);
    registerClass({"QtBridgeTest", uiProc, 0});
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  void SetUp() override {
    g_seen.clear();
    g_timers.clear();
    ASSERT_TRUE(qt::attachUiThread());
    EXPECT_FALSE(qt::attachUiThread());
    wnd = createWindow("QtBridgeTest");
    ASSERT_NE(wnd, 0u);
  }
  void TearDown() override {
    destroyWindow(wnd);
    qt::detachUiThread();
  }
  // Runs Qt's loop; a watchdog ends it with 99 when nothing else does.
  static int exec() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    return QCoreApplication::exec();
  }
  static QCoreApplication* app;
  HWND wnd = 0;
};
QCoreApplication* QtBridge::app = nullptr;

TEST_F(QtBridge, PostFromAnotherThreadIsDispatchedByQtsLoop) {
  HWND w = wnd;
  std::thread t([w] { postMessage(w, kPosted, 7, 0); });
  EXPECT_EQ(exec(), 7);
  t.join();
  EXPECT_EQ(g_seen, std::vector<uint32_t>{kPosted});
}

TEST_F(QtBridge, SendFromAnotherThreadReturns) {
  HWND w = wnd;
  std::atomic<LRESULT> got{0};
  std::thread t([w, &got] {
    got = sendMessage(w, kSent, 0, 0);
    // Posted only after the send has returned, so an exit code of 5 also proves that the sender
    // was released.
    postMessage(w, kDone, 5, 0);
  });
  EXPECT_EQ(exec(), 5);
  t.join();
  EXPECT_EQ(got.load(), 42);
  EXPECT_EQ(g_seen, std::vector<uint32_t>{kSent});
}

TEST_F(QtBridge, TimersFire) {
  // One set before the loop runs, one set later from a Qt slot.
  ASSERT_EQ(setTimer(wnd, 3, 20), 3u);
  EXPECT_EQ(exec(), 3);
  HWND w = wnd;
  // Set from inside Qt's loop, where only the bridge's aboutToBlock hook can arm its timer before
  // Qt waits.
  QTimer::singleShot(0, [w] { setTimer(w, 4, 30); });
  EXPECT_EQ(exec(), 4);
  EXPECT_EQ(g_timers, (std::vector<uintptr_t>{3, 4}));
}

TEST_F(QtBridge, QuitMessageEndsQtsLoop) {
  QTimer::singleShot(0, [] { postQuitMessage(6); });
  EXPECT_EQ(exec(), 6);
}

}  // namespace
