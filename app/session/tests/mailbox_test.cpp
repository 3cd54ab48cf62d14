// The CommObj mailbox, against a watcher in another process and as a table of poll passes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/bytes.h"
#include "platform/system.h"
#include "session/mailbox.h"

using session::CommObjMailbox;

namespace {

struct FakeSessions : session::MailboxSessions {
  std::set<uint32_t> open, running, kilobyteOnly;
  std::map<uint32_t, uint32_t> percent, kilobytes;
  std::map<uint32_t, std::string> names;
  std::vector<uint32_t> fronted;
  bool isOpen(uint32_t s) override { return open.count(s) != 0; }
  bool transferRunning(uint32_t s) override { return running.count(s) != 0; }
  bool knowsPercent(uint32_t s) override { return kilobyteOnly.count(s) == 0; }
  uint32_t percentDone(uint32_t s) override { return percent[s]; }
  uint32_t kilobytesDone(uint32_t s) override { return kilobytes[s]; }
  std::string sessionName(uint32_t s) override { return names[s]; }
  void bringDisplayToFront(uint32_t s) override { fronted.push_back(s); }
  void start(uint32_t s, const std::string& name) {
    open.insert(s);
    running.insert(s);
    names[s] = name;
  }
};

std::string uniqueName(const char* what) { return std::string("CommObjTest-") + what + "-" + std::to_string(getpid()); }

// Field offsets of the block as the watcher sees it: eight 4-byte fields, the 256-byte name, two more.
size_t fieldOffset(int f) { return f <= 8 ? size_t(f) * 5 : (f == 9 ? 297 : 302); }

uint32_t peek(uint8_t* base, int f) { return plat::getU32(base + fieldOffset(f) + 1); }
void poke(uint8_t* base, int f, uint32_t v) { plat::putU32(base + fieldOffset(f) + 1, v); }

// A watcher in its own process: it answers one command line at a time over a pipe pair.
class Watcher {
 public:
  explicit Watcher(const std::string& name) {
    int toChild[2], fromChild[2];
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(fromChild), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      serve(name, toChild[0], fromChild[1]);
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    out_ = toChild[1];
    in_ = fromChild[0];
  }
  ~Watcher() {
    ask("Q");
    close(out_);
    close(in_);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  // "E": take the event (answers "event session name"); "P": take the progress ("value session");
  // "X": fields 9 and 10; "B" / "U": hold / free field 0's busy byte; "F s": front request.
  std::string ask(const std::string& cmd) {
    std::string line = cmd + "\n";
    EXPECT_EQ(write(out_, line.data(), line.size()), ssize_t(line.size()));
    std::string reply;
    char c;
    while (read(in_, &c, 1) == 1 && c != '\n') reply += c;
    return reply;
  }

 private:
  static void serve(const std::string& name, int in, int out) {
    auto mem = plat::SharedMemory::open(name, 308);
    std::string cmd;
    char c;
    while (read(in, &c, 1) == 1) {
      if (c != '\n') {
        cmd += c;
        continue;
      }
      std::string reply = "?";
      if (!mem) {
        reply = "no block";
      } else if (cmd == "E") {
        uint8_t* b = mem->data();
        reply = std::to_string(peek(b, 1)) + " " + std::to_string(peek(b, 5)) + " " +
                std::string(reinterpret_cast<char*>(b + fieldOffset(8) + 1));
        poke(b, 1, 0);
      } else if (cmd == "P") {
        reply = std::to_string(peek(mem->data(), 3)) + " " + std::to_string(peek(mem->data(), 6));
        poke(mem->data(), 3, 0);
      } else if (cmd == "X") {
        reply = std::to_string(peek(mem->data(), 9)) + " " + std::to_string(peek(mem->data(), 10));
      } else if (cmd == "B" || cmd == "U") {
        mem->data()[fieldOffset(0)] = cmd == "B" ? 1 : 0;
        reply = "ok";
      } else if (cmd.rfind("F ", 0) == 0) {
        poke(mem->data(), 7, uint32_t(std::stoul(cmd.substr(2))));
        poke(mem->data(), 4, 1);
        reply = "ok";
      } else if (cmd == "Q") {
        reply = "bye";
      }
      reply += "\n";
      if (write(out, reply.data(), reply.size()) < 0) return;
      if (cmd == "Q") return;
      cmd.clear();
    }
  }
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

}  // namespace

TEST(SharedBlock, LayoutAndFit) {
  session::SharedBlock b;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.defineField(4), i);
  EXPECT_EQ(b.defineField(256), 8);
  b.defineField(4);
  b.defineField(4);
  EXPECT_EQ(b.totalSize(), 308u);
  std::string name = uniqueName("layout");
  ASSERT_TRUE(b.open(name));
  uint8_t big[5] = {};
  EXPECT_FALSE(b.write(0, big, 5));
  EXPECT_FALSE(b.read(0, big, 5));
  EXPECT_TRUE(b.write(8, "abc", 4));
  EXPECT_STREQ(reinterpret_cast<char*>(b.data() + 41), "abc");
  plat::SharedMemory::unlink(name);
}

TEST(CommObj, WatcherProcessFollowsATransfer) {
  FakeSessions s;
  std::string name = uniqueName("watch");
  CommObjMailbox box(s);
  ASSERT_TRUE(box.create(name));
  Watcher w(name);

  s.start(7, "Library BBS");
  s.percent[7] = 42;
  box.queueTransferEvent(1, 7);
  box.queueTransferEvent(1, 7);  // a second send on the same session adds nothing
  EXPECT_EQ(box.queued(), 1u);
  box.poll();
  EXPECT_EQ(w.ask("E"), "1 7 Library BBS");
  box.poll();
  EXPECT_EQ(w.ask("P"), "42 7");

  // A busy byte held by the watcher ends the pass at once; nothing moves until it is free.
  EXPECT_EQ(w.ask("B"), "ok");
  s.running.erase(7);
  box.poll();  // returns without waiting for the byte (a wait would hold the test to its time-out)
  EXPECT_EQ(w.ask("X"), "0 0");
  EXPECT_EQ(w.ask("U"), "ok");

  box.poll();
  EXPECT_EQ(w.ask("X"), "7 7");
  box.poll();  // the ended record goes, with event 4
  EXPECT_EQ(w.ask("E"), "4 7 Library BBS");
  EXPECT_EQ(box.queued(), 0u);
  plat::SharedMemory::unlink(name);
}

TEST(CommObj, UntakenEventsWaitInTheQueue) {
  // A watcher that never takes field 1 sees only the first event; an ended record waits too.
  FakeSessions s;
  std::string name = uniqueName("untaken");
  CommObjMailbox box(s);
  ASSERT_TRUE(box.create(name));
  uint8_t* b = box.block().data();
  s.start(1, "one");
  s.start(2, "two");
  box.queueTransferEvent(3, 1);
  box.queueTransferEvent(3, 2);
  for (int i = 0; i < 4; ++i) box.poll();
  EXPECT_EQ(peek(b, 1), 3u);
  EXPECT_EQ(peek(b, 5), 1u);
  s.open.erase(1);  // session 1 closes during its transfer
  for (int i = 0; i < 4; ++i) box.poll();
  EXPECT_EQ(peek(b, 1), 3u);
  EXPECT_EQ(peek(b, 5), 1u);
  EXPECT_EQ(peek(b, 9), 0u);  // no transfer-ended event for a closed session
  poke(b, 1, 0);
  for (int i = 0; i < 3 && box.queued() == 2; ++i) box.poll();
  EXPECT_EQ(peek(b, 1), 4u);
  EXPECT_EQ(peek(b, 5), 1u);
  EXPECT_EQ(box.queued(), 1u);
  poke(b, 1, 0);
  box.poll();
  EXPECT_EQ(peek(b, 1), 3u);
  EXPECT_EQ(peek(b, 5), 2u);
  plat::SharedMemory::unlink(name);
}

TEST(CommObj, ProgressOfTwoSessionsInTurn) {
  FakeSessions s;
  std::string name = uniqueName("turns");
  CommObjMailbox box(s);
  ASSERT_TRUE(box.create(name));
  uint8_t* b = box.block().data();
  s.start(10, "ten");
  s.start(20, "twenty");
  s.kilobyteOnly.insert(20);
  s.percent[10] = 5;
  s.kilobytes[20] = 900;
  box.queueTransferEvent(1, 10);
  box.queueTransferEvent(3, 20);
  std::vector<uint32_t> events, progress;
  for (int pass = 0; pass < 12; ++pass) {
    box.poll();
    if (peek(b, 1) != 0) {
      events.push_back(peek(b, 1));
      poke(b, 1, 0);
    }
    if (peek(b, 3) != 0) {
      progress.push_back(peek(b, 6));
      poke(b, 3, 0);
    }
  }
  EXPECT_EQ(events, (std::vector<uint32_t>{1, 6}));
  ASSERT_GE(progress.size(), 4u);
  for (size_t i = 2; i < progress.size(); ++i) EXPECT_NE(progress[i], progress[i - 1]) << i;
  EXPECT_EQ(peek(b, 3), 0u);
  plat::SharedMemory::unlink(name);
}

TEST(CommObj, FrontRequestWaitsForARecord) {
  FakeSessions s;
  std::string name = uniqueName("front");
  CommObjMailbox box(s);
  ASSERT_TRUE(box.create(name));
  uint8_t* b = box.block().data();
  poke(b, 4, 1);
  poke(b, 7, 33);
  box.poll();
  EXPECT_TRUE(s.fronted.empty());
  EXPECT_EQ(peek(b, 4), 1u);
  s.start(33, "x");
  box.queueTransferEvent(1, 33);
  box.poll();
  EXPECT_EQ(s.fronted, std::vector<uint32_t>{33});
  EXPECT_EQ(peek(b, 4), 0u);
  EXPECT_EQ(peek(b, 7), 0u);
  EXPECT_EQ(peek(b, 1), 0u);  // the pass ended with the front request
  box.queueTransferEvent(7, 40);  // not a transfer start
  EXPECT_EQ(box.queued(), 1u);
  plat::SharedMemory::unlink(name);
}

#include "session/context.h"

TEST(CommObj, FollowsOpenSessionContexts) {
  session::ContextMailboxSessions sessions;
  std::string name = uniqueName("contexts");
  CommObjMailbox box(sessions);
  ASSERT_TRUE(box.create(name));
  uint8_t* b = box.block().data();
  auto ctx = session::sessCreateContext(0, "", true);
  ASSERT_TRUE(ctx);
  ctx->record->sessionName = "Archive";
  session::sessAddOpenSession(ctx.get());
  ctx->transfer->state = 1;
  ctx->transfer->totalSize = 1000;
  ctx->transfer->setPercent(40);
  box.queueTransferEvent(3, ctx->handle);
  box.poll();
  EXPECT_EQ(peek(b, 1), 3u);
  EXPECT_EQ(peek(b, 5), ctx->handle);
  EXPECT_STREQ(reinterpret_cast<char*>(b + fieldOffset(8) + 1), "Archive");
  poke(b, 1, 0);
  box.poll();
  EXPECT_EQ(peek(b, 3), 40u);
  poke(b, 3, 0);
  uint32_t handle = ctx->handle;
  session::sessFreeContext(ctx);  // the session closes during its transfer
  EXPECT_EQ(session::sessIsOpenSession(handle), 0);
  box.poll();
  EXPECT_EQ(peek(b, 1), 4u);
  EXPECT_EQ(peek(b, 5), handle);
  EXPECT_EQ(peek(b, 9), 0u);
  plat::SharedMemory::unlink(name);
}
