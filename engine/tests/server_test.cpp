// The engine thread through ServerMain: DDE link, requests, notifications, the end.
#include <gtest/gtest.h>

#include "engine/bytes.h"
#include "engine/client.h"
#include "platform/memory.h"

using engine::EngineClient;

using engine::requestBlock;

TEST(Server, LinkRequestsAndNotifications) {
  EngineClient c;
  ASSERT_TRUE(c.start());
  auto sel = requestBlock({1, 0, 101});
  EXPECT_EQ(c.request(sel), 0);
  auto nop = requestBlock({9, 1});
  EXPECT_EQ(c.request(nop), 0);
  auto pause = requestBlock({10, 1});
  EXPECT_EQ(c.request(pause), 1);
  auto outside = requestBlock({11});
  EXPECT_EQ(c.request(outside), 1);
  // Feed text, then fetch the screen as the main program would.
  auto feed = requestBlock({17, 6});
  std::memcpy(feed.data() + 8, "hi\x1b[2J", 6);
  EXPECT_EQ(c.request(feed), 0);
  auto feed2 = requestBlock({17, 3});
  std::memcpy(feed2.data() + 8, "abc", 3);
  c.request(feed2);
  auto upd = requestBlock({1, 2});
  ASSERT_EQ(c.request(upd), 0);
  engine::ByteView v(upd.data(), upd.size());
  plat::HGLOBAL chars = v.u32(12);
  ASSERT_NE(chars, 0u);
  uint8_t* p = plat::globalLock(chars);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 3), "abc");
  plat::globalUnlock(chars);
  EXPECT_EQ(v.i32(20 + 16), 3);  // cursor column
  // A watch ends with a value block (here at its time-out, through the engine's timers);
  // a bell with a code-only notification.
  auto w = requestBlock({16, 42, 1, 50});
  EXPECT_EQ(c.request(w), 0);
  auto bell = requestBlock({17, 1, 7});
  c.request(bell);
  ASSERT_TRUE(c.waitFor([&] { return !c.take(ztutil::ENG_NOTIFY_WATCH_RESULT).empty() && !c.take(ztutil::ENG_NOTIFY_BELL).empty(); }));
  auto r = c.take(ztutil::ENG_NOTIFY_WATCH_RESULT)[0];
  ASSERT_EQ(r.block.size(), 12u);
  engine::ByteView rv(r.block.data(), r.block.size());
  EXPECT_EQ(rv.u16(0), 0x2000);
  EXPECT_EQ(rv.i32(4), -6);
  EXPECT_EQ(rv.i32(8), 42);
  EXPECT_FALSE(c.take(ztutil::ENG_NOTIFY_SCREEN_RESET).empty());
  c.stop();
  EXPECT_EQ(c.exitCode, 0);
  EXPECT_FALSE(plat::isWindow(c.engine));
}

TEST(Server, WrongTopicAndSecondClient) {
  EngineClient c;
  ASSERT_TRUE(c.start());
  EXPECT_FALSE(c.initiate("999999"));  // another session's topic: no answer
  EXPECT_EQ(plat::globalFindAtom("999999"), 0);
  ASSERT_TRUE(c.initiate(std::to_string(c.window)));  // the bound client itself may initiate again
  auto tty = requestBlock({1, 0, 110});
  ASSERT_EQ(c.request(tty), 0);
  auto text = requestBlock({17, 3, 0x636261});
  ASSERT_EQ(c.request(text), 0);
  // An initiate that names no live window changes nothing: the client keeps the session.
  {
    plat::ATOM app = plat::globalAddAtom(engine::kEngineApplication);
    plat::ATOM top = plat::globalAddAtom(std::to_string(c.window));
    plat::sendMessage(c.engine, plat::WM_DDE_INITIATE, plat::WPARAM(0x7FFFFF00u), plat::makeDDEInitLParam(app, top));
    plat::globalDeleteAtom(app);
    plat::globalDeleteAtom(top);
    auto bell = requestBlock({17, 1, 7});
    ASSERT_EQ(c.request(bell), 0);
    EXPECT_TRUE(c.waitFor([&] { return !c.take(ztutil::ENG_NOTIFY_BELL).empty(); }));
  }
  // A second live window that names the same topic takes the conversation over: it is
  // acknowledged, the terminal is reset (cursor home), and notifications go to it alone.
  EngineClient second;
  second.window = plat::createWindow("ZtEngineTestClient");
  plat::setWindowUserPtr(second.window, &second);
  auto upd = requestBlock({1, 2});
  ASSERT_EQ(c.request(upd), 0);
  engine::ByteView uv(upd.data(), upd.size());
  ASSERT_EQ(uv.i32(20 + 16), 3);  // after "abc"
  ASSERT_TRUE(second.initiate(std::to_string(c.window)));
  EXPECT_EQ(second.engine, c.engine);
  ASSERT_EQ(second.request(upd), 0);
  EXPECT_EQ(uv.i32(20 + 12), 0);  // cursor row
  EXPECT_EQ(uv.i32(20 + 16), 0);  // cursor column
  c.pump();
  c.notes.clear();
  auto bell = requestBlock({17, 1, 7});
  ASSERT_EQ(second.request(bell), 0);
  EXPECT_TRUE(second.waitFor([&] { return !second.take(ztutil::ENG_NOTIFY_BELL).empty(); }));
  c.pump();
  EXPECT_TRUE(c.take(ztutil::ENG_NOTIFY_BELL).empty());
  second.stop();  // the new client ends the conversation and the engine thread
  c.stop();
  EXPECT_EQ(c.exitCode, 0);
}

TEST(Server, TwoSessionsAtOnce) {
  EngineClient a, b;
  std::thread ta([&] { EXPECT_TRUE(a.start()); a.stop(); });
  std::thread tb([&] { EXPECT_TRUE(b.start()); b.stop(); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.exitCode, 0);
  EXPECT_EQ(b.exitCode, 0);
}
