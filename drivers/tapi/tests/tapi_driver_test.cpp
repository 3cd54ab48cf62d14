// The modem-line driver through its exports, and the modem line's dialer against a scripted
// fake modem on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "drvcommon/bytes.h"
#include "drvcommon/exports.h"
#include "tapi/modem_line.h"
#include "testport/fake_modem.h"
#include "testport/test_port.h"
#include "ztsf/ztsf.h"

using testport::pumpUntil;

namespace {

// Runs the driver's exported C calls against a device that the fixture opens before each of its
// tests and closes afterwards, then drives the dialer against a scripted modem on a
// pseudo-terminal. Text commands go through cmd, which hands the text and an optional answer
// buffer to DeviceSpecial. The dialer tests point a ModemLine at a FakeModem's path, open it, and
// compare both the result and the log of commands the modem received. The last test joins the
// halves: the descriptor released by the line is handed to the port object, adopted by a driver
// device and read through it.
class Tapi : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body but not TearDown, which is why dev has a null initial
  // value.
  void SetUp() override { ASSERT_EQ(DeviceInitialize(port.get(), 10, &dev), 0); }
  void TearDown() override { DeviceClose(dev); }
  uint16_t cmd(const std::string& c, char* a = nullptr, uint32_t n = 0) { return DeviceSpecial(dev, c.c_str(), a, n); }
  testport::TestPort port;
  DeviceHandle dev = nullptr;
};

TEST_F(Tapi, FixedAnswers) {
  uint16_t v = 0;
  char name[32];
  EXPECT_EQ(DeviceGetInfo(&v, name, sizeof name), 0);
  EXPECT_STREQ(name, "Windows Modem");
  EXPECT_EQ(v, 10);
  DeviceHandle d = nullptr;
  // 11 is refused where 10, the number DeviceGetInfo reports, is accepted. A separate handle keeps
  // the fixture's device out of it.
  EXPECT_EQ(DeviceInitialize(port.get(), 11, &d), 15);
  DevicePortIterator it{};
  EXPECT_EQ(DeviceFindPorts(&it), 0);
  EXPECT_STREQ(it.portName, "Windows Port");
  it.mode = 1;
  EXPECT_EQ(DeviceFindPorts(&it), 22);
  it.mode = 5;
  EXPECT_EQ(DeviceFindPorts(&it), 21);
  DeviceCommonSettings c{};
  // All bits are set beforehand, so the zero below proves that the call writes the mask instead of
  // leaving it alone.
  c.validMask = 0xFF;
  EXPECT_EQ(DeviceGetCommon(dev, &c), 0);
  EXPECT_EQ(c.validMask, 0);
  EXPECT_EQ(c.speed, 2400u);
  EXPECT_EQ(c.stopBits, 1);
  const char* md = nullptr;
  EXPECT_EQ(DeviceGetModemDriver(&md), 0);
  EXPECT_STREQ(md, "ZTXWTAPI.DLL");
  EXPECT_EQ(DeviceIsPortDefined(), 1);
  uint32_t id = 0;
  EXPECT_EQ(DeviceGetCnctLinkID(nullptr), 21);
  EXPECT_EQ(DeviceGetCnctLinkID(&id), 0);
  EXPECT_EQ(id, 0x80000004u);
  uint8_t image[200];
  // The size goes in as the room in the buffer and comes back as the bytes used: 167 is one short
  // of the 168-byte image and is refused, while 200 is accepted and comes back as 168.
  uint32_t size = 167;
  EXPECT_EQ(DeviceGetPrivate(dev, 0, &size, image), 16);
  size = 200;
  EXPECT_EQ(DeviceGetPrivate(dev, 0, &size, image), 0);
  EXPECT_EQ(size, 168u);
  EXPECT_EQ(drv::getU16(image), 1);          // automatic detection starts on
  EXPECT_EQ(drv::getU16(image + 8), 8192);   // output buffer of a new device
  // Setting is stricter than getting: a size of 200 was enough room for the read, but here it is
  // refused and only the image's own 168 is shown to pass.
  EXPECT_EQ(DeviceSetPrivate(dev, 0, 200, image), 16);
  EXPECT_EQ(DeviceSetPrivate(dev, 0, 168, image), 0);
  EXPECT_EQ(DeviceDialog(dev, 0), 16);
}

// The rows run in order on one device, so a later row can see an earlier one: BREAK_DURATION is
// set to 200 and the next row reads "200" back. A null answer means the buffer is not compared.
TEST_F(Tapi, CommandTable) {
  struct Case {
    const char* command;
    uint16_t status;
    const char* answer;
  } cases[] = {
      {"SET HANDSHAKE_RCV_X=1", 0, nullptr}, {"QUERY HANDSHAKE_RCV_X", 0, ""}, {"QUERY XON_CHAR", 0, ""},
      {"SET XON_CHAR=zz", 0, nullptr},       {"QUERY COM_HANDLE", 21, ""},     {"SET COM_HANDLE=x", 21, nullptr},
      {"SET DTR_LOW=1", 21, nullptr},        {"QUERY DTR_LOW", 21, ""},        {"SET BREAK_DURATION=200", 0, nullptr},
      {"QUERY BREAK_DURATION", 0, "200"},    {"QUERY MODIFIED", 0, "0"},       {"Query AutoDetect", 0, "1"},
      {"SET RTS_STATE=1", 3, nullptr},       {"QUERY ERRORS", 0, "Parity 0\nOverruns 0\nFraming 0\nOverflow 0"},
      {"GIVEUP", 3, nullptr},
  };
  for (const auto& c : cases) {
    char a[64];
    // With no zero byte in the buffer beforehand, an expected empty answer shows that the driver
    // wrote the terminator itself, also for the queries refused with 21.
    std::memset(a, 'x', sizeof a);
    EXPECT_EQ(cmd(c.command, a, sizeof a), c.status) << c.command;
    if (c.answer) {
      EXPECT_STREQ(a, c.answer) << c.command;
    }
  }
}

TEST_F(Tapi, SessionFileDefaults) {
  char path[] = "/tmp/drvtapiXXXXXX";
  // mkstemp is used only for a unique name; the file is removed again so that the session file
  // opens without any stored items and the defaults show.
  close(mkstemp(path));
  unlink(path);
  SFHANDLE sf = sfOpenSessionFile(path);
  ASSERT_NE(sf, 0u);
  EXPECT_EQ(DeviceReadSysFile(dev, sf), 0);
  uint8_t image[168];
  uint32_t size = 168;
  DeviceGetPrivate(dev, 0, &size, image);
  EXPECT_EQ(drv::getU16(image + 6), 8192);  // input: 8192 when missing
  // FixedAnswers finds 8192 in this field on a new device, so 2048 also shows that reading the
  // session file replaced the starting value.
  EXPECT_EQ(drv::getU16(image + 8), 2048);  // output: 2048 when missing
  EXPECT_EQ(DeviceCheckSysFile(dev), 0);
  EXPECT_EQ(DeviceUpdateSysFile(dev, sf), 0);
  uint8_t b[4];
  uint32_t n = 4;
  ASSERT_EQ(sfGetSessionItem(sf, 16, &n, b), 0);
  EXPECT_EQ(drv::getU32(b), 4u);
  sfCloseSessionFile(sf);
  unlink(path);
}

TEST_F(Tapi, HandedOverDescriptor) {
  // A number the connection layer did not hand over is refused and left alone, whatever it is:
  // a closed number, this process's own terminal, or an open pseudo-terminal of someone else.
  int spare = open("/dev/null", O_RDONLY);
  close(spare);  // a number that is surely closed now
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  for (int fd : {spare, 0, 2, slave}) {
    EXPECT_EQ(cmd("SET COM_HANDLE=" + std::to_string(fd)), 21) << fd;
    // The spare number is closed already, so fcntl would fail on it whatever the driver did; the
    // check means something only for the open ones.
    if (fd != spare) {
      EXPECT_GE(fcntl(fd, F_GETFD), 0) << "never closed: " << fd;
    }
  }
  EXPECT_EQ(PortActivate(dev, "Windows Port"), 3) << "no handle taken: it opens the name, which is no port";
  // The slave has to survive the failed activation because the last part of this test hands it
  // over for real.
  EXPECT_GE(fcntl(slave, F_GETFD), 0);

  // Handed over but not a terminal: taken, then refused by the open, and closed as ours.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  // The hand-over must come before the command: it is what turns the answer for a descriptor from
  // 21 into 0.
  port.handOver(pipefd[0]);
  EXPECT_EQ(cmd("SET COM_HANDLE=" + std::to_string(pipefd[0])), 0);
  EXPECT_EQ(PortActivate(dev, "Windows Port"), 3);
  // Only the write end is closed here. The read end became the driver's when the command took it,
  // and closing its number again could hit a descriptor opened since.
  close(pipefd[1]);
  ASSERT_FALSE(port.errors().empty());
  EXPECT_EQ(port.errors().back(), "Could not open port Windows Port");

  // This is the same descriptor that was refused with 21 above; only the hand-over has changed.
  port.handOver(slave);
  EXPECT_EQ(cmd("SET COM_HANDLE=" + std::to_string(slave)), 0);
  ASSERT_EQ(PortActivate(dev, "Windows Port"), 0);
  ASSERT_EQ(SndBufrSend(dev, reinterpret_cast<const uint8_t*>("ping"), 4), 0);
  // Eight zeroed bytes leave a terminator behind the four that are read, which the string
  // comparison needs.
  char buf[8] = {};
  struct pollfd p = {master, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 10000), 0);
  EXPECT_EQ(read(master, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "ping");
  ASSERT_EQ(write(master, "pong", 4), 4);
  std::string got;
  ASSERT_TRUE(pumpUntil([&] {
    // RcvRefill gives one byte per call and a negative value when none is ready, so the loop takes
    // what is there and the size test decides whether to go on waiting.
    for (int b; (b = RcvRefill(dev, 0)) >= 0;) got += char(b);
    return got.size() >= 4;
  }));
  EXPECT_EQ(got, "pong");
  EXPECT_EQ(PortDeactivate(dev), 0);
  EXPECT_EQ(fcntl(slave, F_GETFD), -1);  // closed with the port, like our own
  close(master);
}

// ---- the dialer against a fake modem -------------------------------------------------------

using testport::FakeModem;

modem::ModemOptions options(const std::string& dev) {
  modem::ModemOptions o;
  o.device = dev;
  o.commandTimeoutMs = 5000;
  o.connectTimeoutMs = 5000;
  return o;
}

TEST(ModemLine, DialResults) {
  struct Case {
    const char* number;
    const char* answer;
    modem::Result result;
    uint32_t speed;
  } cases[] = {
      {"5551234", "CONNECT 9600", modem::Result::Connect, 9600},
      {"5550000", "BUSY", modem::Result::Busy, 0},
      {"5551111", "NO CARRIER", modem::Result::NoCarrier, 0},
      {"5552222", "NO DIALTONE", modem::Result::NoDialtone, 0},
      {"5553333", "CONNECT", modem::Result::Connect, 0},
  };
  // Each row gets its own modem and line, so the command log starts empty and no earlier call
  // affects the next.
  for (const auto& c : cases) {
    FakeModem fm({{"ATZ", "OK"}, {"ATE0V1", "OK"}, {std::string("ATDT") + c.number, c.answer}});
    modem::ModemLine line(options(fm.path()));
    ASSERT_EQ(line.open(), 0);
    ASSERT_EQ(line.initialise(), modem::Result::Ok);
    // 77 is a value no row expects: a bare CONNECT must store 0, and a dial that stored nothing
    // would leave 77 and fail.
    uint32_t speed = 77;
    EXPECT_EQ(line.dial(c.number, &speed), c.result) << c.number;
    if (c.result == modem::Result::Connect) {
      EXPECT_EQ(speed, c.speed);
    }
    // The log ends each command with a bar, so this checks the exact commands and their order,
    // with nothing sent in between.
    EXPECT_EQ(fm.commands(), std::string("ATZ|ATE0V1|ATDT") + c.number + "|");
  }
}

TEST(ModemLine, RefusesWhatIsNotADialString) {
  FakeModem fm(std::map<std::string, std::string>{{"ATZ", "OK"}});
  modem::ModemLine line(options(fm.path()));
  ASSERT_EQ(line.open(), 0);
  for (const char* bad : {"555\r\nATH", "555;ATZ&W\r", "", "555\x1b"}) EXPECT_EQ(line.dial(bad), modem::Result::Failed);
  EXPECT_TRUE(modem::ModemLine::isDialString("9,(555) 123-4567#"));
  // initialise was not called, so an empty log means that none of the refused strings reached the
  // modem as a command, not even the digits before the bad character.
  EXPECT_EQ(fm.commands(), "");
}

TEST(ModemLine, TimeoutAndCancel) {
  FakeModem fm({{"ATZ", "OK"}, {"ATE0V1", "OK"}});
  auto o = options(fm.path());
  // The silent dial below has to run out its whole time, so the limit is cut from 5000 to 200 to
  // keep the test short.
  o.connectTimeoutMs = 200;
  o.initCommand = "ATQUIET";  // no such command in the script: answers ERROR
  modem::ModemLine line(o);
  ASSERT_EQ(line.open(), 0);
  EXPECT_EQ(line.initialise(), modem::Result::Error);
  fm.passData = true;  // the modem goes silent
  EXPECT_EQ(line.dial("123"), modem::Result::Timeout);
  modem::ModemLine line2(options(fm.path()));
  EXPECT_EQ(line2.open(), EBUSY);  // the port is ours while the first line holds it
  // The thread may call cancel before answer has begun to wait. Cancelled is expected in either
  // order, so a cancel that comes early must still end the wait that follows.
  std::thread t([&] { line.cancel(); });
  EXPECT_EQ(line.answer(60000), modem::Result::Cancelled);
  t.join();
  // The longest wait there is still waits (its end does not wrap around).
  std::thread t2([&] { line.cancel(); });
  EXPECT_EQ(line.answer(UINT32_MAX), modem::Result::Cancelled);
  t2.join();
}

// RING, "ATA", CONNECT; then the descriptor goes to the driver, which moves the data.
TEST(ModemLine, AnswerAndHandOver) {
  FakeModem fm({{"ATZ", "OK"}, {"ATE0V1", "OK"}, {"ATA", "CONNECT 2400"}});
  auto o = options(fm.path());
  o.ringsToAnswer = 2;
  modem::ModemLine line(o);
  ASSERT_EQ(line.open(), 0);
  ASSERT_EQ(line.initialise(), modem::Result::Ok);
  // The rings come from a second thread because answer blocks this one until the call is
  // connected.
  std::thread caller([&] {
    fm.say("RING");
    fm.say("RING");
  });
  uint32_t speed = 0;
  EXPECT_EQ(line.answer(10000, &speed), modem::Result::Connect);
  caller.join();
  EXPECT_EQ(speed, 2400u);
  EXPECT_EQ(fm.commands(), "ATZ|ATE0V1|ATA|");
  fm.passData = true;

  testport::TestPort port;
  DeviceHandle dev = nullptr;
  ASSERT_EQ(DeviceInitialize(port.get(), 10, &dev), 0);
  // The line gives the descriptor up here, and from the command below it belongs to the driver.
  int fd = line.release();
  ASSERT_GE(fd, 0);
  port.handOver(fd);
  ASSERT_EQ(DeviceSpecial(dev, ("SET COM_HANDLE=" + std::to_string(fd)).c_str(), nullptr, 0), 0);
  ASSERT_EQ(PortActivate(dev, "Windows Port"), 0);
  ASSERT_EQ(write(fm.master(), "welcome", 7), 7);
  std::string got;
  ASSERT_TRUE(pumpUntil([&] {
    for (int b; (b = RcvRefill(dev, 0)) >= 0;) got += char(b);
    return got.size() >= 7;
  }));
  EXPECT_EQ(got, "welcome");
  // The port is still active at this point, so the check that follows shows that closing the
  // device also closes the adopted descriptor, without a PortDeactivate first.
  DeviceClose(dev);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
