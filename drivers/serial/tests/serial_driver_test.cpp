// The serial port driver through its exports: over a real pseudo-terminal (data, framings,
// purge, flow control, break, exclusive open) and over a fake line (modem lines, error
// counters, held writes, parity detection).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drvcommon/bytes.h"
#include "drvcommon/exports.h"
#include "drvcommon/line.h"
#include "drvcommon/page.h"
#include "platform/sync.h"
#include "serial/serial_device.h"
#include "testport/fake_line.h"
#include "testport/test_port.h"
#include "thread_wakes.h"
#include "ztsf/ztsf.h"

using testport::pumpUntil;

namespace {

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[128];
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void closeMaster() {
    close(master);
    master = -1;
  }
  // Reads until n bytes came (or ms milliseconds passed).
  std::string readN(size_t n, int ms = 10000) {
    std::string out;
    for (int i = 0; i < ms / 10 && out.size() < n; ++i) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char b[4096];
        ssize_t k = read(master, b, sizeof b);
        if (k > 0) out.append(b, static_cast<size_t>(k));
      }
    }
    return out;
  }
  void write(const std::string& s) { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
  struct termios attrs() {
    struct termios t {};
    tcgetattr(master, &t);
    return t;
  }
};

class Serial : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DeviceInitialize(port.get(), 10, &dev), 0); }
  void TearDown() override {
    DeviceClose(dev);
    drv::setLineOpener({});
    serial::setPortSource({});
  }
  uint16_t cmd(const std::string& c, char* answer = nullptr, uint32_t size = 0) {
    return DeviceSpecial(dev, c.c_str(), answer, size);
  }
  std::string query(const std::string& key) {
    char a[128];
    EXPECT_EQ(cmd("QUERY " + key, a, sizeof a), 0) << key;
    return a;
  }
  std::string drain(size_t n) {
    std::string out;
    pumpUntil([&] {
      for (int b; (b = RcvRefill(dev, 0)) >= 0;) out += static_cast<char>(b);
      return out.size() >= n;
    });
    return out;
  }
  // Opens the port on a fake line.
  std::shared_ptr<testport::FakeLineState> openFake() {
    std::shared_ptr<testport::FakeLineState> st;
    auto line = testport::makeFakeLine(&st);
    auto* raw = line.release();
    drv::setLineOpener([raw](const std::string&, int*) { return std::unique_ptr<drv::SerialLine>(raw); });
    EXPECT_EQ(PortActivate(dev, "/fake"), 0);
    drv::setLineOpener({});
    return st;
  }
  testport::TestPort port;
  DeviceHandle dev = nullptr;
};

TEST(SerialExports, VersionInfoAndImageSizes) {
  testport::TestPort port;
  DeviceHandle d = nullptr;
  EXPECT_EQ(DeviceInitialize(port.get(), 9, &d), 15);
  EXPECT_EQ(DeviceInitialize(port.get(), 11, &d), 15);
  EXPECT_EQ(d, nullptr);
  ASSERT_EQ(DeviceInitialize(port.get(), 10, &d), 0);
  uint16_t version = 0;
  char name[64];
  EXPECT_EQ(DeviceGetInfo(&version, name, sizeof name), 0);
  EXPECT_EQ(version, 10);
  EXPECT_STREQ(name, "Standard Com Port");
  EXPECT_EQ(PortConnected(d), 1);

  uint8_t image[201] = {};
  uint32_t size = 199;
  EXPECT_EQ(DeviceGetPrivate(d, 0, &size, image), 16);
  EXPECT_EQ(size, 199u);
  size = 201;
  EXPECT_EQ(DeviceGetPrivate(d, 1, &size, image), 16);
  EXPECT_EQ(DeviceGetPrivate(d, 0, &size, image), 0);
  EXPECT_EQ(size, 200u);
  EXPECT_EQ(drv::getU32(image), 1200u);                // speed
  EXPECT_EQ(drv::getU16(image + 4), 8);                // data bits
  EXPECT_EQ(image[14], 17);                            // XON
  EXPECT_EQ(drv::getU16(image + 16), 750);             // break
  EXPECT_EQ(drv::getU16(image + 20), 1152);            // input buffer
  EXPECT_EQ(DeviceSetPrivate(d, 0, 201, image), 16);
  drv::putU32(image, 57600);
  drv::putU16(image + 4, 9);  // checked as a session file's field: becomes 8
  EXPECT_EQ(DeviceSetPrivate(d, 0, 200, image), 0);
  DeviceCommonSettings c{};
  EXPECT_EQ(DeviceGetCommon(d, &c), 0);
  EXPECT_EQ(c.validMask, 15);
  EXPECT_EQ(c.speed, 57600u);
  EXPECT_EQ(c.dataBits, 8);
  c = DeviceCommonSettings{};
  c.validMask = 8;
  c.parity = 2;
  c.speed = 1;
  EXPECT_EQ(DeviceSetCommon(d, &c), 0);
  EXPECT_EQ(DeviceGetCommon(d, &c), 0);
  EXPECT_EQ(c.parity, 2);
  EXPECT_EQ(c.speed, 57600u);
  EXPECT_EQ(DeviceDialog(d, 0), 16);  // no page host registered
  EXPECT_EQ(DeviceClose(d), 0);
}

// The command language (port closed unless said).
TEST_F(Serial, CommandTable) {
  struct Case {
    std::string command;
    uint16_t status;
    uint32_t answerSize;
    const char* answer;
  } cases[] = {
      {"", 21, 0, nullptr},
      {"FROB X", 19, 0, nullptr},
      {"SET", 19, 0, nullptr},
      {"SET XON_CHAR", 19, 0, nullptr},
      {"SET XON_CHAR=", 19, 0, nullptr},
      {"SET XON_CHAR=17x", 21, 0, nullptr},
      {"SET XON_CHAR=256", 21, 0, nullptr},
      {"SET NOSUCH=1", 21, 0, nullptr},
      {"SET XON_CHAR=20", 0, 0, nullptr},
      {"QUERY XON_CHAR", 0, 8, "20"},
      {"SET xoff_char 21", 0, 0, nullptr},
      {"query XOFF_CHAR", 0, 8, "21"},
      {"QUERY", 0, 8, ""},
      {"QUERY NOSUCH", 21, 8, ""},
      {"QUERY XON_CHAR", 21, 0, nullptr},
      {"QUERY ERRORS", 21, 10, ""},
      {"QUERY ERRORS", 0, 64, "Parity 0\nOverruns 0\nFraming 0\nOverflow 0"},
      {"SET ERRORS=0", 0, 0, nullptr},
      {"SET HANDSHAKE_RCV_X=2", 21, 0, nullptr},
      {"SET HANDSHAKE_RCV_X=1", 0, 0, nullptr},
      {"QUERY HANDSHAKE_RCV_X", 0, 4, "1"},
      {"SET BREAK_DURATION=65536", 21, 0, nullptr},
      {"SET BREAK_DURATION=300", 0, 0, nullptr},
      {"QUERY BREAK_DURATION", 0, 8, "300"},
      {"SET CTS_STATUS=1", 21, 0, nullptr},
      {"QUERY DTR_STATE", 21, 8, ""},
      {"SET DTR_STATE=2", 21, 0, nullptr},
      {"SET DTR_STATE=1", 3, 0, nullptr},
      {"QUERY MODIFIED", 0, 4, "0"},
      {"QUERY DTR_LOW", 0, 4, "0"},
      {"Query AutoDetect", 0, 2, "0"},
      {"SET AUTODETECT= 1", 0, 0, nullptr},
      {"Query AutoDetect", 0, 2, "1"},
      {"QUERY COM_HANDLE", 21, 8, ""},
      {"GIVEUP", 3, 0, nullptr},
      {"TAKEOVER", 3, 0, nullptr},
      {"SEND BREAK", 19, 0, nullptr},  // port not open
      {"Send Break", 19, 0, nullptr},
  };
  for (const auto& c : cases) {
    char answer[128];
    std::memset(answer, 'x', sizeof answer);
    uint16_t st = cmd(c.command, c.answerSize ? answer : nullptr, c.answerSize);
    EXPECT_EQ(st, c.status) << c.command;
    if (c.answer) {
      EXPECT_STREQ(answer, c.answer) << c.command;
    }
  }
  EXPECT_EQ(query("XON_CHAR"), "20");  // the refused values left it as it was

  // 99 characters are taken, 100 are not.
  std::string set = "SET XON_CHAR=";
  std::string c99 = set + std::string(99 - set.size() - 2, ' ') + "33";
  ASSERT_EQ(c99.size(), 99u);
  EXPECT_EQ(cmd(c99), 0);
  EXPECT_EQ(query("XON_CHAR"), "33");
  EXPECT_EQ(cmd(set + std::string(100 - set.size() - 2, ' ') + "44"), 19);
  EXPECT_EQ(query("XON_CHAR"), "33");
  EXPECT_EQ(DeviceSpecial(dev, nullptr, nullptr, 0), 21);
}

TEST_F(Serial, SessionFileItems) {
  char path[] = "/tmp/drvserialXXXXXX";
  int fd = mkstemp(path);
  close(fd);
  unlink(path);
  SFHANDLE sf = sfOpenSessionFile(path);
  ASSERT_NE(sf, 0u);
  auto put16 = [&](uint32_t item, uint16_t v) {
    uint8_t b[2];
    drv::putU16(b, v);
    sfPutSessionItem(sf, item, 2, b);
  };
  // Missing buffer sizes give 8192; out-of-range fields are checked.
  put16(4114, 9);
  put16(4116, 5);
  put16(4120, 12000);
  put16(4121, 7);
  EXPECT_EQ(DeviceReadSysFile(dev, sf), 0);
  uint8_t image[200];
  uint32_t size = 200;
  DeviceGetPrivate(dev, 0, &size, image);
  EXPECT_EQ(drv::getU16(image + 4), 8);
  EXPECT_EQ(drv::getU16(image + 8), 0);
  EXPECT_EQ(drv::getU16(image + 16), 10000);
  EXPECT_EQ(drv::getU16(image + 18), 0);
  EXPECT_EQ(drv::getU16(image + 20), 8192);
  EXPECT_EQ(drv::getU16(image + 22), 8192);
  for (auto [stored, expected] : {std::pair<uint16_t, uint16_t>{500, 1152}, {40000, 16384}, {4096, 4096}}) {
    put16(4122, stored);
    EXPECT_EQ(DeviceReadSysFile(dev, sf), 0);
    DeviceGetPrivate(dev, 0, &size, image);
    EXPECT_EQ(drv::getU16(image + 20), expected) << stored;
  }
  // The working flow copy is not a saved setting.
  EXPECT_EQ(DeviceClearSysFile(dev), 1);
  EXPECT_EQ(DeviceCheckSysFile(dev), 0);
  EXPECT_EQ(cmd("SET HANDSHAKE_SND_CTS=1"), 0);
  EXPECT_EQ(DeviceCheckSysFile(dev), 0);
  EXPECT_EQ(cmd("SET BREAK_DURATION=100"), 0);
  EXPECT_EQ(DeviceCheckSysFile(dev), 1);
  EXPECT_EQ(DeviceUpdateSysFile(dev, sf), 0);
  uint8_t b[4];
  uint32_t n = 4;
  ASSERT_EQ(sfGetSessionItem(sf, 16, &n, b), 0);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(drv::getU32(b), 1u);
  n = 2;
  ASSERT_EQ(sfGetSessionItem(sf, 4117, &n, b), 0);
  EXPECT_EQ(drv::getU16(b), 0);  // CTS flow stayed in the working copy
  n = 2;
  ASSERT_EQ(sfGetSessionItem(sf, 4120, &n, b), 0);
  EXPECT_EQ(drv::getU16(b), 100);
  n = 1;
  ASSERT_EQ(sfGetSessionItem(sf, 4118, &n, b), 0);
  EXPECT_EQ(n, 1u);
  sfCloseSessionFile(sf);
  unlink(path);
}

// Several speeds and framings over a pty: the slave's settings and data both ways.
TEST_F(Serial, FramingsOverPty) {
  struct Case {
    uint32_t speed;
    uint16_t data, stop, parity;
    speed_t baud;
  } cases[] = {
      {9600, 8, 0, 0, B9600},  {300, 7, 0, 2, B300},   {115200, 8, 2, 1, B115200},
      {2400, 7, 0, 3, B2400},  {19200, 7, 2, 4, B19200}, {250000, 5, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Pty pty;
    DeviceCommonSettings s{};
    s.validMask = 15;
    s.speed = c.speed;
    s.dataBits = c.data;
    s.stopBits = c.stop;
    s.parity = c.parity;
    ASSERT_EQ(DeviceSetCommon(dev, &s), 0);
    ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0) << c.speed;
    // A pty keeps everything but the character size and the parity-enable bit, which it
    // forces to 8 bits without parity.
    struct termios t = pty.attrs();
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == 2);
    EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.parity >= 3);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parity == 1 || c.parity == 3);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_lflag & ICANON);
    if (c.baud) {
      EXPECT_EQ(cfgetospeed(&t), c.baud);
    } else {
      // Any speed: read back through the kernel's termios2.
      auto probe = drv::adoptTtyLine(dup(pty.master));
      drv::LineFormat f;
      ASSERT_TRUE(probe && probe->getFormat(&f));
      EXPECT_EQ(f.speed, c.speed);
    }
    const std::string out = "hello\r\n\x01\x7f";
    ASSERT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>(out.data()), uint16_t(out.size())), 0);
    EXPECT_EQ(pty.readN(out.size()), out);
    pty.write("world");
    EXPECT_EQ(drain(5), "world");
    EXPECT_EQ(PortDeactivate(dev), 0);
  }
}

TEST_F(Serial, RefusedSettingsAnswer17) {
  for (const char* setup : {"stop15", "dtrflow", "dsrflow"}) {
    Pty pty;
    DeviceCommonSettings s{};
    s.validMask = 4;
    s.stopBits = std::string(setup) == "stop15" ? 1 : 0;
    DeviceSetCommon(dev, &s);
    cmd(std::string("SET HANDSHAKE_RCV_DTR=") + (std::string(setup) == "dtrflow" ? "1" : "0"));
    cmd(std::string("SET HANDSHAKE_SND_DSR=") + (std::string(setup) == "dsrflow" ? "1" : "0"));
    port.clear();
    EXPECT_EQ(PortActivate(dev, pty.path.c_str()), 17) << setup;
    ASSERT_FALSE(port.errors().empty());
    EXPECT_EQ(port.errors().back(),
              "The Windows Com Driver does not support one of the current communications settings");
    EXPECT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>("x"), 1), 16);  // closed again
  }
}

TEST_F(Serial, EventsPurgeAndClear) {
  Pty pty;
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  EXPECT_EQ(RcvRefill(dev, 0), -1);
  EXPECT_GE(port.count(DEV_EVENT_RX_EMPTY), 1u);
  pty.write("abc");
  ASSERT_TRUE(port.waitCount(DEV_EVENT_DATA, 1));
  EXPECT_EQ(drain(3), "abc");
  pty.write("def");
  ASSERT_TRUE(port.waitCount(DEV_EVENT_DATA, 2));
  ASSERT_TRUE(pumpUntil([&] { return port.get()->rxRing && port.get()->rxRing->count() == 3; }));
  EXPECT_EQ(RcvClear(dev), 0);
  EXPECT_EQ(RcvRefill(dev, 0), -1);
  const size_t before = port.count(DEV_EVENT_TX_EMPTY);
  EXPECT_EQ(SndBufrClear(dev), 0);
  EXPECT_EQ(port.count(DEV_EVENT_TX_EMPTY), before + 1);
  ASSERT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>("xyz"), 3), 0);
  EXPECT_TRUE(port.waitCount(DEV_EVENT_TX_BUSY, 1));
  EXPECT_EQ(pty.readN(3), "xyz");
  EXPECT_TRUE(port.waitCount(DEV_EVENT_TX_EMPTY, before + 2));
  EXPECT_EQ(SndBufrIsBusy(dev), 0);
  EXPECT_EQ(PortActivate(dev, pty.path.c_str()), DEV_ALREADY_ACTIVE);  // stays open
  ASSERT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>("!"), 1), 0);
  EXPECT_EQ(pty.readN(1), "!");
}

TEST_F(Serial, ReadAheadKeepsOrderAndClears) {
  Pty pty;
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  auto ringHolds = [&](size_t n) {
    return pumpUntil([&] { return port.get()->rxRing && port.get()->rxRing->count() == n; });
  };
  pty.write("abcdef");
  ASSERT_TRUE(ringHolds(6));
  // One byte out takes the whole run; given back, the ring holds the rest in order again,
  // ahead of bytes that came later.
  EXPECT_EQ(RcvRefill(dev, 0), 'a');
  EXPECT_EQ(port.get()->rxRing->count(), 0u);
  pty.write("gh");
  ASSERT_TRUE(ringHolds(2));
  const size_t empties = port.count(DEV_EVENT_RX_EMPTY);
  EXPECT_EQ(RcvRefill(dev, 0x20000), -1);  // give back only
  EXPECT_EQ(port.count(DEV_EVENT_RX_EMPTY), empties);
  uint8_t got[16] = {};
  {
    std::lock_guard<std::recursive_mutex> lock(port.get()->lock);
    ASSERT_EQ(port.get()->rxRing->get(got, sizeof got), 7u);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 7), "bcdefgh");
  // No read-ahead: one byte at a time from the ring.
  pty.write("ij");
  ASSERT_TRUE(ringHolds(2));
  EXPECT_EQ(RcvRefill(dev, 0x10000), 'i');
  EXPECT_EQ(port.get()->rxRing->count(), 1u);
  EXPECT_EQ(RcvRefill(dev, 0), 'j');
  // A run not yet handed out goes with RcvClear, and empty is reported only once both the
  // run and the ring are empty.
  pty.write("klm");
  ASSERT_TRUE(ringHolds(3));
  EXPECT_EQ(RcvRefill(dev, 0), 'k');
  EXPECT_EQ(RcvRefill(dev, 0), 'l');
  const size_t before = port.count(DEV_EVENT_RX_EMPTY);
  EXPECT_EQ(RcvClear(dev), 0);
  EXPECT_EQ(RcvRefill(dev, 0), -1);
  EXPECT_EQ(port.count(DEV_EVENT_RX_EMPTY), before + 1);
  pty.write("n");
  ASSERT_TRUE(ringHolds(1));
  EXPECT_EQ(RcvRefill(dev, 0), 'n');
}

// RcvRun hands out what waits. The ring counts as reported empty only once a call finds nothing:
// bytes that come while the consumer works on a run are found by its next call without another
// data event, and a lone byte is handed on as it comes, without waiting for more.
TEST_F(Serial, RunsTakeWhatWaitsAndTellOnlyAfterEmpty) {
  Pty pty;
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  uint8_t buf[4096];
  auto run = [&] { return std::string(reinterpret_cast<char*>(buf), RcvRun(dev, buf, sizeof buf, 0)); };
  EXPECT_EQ(run(), "");
  const size_t empties = port.count(DEV_EVENT_RX_EMPTY);
  pty.write("x");
  ASSERT_TRUE(port.waitCount(DEV_EVENT_DATA, 1));
  EXPECT_EQ(run(), "x");
  pty.write("yz");
  ASSERT_TRUE(pumpUntil([&] { return port.get()->rxRing && port.get()->rxRing->count() == 2; }));
  EXPECT_EQ(port.count(DEV_EVENT_DATA), 1u);
  EXPECT_EQ(run(), "yz");
  EXPECT_EQ(port.count(DEV_EVENT_RX_EMPTY), empties);
  EXPECT_EQ(run(), "");
  EXPECT_EQ(port.count(DEV_EVENT_RX_EMPTY), empties + 1);
  pty.write("w");
  ASSERT_TRUE(port.waitCount(DEV_EVENT_DATA, 2));
  EXPECT_EQ(run(), "w");
}

// A host that sends more than the ring and the line hold is stopped (its writes block) while
// nobody takes; then every byte arrives, in order.
TEST_F(Serial, FloodStopsTheHostAndArrivesWhole) {
  Pty pty;
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i) + (i % 13 ? " " : "\r\n");
  size_t sent = 0;
  auto push = [&] {
    ssize_t n = ::write(pty.master, data.data() + sent, std::min<size_t>(4096, data.size() - sent));
    if (n > 0) sent += size_t(n);
    return n > 0;
  };
  // Nobody reads the ring: it fills to the receive-buffer size and the host's writes stop.
  int idle = 0;
  ASSERT_TRUE(pumpUntil([&] {
    idle = push() ? 0 : idle + 1;
    if (idle < 20) plat::sleepMs(1);
    return idle >= 20 && port.get()->rxRing && port.get()->rxRing->count() == 1152;
  }));
  EXPECT_LT(sent, data.size());
  std::string got;
  ASSERT_TRUE(pumpUntil([&] {
    if (sent < data.size()) push();
    uint8_t buf[2048];
    got.append(reinterpret_cast<char*>(buf), RcvRun(dev, buf, sizeof buf, 0));
    return got.size() >= data.size();
  }));
  EXPECT_TRUE(got == data) << got.size();
}

TEST_F(Serial, XonXoffOnOutput) {
  Pty pty;
  ASSERT_EQ(cmd("SET HANDSHAKE_SND_X=1"), 0);
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  struct termios t = pty.attrs();
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_FALSE(t.c_iflag & IXOFF);
  EXPECT_EQ(t.c_cc[VSTART], 17);
  EXPECT_EQ(t.c_cc[VSTOP], 19);
  // XOFF from the peer stops our output; the byte after it shows it was taken.
  pty.write("\x13Z");
  EXPECT_EQ(drain(1), "Z");
  ASSERT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>("held"), 4), 0);
  struct pollfd p = {pty.master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0);  // nothing passes while stopped
  pty.write("\x11");               // XON lets it go
  EXPECT_EQ(pty.readN(4), "held");
  // Receive-side flow switches IXOFF.
  ASSERT_EQ(cmd("SET HANDSHAKE_RCV_X=1"), 0);
  ASSERT_EQ(cmd("SET HANDSHAKE_SND_X=0"), 0);
  ASSERT_EQ(PortConfigure(dev), 0);
  t = pty.attrs();
  EXPECT_TRUE(t.c_iflag & IXOFF);
  EXPECT_FALSE(t.c_iflag & IXON);
}

TEST_F(Serial, ReconfiguringKeepsUnsentBytes) {
  Pty pty;
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('A' + i % 26);
  ASSERT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>(data.data()), uint16_t(data.size())), 0);
  ASSERT_TRUE(pumpUntil([&] { return SndBufrIsBusy(dev) == 0; }));
  DeviceCommonSettings s{};
  s.validMask = 1;
  s.speed = 38400;
  DeviceSetCommon(dev, &s);
  ASSERT_EQ(PortConfigure(dev), 0);
  EXPECT_EQ(cfgetospeed(&*std::make_unique<struct termios>(pty.attrs())), B38400);
  EXPECT_EQ(pty.readN(data.size()), data);
}

TEST_F(Serial, PeerGoneReportsCarrierLost) {
  Pty pty;
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  close(pty.slave);
  pty.slave = -1;
  pty.closeMaster();
  EXPECT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, 1));
}

// An open line with nothing to do sleeps in the kernel: its threads do not wake by themselves.
// It still hears the host at once, finishes a send and hears the host hang up.
TEST_F(Serial, IdleLineSleepsAndStillHearsTheHost) {
  Pty pty;
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  pty.write("ready");
  ASSERT_EQ(drain(5), "ready");
  const size_t sent = port.count(DEV_EVENT_TX_EMPTY);
  ASSERT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>("go"), 2), 0);
  EXPECT_EQ(pty.readN(2), "go");
  ASSERT_TRUE(port.waitCount(DEV_EVENT_TX_EMPTY, sent + 1));

  // A thread that looked at the line even ten times a second would wake 30 times in 3 s.
  EXPECT_EQ(telnettest::threadsAwakeOver(3, 6), "");

  pty.write("more");
  EXPECT_EQ(drain(4), "more");
  ASSERT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>("ok"), 2), 0);
  EXPECT_EQ(pty.readN(2), "ok");
  EXPECT_TRUE(port.waitCount(DEV_EVENT_TX_EMPTY, sent + 2));
  close(pty.slave);
  pty.slave = -1;
  pty.closeMaster();
  EXPECT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, 1));
}

TEST_F(Serial, ExclusiveOpen) {
  Pty pty;
  ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
  testport::TestPort port2;
  DeviceHandle d2 = nullptr;
  ASSERT_EQ(DeviceInitialize(port2.get(), 10, &d2), 0);
  EXPECT_EQ(PortActivate(d2, pty.path.c_str()), 3);
  ASSERT_FALSE(port2.errors().empty());
  EXPECT_EQ(port2.errors().back(), "Could not open port " + pty.path);
  DeviceClose(d2);
  PortDeactivate(dev);
  ASSERT_EQ(DeviceInitialize(port2.get(), 10, &d2), 0);
  EXPECT_EQ(PortActivate(d2, pty.path.c_str()), 0);  // free again once closed
  DeviceClose(d2);
}

TEST_F(Serial, BreakRunsForItsDuration) {
  port.enableTimers();
  auto st = openFake();
  ASSERT_EQ(cmd("SET BREAK_DURATION=50"), 0);
  for (const char* c : {"SEND BREAK", "Send Break"}) {
    ASSERT_EQ(cmd(c), 0) << c;
    EXPECT_EQ(SndBufrIsBusy(dev), 18);  // busy during a break, with nothing queued
    EXPECT_EQ(cmd(c), 19);              // one break at a time
    ASSERT_TRUE(pumpUntil([&] { return SndBufrIsBusy(dev) == 0; }));
  }
  std::lock_guard<std::mutex> l(st->mu);
  EXPECT_EQ(st->breaks, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(Serial, BreakWithoutTimerEndsAtOnce) {
  auto st = openFake();
  EXPECT_EQ(cmd("SEND BREAK"), 16);
  ASSERT_FALSE(port.errors().empty());
  EXPECT_EQ(port.errors().back(), "Standard Com Port driver could not create a timer");
  EXPECT_EQ(SndBufrIsBusy(dev), 0);
  std::lock_guard<std::mutex> l(st->mu);
  EXPECT_EQ(st->breaks, (std::vector<int>{1, 0}));
}

TEST_F(Serial, ModemLinesAndErrorCounters) {
  auto st = openFake();
  EXPECT_EQ(query("CTS_STATUS"), "1");
  EXPECT_EQ(query("DCD_STATUS"), "1");
  {
    std::lock_guard<std::mutex> l(st->mu);
    st->modemLines = drv::LINE_DSR;
    st->counts.parity = 3;
    st->counts.overrun = 1;
    st->counts.framing = 2;
    st->counts.overflow = 4;
  }
  ASSERT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, 1));
  ASSERT_TRUE(pumpUntil([&] { return query("ERRORS") == "Parity 3\nOverruns 1\nFraming 2\nOverflow 4"; }));
  EXPECT_EQ(query("CTS_STATUS"), "0");
  EXPECT_EQ(query("DSR_STATUS"), "1");
  EXPECT_EQ(query("DCD_STATUS"), "0");
  EXPECT_EQ(cmd("SET ERRORS=0"), 0);
  EXPECT_EQ(query("ERRORS"), "Parity 0\nOverruns 0\nFraming 0\nOverflow 0");
  EXPECT_EQ(cmd("SET DTR_STATE=0"), 0);
  EXPECT_EQ(cmd("SET RTS_STATE 1"), 0);
  std::lock_guard<std::mutex> l(st->mu);
  EXPECT_EQ(st->lineSets, (std::vector<uint32_t>{drv::LINE_DTR, drv::LINE_RTS | 0x80000000u}));
}

// Blocks queued to the writer count as busy, so a fast sender is held back.
TEST_F(Serial, QueuedBlocksHoldTheSender) {
  auto st = openFake();
  st->holdWrites = true;
  std::vector<uint8_t> block(600, 'q');
  ASSERT_EQ(SndBufrSend(dev, block.data(), 600), 0);
  ASSERT_EQ(SndBufrSend(dev, block.data(), 600), 0);
  EXPECT_EQ(SndBufrIsBusy(dev), 18);
  st->holdWrites = false;
  ASSERT_TRUE(pumpUntil([&] { return SndBufrIsBusy(dev) == 0; }));
  size_t got = 0;
  char buf[2048];
  while (got < 1200) {
    ssize_t n = read(st->peerFd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_TRUE(port.waitCount(DEV_EVENT_TX_EMPTY, 1));
  // Cleared blocks no longer count.
  st->holdWrites = true;
  ASSERT_EQ(SndBufrSend(dev, block.data(), 600), 0);
  ASSERT_EQ(SndBufrSend(dev, block.data(), 600), 0);
  EXPECT_EQ(SndBufrIsBusy(dev), 18);
  EXPECT_EQ(SndBufrClear(dev), 0);
  EXPECT_TRUE(pumpUntil([&] { return SndBufrIsBusy(dev) == 0; }));
}

TEST_F(Serial, ParityDetection) {
  struct Case {
    std::vector<uint8_t> in, out;
    uint16_t dataBits, parity;
  } cases[] = {
      {{0xC1, 0xC1, 0xC3}, {0x41, 0x41, 0x43}, 7, 1},  // odd
      {{0x41, 0xC1}, {0x41, 0xC1}, 8, 0},              // none: left as it was
      {{0xC3, 0xC3}, {0x43, 0x43}, 7, 2},              // even
  };
  for (const auto& c : cases) {
    ASSERT_EQ(cmd("SET AUTODETECT=1"), 0);
    auto st = openFake();
    ASSERT_EQ(cmd("SET CONNECT=1"), 0);
    ASSERT_EQ(write(st->peerFd, c.in.data(), c.in.size()), ssize_t(c.in.size()));
    std::string got = drain(c.in.size());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.out);
    {
      std::lock_guard<std::mutex> l(st->mu);
      EXPECT_EQ(st->format.dataBits, c.dataBits);
      EXPECT_EQ(st->format.parity, c.parity);
    }
    PortDeactivate(dev);
  }
  // Detection off: the call keeps the line's own format (7 bits, even parity here).
  ASSERT_EQ(cmd("SET AUTODETECT=0"), 0);
  DeviceCommonSettings s{};
  ASSERT_EQ(DeviceGetCommon(dev, &s), 0);
  s.dataBits = 7;
  s.parity = 2;
  ASSERT_EQ(DeviceSetCommon(dev, &s), 0);
  auto st = openFake();
  ASSERT_EQ(cmd("SET CONNECT=1"), 0);
  ASSERT_EQ(PortConfigure(dev), 0);
  {
    std::lock_guard<std::mutex> l(st->mu);
    EXPECT_EQ(st->format.dataBits, 7);
    EXPECT_EQ(st->format.parity, 2);
  }
  PortDeactivate(dev);
}

TEST_F(Serial, FindPorts) {
  Pty a, b;
  std::vector<std::string> list(32, "/nonexistent/tty");
  list[1] = a.path;   // COM2
  list[4] = b.path;   // COM5
  serial::setPortSource([&] { return list; });
  DevicePortIterator it{};
  EXPECT_EQ(DeviceFindPorts(nullptr), 21);
  it.mode = 0;
  ASSERT_EQ(DeviceFindPorts(&it), 0);
  EXPECT_STREQ(it.portName, "COM2");
  EXPECT_EQ(it.count, 2u);
  it.mode = 1;
  ASSERT_EQ(DeviceFindPorts(&it), 0);
  EXPECT_STREQ(it.portName, "COM5");
  EXPECT_EQ(DeviceFindPorts(&it), 22);
  it.mode = 2;
  EXPECT_EQ(DeviceFindPorts(&it), 22);
  it.mode = 7;
  EXPECT_EQ(DeviceFindPorts(&it), 21);

  // The last number is reached too.
  list[4] = "/nonexistent/tty";
  list[31] = b.path;
  it.mode = 0;
  ASSERT_EQ(DeviceFindPorts(&it), 0);
  EXPECT_STREQ(it.portName, "COM2");
  it.mode = 1;
  ASSERT_EQ(DeviceFindPorts(&it), 0);
  EXPECT_STREQ(it.portName, "COM32");

  // A port in use counts unless bit 15 asks to skip it; COMn opens the n-th device.
  ASSERT_EQ(PortActivate(dev, "COM2"), 0);
  it.mode = 0;
  ASSERT_EQ(DeviceFindPorts(&it), 0);
  EXPECT_EQ(it.count, 2u);
  it.mode = 0x8000;
  ASSERT_EQ(DeviceFindPorts(&it), 0);
  EXPECT_STREQ(it.portName, "COM32");
  EXPECT_EQ(it.count, 1u);
  EXPECT_EQ(PortActivate(dev, "COM33"), DEV_ALREADY_ACTIVE);
  PortDeactivate(dev);
  EXPECT_EQ(PortActivate(dev, "COM33"), 3);
  EXPECT_EQ(PortActivate(dev, "COM1"), 3);
}

// The line format the port set-up hands to the line (what a pty cannot keep).
TEST_F(Serial, PortSetupFormat) {
  DeviceCommonSettings s{};
  s.validMask = 15;
  s.speed = 4800;
  s.dataBits = 7;
  s.stopBits = 2;
  s.parity = 2;
  DeviceSetCommon(dev, &s);
  cmd("SET HANDSHAKE_SND_CTS=1");
  cmd("SET XOFF_CHAR=20");
  auto st = openFake();
  {
    std::lock_guard<std::mutex> l(st->mu);
    EXPECT_EQ(st->format.speed, 4800u);
    EXPECT_EQ(st->format.dataBits, 7);
    EXPECT_EQ(st->format.stopBits, 2);
    EXPECT_EQ(st->format.parity, 2);
    EXPECT_TRUE(st->format.rtsCts);
    EXPECT_FALSE(st->format.xonOutput);
    EXPECT_EQ(st->format.xoffChar, 20);
  }
  // The connection layer's line override: 8 bits without parity, no XON/XOFF on output.
  port.get()->lineOverride = 3;
  cmd("SET HANDSHAKE_SND_X=1");
  ASSERT_EQ(PortConfigure(dev), 0);
  std::lock_guard<std::mutex> l(st->mu);
  EXPECT_EQ(st->format.dataBits, 8);
  EXPECT_EQ(st->format.parity, 0);
  EXPECT_FALSE(st->format.xonOutput);
}

// A page host that types into the fields and presses OK.
class ScriptedHost : public drv::PageHost {
 public:
  std::map<uint32_t, std::string> typed;
  std::map<uint32_t, std::string> shown;
  std::vector<uint32_t> refusedAt;
  std::vector<std::string> errors;
  int run(drv::DevicePage& page, uint32_t) override {
    page.load(shown);
    auto fields = shown;
    for (auto& [id, text] : typed) fields[id] = text;
    uint32_t focus = 0;
    std::string error;
    while (!page.store(fields, &focus, &error)) {
      refusedAt.push_back(focus);
      errors.push_back(error);
      fields[focus] = shown[focus];  // the user puts the old value back
    }
    return 1;
  }
};

TEST_F(Serial, SettingsPage) {
  ScriptedHost host;
  DeviceSetPageHost(&host);
  cmd("SET HANDSHAKE_SND_DCD=1");
  host.typed = {{30004, "0Dh"}, {30003, "300"}, {30012, "1"}, {30014, "0"}, {30009, "1"}, {30010, "0"},
                {30008, "1"}, {30007, "0"}, {30002, "1500"}, {30005, "500"}, {30006, "99999"}, {30000, "1"}};
  EXPECT_EQ(DeviceDialog(dev, 0), 0);
  DeviceSetPageHost(nullptr);
  EXPECT_EQ(host.shown[30004], "11h");
  EXPECT_EQ(host.shown[30010], "1");
  EXPECT_EQ(host.refusedAt, (std::vector<uint32_t>{30003}));
  EXPECT_EQ(host.errors[0], "Enter the ASCII value of a character in decimal or hex (i.e. 13 or 0Dh)");
  uint8_t image[200];
  uint32_t size = 200;
  DeviceGetPrivate(dev, 0, &size, image);
  EXPECT_EQ(image[14], 13);                       // XON
  EXPECT_EQ(image[15], 19);                       // XOFF kept
  EXPECT_EQ(drv::getU16(image + 10), 1 | 2 | 16);  // rebuilt from the page: DCD flow gone
  EXPECT_EQ(drv::getU16(image + 48), 1 | 2 | 16);  // and the working copy with it
  EXPECT_EQ(drv::getU16(image + 16), 1500);
  EXPECT_EQ(drv::getU16(image + 18), 1);
  EXPECT_EQ(drv::getU16(image + 20), 1152);
  EXPECT_EQ(drv::getU16(image + 22), 16384);
}

}  // namespace

namespace {

TEST(SerialFramework, ReadIntervalFromSpeed) {
  struct Case {
    uint32_t speed, ms;
  } cases[] = {{300, 41}, {1200, 11}, {2400, 6}, {9600, 5}, {115200, 5}, {0, 10}, {4800, 5}, {50, 242}};
  for (const auto& c : cases) EXPECT_EQ(drv::readIntervalMs(c.speed), c.ms) << c.speed;
}

// Why sending is held: XON/XOFF stopped by the peer's XOFF (a real pseudo-terminal), CTS low
// with CTS flow, and an XOFF of ours when the receive ring is full (a fake line); not busy: 0.
TEST_F(Serial, SendHoldReasonsAndTheirAge) {
  uint16_t flags = 0xFFFF;
  uint32_t tenths = 99;
  ASSERT_EQ(SndBufrQuery(dev, &flags, &tenths), 0);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(tenths, 0u);
  {
    Pty pty;
    ASSERT_EQ(cmd("SET HANDSHAKE_SND_X=1"), 0);
    ASSERT_EQ(PortActivate(dev, pty.path.c_str()), 0);
    pty.write("\x13");  // XOFF
    ASSERT_TRUE(pumpUntil([&] { return RcvRefill(dev, 0) < 0 && pty.attrs().c_iflag & IXON; }));
    // The line discipline takes the XOFF in its own time, and until it has, what is sent passes: a
    // probe byte that no longer arrives shows the stop is in force.
    bool stopped = false;
    for (int i = 0; i < 50 && !stopped; ++i) {
      const uint8_t probe = 'p';
      ASSERT_EQ(SndBufrSend(dev, &probe, 1), 0);
      stopped = pty.readN(1, 300).empty();
    }
    ASSERT_TRUE(stopped);
    std::vector<uint8_t> block(1100, 'h');
    ASSERT_EQ(SndBufrSend(dev, block.data(), 1100), 0);
    ASSERT_TRUE(pumpUntil([&] {
      SndBufrQuery(dev, &flags, &tenths);
      return flags == drv::HOLD_XON && tenths >= 2;
    })) << flags << " " << tenths;
    pty.write("\x11");  // XON: the held probe and the block go, and nothing holds any more
    EXPECT_EQ(pty.readN(1101), "p" + std::string(1100, 'h'));
    ASSERT_TRUE(pumpUntil([&] { return SndBufrIsBusy(dev) == 0; }));
    ASSERT_EQ(SndBufrQuery(dev, &flags, &tenths), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(tenths, 0u);
    ASSERT_EQ(PortDeactivate(dev), 0);
    ASSERT_EQ(cmd("SET HANDSHAKE_SND_X=0"), 0);
  }
  ASSERT_EQ(cmd("SET HANDSHAKE_SND_CTS=1"), 0);
  ASSERT_EQ(cmd("SET HANDSHAKE_RCV_X=1"), 0);
  auto st = openFake();
  {
    std::lock_guard<std::mutex> l(st->mu);
    st->modemLines = drv::LINE_DSR | drv::LINE_DCD;  // CTS low
  }
  st->holdWrites = true;
  std::vector<uint8_t> block(1100, 'c');
  ASSERT_EQ(SndBufrSend(dev, block.data(), 1100), 0);
  ASSERT_TRUE(pumpUntil([&] {
    SndBufrQuery(dev, &flags, &tenths);
    return flags == drv::HOLD_CTS;
  })) << flags;
  // The host floods us and nobody reads the ring: the line stops the host with XOFF.
  std::vector<char> flood(64 * 1024, 'f');
  size_t sent = 0;
  ASSERT_TRUE(pumpUntil([&] {
    ssize_t n = ::send(st->peerFd, flood.data() + sent % 1024, 1024, MSG_DONTWAIT);
    if (n > 0) sent += size_t(n);
    SndBufrQuery(dev, &flags, &tenths);
    return flags == (drv::HOLD_CTS | drv::HOLD_XOFF_SENT);
  })) << flags;
  st->holdWrites = false;
}

}  // namespace
