// The Telnet driver against TCP peers on 127.0.0.1 and ::1 inside the test.
#include <netdb.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "drvcommon/exports.h"
#include "telnet/host_lookup.h"
#include "telnet_fixture.h"
#include "ztsf/ztsf.h"

using namespace telnettest;

namespace {

TEST_F(Telnet, FixedAnswersAndSettings) {
  uint16_t v = 0, type = 0;
  char name[32], label[26], button[18];
  EXPECT_EQ(DeviceGetInfo(&v, name, sizeof name), 0);
  EXPECT_STREQ(name, "Telnet");
  EXPECT_EQ(DeviceGetType(&type, name), 0);
  EXPECT_EQ(type, 3);
  EXPECT_STREQ(name, "Winsock");
  EXPECT_EQ(DeviceGetPortLabels(label, button), 0);
  EXPECT_STREQ(label, "Port &name:");
  EXPECT_STREQ(button, "P&ort Setup...");
  EXPECT_EQ(DeviceGetConnectionLabels(label, nullptr), 0);
  EXPECT_STREQ(label, "&Modem:");
  uint32_t id = 0;
  EXPECT_EQ(DeviceGetCnctLinkID(&id), 0);
  EXPECT_EQ(id, 2u);
  DevicePortIterator it{};
  EXPECT_EQ(DeviceFindPorts(&it), 0);
  EXPECT_STREQ(it.portName, "Telnet");
  EXPECT_EQ(it.count, 1u);
  it.mode = 1;
  EXPECT_EQ(DeviceFindPorts(&it), 22);
  it.mode = 2;
  EXPECT_EQ(DeviceFindPorts(&it), 0);
  it.mode = 3;
  EXPECT_EQ(DeviceFindPorts(&it), 21);
  DeviceCommonSettings c{};
  EXPECT_EQ(DeviceGetCommon(dev, &c), 0);
  EXPECT_EQ(c.validMask, 32);
  EXPECT_STREQ(c.deviceType, "Winsock");
  EXPECT_EQ(DeviceDialog(dev, 0), 16);

  uint8_t image[200];
  uint32_t size = 199;
  EXPECT_EQ(DeviceGetPrivate(dev, 0, &size, image), 16);
  size = 200;
  ASSERT_EQ(DeviceGetPrivate(dev, 0, &size, image), 0);
  EXPECT_EQ(drv::getU16(image + 2), 23);
  drv::putU16(image + 2, 2323);
  EXPECT_EQ(DeviceSetPrivate(dev, 0, 201, image), 16);
  EXPECT_EQ(DeviceSetPrivate(dev, 0, 200, image), 0);
  EXPECT_EQ(DeviceCheckSysFile(dev), 1);
  char path[] = "/tmp/drvtelnetXXXXXX";
  close(mkstemp(path));
  unlink(path);
  SFHANDLE sf = sfOpenSessionFile(path);
  EXPECT_EQ(DeviceUpdateSysFile(dev, sf), 0);
  uint8_t b[4];
  uint32_t n = 4;
  ASSERT_EQ(sfGetSessionItem(sf, 16, &n, b), 0);
  EXPECT_EQ(drv::getU32(b), 2u);
  n = 2;
  ASSERT_EQ(sfGetSessionItem(sf, 4224, &n, b), 0);
  EXPECT_EQ(drv::getU16(b), 2323);
  EXPECT_EQ(DeviceClearSysFile(dev), 1);
  EXPECT_EQ(DeviceCheckSysFile(dev), 0);
  drv::putU16(b, 992);
  sfPutSessionItem(sf, 4224, 2, b);
  EXPECT_EQ(DeviceReadSysFile(dev, sf), 0);
  EXPECT_EQ(device()->tcpPort(), 992);
  EXPECT_EQ(DeviceCheckSysFile(dev), 0);
  sfCloseSessionFile(sf);
  unlink(path);
  EXPECT_EQ(telnet::TelnetPage::spin(65535, 1), 23u);
  EXPECT_EQ(telnet::TelnetPage::spin(10000, 1), 10001u);
  EXPECT_EQ(telnet::TelnetPage::spin(0, -1), 23u);
  EXPECT_EQ(telnet::TelnetPage::spin(80, 1), 81u);
}

TEST_F(Telnet, Commands) {
  char a[8] = {};
  struct Case {
    const char* text;
    uint32_t answerSize;
    uint16_t status;
  } cases[] = {
      {"Ttype 5", 0, 0},           {"get ttype", 2, 19},      {"Get Ttype", 4, 0},  {"Enable DbFF", 0, 19},
      {"Disable DbFF", 0, 19},     {"Cancel", 0, 21},         {"Frobnicate", 0, 19}, {"Connect", 8, 16},  // not active
      {"Termsize 80 24", 0, 0},    {"termsize 132,43", 0, 0}, {"Termsize 0 0", 0, 0}, {"Termsize 80", 0, 21},
      {"Termsize 70000 24", 0, 21}, {"Termsize 80 24 x", 0, 21}, {"Termsize", 0, 21},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd(c.text, c.answerSize ? a : nullptr, c.answerSize), c.status) << c.text;
  EXPECT_EQ(drv::getU32(reinterpret_cast<uint8_t*>(a)), 5u);
  EXPECT_EQ(DeviceSpecial(dev, nullptr, nullptr, 0), 19);
  EXPECT_EQ(telnet::socketErrorText(ECONNREFUSED), "Connection was refused.");
  EXPECT_EQ(telnet::socketErrorText(EINVAL), "Connection attempt already in progress.");
  EXPECT_EQ(telnet::socketErrorText(ENOENT), "Unknown socket error 2 (0x2)");
}

TEST_F(Telnet, ConnectMovesBytesAndUndoublesAcrossChunks) {
  Server server;
  connectTo(server);
  EXPECT_EQ(port.linkStates(), (std::vector<uint16_t>{1, 2}));
  ASSERT_EQ(send({0x41, 0xFF, 0x42}), 0);
  EXPECT_EQ(readN(peer, 4), (Bytes{0x41, 0xFF, 0xFF, 0x42}));
  // 0xFF at the end of one read and 0xFF at the start of the next are one byte.
  writeAll(peer, {'a', 0xFF});
  EXPECT_EQ(drain(1), (Bytes{'a'}));
  ASSERT_TRUE(pumpUntil([&] { return port.get()->rxRing && device()->connected(); }));
  writeAll(peer, {0xFF, 'b', 0xFF, 0xF1, 'c'});  // IAC NOP is a command, not data
  EXPECT_EQ(drain(3), (Bytes{0xFF, 'b', 'c'}));
  ASSERT_GE(port.count(DEV_EVENT_DATA), 1u);

  // Without doubling the line is raw both ways.
  EXPECT_EQ(cmd("Disable DbFF"), 19);
  ASSERT_EQ(send({0xFF, 0x0D}), 0);
  EXPECT_EQ(readN(peer, 2), (Bytes{0xFF, 0x0D}));
  writeAll(peer, {0xFF, 0xFB, 0x01});
  EXPECT_EQ(drain(3), (Bytes{0xFF, 0xFB, 0x01}));
  EXPECT_EQ(cmd("Enable DbFF"), 19);
  // The peer hangs up: carrier lost and the link idle.
  close(peer);
  peer = -1;
  EXPECT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, 1));
  EXPECT_TRUE(port.waitLinkState(0));
  EXPECT_EQ(send({'x'}), 16);
}

// A second activation answers 6 and closes the device: the call ends and the ring goes.
TEST_F(Telnet, SecondActivationDeactivates) {
  Server server;
  connectTo(server);
  EXPECT_EQ(PortActivate(dev, "Telnet"), 6);
  EXPECT_FALSE(device()->active());
  EXPECT_FALSE(device()->connected());
  EXPECT_EQ(port.get()->rxRing, nullptr);
  EXPECT_EQ(readN(peer, 1), Bytes{});  // the peer sees the end of the call
  EXPECT_EQ(PortActivate(dev, "Telnet"), 0);
}

TEST_F(Telnet, HostNameIsLookedUp) {
  Server server;
  ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
  ASSERT_EQ(connectHost("localhost " + std::to_string(server.port)), 0);
  peer = server.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(port.waitLinkState(2));
  ASSERT_EQ(send({'h', 'i'}), 0);
  EXPECT_EQ(readN(peer, 2), (Bytes{'h', 'i'}));
}

TEST_F(Telnet, RefusedConnectIsReported) {
  uint16_t free;
  {
    Server s;
    free = s.port;
  }
  ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
  ASSERT_EQ(connectHost("127.0.0.1 " + std::to_string(free)), 0);
  ASSERT_TRUE(pumpUntil([&] { return !port.errors().empty(); }));
  EXPECT_EQ(port.errors().back(), "Connection was refused.");
  EXPECT_TRUE(port.waitLinkState(0));
}

TEST_F(Telnet, AnswerTakesCallersOneAfterAnother) {
  const uint16_t listening = answerOn("127.0.0.1");
  ASSERT_NE(listening, 0);
  for (int call = 0; call < 2; ++call) {
    int c = dialLoopback(listening);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(port.waitLinkState(2));
    writeAll(c, {'c', uint8_t('0' + call)});
    EXPECT_EQ(drain(2), (Bytes{'c', uint8_t('0' + call)}));
    ASSERT_EQ(send({'r'}), 0);
    // An accepted call is offered the host's options first: WILL ECHO, WILL/DO SUPPRESS-GO-AHEAD,
    // WILL/DO BINARY (RFC 857, 858, 856); the caller here answers none of them.
    EXPECT_EQ(readN(c, 16), (Bytes{255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 251, 0, 255, 253, 0, 'r'}));
    close(c);
    EXPECT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, size_t(call + 1)));
    EXPECT_TRUE(port.waitLinkState(0));
  }
}

// Everything that does not fit the socket waits whole and in order (far more than 64 KB once
// doubled); a break goes ahead of the blocks still waiting, behind only the one already on
// its way out, and the line drains to "transmit empty".
TEST_F(Telnet, PendingDataKeptWholeWithBreakAheadOfIt) {
  Server server(4096);
  connectTo(server);
  Bytes block(60000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = (i % 3 == 0) ? 0xFF : uint8_t(i);
  const Bytes wire = nvt(block);
  std::vector<Bytes> sent;  // what went out, call by call
  // Send until the socket takes no more (the peer reads nothing yet).
  for (int i = 0; i < 1000 && SndBufrIsBusy(dev) != 18; ++i) {
    ASSERT_EQ(send(block), 0);
    sent.push_back(wire);
  }
  ASSERT_EQ(SndBufrIsBusy(dev), 18);
  ASSERT_EQ(send(block), 0);  // and one more block behind the waiting bytes
  sent.push_back(wire);
  EXPECT_EQ(cmd("Send Break"), 0);
  ASSERT_EQ(send({'e', 'n', 'd'}), 0);
  sent.push_back({'e', 'n', 'd'});
  size_t total = 2;
  for (const Bytes& b : sent) total += b.size();
  Bytes got = readN(peer, total);
  ASSERT_EQ(got.size(), total);
  // The break stands between two calls' bytes, with at least the last two calls behind it.
  size_t at = 0, k = 0;
  for (; k + 2 < sent.size(); ++k) {
    if (got[at] == 0xFF && got[at + 1] == 0xF3) break;
    ASSERT_TRUE(std::equal(sent[k].begin(), sent[k].end(), got.begin() + long(at))) << "call " << k;
    at += sent[k].size();
  }
  ASSERT_EQ(got[at], 0xFF);
  ASSERT_EQ(got[at + 1], 0xF3);
  at += 2;
  for (; k < sent.size(); ++k) {
    ASSERT_TRUE(std::equal(sent[k].begin(), sent[k].end(), got.begin() + long(at))) << "call " << k;
    at += sent[k].size();
  }
  EXPECT_TRUE(pumpUntil([&] { return SndBufrIsBusy(dev) == 0; }));
  EXPECT_GE(port.count(DEV_EVENT_TX_EMPTY), 1u);
}

// A new Connect ends the old call: what it had not sent yet never reaches the new host.
TEST_F(Telnet, NewCallDropsTheOldCallsQueue) {
  Server first(4096), second;
  connectTo(first);
  Bytes block(60000, 'o');
  for (int i = 0; i < 1000 && SndBufrIsBusy(dev) != 18; ++i) ASSERT_EQ(send(block), 0);
  ASSERT_EQ(SndBufrIsBusy(dev), 18);
  ASSERT_EQ(connectHost("127.0.0.1 " + std::to_string(second.port)), 0);
  int fresh = second.accept();
  ASSERT_GE(fresh, 0);
  ASSERT_TRUE(pumpUntil([&] { return device()->connected(); }));
  ASSERT_EQ(send({'n', 'e', 'w'}), 0);
  EXPECT_EQ(readN(fresh, 3), (Bytes{'n', 'e', 'w'}));
  close(fresh);
}

TEST_F(Telnet, WriteFailureReachesTheConnectionLayer) {
  Server server(4096);
  connectTo(server);
  Bytes block(60000, 'z');
  for (int i = 0; i < 1000 && SndBufrIsBusy(dev) != 18; ++i) ASSERT_EQ(send(block), 0);
  ASSERT_EQ(SndBufrIsBusy(dev), 18);
  struct linger lg = {1, 0};  // the peer resets the connection
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(peer);
  peer = -1;
  EXPECT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, 1));
  EXPECT_TRUE(pumpUntil([&] { return SndBufrIsBusy(dev) == 0; }));
}

TEST_F(Telnet, ChangedChunkSizeTakesEffect) {
  Server server;
  uint8_t image[200];
  uint32_t size = 200;
  DeviceGetPrivate(dev, 0, &size, image);
  drv::putU32(image + 4, 512);
  DeviceSetPrivate(dev, 0, 200, image);
  connectTo(server);
  drv::putU32(image + 4, 4096);
  ASSERT_EQ(DeviceSetPrivate(dev, 0, 200, image), 0);
  Bytes data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t('a' + i % 26);
  writeAll(peer, data);
  EXPECT_EQ(drain(data.size()), data);
  EXPECT_EQ(RcvClear(dev), 0);
  EXPECT_EQ(PortDeactivate(dev), 0);
  EXPECT_EQ(port.get()->rxRing, nullptr);
}


}  // namespace

namespace {

// A lookup that runs until the test lets it end: a resolver waiting out its time-out.
struct StuckLookups {
  std::mutex mu;
  int started = 0, givenUp = 0;
  bool release = false;
  std::string answer = "127.0.0.1";  // the address a released lookup finds
};
StuckLookups& stuck() {
  static StuckLookups s;
  return s;
}

class StuckLookup final : public telnet::HostLookup {
 public:
  ~StuckLookup() override {
    std::lock_guard<std::mutex> l(stuck().mu);
    if (!done_) ++stuck().givenUp;
  }
  int poll(addrinfo** list) override {
    std::string answer;
    {
      std::lock_guard<std::mutex> l(stuck().mu);
      if (!stuck().release) return EAI_INPROGRESS;
      answer = stuck().answer;
    }
    done_ = true;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    return getaddrinfo(answer.c_str(), nullptr, &hints, list);
  }

 private:
  bool done_ = false;
};

std::unique_ptr<telnet::HostLookup> startStuck(const std::string&) {
  std::lock_guard<std::mutex> l(stuck().mu);
  ++stuck().started;
  return std::make_unique<StuckLookup>();
}

class TelnetLookup : public Telnet {
 protected:
  void SetUp() override {
    Telnet::SetUp();
    telnet::setHostLookupStarter(&startStuck);
    std::lock_guard<std::mutex> l(stuck().mu);
    stuck().started = stuck().givenUp = 0;
    stuck().release = false;
  }
  void TearDown() override {
    Telnet::TearDown();
    telnet::setHostLookupStarter(nullptr);
  }
  int givenUp() {
    std::lock_guard<std::mutex> l(stuck().mu);
    return stuck().givenUp;
  }
};

}  // namespace

// A lookup that never ends holds nobody: Cancel, a new Connect and PortDeactivate each give it
// up at once, and the call that follows works.
TEST_F(TelnetLookup, AStuckLookupHoldsNoCaller) {
  Server server;
  ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
  ASSERT_EQ(connectHost("slow.host.test 23"), 0);
  EXPECT_EQ(cmd("Cancel"), 0);
  EXPECT_EQ(givenUp(), 1);
  EXPECT_EQ(cmd("Cancel"), 21);  // nothing runs any more
  ASSERT_EQ(connectHost("slow.host.test 23"), 0);
  ASSERT_EQ(connectHost("127.0.0.1 " + std::to_string(server.port)), 0);  // a new Connect takes over
  EXPECT_EQ(givenUp(), 2);
  peer = server.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(port.waitLinkState(2));
  ASSERT_EQ(connectHost("slow.host.test 23"), 0);
  EXPECT_EQ(PortDeactivate(dev), 0);
  EXPECT_EQ(givenUp(), 3);
}

// A lookup that ends connects to what it found, at the port of the Connect.
TEST_F(TelnetLookup, AFinishedLookupConnects) {
  Server server;
  ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
  ASSERT_EQ(connectHost("slow.host.test " + std::to_string(server.port)), 0);
  {
    std::lock_guard<std::mutex> l(stuck().mu);
    stuck().release = true;
  }
  peer = server.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(port.waitLinkState(2));
  EXPECT_EQ(givenUp(), 0);
}

// The resolver's own lookup: a name that does not exist ends in state 14, "localhost" connects.
TEST_F(Telnet, ResolverLookups) {
  ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
  ASSERT_EQ(connectHost("no-such-host.invalid 23"), 0);
  EXPECT_TRUE(port.waitLinkState(14, 60000));
  Server server;
  ASSERT_EQ(connectHost("localhost " + std::to_string(server.port)), 0);
  peer = server.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(port.waitLinkState(2));
}


// IPv6: a Connect to ::1, and an Answer on ::1 that a caller reaches.
TEST_F(Telnet, Ipv6ConnectToLoopback) {
  Server server(0, AF_INET6);
  ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
  ASSERT_EQ(connectHost("::1 " + std::to_string(server.port)), 0);
  peer = server.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(port.waitLinkState(2));
  ASSERT_EQ(send({'v', '6', 0xFF}), 0);
  EXPECT_EQ(readN(peer, 4), (Bytes{'v', '6', 0xFF, 0xFF}));
  writeAll(peer, {'o', 'k', 0xFF, 0xFF});
  EXPECT_EQ(drain(3), (Bytes{'o', 'k', 0xFF}));
}

TEST_F(Telnet, Ipv6AnswerOnLoopback) {
  const uint16_t listening = answerOn("::1");
  ASSERT_NE(listening, 0);
  int c = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  a.sin6_port = htons(listening);
  ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(port.waitLinkState(2));
  writeAll(c, {'h', 'i'});
  EXPECT_EQ(drain(2), (Bytes{'h', 'i'}));
  close(c);
  EXPECT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, 1));
}
