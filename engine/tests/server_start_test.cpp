// A failed engine start: "ZTInitDoneEvent" is still set, a box tells the user, ServerMain
// answers 1 and nothing stays behind.
#include <gtest/gtest.h>

#include <thread>

#include "engine/engine.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace {
plat::LRESULT refuseCreate(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (msg == plat::WM_CREATE) return -1;  // the engine window cannot be made
  return plat::defWindowProc(h, msg, w, l);
}
}  // namespace

TEST(ServerStart, FailureStillSignalsTheStartingSide) {
  // Taking the engine's class with a procedure that refuses every window makes the start fail.
  plat::WindowClass cls;
  cls.name = engine::kEngineClass;
  cls.proc = refuseCreate;
  ASSERT_TRUE(plat::registerClass(cls));
  int boxes = 0;
  plat::setMessageBoxService([&](const plat::MessageBoxRequest&) {
    ++boxes;
    return plat::IDOK;
  });
  plat::HANDLE done = plat::createEvent(engine::kInitDoneEvent, true, false);
  size_t blocksBefore = plat::globalBlockCount();
  int rc = -1;
  std::thread t([&] { rc = ServerMain(0, "12345"); });
  EXPECT_EQ(plat::waitForSingleObject(done, 10000), plat::WAIT_OBJECT_0);
  t.join();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(plat::globalBlockCount(), blocksBefore);
  plat::closeHandle(done);
  plat::setMessageBoxService(nullptr);
}
