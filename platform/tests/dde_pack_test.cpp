// Parameter packing, block layouts, the transport's frames and its peer check.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "../src/dde_wire.h"
#include "platform/dde.h"
#include "platform/memory.h"

using namespace plat;

// Checks the DDE layer step by step: lParam packing, the ACK status word, the layout of global
// blocks, the byte frames of the transport and the user check on a connection. Each packing case
// is packed, unpacked and freed in that order. The frame tests encode Frame values and hand the
// bytes, whole or damaged, to decode, which answers Ok, Incomplete or Bad. The block test compares
// the live block count before and after, so each block it allocates must also be freed.
TEST(DdePack, PacksEachMessageKind) {
  struct Case {
    uint32_t msg;
    uint32_t lo, hi;
    LPARAM packed;
    uint32_t backLo, backHi;
  } cases[] = {
      // two 32-bit halves
      {WM_DDE_ACK, 0x8000, 0xC001, makeLParam32(0x8000, 0xC001), 0x8000, 0xC001},
      {WM_DDE_DATA, 0x00100005, 0xC002, makeLParam32(0x00100005, 0xC002), 0x00100005, 0xC002},
      {WM_DDE_POKE, 0xFFFFFFFF, 0xFFFF, makeLParam32(0xFFFFFFFF, 0xFFFF), 0xFFFFFFFF, 0xFFFF},
      {WM_DDE_ADVISE, 0x00100007, 0xC003, makeLParam32(0x00100007, 0xC003), 0x00100007, 0xC003},
      // the block alone
      {WM_DDE_EXECUTE, 0, 0x00100009, 0x00100009, 0, 0x00100009},
      // two 16-bit words
      {WM_DDE_REQUEST, CF_TEXT, 0xC004, 0xC0040001, CF_TEXT, 0xC004},
      {WM_DDE_UNADVISE, CF_TEXT, 0xC005, 0xC0050001, CF_TEXT, 0xC005},
      {WM_DDE_INITIATE, 0xC006, 0xC007, makeDDEInitLParam(0xC006, 0xC007), 0xC006, 0xC007},
      {WM_DDE_TERMINATE, 0, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.msg);
    LPARAM l = packDDElParam(c.msg, c.lo, c.hi);
    EXPECT_EQ(l, c.packed);
    // Both start at 1 so that an expected 0, as for the low half of an execute or both halves of a
    // terminate, shows that unpacking really wrote it.
    uint32_t lo = 1, hi = 1;
    EXPECT_TRUE(unpackDDElParam(c.msg, l, &lo, &hi));
    EXPECT_EQ(lo, c.backLo);
    EXPECT_EQ(hi, c.backHi);
    EXPECT_TRUE(freeDDElParam(c.msg, l));
  }
  // Reuse repacks for the answer: a poke's lParam becomes the ACK's.
  LPARAM poke = packDDElParam(WM_DDE_POKE, 0x00100001, 0xC010);
  // The caller supplies both new halves, so the atom 0xC010 is passed again while the status word
  // 0x8000 takes the place of the block handle.
  LPARAM ack = reuseDDElParam(poke, WM_DDE_POKE, WM_DDE_ACK, makeDDEAck(true), 0xC010);
  EXPECT_EQ(ack, makeLParam32(0x8000, 0xC010));
  // The initiate form keeps the application in the low word, the topic above it.
  EXPECT_EQ(makeDDEInitLParam(0xC001, 0xC002), 0xC002C001);
  EXPECT_EQ(ddeInitApp(0xC002C001), 0xC001);
  EXPECT_EQ(ddeInitTopic(0xC002C001), 0xC002);
}

// The top bit 0x8000 means accepted, 0x4000 means busy, and the low byte carries the application's
// own code. So 0x80FE is 0x8000 | 0xFE, and 0x8012 gives back 0x12.
TEST(DdePack, AckStatusWord) {
  EXPECT_EQ(makeDDEAck(true), 0x8000);
  EXPECT_EQ(makeDDEAck(false, true), 0x4000);
  EXPECT_EQ(makeDDEAck(true, false, 0xFE), 0x80FE);
  EXPECT_TRUE(ddeAckPositive(0x80FE));
  EXPECT_FALSE(ddeAckPositive(0x40FE));
  EXPECT_TRUE(ddeAckBusy(0x4000));
  EXPECT_EQ(ddeAckAppReturn(0x8012), 0x12);
}

TEST(DdePack, BlockLayouts) {
  size_t base = globalBlockCount();
  HGLOBAL d = ddeAllocTextBlock(DDE_FRELEASE | DDE_FRESPONSE | DDE_FACKREQ, "abc");
  ASSERT_NE(d, 0u);
  // Four header bytes, three characters and the NUL make 8. The size is asserted because the
  // comparison below reads all 8 bytes through the locked pointer.
  ASSERT_EQ(globalSize(d), 8u);
  const uint8_t* p = globalLock(d);
  // flags word, little-endian; then CF_TEXT; then the text and its NUL
  const uint8_t want[] = {0x00, 0xB0, 0x01, 0x00, 'a', 'b', 'c', 0};
  EXPECT_EQ(std::memcmp(p, want, sizeof want), 0);
  globalUnlock(d);
  EXPECT_EQ(ddeBlockFlags(d), DDE_FRELEASE | DDE_FRESPONSE | DDE_FACKREQ);
  EXPECT_EQ(ddeBlockFormat(d), CF_TEXT);
  EXPECT_EQ(ddeBlockText(d), "abc");
  EXPECT_TRUE(ddeSetBlockFlags(d, DDE_FRELEASE));
  EXPECT_EQ(ddeBlockFlags(d), DDE_FRELEASE);

  HGLOBAL a = ddeAllocAdviseBlock(DDE_FACKREQ | DDE_FDEFERUPD, CF_TEXT);
  // An advise block is a header with no value after it. Its flags 0x8000 | 0x4000 give 0xC000,
  // hence 0x00 and then 0xC0 in memory.
  ASSERT_EQ(globalSize(a), kDDEHeaderSize);
  p = globalLock(a);
  EXPECT_EQ(p[0], 0x00);
  EXPECT_EQ(p[1], 0xC0);
  EXPECT_EQ(p[2], 0x01);
  globalUnlock(a);

  HGLOBAL x = ddeAllocCommandBlock("[Run(1)]");
  // A command block has no header: the 8 characters and their NUL fill all 9 bytes.
  EXPECT_EQ(globalSize(x), 9u);
  EXPECT_EQ(ddeCommandText(x), "[Run(1)]");

  // A value without NUL ends at the block's end; a block shorter than the header reads as nothing.
  HGLOBAL raw = ddeAllocDataBlock(0, 7, "xy", 2);
  EXPECT_EQ(ddeBlockText(raw), "xy");
  EXPECT_EQ(ddeBlockFormat(raw), 7);
  HGLOBAL tiny = globalAlloc(GMEM_MOVEABLE, 3);
  DDEBlockView v;
  EXPECT_FALSE(ddeReadBlock(tiny, &v));
  EXPECT_EQ(ddeBlockFlags(tiny), 0);
  EXPECT_FALSE(ddeSetBlockFlags(tiny, 1));
  EXPECT_EQ(ddeBlockText(0), "");
  for (HGLOBAL h : {d, a, x, raw, tiny}) EXPECT_EQ(globalFree(h), 0u);
  EXPECT_EQ(globalBlockCount(), base);
}

namespace {
using namespace plat::ddewire;

// A poke carrying a 7-byte block: flags 0x2000, format 1, then "hi" and its NUL. The byte offsets
// patched in RefusesBrokenFrames depend on the 12 characters of name1, so a name of another length
// moves the block's length field.
Frame postFrame() {
  Frame f;
  f.type = Type::Post;
  f.hwnd = 0x10001;
  f.sender = 0x10002;
  f.msg = WM_DDE_POKE;
  f.flags = kHasBlock;
  f.value = 0;
  f.aux = 0;
  f.name1 = "SessionData0";
  f.block = {0x00, 0x20, 0x01, 0x00, 'h', 'i', 0};
  return f;
}
}  // namespace

TEST(DdeWire, RoundTripsEveryFrame) {
  Frame hello;
  hello.type = Type::Hello;
  hello.id = 4242;
  Frame init;
  init.type = Type::Initiate;
  init.id = 7;
  init.hwnd = 0x10005;
  init.name1 = "Telvane-MAX-DDE";
  init.name2 = "Telvane-MAX-SCRIPT";
  Frame done;
  done.type = Type::InitDone;
  done.id = 9;
  Frame ack;
  ack.type = Type::Post;
  ack.msg = WM_DDE_ACK;
  ack.flags = kExecAck;
  ack.value = 0x8000;
  ack.aux = 0x100003;
  std::vector<uint8_t> stream;
  // All five frames go into one buffer back to back, so each decode must stop exactly where its
  // own frame ends for the next one to be readable.
  for (const Frame& f : {hello, init, done, postFrame(), ack}) {
    auto b = encode(f);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  std::vector<Frame> got;
  while (!stream.empty()) {
    size_t used = 0;
    Frame f;
    // This has to end the test on failure: without a valid used count nothing is erased, and the
    // loop would not finish.
    ASSERT_EQ(decode(stream, &used, &f), Decode::Ok);
    got.push_back(f);
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(used));
  }
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].id, 4242u);
  EXPECT_EQ(got[1].name1, "Telvane-MAX-DDE");
  EXPECT_EQ(got[1].name2, "Telvane-MAX-SCRIPT");
  EXPECT_EQ(got[1].hwnd, 0x10005u);
  EXPECT_EQ(got[2].id, 9u);
  EXPECT_EQ(got[3].block, postFrame().block);
  EXPECT_EQ(got[3].name1, "SessionData0");
  EXPECT_EQ(got[4].aux, 0x100003u);
  EXPECT_EQ(got[4].flags, kExecAck);
}

TEST(DdeWire, RefusesBrokenFrames) {
  auto good = encode(postFrame());
  size_t used;
  // Every cut of a good frame is incomplete, never bad and never read past its end.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    // The loop begins with an empty buffer, which also counts as incomplete. Passing null for the
    // frame asks for the verdict alone.
    EXPECT_EQ(decode(cut, &used, nullptr), Decode::Incomplete) << n;
  }
  // Works on a fresh copy each time, so a case differs from the good frame in exactly one byte.
  auto patched = [&](size_t at, uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  // Offsets count from the start of the frame: 4 length bytes, the type at 4, 20 fixed bytes from
  // 5, the name's length at 25 and its 12 characters from 26. The block's length starts at 38, so
  // the last case raises its second byte, at 39.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"zero length", {0, 0, 0, 0}},
      {"length over the bound", {0xFF, 0xFF, 0xFF, 0x7F, 5}},
      {"unknown type", patched(4, 99)},
      {"not a DDE message", patched(13, 0x10)},
      {"unknown flag", patched(15, 0x80)},
      {"name longer than the body", patched(25, 200)},
      {"block longer than the body", patched(4 + 1 + 20 + 1 + 12 + 1, 0x7F)},
  };
  // The oversized length comes with just one byte of body, yet must be Bad and not Incomplete;
  // otherwise a reader would keep waiting for the rest of such a frame.
  for (auto& c : cases) EXPECT_EQ(decode(c.bytes, &used, nullptr), Decode::Bad) << c.what;
  // A trailing byte inside the declared length is refused too.
  auto longer = good;
  longer.push_back(0);
  // Raising the length makes the extra byte part of this frame instead of the start of the next.
  // The low byte comes first and is far below 255, so there is no carry.
  longer[0] = static_cast<uint8_t>(longer[0] + 1);
  EXPECT_EQ(decode(longer, &used, nullptr), Decode::Bad);
  // A hello with the wrong magic is refused.
  Frame h;
  h.type = Type::Hello;
  auto hb = encode(h);
  // Index 5 is the first byte after the 4 length bytes and the type, where the magic begins.
  hb[5] ^= 1;
  EXPECT_EQ(decode(hb, &used, nullptr), Decode::Bad);
}

TEST(DdePeer, OnlyTheSameUserIsAllowed) {
  EXPECT_TRUE(ddePeerUidAllowed(static_cast<uint32_t>(geteuid())));
  EXPECT_FALSE(ddePeerUidAllowed(static_cast<uint32_t>(geteuid()) + 1));
  int sv[2];
  // Both ends belong to this process, so the peer is the same user.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_TRUE(ddeCheckPeer(sv[0]));
  close(sv[0]);
  close(sv[1]);
  EXPECT_FALSE(ddeCheckPeer(-1));
}

// A real connection from another user is refused by the check the transport applies.
TEST(DdePeer, RefusesASocketOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  char dir[] = "/tmp/dde-peer-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // mkdtemp creates the directory for its owner alone; the child needs access to it after changing
  // user, and write access to the socket file in order to connect.
  ASSERT_EQ(chmod(dir, 0777), 0);
  std::string path = std::string(dir) + "/s";
  int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strcpy(sa.sun_path, path.c_str());
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(listen(lfd, 4), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group must change first, since after setuid the process no longer has the right to
    // change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) _exit(11);
    char c;
    // Keeps the connection open while the parent checks it; read returns 0 once the parent closes
    // its end.
    while (read(fd, &c, 1) > 0) {
    }
    _exit(0);
  }
  int fd = accept(lfd, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(ddeCheckPeer(fd));
  // Must come before waitpid: the child exits only when this end closes, so waiting first would
  // block both processes.
  close(fd);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(lfd);
  unlink(path.c_str());
  rmdir(dir);
}
