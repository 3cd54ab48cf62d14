// Shareable blocks and global atoms.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"

using namespace plat;

namespace {

// Exercises global blocks and global atoms through their handles. Blocks are allocated, locked for
// access, unlocked, resized and freed, with the live count compared around the work; atoms are
// added, looked up and deleted by reference count. Failures show in the return values: 0 or null
// from calls that give out something, the handle or atom itself from calls that release it.
TEST(BlockTest, LifetimeLockingAndSize) {
  size_t before = globalBlockCount();
  HGLOBAL h = globalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 16);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(globalIsValid(h));
  EXPECT_EQ(globalSize(h), 16u);
  EXPECT_EQ(globalBlockCount(), before + 1);

  uint8_t* p = globalLock(h);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;  // always zero-filled
  std::memcpy(p, "0123456789abcdef", 16);
  EXPECT_EQ(globalLock(h), p);  // locks nest; the bytes stay in place
  // Two locks are held here, so the first unlock answers true for still locked and the second
  // false because the count reached zero.
  EXPECT_TRUE(globalUnlock(h));
  EXPECT_FALSE(globalUnlock(h));
  EXPECT_FALSE(globalUnlock(h));  // more unlocks than locks do no harm

  EXPECT_EQ(globalFree(h), 0u);
  EXPECT_FALSE(globalIsValid(h));
  EXPECT_EQ(globalLock(h), nullptr);
  EXPECT_EQ(globalSize(h), 0u);
  EXPECT_EQ(globalFree(h), h);  // a stale handle is reported back
  EXPECT_EQ(globalBlockCount(), before);
}

TEST(BlockTest, ReAllocKeepsContentAndLockedBytes) {
  HGLOBAL h = globalAlloc(GMEM_MOVEABLE, 8);
  std::memcpy(globalLock(h), "ABCDEFGH", 8);
  // Unlocking first matters, because growing may move the bytes and a locked block must stay where
  // it is.
  globalUnlock(h);
  // Grow while unlocked: content kept, new bytes zero.
  ASSERT_EQ(globalReAlloc(h, 64, GMEM_MOVEABLE), h);
  uint8_t* p = globalLock(h);
  EXPECT_EQ(std::memcmp(p, "ABCDEFGH", 8), 0);
  EXPECT_EQ(p[63], 0);
  // While locked: shrinking stays in place, growing past the bytes is refused.
  ASSERT_EQ(globalReAlloc(h, 4, GMEM_MOVEABLE), h);
  EXPECT_EQ(globalSize(h), 4u);
  EXPECT_EQ(globalReAlloc(h, 4096, GMEM_MOVEABLE), 0u);
  // Growing from 4 back to 8 works under the lock because the bytes from the earlier size of 64
  // are still there; 4096 would have needed a move.
  ASSERT_EQ(globalReAlloc(h, 8, GMEM_MOVEABLE), h);
  // This is a second lock on top of the one that gave p, hence the two unlocks below.
  EXPECT_EQ(globalLock(h), p);
  EXPECT_EQ(std::memcmp(p, "ABCD\0\0\0\0", 8), 0);  // bytes past a shrink come back as zeros
  globalUnlock(h);
  globalUnlock(h);
  // With GMEM_MODIFY the size argument is ignored, so the 0 does not shrink the block.
  EXPECT_EQ(globalReAlloc(h, 0, GMEM_MODIFY | GMEM_DDESHARE), h);  // flags only
  EXPECT_EQ(globalSize(h), 8u);
  EXPECT_EQ(globalReAlloc(0x7FFFFFFF, 8, 0), 0u);
  EXPECT_EQ(globalAlloc(0, size_t{1} << 40), 0u);
  globalFree(h);
}

TEST(BlockTest, HandlesAreNotReusedAtOnce) {
  std::set<HGLOBAL> seen;
  for (int i = 0; i < 200; ++i) {
    HGLOBAL h = globalAlloc(0, 4);
    // Each block is freed before the next allocation, yet its handle must not come back within 200
    // rounds, so a stale handle does not reach a newer block.
    EXPECT_TRUE(seen.insert(h).second) << h;
    globalFree(h);
  }
}

TEST(BlockTest, ThreadsAllocAndFreeTogether) {
  size_t before = globalBlockCount();
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        HGLOBAL h = globalAlloc(GMEM_MOVEABLE, 32);
        // Writes the last of the 32 bytes while other threads allocate and free.
        globalLock(h)[31] = 1;
        globalUnlock(h);
        globalFree(h);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(globalBlockCount(), before);
}

TEST(AtomTest, CaseInsensitiveAndCounted) {
  ATOM a = globalAddAtom("Telvane");
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(globalAddAtom("TELVANE"), a);
  EXPECT_EQ(globalFindAtom("telvane"), a);
  EXPECT_EQ(globalGetAtomName(a), "Telvane");  // the first spelling is kept
  // 0 means the delete succeeded, not that the atom is gone: two adds need two deletes.
  EXPECT_EQ(globalDeleteAtom(a), 0);
  EXPECT_EQ(globalFindAtom("Telvane"), a);  // one reference is left
  EXPECT_EQ(globalDeleteAtom(a), 0);
  EXPECT_EQ(globalFindAtom("Telvane"), 0);
  EXPECT_EQ(globalGetAtomName(a), "");
  EXPECT_EQ(globalDeleteAtom(a), a);  // not found
  ATOM b = globalAddAtom("ztengine.pgm");
  EXPECT_NE(b, 0);
  EXPECT_NE(globalAddAtom("SYSTEM"), b);
}

TEST(AtomTest, BadNames) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The longest name accepted is 255 characters; an empty one or one of 256 gives atom 0.
  for (const Case& c : {Case{"", false}, Case{std::string(255, 'x'), true}, Case{std::string(256, 'x'), false},
                        Case{"with space", true}}) {
    SCOPED_TRACE(c.name.size());
    ATOM a = globalAddAtom(c.name);
    EXPECT_EQ(a != 0, c.ok);
    if (a) {
      EXPECT_EQ(globalGetAtomName(a), c.name);
      globalDeleteAtom(a);
    }
  }
  EXPECT_EQ(globalDeleteAtom(0x1234), 0x1234);
  EXPECT_EQ(globalGetAtomName(0), "");
}

}  // namespace
