// Notifications reach the client window as WM_DDE_DATA (code in the item word, value or block
// in the data word); a block belongs to the client, or is freed when nobody can take it.
#include <gtest/gtest.h>

#include "conn_harness.h"
#include "platform/memory.h"
#include "ztutil/notify.h"

using namespace ztutil;
using connharness::ClientThread;
using connharness::waitFor;

TEST(Notify, ValuesAndBlocksReachTheClient) {
  size_t blocksAtStart = plat::globalBlockCount();
  {
    ClientThread client;
    client.freeValues = false;
    EXPECT_TRUE(NotifyClient(client.hwnd, 77, ENG_NOTIFY_SCREEN_UPDATE, 2));
    EXPECT_TRUE(NotifyClient(client.hwnd, 77, ENG_NOTIFY_BELL, 0xFFFF));
    ASSERT_TRUE(waitFor([&] { return client.count() == 2; }));
    {
      std::lock_guard<std::mutex> l(client.mu);
      EXPECT_EQ(client.got[0], (std::pair<uint16_t, uint32_t>(ENG_NOTIFY_SCREEN_UPDATE, 2)));
      EXPECT_EQ(client.got[1], (std::pair<uint16_t, uint32_t>(ENG_NOTIFY_BELL, 0xFFFF)));
    }
    client.freeValues = true;  // from here every value is a block the client frees
    for (int i = 0; i < 5; ++i) {
      plat::HGLOBAL h = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, 12);
      ASSERT_NE(h, 0u);
      EXPECT_TRUE(NotifyClientEx(client.hwnd, 77, ENG_NOTIFY_WATCH_RESULT, h));
    }
    ASSERT_TRUE(waitFor([&] { return client.count() == 7; }));
    EXPECT_TRUE(waitFor([&] { return plat::globalBlockCount() == blocksAtStart; }));
  }
  // No client, or a dead one: the block is freed here, nothing leaks.
  plat::HGLOBAL h = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, 14);
  EXPECT_FALSE(NotifyClientEx(0, 0, ENG_NOTIFY_LINE, h));
  plat::HGLOBAL h2 = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, 14);
  EXPECT_FALSE(NotifyClientEx(0xFFFFF0, 0, ENG_NOTIFY_LINE, h2));
  EXPECT_FALSE(NotifyClient(0xFFFFF0, 0, ENG_NOTIFY_SCREEN_UPDATE, 1));
  EXPECT_EQ(plat::globalBlockCount(), blocksAtStart);
}
