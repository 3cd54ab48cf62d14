// The message-box service and its stderr default.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/msgbox.h"

using namespace plat;

namespace {

// Covers how a message box gets its answer. With no service installed, the text goes to stderr and
// the style's default button is returned; an installed service receives the request and its return
// value becomes the answer. The service is shared by all threads, so the last test removes its own
// again.
TEST(MessageBoxTest, DefaultButtons) {
  struct Case {
    uint32_t style;
    int button;
  };
  // A default position beyond the last button falls back to the first, as with MB_RETRYCANCEL and
  // MB_DEFBUTTON3, and the unknown button set 0xE answers IDOK.
  for (Case c : {Case{MB_OK, IDOK}, Case{MB_OK | MB_DEFBUTTON2, IDOK}, Case{MB_OKCANCEL, IDOK},
                 Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, Case{MB_YESNO | MB_ICONQUESTION, IDYES},
                 Case{MB_YESNO | MB_DEFBUTTON2, IDNO}, Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY}, Case{MB_RETRYCANCEL, IDRETRY},
                 Case{MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY}, Case{0xE, IDOK}}) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(defaultButton(c.style), c.button);
  }
}

TEST(MessageBoxTest, StderrTakesTheDefault) {
  testing::internal::CaptureStderr();
  int r = messageBox(0, "Hang up now?", "Telvane", MB_YESNO | MB_DEFBUTTON2);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, IDNO);
  EXPECT_NE(out.find("Telvane"), std::string::npos);
  EXPECT_NE(out.find("Hang up now?"), std::string::npos);
}

TEST(MessageBoxTest, InstalledServiceFromManyThreads) {
  std::atomic<int> calls{0};
  auto prev = setMessageBoxService([&](const MessageBoxRequest& r) {
    ++calls;
    return r.text == "retry?" ? IDRETRY : IDCANCEL;
  });
  EXPECT_FALSE(prev);
  std::vector<std::thread> ts;
  std::atomic<int> retries{0};
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      // The style's default would be IDCANCEL, so 4 threads times 50 IDRETRY answers can come only
      // from the service.
      for (int k = 0; k < 50; ++k)
        if (messageBox(0, "retry?", "", MB_RETRYCANCEL | MB_DEFBUTTON2) == IDRETRY) ++retries;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls.load(), 200);
  EXPECT_EQ(retries.load(), 200);
  // The service refers to the local calls counter, so it must be removed before this test returns.
  EXPECT_TRUE(setMessageBoxService(nullptr));  // answers the one it replaced
  testing::internal::CaptureStderr();
  EXPECT_EQ(messageBox(0, "x", "y", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  testing::internal::GetCapturedStderr();
}

}  // namespace
