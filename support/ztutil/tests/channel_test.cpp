// The engine channel against a fake engine window on its own thread: the result word, data
// written back into the block, the three blocks, their release, and a dead engine window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "conn_harness.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "ztutil/channel.h"

using namespace ztutil;
using connharness::waitFor;

namespace {

std::atomic<plat::ThreadId> g_servedOn{0};

using plat::getU32;

// Answers code + 1000 (as a 16-bit value: 0x10000 + code shows the cut to 16 bits) and
// writes the code's square behind it.
plat::LRESULT engineProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
  plat::HGLOBAL block = 0;
  if (m == ENG_MSG_REQUEST) block = static_cast<plat::HGLOBAL>(l);
  if (m == plat::WM_DDE_POKE) block = plat::loWord32(l);
  if (block) {
    g_servedOn = plat::currentThreadId();
    uint8_t* p = plat::globalLock(block);
    if (!p) return 0xFFFF;
    uint32_t code = getU32(p);
    uint32_t sq = code * code;
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(sq >> (8 * i));
    plat::globalUnlock(block);
    return code == 77 ? 0x10000 + 5 : code + 1000;
  }
  if (m == plat::WM_DESTROY) plat::postQuitMessage(0);
  return plat::defWindowProc(h, m, w, l);
}

struct FakeEngine {
  std::atomic<plat::HWND> hwnd{0};
  std::atomic<plat::ThreadId> tid{0};
  std::thread th;
  FakeEngine() {
    static bool reg = [] {
      plat::WindowClass c;
      c.name = "ChanTestEngine";
      c.proc = engineProc;
      return plat::registerClass(c);
    }();
    (void)reg;
    th = std::thread([this] {
      tid = plat::currentThreadId();
      hwnd = plat::createWindow("ChanTestEngine");
      plat::runMessageLoop();
    });
    waitFor([this] { return hwnd.load() != 0; });
  }
  void stop() {
    if (!th.joinable()) return;
    plat::postMessage(hwnd, plat::WM_CLOSE, 0, 0);
    th.join();
  }
  ~FakeEngine() { stop(); }
};

}  // namespace

TEST(EngineChannel, RequestsBlocksAndDeadEngine) {
  size_t blocksAtStart = plat::globalBlockCount();
  EngineChannelBlocks* ch = chanCreate();
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(plat::globalBlockCount(), blocksAtStart + 3);
  FakeEngine engine;
  chanSetEngineWindow(ch, engine.hwnd);

  struct Case {
    uint32_t code;
    uint32_t flags;
    int result;
  } cases[] = {{1, 0, 1001}, {9, CHANNEL_SEND_POKE, 1009}, {77, 0, 5}, {21, CHANNEL_SEND_POKE, 1021}};
  for (const auto& c : cases) {
    uint8_t* b = chanTakeBlock(ch);
    ASSERT_NE(b, nullptr);
    b[0] = static_cast<uint8_t>(c.code);
    EXPECT_EQ(chanSend(ch, b, 8, c.flags), c.result) << c.code;
    EXPECT_EQ(getU32(b + 4), c.code * c.code) << "the writer reads the engine's answer fields";
    EXPECT_TRUE(chanReleaseBlock(ch, b));
  }
  EXPECT_EQ(g_servedOn.load(), engine.tid.load());

  // Three blocks, each for one writer; a fourth take finds none; a release frees one.
  uint8_t* b1 = chanTakeBlock(ch);
  uint8_t* b2 = chanTakeBlock(ch);
  uint8_t* b3 = chanTakeBlock(ch);
  ASSERT_TRUE(b1 && b2 && b3);
  EXPECT_TRUE(b1 != b2 && b2 != b3 && b1 != b3);
  EXPECT_EQ(chanBusyCount(ch), 3);
  EXPECT_EQ(chanTakeBlock(ch, 20), nullptr);
  // A block taken on another thread is waited for and handed over when released.
  uint8_t* waited = nullptr;
  std::thread taker([&] { waited = chanTakeBlock(ch, 10000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  b2[0] = 0xAA;
  EXPECT_TRUE(chanReleaseBlock(ch, b2));
  taker.join();
  EXPECT_EQ(waited, b2);
  EXPECT_EQ(waited[0], 0) << "a taken block starts zeroed";
  EXPECT_FALSE(chanReleaseBlock(ch, b2 + 1));   // not a block of the channel
  uint8_t stranger[8] = {1};
  EXPECT_EQ(chanSend(ch, stranger, 8, 0), -1);  // not a taken block
  EXPECT_EQ(chanSend(ch, b1, 577, 0), -1);      // longer than the block
  for (uint8_t* b : {b1, waited, b3}) EXPECT_TRUE(chanReleaseBlock(ch, b));
  EXPECT_EQ(chanBusyCount(ch), 0);

  // A dead engine window: the send fails cleanly, the block can still be released.
  engine.stop();
  uint8_t* b = chanTakeBlock(ch);
  ASSERT_NE(b, nullptr);
  b[0] = 1;
  EXPECT_EQ(chanSend(ch, b, 8, 0), -1);
  EXPECT_EQ(chanSend(ch, b, 8, CHANNEL_SEND_POKE), -1);
  EXPECT_TRUE(chanReleaseBlock(ch, b));
  chanSetEngineWindow(ch, 0);
  b = chanTakeBlock(ch);
  EXPECT_EQ(chanSend(ch, b, 8, 0), -1);  // no engine window at all
  chanReleaseBlock(ch, b);

  chanFree(ch);
  EXPECT_EQ(plat::globalBlockCount(), blocksAtStart);
}
