/*
 * Checks the byte rings: CircBuffer on one thread, for order across the wrap, refusal when full
 * and resizing, and CircBuffSync for a writer that waits for room while another thread drains.
 * Small capacities make the wrap and the full state come up after a few bytes. The waiting tests
 * also cover the ways a wait ends: room, a stop event, time running out, or a request that can
 * never fit.
 */
#include "ztutil/circbuf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "platform/sync.h"

using namespace ztutil;

TEST(CircBuffer, WrapsAroundAndKeepsOrder) {
  CircBuffer r(8);
  uint8_t in[6] = {1, 2, 3, 4, 5, 6}, out[8];
  ASSERT_TRUE(r.put(in, 6));
  EXPECT_EQ(r.get(out, 4), 4u);
  ASSERT_TRUE(r.put(in, 6));  // runs over the end of the store
  EXPECT_FALSE(r.put(in, 1)); // full: all or nothing
  EXPECT_EQ(r.count(), 8u);
  EXPECT_EQ(r.get(out, 8), 8u);
  // 5 and 6 were left by the first read; the second put follows them and fills all 8 places.
  const uint8_t expect[8] = {5, 6, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, memcmp(out, expect, 8));
  EXPECT_EQ(r.getByte(), -1);
}

TEST(CircBuffer, ResizeKeepsContent) {
  CircBuffer r(4);
  uint8_t in[4] = {1, 2, 3, 4}, out[4];
  r.put(in, 3);
  r.get(out, 2);
  r.put(in, 3);  // content 3,1,2,3 wrapped
  // Four bytes are held, so a size of 3 would lose one and is refused; size 10 then leaves room
  // for 6.
  EXPECT_FALSE(r.resize(3));
  ASSERT_TRUE(r.resize(10));
  EXPECT_EQ(r.room(), 6u);
  EXPECT_EQ(r.get(out, 4), 4u);
  const uint8_t expect[4] = {3, 1, 2, 3};
  EXPECT_EQ(0, memcmp(out, expect, 4));
}

TEST(CircBuffSync, WriterWaitsForRoomWhileReaderDrains) {
  CircBuffSync ring(64);
  ring.setRoomNotification(32);
  plat::HANDLE stop = plat::createEvent("", true, false);
  const size_t total = 10000;
  std::vector<uint8_t> got;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    // Seven divides neither 32 nor 64, so reads keep crossing chunk and ring ends at shifting
    // places.
    uint8_t buf[7];
    while (got.size() < total) {
      size_t n = ring.get(buf, sizeof buf);
      got.insert(got.end(), buf, buf + n);
      if (!n) std::this_thread::yield();
    }
    done = true;
  });
  uint8_t chunk[32];
  size_t sent = 0;
  while (sent < total) {
    size_t n = std::min(sizeof chunk, total - sent);
    // The pattern repeats only every 256 bytes, so a lost or doubled 32-byte chunk shows as a
    // mismatch.
    for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 7);
    ASSERT_TRUE(ring.waitForRoom(stop, 60000));
    ASSERT_TRUE(ring.put(chunk, n));  // room for the notification size: 32 bytes fit
    sent += n;
  }
  // Only the reader touches got until this join; after it the main thread may read it.
  reader.join();
  ASSERT_EQ(got.size(), total);
  for (size_t i = 0; i < total; ++i) ASSERT_EQ(got[i], static_cast<uint8_t>(i * 7)) << i;
  plat::closeHandle(stop);
}

TEST(CircBuffSync, StopEventAndTimeOutEndTheWait) {
  CircBuffSync ring(16);
  uint8_t fill[16] = {};
  ring.put(fill, 16);
  EXPECT_FALSE(ring.waitForRoom(0, 20));  // nobody drains: the time runs out
  plat::HANDLE stop = plat::createEvent("", true, false);
  std::thread setter([&] { plat::setEvent(stop); });
  // The ring is still full and the time unlimited, so nothing but the event can end this wait.
  EXPECT_FALSE(ring.waitForRoom(stop, plat::INFINITE, 4));  // ends by the event
  setter.join();
  // 17 bytes never fit in 16, so this must fail at once; waiting would hang the test.
  EXPECT_FALSE(ring.waitForRoom(0, plat::INFINITE, 17));     // more than the ring holds
  uint8_t out[4];
  ring.get(out, 4);
  EXPECT_TRUE(ring.waitForRoom(stop, 0, 4));
  plat::closeHandle(stop);
}
