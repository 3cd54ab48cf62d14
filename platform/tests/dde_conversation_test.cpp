// DDE conversations between a client window and a server window: on two threads of one
// process, and with the server in another process over the transport. The same script of
// messages runs both ways.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "dde_test_support.h"
#include "platform/sync.h"

using namespace plat;
using namespace ddetest;

namespace {

std::string uniqueName(const char* base) { return std::string(base) + "-" + std::to_string(getpid()); }

// A server window on a thread of its own.
struct ServerThread {
  ServerState state;
  std::thread thread;
  ThreadId tid = 0;
  HWND hwnd = 0;
  explicit ServerThread(const std::string& app, const std::string& topic) {
    state.app = app;
    state.topic = topic;
    HANDLE ready = createEvent({}, true, false);
    thread = std::thread([this, ready] {
      tid = currentThreadId();
      hwnd = createServer(&state);
      setEvent(ready);
      runMessageLoop();
      destroyWindow(hwnd);
    });
    waitForSingleObject(ready, INFINITE);
    closeHandle(ready);
  }
  ~ServerThread() {
    postThreadMessage(tid, WM_QUIT, 0, 0);
    thread.join();
  }
};

// The peer program: a server in another process.
struct PeerProcess : ReadyProgram {
  bool start(const std::string& app, const std::string& topic) {
    return ReadyProgram::start(std::string(TV_BIN_DIR) + "/dde_peer", {app, topic});
  }
};

struct Client {
  ClientState state;
  HWND hwnd = 0;
  HWND server = 0;
  Client() { hwnd = createClient(&state); }
  ~Client() { destroyWindow(hwnd); }
  size_t mark() const { return state.events.size(); }
  // Waits for the first event of a kind after mark.
  const Event* waitFor(size_t from, uint32_t msg, const std::string& item = {}) {
    const Event* found = nullptr;
    pumpUntil([&] {
      for (size_t i = from; i < state.events.size(); ++i) {
        const Event& e = state.events[i];
        if (e.msg == msg && (item.empty() || lowerText(e.item) == lowerText(item))) {
          found = &e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  void poke(const std::string& item, const std::string& value, bool release, HGLOBAL* keep = nullptr) {
    HGLOBAL d = ddeAllocTextBlock(release ? DDE_FRELEASE : 0, value);
    ASSERT_TRUE(postMessage(server, WM_DDE_POKE, hwnd, packDDElParam(WM_DDE_POKE, d, globalAddAtom(item))));
    if (keep) *keep = d;
  }
  void post(uint32_t msg, uint32_t lo, const std::string& item) {
    ASSERT_TRUE(postMessage(server, msg, hwnd, packDDElParam(msg, lo, globalAddAtom(item))));
  }
};

enum class Where { SameProcess, OtherProcess };

class DdeConversation : public ::testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    app = uniqueName("DdeTestApp");
    topic = "Topic1";
    if (GetParam() == Where::SameProcess) {
      local = std::make_unique<ServerThread>(app, topic);
    } else {
      ASSERT_TRUE(ddeTransportStart());
      ASSERT_TRUE(peer.start(app, topic));
    }
  }
  void TearDown() override {
    if (GetParam() == Where::OtherProcess) {
      EXPECT_EQ(peer.finish(), 0) << "the peer left blocks or failed";
      ddeTransportStop();
      EXPECT_EQ(ddeProxyCount(), 0u);
    }
    local.reset();
  }
  std::string app, topic;
  std::unique_ptr<ServerThread> local;
  PeerProcess peer;
};

TEST_P(DdeConversation, EveryMessageKind) {
  size_t blocksBefore = globalBlockCount();
  Client c;
  {
    // Nobody serves another topic; the right pair is answered by exactly one server.
    EXPECT_TRUE(initiate(c.hwnd, &c.state, app, "OtherTopic").empty());
    auto servers = initiate(c.hwnd, &c.state, app, topic);
    ASSERT_EQ(servers.size(), 1u);
    c.server = servers[0];
    if (GetParam() == Where::SameProcess) {
      EXPECT_EQ(c.server, local->hwnd);
    } else {
      EXPECT_GE(ddeProxyCount(), 1u);  // tests beside this one may have proxies here for a moment
    }
  }

  // Poke with the release bit: the server frees the block.
  size_t m = c.mark();
  c.poke("x", "hello", true);
  const Event* e = c.waitFor(m, WM_DDE_ACK, "x");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(ddeAckPositive(e->status));
  EXPECT_EQ(e->from, c.server);

  // Poke without it: the client frees its block after the ACK.
  HGLOBAL kept = 0;
  m = c.mark();
  c.poke("y", "world", false, &kept);
  ASSERT_NE(c.waitFor(m, WM_DDE_ACK, "y"), nullptr);
  EXPECT_EQ(ddeBlockText(kept), "world");
  EXPECT_EQ(globalFree(kept), 0u);

  // Request: the answer is a response block the client releases.
  m = c.mark();
  c.post(WM_DDE_REQUEST, CF_TEXT, "x");
  e = c.waitFor(m, WM_DDE_DATA, "x");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->hasData);
  EXPECT_EQ(e->text, "hello");
  EXPECT_EQ(e->format, CF_TEXT);
  EXPECT_EQ(e->flags & (DDE_FRESPONSE | DDE_FRELEASE), DDE_FRESPONSE | DDE_FRELEASE);

  // Request of an unknown item: a negative ACK.
  m = c.mark();
  c.post(WM_DDE_REQUEST, CF_TEXT, "missing");
  e = c.waitFor(m, WM_DDE_ACK, "missing");
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(ddeAckPositive(e->status));

  // Advise with fAckReq: a change comes as data that asks for an ACK.
  m = c.mark();
  c.post(WM_DDE_ADVISE, ddeAllocAdviseBlock(DDE_FACKREQ, CF_TEXT), "x");
  e = c.waitFor(m, WM_DDE_ACK, "x");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(ddeAckPositive(e->status));
  m = c.mark();
  c.poke("x", "v2", true);
  e = c.waitFor(m, WM_DDE_DATA, "x");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, "v2");
  EXPECT_TRUE(e->flags & DDE_FACKREQ);
  EXPECT_FALSE(e->flags & DDE_FRESPONSE);

  // A deferred advise sends data without a block.
  m = c.mark();
  c.post(WM_DDE_ADVISE, ddeAllocAdviseBlock(DDE_FDEFERUPD, CF_TEXT), "z");
  ASSERT_NE(c.waitFor(m, WM_DDE_ACK, "z"), nullptr);
  m = c.mark();
  c.poke("z", "quiet", true);
  e = c.waitFor(m, WM_DDE_DATA, "z");
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->hasData);

  // Unadvise, twice: the second has nothing to end.
  m = c.mark();
  c.post(WM_DDE_UNADVISE, CF_TEXT, "x");
  e = c.waitFor(m, WM_DDE_ACK, "x");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(ddeAckPositive(e->status));
  m = c.mark();
  c.post(WM_DDE_UNADVISE, CF_TEXT, "x");
  e = c.waitFor(m, WM_DDE_ACK, "x");
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(ddeAckPositive(e->status));

  // Execute: the ACK hands back the client's own command block.
  HGLOBAL cmd = ddeAllocCommandBlock("[Beep()]");
  c.state.commands.push_back(cmd);
  m = c.mark();
  ASSERT_TRUE(postMessage(c.server, WM_DDE_EXECUTE, c.hwnd, packDDElParam(WM_DDE_EXECUTE, 0, cmd)));
  e = c.waitFor(m, WM_DDE_ACK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->returned, cmd);
  EXPECT_TRUE(ddeAckPositive(e->status));
  if (GetParam() == Where::SameProcess) {
    EXPECT_EQ(local->state.executed, std::vector<std::string>{"[Beep()]"});
  }

  // A refused poke with the release bit: the client frees after the negative ACK.
  m = c.mark();
  HGLOBAL refused = 0;
  c.poke("refuse", "no", true, &refused);
  e = c.waitFor(m, WM_DDE_ACK, "refuse");
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(ddeAckPositive(e->status));
  globalFree(refused);  // over the transport the handle is already stale: harmless

  // The data the client acknowledged reached the server.
  if (GetParam() == Where::SameProcess) {
    EXPECT_TRUE(pumpUntil([&] { return local->state.dataAcks.load() == 1; }));
  } else {
    m = c.mark();
    c.post(WM_DDE_REQUEST, CF_TEXT, "blocks");
    e = c.waitFor(m, WM_DDE_DATA, "blocks");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, "0") << "blocks left in the server's process";
  }

  // Terminate: the server answers it.
  m = c.mark();
  ASSERT_TRUE(postMessage(c.server, WM_DDE_TERMINATE, c.hwnd, 0));
  e = c.waitFor(m, WM_DDE_TERMINATE);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->from, c.server);
  if (GetParam() == Where::OtherProcess) {
    EXPECT_TRUE(pumpUntil([] { return ddeProxyCount() == 0; })) << "the proxy outlived both terminates";
  }
  EXPECT_TRUE(pumpUntil([&] { return globalBlockCount() == blocksBefore; }))
      << globalBlockCount() - blocksBefore << " blocks leaked";
  // Every atom went with the message that carried it.
  for (const std::string& name : {std::string("x"), std::string("y"), std::string("z"), std::string("missing"),
                                  std::string("refuse"), std::string("blocks"), app, topic})
    EXPECT_EQ(globalFindAtom(name), 0) << name;
}

INSTANTIATE_TEST_SUITE_P(Both, DdeConversation, ::testing::Values(Where::SameProcess, Where::OtherProcess),
                         [](const auto& info) {
                           return info.param == Where::SameProcess ? std::string("SameProcess")
                                                                   : std::string("OtherProcess");
                         });

class DdeTransport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ddeTransportStart()); }
  void TearDown() override {
    ddeTransportStop();
    EXPECT_EQ(ddeProxyCount(), 0u);
  }
};

TEST_F(DdeTransport, PeerDeathEndsItsConversations) {
  std::string app = uniqueName("DdeDeathApp");
  PeerProcess peer;
  ASSERT_TRUE(peer.start(app, "T"));
  Client c;
  auto servers = initiate(c.hwnd, &c.state, app, "T");
  ASSERT_EQ(servers.size(), 1u);
  c.server = servers[0];
  HGLOBAL cmd = ddeAllocCommandBlock("die");
  size_t m = c.mark();
  ASSERT_TRUE(postMessage(c.server, WM_DDE_EXECUTE, c.hwnd, packDDElParam(WM_DDE_EXECUTE, 0, cmd)));
  const Event* e = c.waitFor(m, WM_DDE_TERMINATE);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->from, c.server);
  EXPECT_EQ(peer.reap(), 3);
  globalFree(cmd);  // never acknowledged: still the client's
  // The client answers the terminate; then the proxy goes.
  postMessage(c.server, WM_DDE_TERMINATE, c.hwnd, 0);
  EXPECT_TRUE(pumpUntil([] { return ddeProxyCount() == 0; }));
  // Messages to the gone conversation fail, so the sender keeps what it posted.
  EXPECT_FALSE(postMessage(c.server, WM_DDE_REQUEST, c.hwnd, 0));
}

TEST_F(DdeTransport, APeersDeathComesBeforeTheRefusalOfWhatWasPostedToIt) {
  std::string app = uniqueName("DdeLateApp");
  PeerProcess peer;
  ASSERT_TRUE(peer.start(app, "T"));
  Client c;
  auto servers = initiate(c.hwnd, &c.state, app, "T");
  ASSERT_EQ(servers.size(), 1u);
  c.server = servers[0];
  kill(peer.pid, SIGKILL);
  peer.reap();
  size_t m = c.mark();
  ATOM item = globalAddAtom("late");
  ASSERT_TRUE(postMessage(c.server, WM_DDE_REQUEST, c.hwnd, packDDElParam(WM_DDE_REQUEST, CF_TEXT, item)));
  ASSERT_NE(c.waitFor(m, WM_DDE_TERMINATE), nullptr);
  // Whatever the request met, the partner learnt of the end first.
  for (size_t i = m; i < c.state.events.size() && c.state.events[i].msg != WM_DDE_TERMINATE; ++i)
    EXPECT_NE(c.state.events[i].msg, static_cast<uint32_t>(WM_DDE_ACK));
  postMessage(c.server, WM_DDE_TERMINATE, c.hwnd, 0);
  EXPECT_TRUE(pumpUntil([] { return ddeProxyCount() == 0; }));
  if (globalGetAtomName(item) == "late") globalDeleteAtom(item);  // not refused: still ours
}

TEST_F(DdeTransport, BlockOverTheBoundIsRefused) {
  std::string app = uniqueName("DdeBigApp");
  PeerProcess peer;
  ASSERT_TRUE(peer.start(app, "T"));
  Client c;
  auto servers = initiate(c.hwnd, &c.state, app, "T");
  ASSERT_EQ(servers.size(), 1u);
  c.server = servers[0];
  size_t before = globalBlockCount();
  std::string big(ddeMaxBlockBytes, 'x');
  HGLOBAL kept = 0;
  size_t m = c.mark();
  c.poke("big", big, true, &kept);
  const Event* e = c.waitFor(m, WM_DDE_ACK, "big");
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(ddeAckPositive(e->status));
  EXPECT_EQ(e->from, c.server);
  EXPECT_EQ(globalFree(kept), 0u) << "a refused block stays the sender's";
  EXPECT_EQ(globalBlockCount(), before);
  m = c.mark();
  postMessage(c.server, WM_DDE_TERMINATE, c.hwnd, 0);
  ASSERT_NE(c.waitFor(m, WM_DDE_TERMINATE), nullptr);
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(DdeTransport, SocketIsPrivateAndStaleSocketsGo) {
  std::string path = ddeTransportSocketPath();
  ASSERT_FALSE(path.empty());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string folder = path.substr(0, path.rfind('/'));
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A socket left by a process that is gone: a child that bound one and died.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  std::string stale = folder + "/dde-" + std::to_string(child) + ".sock";
  if (child == 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s/dde-%d.sock", folder.c_str(), static_cast<int>(getpid()));
    _exit(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The next initiate looks for peers and removes it (unless another process's did first).
  // (Tests running beside this one share the folder, so one of theirs may remove it first.)
  Client c;
  EXPECT_TRUE(initiate(c.hwnd, &c.state, uniqueName("NobodyServesThis"), "T").empty());
  EXPECT_NE(stat(stale.c_str(), &st), 0);

  ddeTransportStop();
  EXPECT_NE(stat(path.c_str(), &st), 0) << "stop removes the socket";
  EXPECT_TRUE(ddeTransportStart());
}

TEST_F(DdeTransport, EngineLinkStaysInTheProcess) {
  // The engine link's topic is a window handle's text, which names other windows in other
  // processes: its initiates are never forwarded.
  std::string topic = std::to_string(0x10001);
  PeerProcess peer;
  ASSERT_TRUE(peer.start("ztengine.pgm", topic));
  Client c;
  EXPECT_TRUE(initiate(c.hwnd, &c.state, "ztengine.pgm", topic).empty());
  EXPECT_EQ(peer.finish(), 0);
}

}  // namespace
