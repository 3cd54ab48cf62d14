// What the port object answers the real driver plug-ins beyond the byte path: the link state
// Telnet tells, the line override the serial driver applies, the buffer-size query of the
// settings pages, and the GUI's page host handed to every driver.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../../drivers/common/include/drvcommon/page.h"
#include "platform/window.h"
#include "ztutil/conn.h"
#include "ztutil/sessfile.h"

using namespace ztutil;

namespace {

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    plat::Msg m;
    while (plat::peekMessage(m, 0, 0, 0, plat::PM_REMOVE)) plat::dispatchMessage(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[64];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

struct Port {
  PortObject* p = portCreate(0);
  ~Port() { portFree(p); }
};

// Records what the drivers' settings pages put into their fields.
class RecordingHost : public drv::PageHost {
 public:
  int runs = 0;
  std::map<uint32_t, std::string> fields;
  int run(drv::DevicePage& page, uint32_t) override {
    ++runs;
    fields.clear();
    page.load(fields);
    return 0;  // cancelled
  }
};

uint16_t dialog(PortObject* port) {
  auto fn = reinterpret_cast<DeviceDialogFn>(portDriverExport(port, "DeviceDialog"));
  return fn ? fn(portDevice(port), 0) : 0xFFFF;
}

}  // namespace

TEST(PortExtras, LineOverrideReachesTheSerialLine) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  Port port;
  ASSERT_EQ(portAttachDriver(port.p, "ZTCWSTD.DLL"), 0);
  DeviceCommonSettings s{};
  s.validMask = 1 | 2 | 4 | 8;
  s.speed = 9600;
  s.dataBits = 7;
  s.parity = 1;  // odd
  ASSERT_EQ(portSetCommon(port.p, &s), 0);
  char answer[8];
  ASSERT_EQ(portSpecial(port.p, "SET HANDSHAKE_SND_X=1", answer, sizeof answer), 0);
  // A pty forces 8 bits and drops the parity-enable bit, but keeps odd parity and XON/XOFF.
  struct Case {
    uint32_t override;
    bool odd, xon;
  } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3 | 4, false, false}};  // bit 4 is not ours
  for (const auto& c : cases) {
    portSetLineOverride(port.p, c.override);
    EXPECT_EQ(portLineOverride(port.p), c.override & 3);
    ASSERT_EQ(portActivate(port.p, pty.path), 0) << c.override;
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << c.override;
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon) << c.override;
    ASSERT_EQ(portDeactivate(port.p), 0);
  }
}

TEST(PortExtras, TelnetTellsTheLinkState) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof a;
  getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);

  Port port;
  EXPECT_EQ(portLinkState(port.p), 0);
  ASSERT_EQ(portAttachDriver(port.p, "ZTCWWS.DLL"), 0);
  ASSERT_EQ(portActivate(port.p, "Telnet"), 0);
  char host[64];
  std::snprintf(host, sizeof host, "127.0.0.1 %u", unsigned(ntohs(a.sin_port)));
  ASSERT_EQ(portSpecial(port.p, "Connect", host, sizeof host), 0);
  int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(pumpUntil([&] { return portLinkState(port.p) == 2; }));
  close(peer);  // the host hangs up: idle again
  EXPECT_TRUE(pumpUntil([&] { return portLinkState(port.p) == 0; }));
  portDeactivate(port.p);
  close(server);
}

TEST(PortExtras, PageHostAndBufferSizeQuery) {
  RecordingHost first, second;
  Port serial, telnet;
  // Attached after the host was set: the driver gets it at load.
  portSetPageHost(&first);
  ASSERT_EQ(portAttachDriver(serial.p, "ZTCWSTD.DLL"), 0);
  EXPECT_EQ(dialog(serial.p), 0);
  ASSERT_EQ(first.runs, 1);
  EXPECT_EQ(first.fields[0x10000], "1");  // buffer sizes editable by default
  portSetBufferSizesEditable(serial.p, false);
  EXPECT_EQ(dialog(serial.p), 0);
  EXPECT_EQ(first.fields[0x10000], "0");

  // Attached before a new host was set: the new host reaches it too.
  ASSERT_EQ(portAttachDriver(telnet.p, "ZTCWWS.DLL"), 0);
  portSetPageHost(&second);
  EXPECT_EQ(dialog(telnet.p), 0);
  EXPECT_EQ(dialog(serial.p), 0);
  EXPECT_EQ(second.runs, 2);
  EXPECT_EQ(first.runs, 2);

  // Taken back: the drivers answer that the page cannot be shown.
  portSetPageHost(nullptr);
  EXPECT_EQ(dialog(serial.p), DEV_FAILED);
  EXPECT_EQ(dialog(telnet.p), DEV_FAILED);
  EXPECT_EQ(portDriverExport(serial.p, "NoSuchExport"), nullptr);
}

TEST(PortExtras, SessionLineItemsGoToTheSerialDriverAfterItsOwn) {
  struct Word {
    uint32_t item, size, value;
  };
  struct Case {
    std::vector<Word> items;
    uint32_t speed;
    uint16_t dataBits, parity, stopBits;
  };
  const Case cases[] = {
      {{{18, 2, 7}, {19, 2, 2}, {20, 2, 2}, {22, 4, 19200}}, 19200, 7, 2, 2},  // as stored
      {{{22, 4, 115200}}, 115200, 8, 0, 0},                                    // the rest stays the driver's
      {{{18, 2, 9}, {19, 2, 7}, {20, 2, 3}, {22, 4, 0}}, 9600, 8, 0, 0},       // damaged values are not taken
      {{{18, 4, 4}, {22, 1, 5}}, 9600, 8, 0, 0},                               // too few bits, too short
  };
  char dir[] = "/tmp/portsysXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  int n = 0;
  for (const auto& c : cases) {
    Port port;
    ASSERT_EQ(portAttachDriver(port.p, "ZTCWSTD.DLL"), 0);
    DeviceCommonSettings s{};
    s.validMask = 1 | 2 | 4 | 8;
    s.speed = 9600;
    s.dataBits = 8;
    ASSERT_EQ(portSetCommon(port.p, &s), 0);
    const std::string path = std::string(dir) + "/s" + std::to_string(n++) + ".zts";
    SessionFileHandle h = 0;
    ASSERT_EQ(utilOpenSessionFile(nullptr, 0, path.c_str(), &h), 0);
    for (const Word& w : c.items) {
      const uint8_t b[4] = {uint8_t(w.value), uint8_t(w.value >> 8), uint8_t(w.value >> 16), uint8_t(w.value >> 24)};
      ASSERT_EQ(utilWriteSessionItem(h, w.item, w.size, b), 0);
    }
    EXPECT_EQ(portReadSysFile(port.p, h), 0);
    DeviceCommonSettings got{};
    ASSERT_EQ(portGetCommon(port.p, &got), 0);
    EXPECT_EQ(got.speed, c.speed) << n;
    EXPECT_EQ(got.dataBits, c.dataBits) << n;
    EXPECT_EQ(got.parity, c.parity) << n;
    EXPECT_EQ(got.stopBits, c.stopBits) << n;
    utilCloseSessionFile(h);
    unlink(path.c_str());
  }
  rmdir(dir);
}
