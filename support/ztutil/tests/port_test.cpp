// The descriptor port under a real link loop on an engine thread, over a socketpair: bytes
// both ways, the terminal and the data hooks in order for every byte, status-bit holds,
// purge, writes within a wait limit, transfer mode on the engine thread, ASCII options.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "conn_harness.h"
#include "ztutil/circbuf.h"
#include "ztutil/conn.h"
#include "ztutil/driver_interface.h"
#include "ztutil/translation.h"

using namespace ztutil;
using connharness::EngineThread;
using connharness::waitFor;

namespace {

struct HookLog {
  std::mutex mu;
  std::vector<std::pair<int, uint8_t>> seen;  // (hook number, byte)
  std::vector<plat::ThreadId> threads;
};
HookLog* g_log = nullptr;
uint32_t g_selfRemoveId = 0;
LinkObject* g_link = nullptr;

void hookA(uintptr_t n, uint8_t b) {
  std::lock_guard<std::mutex> l(g_log->mu);
  g_log->seen.emplace_back(static_cast<int>(n), b);
  g_log->threads.push_back(plat::currentThreadId());
}
// Removes itself at the byte 'x': it must not see any byte after it.
void hookSelfRemove(uintptr_t n, uint8_t b) {
  hookA(n, b);
  if (b == 'x') linkRemoveDataHook(g_link, g_selfRemoveId);
}

std::string readPeer(int fd, size_t n, int ms = 10000) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (out.size() < n && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
  }
  return out;
}

void writePeer(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), (ssize_t)s.size()); }

class PortFd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    eng = std::make_unique<EngineThread>();
    ASSERT_EQ(portAttachFds(eng->port, sv[0], sv[0], true), 0);
    ASSERT_EQ(portActivate(eng->port, "pair"), 0);
    g_link = eng->link;
  }
  void TearDown() override {
    eng.reset();
    close(sv[1]);
    g_link = nullptr;
  }
  std::string term() {
    auto t = eng->term();
    return std::string(t.begin(), t.end());
  }
  int sv[2];
  std::unique_ptr<EngineThread> eng;
};

}  // namespace

TEST_F(PortFd, BytesBothWaysTerminalAndHooksInOrder) {
  HookLog log;
  g_log = &log;
  eng->run([&] {
    linkAddDataHook(eng->link, hookA, 1);
    g_selfRemoveId = linkAddDataHook(eng->link, hookSelfRemove, 2);
    linkAddDataHook(eng->link, hookA, 3);
  });
  std::string big;
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 23);  // more than the ring holds
  std::string msg = "hello x world" + big;
  writePeer(sv[1], msg);
  ASSERT_TRUE(waitFor([&] { return term().size() == msg.size(); }));
  EXPECT_EQ(term(), msg);
  {
    std::lock_guard<std::mutex> l(log.mu);
    // For every byte: hook 1, (hook 2 up to and with 'x'), hook 3, in that order.
    std::vector<std::pair<int, uint8_t>> want;
    bool removed = false;
    for (char c : msg) {
      auto b = static_cast<uint8_t>(c);
      want.emplace_back(1, b);
      if (!removed) want.emplace_back(2, b);
      want.emplace_back(3, b);
      if (c == 'x') removed = true;
    }
    EXPECT_EQ(log.seen, want);
    for (auto t : log.threads) ASSERT_EQ(t, eng->thread);
  }
  // Engine to peer.
  eng->run([&] { EXPECT_EQ(portWrite(eng->port, reinterpret_cast<const uint8_t*>("ABC"), 3, 10), 0); });
  eng->run([&] {
    portPutByte(eng->port, 'D');
    portPutByte(eng->port, 'E');
    EXPECT_EQ(portFlush(eng->port), 0);
    EXPECT_EQ(portWaitDrained(eng->port, 50), 0);
  });
  EXPECT_EQ(readPeer(sv[1], 5), "ABCDE");
  g_log = nullptr;
}

TEST_F(PortFd, HoldBitsPurgeAndNextByte) {
  struct Case {
    uint32_t bit;
  } holds[] = {{LINK_HOLD_OUTPUT}, {LINK_IN_PRINT_PUMP}, {LINK_RESIZE_PENDING}, {LINK_FLUSH_PENDING}, {LINK_TEXT_PENDING}};
  std::string expect;
  for (const auto& c : holds) {
    linkSetStatusBit(eng->link, c.bit, true);
    writePeer(sv[1], "held");
    // The bytes wait in the ring: the engine thread takes one directly to prove they came.
    int first = -1;
    ASSERT_TRUE(waitFor([&] {
      eng->run([&] { first = portGetByte(eng->port); });
      return first >= 0;
    }));
    EXPECT_EQ(first, 'h');
    EXPECT_EQ(term(), expect) << "nothing reaches the terminal while bit " << c.bit << " is set";
    linkSetStatusBit(eng->link, c.bit, false);
    expect += "eld";
    ASSERT_TRUE(waitFor([&] { return term() == expect; })) << c.bit;
  }
  // Bit 8 does not hold the input.
  EXPECT_EQ(linkStatus(eng->link) & LINK_NO_WATCHES, LINK_NO_WATCHES);
  linkSetStatusBit(eng->link, LINK_NO_WATCHES, false);
  writePeer(sv[1], "!");
  expect += "!";
  ASSERT_TRUE(waitFor([&] { return term() == expect; }));

  // Purge drops what waits.
  linkSetStatusBit(eng->link, LINK_HOLD_OUTPUT, true);
  writePeer(sv[1], "junk");
  int got = -1;
  ASSERT_TRUE(waitFor([&] {
    eng->run([&] { got = portGetByte(eng->port); });
    return got >= 0;
  }));
  // The rest was written with the first byte and reached the ring with it; the line holds
  // nothing more once the device has read it all.
  ASSERT_TRUE(waitFor([&] {
    int unread = -1;
    return ioctl(sv[0], FIONREAD, &unread) == 0 && unread == 0;
  }, 30000));
  eng->run([&] {
    EXPECT_EQ(portPurgeInput(eng->port), 0);
    EXPECT_EQ(portGetByte(eng->port), -1);
  });
  linkSetStatusBit(eng->link, LINK_HOLD_OUTPUT, false);
  writePeer(sv[1], "ok");
  expect += "ok";
  ASSERT_TRUE(waitFor([&] { return term() == expect; }));
}

TEST_F(PortFd, WriteWithinWaitLimit) {
  // The peer reads nothing: the socket fills, the device holds sending, and a write gives up
  // when its limit runs out instead of blocking the engine for ever.
  int sndbuf = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  std::vector<uint8_t> chunk(64 * 1024, 'z');
  int status = 0;
  eng->run([&] {
    for (int i = 0; i < 64 && status == 0; ++i) status = portWrite(eng->port, chunk.data(), chunk.size(), 2);
  });
  EXPECT_EQ(status, 1);
  eng->run([&] { EXPECT_EQ(portWaitDrained(eng->port, 1), 1); });
  // Once the peer reads, everything that was handed over arrives and the port drains.
  std::thread reader([&] { readPeer(sv[1], 1u << 30, 3000); });
  int drained = 1;
  ASSERT_TRUE(waitFor([&] {
    eng->run([&] { drained = portWaitDrained(eng->port, 1); });
    return drained == 0;
  }));
  reader.join();
}

TEST_F(PortFd, TransferModeRunsOnEngineThreadAndTakesTheBytes) {
  std::string seenByTransfer;
  eng->transferBody = [&] {
    // A tiny protocol: read until 'E' through the byte service, yielding in between.
    for (;;) {
      int b = portGetByte(eng->port);
      if (b < 0) {
        portPollStep(eng->port);
        plat::waitMessage(5);
        continue;
      }
      if (b == 'E') break;
      seenByTransfer += static_cast<char>(b);
    }
    portWrite(eng->port, reinterpret_cast<const uint8_t*>("ACK"), 3, 10);
    return 0;
  };
  int prev = -1;
  const std::string block = "DATA-BLOCK-E";
  eng->run([&] {
    EXPECT_EQ(portSetReadMode(eng->port, 5, &prev), 0);
    EXPECT_EQ(portEnterTransferMode(eng->port, 1, 2), 0);
    EXPECT_TRUE(portInTransferMode(eng->port));
    // The block is already waiting in the ring when the transfer starts: none of it is lost.
    writePeer(sv[1], block);
    CircBuffSync* ring = *portRxBufferSlot(eng->port);
    EXPECT_TRUE(waitFor([&] { return ring->count() == block.size(); }));
  });
  EXPECT_EQ(prev, 0);
  EXPECT_EQ(readPeer(sv[1], 3), "ACK");
  ASSERT_TRUE(waitFor([&] { return eng->transferRuns.load() == 1; }));
  EXPECT_EQ(seenByTransfer, "DATA-BLOCK-");
  EXPECT_EQ(eng->transferThread.load(), eng->thread);
  EXPECT_EQ(term(), "") << "the transfer's bytes never reach the terminal";
  writePeer(sv[1], "after");
  ASSERT_TRUE(waitFor([&] { return term() == "after"; }));

  // A transfer-mode entry cancelled before it ran never runs.
  eng->run([&] {
    portEnterTransferMode(eng->port);
    EXPECT_EQ(portCancelTransfer(eng->port), 0);
  });
  writePeer(sv[1], "!");
  ASSERT_TRUE(waitFor([&] { return term() == "after!"; }));
  EXPECT_EQ(eng->transferRuns.load(), 1);
}

TEST_F(PortFd, SendTextWithAsciiOptions) {
  struct Case {
    AsciiOptions opts;
    std::string in;
    uint32_t flags;
    std::string out;
  };
  AsciiOptions lf;
  lf.uploadLineFeeds = true;
  AsciiOptions tabs;
  tabs.convertTabs = true;
  tabs.tabSpaces = 3;
  AsciiOptions blank;
  blank.expandBlankLines = true;
  AsciiOptions paced;
  paced.charDelayMs = 1;
  paced.lineDelayMs = 2;
  std::vector<Case> cases = {
      {{}, "one\r\ntwo\nthree\r", 0, "one\rtwo\rthree\r"},
      {lf, "a\rb\n", LINK_SRC_PASTE, "a\r\nb\r\n"},
      {tabs, "x\ty", LINK_SRC_SELECTION, "x   y"},
      {blank, "a\r\rb\r", LINK_SRC_MACRO, "a\r \rb\r"},
      {paced, "slow\rline\r", LINK_SRC_PASTE, "slow\rline\r"},
  };
  for (const auto& c : cases) {
    linkSetAsciiOptions(eng->link, c.opts);
    ASSERT_EQ(linkSendText(eng->link, reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), c.flags), 0);
    EXPECT_EQ(readPeer(sv[1], c.out.size()), c.out);
  }
  // Typed key codes: characters go out, key presses (0x8000) do not; the count is in codes.
  linkSetAsciiOptions(eng->link, {});
  const uint8_t codes[] = {'h', 0, 0x26, 0x88, 'i', 0x01};
  ASSERT_EQ(linkSendText(eng->link, codes, 3, LINK_SRC_KEYCODES), 0);
  EXPECT_EQ(readPeer(sv[1], 2), "hi");

  // Waiting for a character after each line: the second line goes once the host answers.
  AsciiOptions wait;
  wait.waitForChar = true;
  wait.waitChar = '>';
  linkSetAsciiOptions(eng->link, wait);
  ASSERT_EQ(linkSendText(eng->link, reinterpret_cast<const uint8_t*>("l1\rl2\r"), 6, LINK_SRC_PASTE), 0);
  EXPECT_EQ(readPeer(sv[1], 3), "l1\r");
  EXPECT_EQ(readPeer(sv[1], 1, 100), "") << "held until the prompt comes";
  writePeer(sv[1], ">");
  EXPECT_EQ(readPeer(sv[1], 3), "l2\r");

  // Incoming options: 7-bit, line feeds after CR, echo to the sender; local echo of sends.
  AsciiOptions in;
  in.strip8thBit = true;
  in.appendLineFeeds = true;
  in.remoteEcho = true;
  in.localEcho = true;
  linkSetAsciiOptions(eng->link, in);
  writePeer(sv[1], std::string("\xC1\r", 2));
  EXPECT_EQ(readPeer(sv[1], 2), "A\r");
  ASSERT_TRUE(waitFor([&] { return term() == ">A\r\n"; })) << term();
  ASSERT_EQ(linkSendText(eng->link, reinterpret_cast<const uint8_t*>("q"), 1, 0), 0);
  EXPECT_EQ(readPeer(sv[1], 1), "q");
  ASSERT_TRUE(waitFor([&] { return term() == ">A\r\nq"; })) << term();
}

TEST_F(PortFd, PeerHangUpEndsTheCall) {
  connharness::ClientThread client;
  linkSetClientWindow(eng->link, client.hwnd);
  EXPECT_EQ(linkFindByClient(client.hwnd), eng->link);
  EXPECT_EQ(cnctConnect(eng->cnct), 0);  // the descriptor device is attached: the port opens
  uint16_t st = 9;
  EXPECT_EQ(cnctGetState(eng->cnct, &st), 0);
  EXPECT_EQ(st, CNCT_CONNECTED);
  EXPECT_NE(cnctCallState(eng->cnct), 0);
  shutdown(sv[1], SHUT_RDWR);
  ASSERT_TRUE(waitFor([&] { return cnctState(eng->cnct) == CNCT_IDLE; }));
  ASSERT_TRUE(waitFor([&] { return client.count() == 2; }));
  std::lock_guard<std::mutex> l(client.mu);
  EXPECT_EQ(client.got[0].first, CNCT_NOTIFY_CONNECTED);
  EXPECT_EQ(client.got[1].first, CNCT_NOTIFY_DISCONNECTED);
}

// Translation tables on the link: incoming before the receive options (-1 removes the byte),
// outgoing on text, typed keys and macros only; a transfer's bytes pass untranslated.
TEST_F(PortFd, TranslationTablesBothWays) {
  TranslationTable in{}, out{};
  for (int i = 0; i < 256; ++i) in[i] = out[i] = int16_t(i);
  in['a'] = 'b';
  in['x'] = -1;
  in[0xC1] = 0xDA;  // then the 7-bit option makes it 'Z' (not 'A': the table comes first)
  out['a'] = 'A';
  out['q'] = -1;
  linkSetTranslationTables(eng->link, in, out);
  AsciiOptions seven;
  seven.strip8thBit = true;
  linkSetAsciiOptions(eng->link, seven);

  writePeer(sv[1], "axa\xC1");
  ASSERT_TRUE(waitFor([&] { return term().size() == 4; })) << term() << " (off: passes as it is)";
  EXPECT_EQ(term(), "axaA");
  linkSetTranslation(eng->link, {true, true, ""});
  // Setting options without a file keeps the tables put in force (a table reader's job).
  linkSetTranslationTables(eng->link, in, out);
  writePeer(sv[1], "axa\xC1.");
  ASSERT_TRUE(waitFor([&] { return term().size() == 8; })) << term();
  EXPECT_EQ(term(), "axaAbbZ.");

  struct Send {
    std::string text;
    uint32_t flags;
    std::string wire;
  } sends[] = {
      {"aqa\r", LINK_SRC_TEXT, "AA\r"},
      {"aqa", LINK_SRC_MACRO, "AA"},
      {"aqa", LINK_SRC_PASTE, "aqa"},
      {"aqa", LINK_SRC_SELECTION, "aqa"},
  };
  for (const auto& s : sends) {
    ASSERT_EQ(linkSendText(eng->link, reinterpret_cast<const uint8_t*>(s.text.data()), s.text.size(), s.flags), 0);
    EXPECT_EQ(readPeer(sv[1], s.wire.size()), s.wire) << s.flags;
  }
  const uint8_t keys[] = {'a', 0, 'q', 0, 'z', 0};
  ASSERT_EQ(linkSendText(eng->link, keys, 3, LINK_SRC_KEYCODES), 0);
  EXPECT_EQ(readPeer(sv[1], 2), "Az");

  // A transfer reads the line as it is.
  std::string seen;
  std::atomic<bool> done{false};
  eng->transferBody = [&] {
    while (seen.size() < 3) {
      int b = portGetByte(eng->port);
      if (b < 0) {
        portPollStep(eng->port);
        plat::waitMessage(5);
        continue;
      }
      seen += char(b);
    }
    done = true;
    return 0;
  };
  eng->run([&] { portEnterTransferMode(eng->port, 1, 2); });
  writePeer(sv[1], "axa");
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(seen, "axa");
}

// The translation file: a good one is read and put in force; a file that is short, has another
// header or an entry that is no character leaves the tables as they were.
TEST_F(PortFd, TranslationFileIsReadWhole) {
  char dirTemplate[] = "/tmp/trn-test.XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  auto file = [&](const std::string& name, size_t size, const char* header, int16_t inX, int16_t outY) {
    std::vector<uint8_t> b(kTranslationFileSize, 0);
    std::memcpy(b.data(), header, std::strlen(header));
    for (int i = 0; i < 256; ++i) {
      int16_t vi = i == 'x' ? inX : int16_t(i), vo = i == 'y' ? outY : int16_t(i);
      b[32 + 2 * i] = uint8_t(vi & 0xFF), b[33 + 2 * i] = uint8_t(uint16_t(vi) >> 8);
      b[544 + 2 * i] = uint8_t(vo & 0xFF), b[545 + 2 * i] = uint8_t(uint16_t(vo) >> 8);
    }
    b.resize(size);
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
  };
  const char* hdr = "ZTP TF Ver. 1.0 \r\n\x1a";
  struct Case {
    std::string path;
    bool read;
  } cases[] = {
      {file("good.trn", kTranslationFileSize, hdr, 'X', 'Y'), true},
      {file("short.trn", kTranslationFileSize - 1, hdr, 'Q', 'Q'), false},
      {file("header.trn", kTranslationFileSize, "ZTP TF Ver. 2.0 ", 'Q', 'Q'), false},
      {file("entry.trn", kTranslationFileSize, hdr, 300, 'Q'), false},
      {file("entry2.trn", kTranslationFileSize, hdr, 'Q', -2), false},
      {dir + "/missing.trn", false},
  };
  for (const auto& c : cases) {
    linkSetTranslation(eng->link, {true, true, c.path});
    EXPECT_EQ(linkTranslationChanged(eng->link), c.read ? 0 : 1) << c.path;
    TranslationTable in{}, out{};
    linkGetTranslationTables(eng->link, &in, &out);
    EXPECT_EQ(in['x'], 'X') << c.path << ": the good file's tables stay";
    EXPECT_EQ(out['y'], 'Y') << c.path;
    EXPECT_EQ(in['q'], 'q');
  }
  writePeer(sv[1], "x");
  ASSERT_TRUE(waitFor([&] { return term() == "X"; })) << term();
  std::filesystem::remove_all(dir);
}
