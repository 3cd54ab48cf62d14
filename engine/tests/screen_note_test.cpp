// A screen change waiting in the client's queue stands for every later change until the client
// takes it: the engine posts no second identical notification meanwhile, and the update
// record it names holds all of the changes when the client fetches it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/bytes.h"
#include "engine/client.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "ztutil/notify.h"

using engine::EngineClient;
using engine::requestBlock;

namespace {

// Takes the client's queued screen notifications (without serving anything else).
int takeScreenNotes(EngineClient& c) {
  int n = 0;
  plat::Msg m;
  while (plat::peekMessage(m, c.window, plat::WM_DDE_DATA, plat::WM_DDE_DATA, plat::PM_NOREMOVE)) {
    if (ztutil::notifyCode(m.lParam) != 30000) break;
    plat::peekMessage(m, c.window, plat::WM_DDE_DATA, plat::WM_DDE_DATA, plat::PM_REMOVE);
    ++n;
  }
  return n;
}

// How many screen notifications wait, leaving them queued.
int screenNoteWaiting(EngineClient& c) {
  plat::Msg m;
  return plat::peekMessage(m, c.window, plat::WM_DDE_DATA, plat::WM_DDE_DATA, plat::PM_NOREMOVE) &&
                 ztutil::notifyCode(m.lParam) == 30000
             ? 1
             : 0;
}

std::string screenRow(EngineClient& c, int r) {
  auto size = requestBlock({1, 1});
  c.request(size);
  engine::ByteView sv(size.data(), size.size());
  int rows = sv.i32(8), cols = sv.i32(12);
  auto upd = requestBlock({1, 2});
  if (c.request(upd) != 0) return {};
  engine::ByteView uv(upd.data(), upd.size());
  int origin = uv.i32(24);
  std::string out;
  if (uint8_t* p = plat::globalLock(uv.u32(12))) {
    const uint8_t* row = p + size_t((origin + r) % rows) * size_t(cols + 2);
    for (int i = 0; i < cols && row[i]; ++i) out += char(row[i]);
    plat::globalUnlock(uv.u32(12));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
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
  c.notes.clear();
  takeScreenNotes(c);

  // Three changes that arrive one by one while the client serves nothing (its requests wait for
  // the engine, not for its own queue): one notification waits for them all.
  std::string shown;
  for (const char* piece : {"a", "b", "c"}) {
    ASSERT_EQ(write(in[1], piece, 1), 1);
    shown += piece;
    for (int i = 0; i < 1000 && screenRow(c, 0) != shown; ++i) plat::sleepMs(5);
    ASSERT_EQ(screenRow(c, 0), shown);
  }
  EXPECT_EQ(takeScreenNotes(c), 1);
  // Once it was taken, the next change is told again.
  ASSERT_EQ(write(in[1], "d", 1), 1);
  for (int i = 0; i < 1000 && screenNoteWaiting(c) == 0; ++i) plat::sleepMs(5);
  EXPECT_EQ(takeScreenNotes(c), 1);
  EXPECT_EQ(screenRow(c, 0), "abcd");
  c.stop();
  close(in[1]);
  close(out[0]);
}

}  // namespace
