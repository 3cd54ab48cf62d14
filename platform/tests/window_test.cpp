// Window classes, creation and destruction order, extra bytes, lookup.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

using namespace plat;

namespace {

// Drives the window layer through its public calls, using window procedures whose answers the
// tests can predict. One procedure appends a line to the shared g_log for each creation and
// teardown message, so their order can be compared as plain strings; the others refuse creation or
// answer a fixed number. The three main classes are registered once for the suite, while the log
// is emptied before each test. Tests leave no window alive behind them, because the enumeration
// test compares exact lists of windows.
std::vector<std::string> g_log;

LRESULT loggingProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  // The tests expect the title in every logged line, so the text must be readable from WM_NCCREATE
  // until WM_NCDESTROY.
  std::string t = windowText(h);
  switch (msg) {
    case WM_NCCREATE: g_log.push_back(t + ":nccreate:" + std::to_string(l)); break;
    case WM_CREATE: g_log.push_back(t + ":create"); break;
    case WM_DESTROY: g_log.push_back(t + ":destroy"); break;
    case WM_NCDESTROY: g_log.push_back(t + ":ncdestroy"); break;
    default: break;
  }
  // The default answers let creation go on; a 0 for WM_NCCREATE would refuse the window.
  return defWindowProc(h, msg, w, l);
}

LRESULT refuseCreate(HWND, uint32_t msg, WPARAM, LPARAM l) {
  // The creation parameter picks the stage of refusal: 1 stops at WM_NCCREATE, any other value
  // gets as far as WM_CREATE.
  if (msg == WM_NCCREATE) return l == 1 ? 0 : 1;
  if (msg == WM_CREATE) return -1;
  if (msg == WM_DESTROY) g_log.push_back("refused:destroy");
  return 0;
}

// 7 is neither 0 nor -1, so windows of this class pass both creation messages.
LRESULT answer7(HWND, uint32_t, WPARAM, LPARAM) { return 7; }
LRESULT answer9(HWND, uint32_t, WPARAM, LPARAM) { return 9; }

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // 12 extra bytes hold three 32-bit values, at offsets 0, 4 and 8.
    registerClass({"LogWnd", loggingProc, 12});
    registerClass({"Refuse", refuseCreate, 0});
    registerClass({"Seven", answer7, 0});
  }
  void SetUp() override { g_log.clear(); }
};

TEST_F(WindowTest, ClassesAreUniqueWithoutRegardToCase) {
  EXPECT_TRUE(isClassRegistered("logwnd"));
  EXPECT_FALSE(registerClass({"LOGWND", loggingProc, 0}));
  EXPECT_TRUE(registerClass({"Temp", loggingProc, 0}));
  EXPECT_TRUE(unregisterClass("temp"));
  EXPECT_FALSE(isClassRegistered("Temp"));
  EXPECT_EQ(createWindow("NoSuchClass"), 0u);
}

TEST_F(WindowTest, CreateAndDestroyOrder) {
  HWND top = createWindow("LogWnd", "top", 0, 42);
  ASSERT_NE(top, 0u);
  EXPECT_NE(top, HWND_BROADCAST);
  HWND kid = createWindow("LogWnd", "kid", top);
  HWND grandkid = createWindow("LogWnd", "grandkid", kid);
  ASSERT_NE(grandkid, 0u);
  EXPECT_EQ(windowParent(grandkid), kid);
  EXPECT_EQ(windowThread(top), currentThreadId());
  EXPECT_EQ(windowClassName(kid), "LogWnd");

  g_log.clear();
  EXPECT_TRUE(destroyWindow(top));
  // Each child is gone, WM_NCDESTROY included, before its parent gets WM_DESTROY.
  std::vector<std::string> want = {"grandkid:destroy", "grandkid:ncdestroy", "kid:destroy", "kid:ncdestroy",
                                   "top:destroy",      "top:ncdestroy"};
  EXPECT_EQ(g_log, want);
  for (HWND h : {top, kid, grandkid}) EXPECT_FALSE(isWindow(h));
  EXPECT_FALSE(destroyWindow(top));
}

TEST_F(WindowTest, CreateParamAndRefusals) {
  HWND h = createWindow("LogWnd", "w", 0, 42);
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0], "w:nccreate:42");
  EXPECT_EQ(g_log[1], "w:create");
  destroyWindow(h);

  g_log.clear();
  EXPECT_EQ(createWindow("Refuse", "", 0, 1), 0u);  // WM_NCCREATE answered 0
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(createWindow("Refuse", "", 0, 2), 0u);  // WM_CREATE answered -1: destroyed
  EXPECT_EQ(g_log, std::vector<std::string>{"refused:destroy"});
  EXPECT_EQ(findWindow("Refuse"), 0u);
}

TEST_F(WindowTest, OnlyTheOwningThreadDestroys) {
  HWND h = createWindow("LogWnd", "mine");
  bool other = true;
  // Starting from true, a false afterwards proves that the call answered; the join makes the read
  // well ordered.
  std::thread([&] { other = destroyWindow(h); }).join();
  EXPECT_FALSE(other);
  EXPECT_TRUE(isWindow(h));
  EXPECT_TRUE(destroyWindow(h));
}

TEST_F(WindowTest, ExtraBytesAndUserPointer) {
  HWND h = createWindow("LogWnd", "x");
  struct Case {
    int offset;
    int32_t value;
    bool inRange;
  };
  // A value fits when offset + 4 <= 12: 8 ends at 12 and is in range, 9 would end at 13.
  for (Case c : {Case{0, 11, true}, Case{4, -5, true}, Case{8, 0x7FFFFFFF, true}, Case{9, 1, false},
                 Case{12, 1, false}, Case{-4, 1, false}}) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(setWindowLong(h, c.offset, c.value), 0);
    EXPECT_EQ(getWindowLong(h, c.offset), c.inRange ? c.value : 0);
    EXPECT_EQ(setWindowLong(h, c.offset, 3), c.inRange ? c.value : 0);  // answers the old value
  }
  int record = 0;
  EXPECT_EQ(setWindowUserPtr(h, &record), nullptr);
  EXPECT_EQ(getWindowUserPtr(h), &record);
  destroyWindow(h);
  EXPECT_EQ(getWindowUserPtr(h), nullptr);
  EXPECT_EQ(getWindowLong(h, 0), 0);
}

TEST_F(WindowTest, SubclassingAndWindowText) {
  HWND h = createWindow("Seven", "Title");
  EXPECT_EQ(sendMessage(h, WM_USER, 0, 0), 7);
  WndProc old = setWindowProc(h, answer9);
  EXPECT_EQ(old, answer7);
  EXPECT_EQ(sendMessage(h, WM_USER, 0, 0), 9);
  // The replaced procedure stays callable, which is how a subclass passes messages on.
  EXPECT_EQ(callWindowProc(old, h, WM_USER, 0, 0), 7);
  EXPECT_EQ(windowText(h), "Title");
  EXPECT_TRUE(setWindowText(h, "Other"));
  EXPECT_EQ(windowText(h), "Other");
  destroyWindow(h);
}

TEST_F(WindowTest, FindAndEnumerate) {
  HWND a = createWindow("LogWnd", "Alpha");
  HWND b = createWindow("Seven", "Beta");
  HWND c = createWindow("Seven", "Gamma", b);
  EXPECT_EQ(findWindow("seven"), b);
  EXPECT_EQ(findWindow("Seven", "GAMMA"), c);
  // An empty class name matches any class; given both, class and title must match the same window.
  EXPECT_EQ(findWindow("", "alpha"), a);
  EXPECT_EQ(findWindow("LogWnd", "Beta"), 0u);
  // True keeps to top-level windows, so the child c appears only with false.
  EXPECT_EQ(enumWindows(true), (std::vector<HWND>{a, b}));
  EXPECT_EQ(enumWindows(false), (std::vector<HWND>{a, b, c}));
  destroyWindow(b);
  EXPECT_EQ(enumWindows(false), (std::vector<HWND>{a}));
  destroyWindow(a);
}

TEST_F(WindowTest, WindowsOfAnEndedThreadAreGone) {
  HWND h = 0;
  // The thread has ended once join returns, and its window with it; the handle is nonzero but
  // dead.
  std::thread([&] { h = createWindow("LogWnd", "short-lived"); }).join();
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(isWindow(h));
  EXPECT_FALSE(postMessage(h, WM_USER, 0, 0));
  EXPECT_EQ(sendMessage(h, WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, RegisteredMessages) {
  uint32_t a = registerWindowMessage("TelvaneFileNew");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // Names differing only in case share one number.
  EXPECT_EQ(registerWindowMessage("telvanefilenew"), a);
  EXPECT_NE(registerWindowMessage("ZT Reload Phonebook"), a);
  EXPECT_EQ(registerWindowMessage(""), 0u);
}

}  // namespace
