// A screen change waiting in the client's queue stands for every later change until the client
// takes it: the engine posts no second identical notification meanwhile, and the update
// record it names holds all of the changes when the client fetches it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/bytes.h"
#include "client_screen.h"
#include "engine/client.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "ztutil/notify.h"

using engine::EngineClient;
using engine::requestBlock;

namespace {

using enginetest::screenRow;

// Takes the client's queued notifications (serving nothing) and counts the screen changes.
int takeScreenNotes(EngineClient& c) {
  int n = 0;
  plat::Msg m;
  while (plat::peekMessage(m, c.window, plat::WM_DDE_DATA, plat::WM_DDE_DATA, plat::PM_REMOVE)) {
    uint16_t code = ztutil::notifyCode(m.lParam);
    if (code == ztutil::ENG_NOTIFY_SCREEN_UPDATE) ++n;
    else if (EngineClient::isBlockCode(code)) plat::globalFree(ztutil::notifyValue(m.lParam));
  }
  return n;
}

TEST(ScreenNote, OneWaitingNotificationCoversLaterChanges) {
  EngineClient c;
  ASSERT_TRUE(c.start());
  auto sel = requestBlock({1, 0, 101});
  ASSERT_EQ(c.request(sel), 0);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(plat::sendMessage(c.engine, engine::ENG_MSG_ATTACH_FDS, plat::WPARAM(in[0]), plat::LPARAM(out[1])), 0);
  c.waitFor([] { return false; }, 50);
  takeScreenNotes(c);

  // Changes that arrive one by one while the client takes nothing from its queue: one
  // notification waits for them all. Nothing fetches the update record meanwhile (a fetch takes
  // the changes, and a run whose changes were fetched has nothing left to tell).
  auto countNotes = [&](int atLeast) {
    int n = 0;
    for (int i = 0; i < 2000 && n < atLeast; ++i) {
      n += takeScreenNotes(c);
      if (n < atLeast) plat::sleepMs(5);
    }
    plat::sleepMs(200);  // any further notification would have come by now
    return n + takeScreenNotes(c);
  };
  auto waitRow = [&](const std::string& want) {
    for (int i = 0; i < 2000 && screenRow(c, 0) != want; ++i) plat::sleepMs(5);
    return screenRow(c, 0);
  };
  for (const char* piece : {"a", "b", "c", "d"}) {
    ASSERT_EQ(write(in[1], piece, 1), 1);
    plat::sleepMs(50);  // each byte a run of its own
  }
  EXPECT_EQ(countNotes(1), 1);
  EXPECT_EQ(waitRow("abcd"), "abcd");
  // Once it was taken, the next change is told again.
  ASSERT_EQ(write(in[1], "e", 1), 1);
  EXPECT_EQ(countNotes(1), 1);
  EXPECT_EQ(waitRow("abcde"), "abcde");
  c.stop();
  close(in[1]);
  close(out[0]);
}

}  // namespace
