// The connection object placing its own calls through the real driver plug-ins: Telnet calls
// to listeners on 127.0.0.1 and ::1 (up, refused, timed out, a name that is not found, a call
// answered), and modem-line calls dialled on a fake modem on a pseudo-terminal (busy, no
// carrier, retries over several numbers, CONNECT and the hand-over of the descriptor, terminal
// mode, hang-up), with the link states and notification 30010 only once a call is up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "conn_harness.h"
#include "platform/msgbox.h"
#include "../../../drivers/tests/testport/include/testport/fake_modem.h"
#include "tapi/modem_line.h"
#include "ztutil/conn.h"
#include "ztmutili/country.h"
#include "ztmutili/dialing.h"
#include "ztmutili/settings.h"

using namespace ztutil;
using connharness::ClientThread;
using connharness::EngineThread;
using connharness::waitFor;

namespace {

std::vector<std::pair<uint16_t, uint32_t>> notes(ClientThread& c) {
  std::lock_guard<std::mutex> l(c.mu);
  return c.got;
}
size_t countOf(ClientThread& c, uint16_t code) {
  size_t n = 0;
  for (auto& g : notes(c)) n += g.first == code;
  return n;
}
// The state word the connection reports to automation (-1 when it gives none).
int stateWord(EngineThread& eng) {
  uint16_t w = 0;
  return cnctGetState(eng.cnct, &w) == 0 ? int(w) : -1;
}

// Message boxes of the engine thread are recorded and answered OK.
class Boxes {
 public:
  Boxes() {
    old_ = plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      std::lock_guard<std::mutex> l(mu_);
      texts_.push_back(r.text);
      return plat::IDOK;
    });
  }
  ~Boxes() { plat::setMessageBoxService(old_); }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> l(mu_);
    return texts_;
  }
  bool waitFor(const std::string& text) {
    return connharness::waitFor([&] {
      for (auto& t : texts())
        if (t == text) return true;
      return false;
    });
  }

 private:
  plat::MessageBoxService old_;
  std::mutex mu_;
  std::vector<std::string> texts_;
};

// A TCP listener on a loopback address and a port of its own.
struct Listener {
  int fd = -1;
  unsigned port = 0;
  Listener(int family, int backlog, bool listening = true) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);  // accept never waits
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) return;
    if (listening) listen(fd, backlog);
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // A client of our own on it (fills the accept queue).
  int dial(int family) {
    int s = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    connect(s, reinterpret_cast<sockaddr*>(&ss), len);
    return s;
  }
};

std::string term(EngineThread& e) {
  auto t = e.term();
  return std::string(t.begin(), t.end());
}

unsigned freePort() {
  Listener probe(AF_INET, 1);
  const unsigned port = probe.port;
  return port;
}

// The Telnet driver's TCP port, set through its private image.
void setTelnetPort(EngineThread& eng, unsigned port) {
  using SetPrivate = uint16_t (*)(DeviceHandle, uint32_t, uint32_t, const void*);
  using GetPrivate = uint16_t (*)(DeviceHandle, uint32_t, uint32_t*, void*);
  auto get = reinterpret_cast<GetPrivate>(portDriverExport(eng.port, "DeviceGetPrivate"));
  auto set = reinterpret_cast<SetPrivate>(portDriverExport(eng.port, "DeviceSetPrivate"));
  ASSERT_TRUE(get && set);
  uint8_t image[200];
  uint32_t size = sizeof image;
  ASSERT_EQ(get(portDevice(eng.port), 0, &size, image), 0);
  image[2] = uint8_t(port & 0xFF);
  image[3] = uint8_t(port >> 8);
  ASSERT_EQ(set(portDevice(eng.port), 0, size, image), 0);
}

// A blocking connect to an IPv4 address; the socket, or -1 when refused.
int callAt(const char* address, unsigned port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address, &a.sin_addr);
  a.sin_port = htons(uint16_t(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  close(s);
  return -1;
}


}  // namespace

// ---- Telnet -------------------------------------------------------------------------------------

TEST(ConnectionCall, TelnetCallComesUpOnlyWhenConnected) {
  Boxes boxes;
  struct Case {
    int family;
    const char* host;
  } cases[] = {{AF_INET, "127.0.0.1"}, {AF_INET6, "::1"}, {AF_INET6, "[::1]"}};
  for (const auto& c : cases) {
    // The host's queue is full at first: the TCP call cannot complete until room is made.
    Listener server(c.family, 0);
    ASSERT_NE(server.port, 0u) << c.host;
    std::vector<int> ours = {server.dial(c.family)};
    ClientThread client;
    EngineThread eng(client.hwnd);
    ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Telnet", "ZTXWWS.DLL"), 0);
    EXPECT_EQ(cnctConnect(eng.cnct), CNCT_NOT_SET_UP) << "no destination";
    ASSERT_EQ(cnctSetDestination(eng.cnct, std::string(c.host) + " " + std::to_string(server.port)), 0);
    ASSERT_EQ(cnctConnect(eng.cnct), 0) << c.host;
    EXPECT_FALSE(waitFor([&] { return cnctState(eng.cnct) != CNCT_BUSY || client.count() > 0; }, 500))
        << "not up before TCP is";
    EXPECT_EQ(cnctConnect(eng.cnct), DEV_BUSY) << "one call at a time";
    // The host takes its callers: ours comes through.
    std::vector<int> peers;
    ASSERT_TRUE(waitFor(
        [&] {
          int p = accept4(server.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (p >= 0) peers.push_back(p);
          return cnctState(eng.cnct) != CNCT_BUSY;
        },
        30000))
        << c.host;
    ASSERT_EQ(cnctState(eng.cnct), CNCT_CONNECTED) << c.host << ": " << cnctLastErrorText(eng.cnct);
    EXPECT_EQ(cnctCallState(eng.cnct), 1);
    ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_CONNECTED) == 1; }));
    EXPECT_EQ(notes(client).front(), std::make_pair(uint16_t(CNCT_NOTIFY_CONNECTED), uint32_t(0)));
    // Our caller's peer is among those the host took: each hears the greeting.
    size_t greeted = 0;
    ASSERT_TRUE(waitFor([&] {
      int p = accept4(server.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (p >= 0) peers.push_back(p);
      for (; greeted < peers.size(); ++greeted) EXPECT_EQ(write(peers[greeted], "hello", 5), 5);
      return term(eng) == "hello";
    })) << term(eng);
    for (int p : peers) close(p);  // the host hangs up: idle again, the session hears it
    ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_IDLE; }));
    ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_DISCONNECTED) == 1; }));
    EXPECT_EQ(countOf(client, CNCT_NOTIFY_CONNECTED), 1u);
    for (int o : ours) close(o);
  }
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(ConnectionCall, TelnetCallsThatFailLeaveTheObjectIdle) {
  Boxes boxes;
  const std::string longLabel(70, 'a');  // not a name at all: no lookup leaves this machine
  // A port bound but not listening refuses; a listener whose queue is full never answers.
  Listener refusing(AF_INET, 0, false), full(AF_INET, 0), refusing6(AF_INET6, 0, false);
  int fillers[] = {full.dial(AF_INET), full.dial(AF_INET)};
  struct Case {
    std::string destination;
    CnctError error;
    std::string text;
  } cases[] = {
      {"127.0.0.1 " + std::to_string(refusing.port), CNCT_ERR_REFUSED, "Connection was refused."},
      {"::1 " + std::to_string(refusing6.port), CNCT_ERR_REFUSED, "Connection was refused."},
      {"127.0.0.1 " + std::to_string(full.port), CNCT_ERR_TIMED_OUT, "The call to 127.0.0.1 timed out."},
      {longLabel + ".invalid 23", CNCT_ERR_LOOKUP, "The host " + longLabel + ".invalid was not found."},
  };
  for (const auto& c : cases) {
    ClientThread client;
    EngineThread eng(client.hwnd);
    ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTCWWS.DLL", "Telnet"), 0);
    cnctSetConnectTimeout(eng.cnct, 1500);
    ASSERT_EQ(cnctSetDestination(eng.cnct, c.destination), 0);
    ASSERT_EQ(cnctConnect(eng.cnct), 0) << c.destination;
    ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_IDLE; }, 30000)) << c.destination;
    EXPECT_EQ(cnctLastError(eng.cnct), c.error) << c.destination;
    EXPECT_TRUE(waitFor([&] { return cnctLastErrorText(eng.cnct) == c.text; })) << cnctLastErrorText(eng.cnct);
    EXPECT_TRUE(boxes.waitFor(c.text)) << c.text;
    EXPECT_FALSE(portIsOpen(eng.port));
    EXPECT_NE(cnctCallState(eng.cnct), 0) << "the session took part in a call";
    EXPECT_TRUE(notes(client).empty()) << "no 30010 or 30011 for a call that never came up";
  }
  for (int f : fillers) close(f);
}

TEST(ConnectionCall, TelnetAnswerWaitsForACaller) {
  ClientThread client;
  EngineThread eng(client.hwnd);
  Listener probe(AF_INET, 1);  // a free port: taken back and given to the driver
  const unsigned port = probe.port;
  close(probe.fd);
  probe.fd = -1;
  ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTCWWS.DLL", "Telnet"), 0);
  ASSERT_EQ(portAttachDriver(eng.port, "ZTCWWS.DLL"), 0);
  // Callers may come in on the loopback address only.
  ASSERT_EQ(cnctSetDestination(eng.cnct, "127.0.0.1"), 0);
  // The driver's TCP port is its session item; set here through its private image instead.
  setTelnetPort(eng, port);

  ASSERT_EQ(cnctAnswer(eng.cnct), 0);
  EXPECT_EQ(cnctState(eng.cnct), CNCT_BUSY);
  // Automation sees the state word of a line waiting for a call (5), then connected (2) and idle (0).
  EXPECT_EQ(stateWord(eng), 5);
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  ASSERT_TRUE(waitFor([&] { return connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0; }));
  ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_CONNECTED; }));
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_CONNECTED) == 1; }));
  EXPECT_EQ(stateWord(eng), 2);
  ASSERT_EQ(cnctHangUp(eng.cnct), 0);
  EXPECT_EQ(cnctState(eng.cnct), CNCT_IDLE);
  EXPECT_EQ(stateWord(eng), 0);
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_DISCONNECTED) == 1; }));
  close(caller);
}

// ---- Modem lines ---------------------------------------------------------------------------------

namespace {

using testport::FakeModem;

CnctModemSettings modemOn(const std::string& path) {
  CnctModemSettings m;
  m.device = path;
  m.commandTimeoutMs = 10000;
  m.connectTimeoutMs = 10000;
  m.redialDelayMs = 20;
  return m;
}

const std::map<std::string, std::string> kScript = {
    {"ATZ", "OK"},
    {"ATE0V1", "OK"},
    {"ATDT5550000", "BUSY"},
    {"ATDT5551111", "NO CARRIER"},
    {"ATDT5552222", "NO DIALTONE"},
    {"ATDT5553333", "(silent)"},
    {"ATDT5551234", "CONNECT 115200"},
    {"ATDT5559999", "CONNECT 2400\r\nWelcome"},  // the host greets at once
    {"ATA", "CONNECT 9600"},
};

}  // namespace

TEST(ConnectionCall, ModemCallsThatFail) {
  Boxes boxes;
  const std::string sep = "\xFF";
  struct Case {
    std::string numbers;
    int retries;
    CnctError error;
    const char* text;
    const char* dialled;
  } cases[] = {
      {"5550000", 1, CNCT_ERR_BUSY, "The line is busy.", "ATZ|ATE0V1|ATDT5550000|"},
      {"5550000", 3, CNCT_ERR_BUSY, "The line is busy.", "ATZ|ATE0V1|ATDT5550000|ATDT5550000|ATDT5550000|"},
      {"5551111", 1, CNCT_ERR_NO_CARRIER, "No carrier: the call was not completed.", "ATZ|ATE0V1|ATDT5551111|"},
      // Every number of a round is tried; the last one's reason is the call's.
      {"5550000" + sep + "5551111", 2, CNCT_ERR_NO_CARRIER, "No carrier: the call was not completed.",
       "ATZ|ATE0V1|ATDT5550000|ATDT5551111|ATDT5550000|ATDT5551111|"},
      {"5552222", 1, CNCT_ERR_NO_DIALTONE, "The modem has no dial tone.", "ATZ|ATE0V1|ATDT5552222|"},
      // A number the dialler refuses outright (it would end the command) is never sent.
      {"555;ATZ", 1, CNCT_ERR_MODEM_ERROR, "The modem refused a command.", "ATZ|ATE0V1|"},
  };
  for (const auto& c : cases) {
    FakeModem modem(kScript);
    ClientThread client;
    EngineThread eng(client.hwnd);
    ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Windows Modem", "ZTXWTAPI.DLL"), 0);
    EXPECT_EQ(cnctConnect(eng.cnct), CNCT_NOT_SET_UP) << "no number yet";
    cnctSetModemSettings(eng.cnct, modemOn(modem.path()));
    cnctSetDestination(eng.cnct, c.numbers);
    cnctSetCallRetries(eng.cnct, c.retries);
    ASSERT_EQ(cnctConnect(eng.cnct), 0);
    ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_IDLE; }, 30000)) << c.numbers;
    EXPECT_EQ(cnctLastError(eng.cnct), c.error) << c.numbers;
    EXPECT_EQ(cnctLastErrorText(eng.cnct), c.text);
    EXPECT_TRUE(boxes.waitFor(c.text));
    EXPECT_EQ(modem.commands(), c.dialled);
    EXPECT_TRUE(notes(client).empty());
    EXPECT_FALSE(portIsOpen(eng.port));
    // The modem's port is free again.
    modem::ModemOptions o;
    o.device = modem.path();
    modem::ModemLine again(o);
    EXPECT_EQ(again.open(), 0);
  }
}

TEST(ConnectionCall, ModemCallHandsTheLineOverAndHangsUp) {
  Boxes boxes;
  FakeModem modem(kScript);
  ClientThread client;
  EngineThread eng(client.hwnd);
  ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Windows Modem", "ZTXWTAPI.DLL"), 0);
  cnctSetModemSettings(eng.cnct, modemOn(modem.path()));
  cnctSetDestination(eng.cnct, "5550000\xFF" "5551234");
  ASSERT_EQ(cnctConnect(eng.cnct), 0);
  ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) != CNCT_BUSY; }, 30000));
  ASSERT_EQ(cnctState(eng.cnct), CNCT_CONNECTED) << cnctLastErrorText(eng.cnct);
  EXPECT_EQ(modem.commands(), "ATZ|ATE0V1|ATDT5550000|ATDT5551234|");
  EXPECT_EQ(cnctConnectSpeed(eng.cnct), 115200u);
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_CONNECTED) == 1; }));
  EXPECT_EQ(portDriverName(eng.port), "ZTCWTAPI.DLL");
  EXPECT_EQ(portName(eng.port), "Windows Port");

  // The modem-line driver moves the data: what we send comes back from the modem's echo.
  ASSERT_EQ(linkSendText(eng.link, reinterpret_cast<const uint8_t*>("hi there"), 8, LINK_SRC_TEXT), 0);
  ASSERT_TRUE(waitFor([&] { return term(eng) == "hi there"; })) << term(eng);

  // A descriptor number from anyone but the layer is refused, and nothing is closed.
  EXPECT_EQ(linkDeviceCommand(eng.link, "SET COM_HANDLE=0", nullptr, 0), DEV_BAD_ARG);
  EXPECT_EQ(linkDeviceCommand(eng.link, "SET COM_HANDLE=2", nullptr, 0), DEV_BAD_ARG);
  EXPECT_GE(fcntl(0, F_GETFD), 0);
  EXPECT_GE(fcntl(2, F_GETFD), 0);

  // The modem line stays locked while the call is up.
  modem::ModemOptions o;
  o.device = modem.path();
  {
    modem::ModemLine other(o);
    EXPECT_EQ(other.open(), EBUSY);
  }
  ASSERT_EQ(cnctHangUp(eng.cnct), 0);
  EXPECT_EQ(cnctState(eng.cnct), CNCT_IDLE);
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_DISCONNECTED) == 1; }));
  EXPECT_TRUE(waitFor([&] { return modem.hungUp.load(); })) << "the line was closed";
  modem::ModemLine again(o);
  EXPECT_EQ(again.open(), 0);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(ConnectionCall, ModemLineDialsThroughTheDialingRules) {
  // This machine's rules: country code 1, area 425, 9 for an outside line on local calls.
  char tmpl[] = "/tmp/cnct-dialrules-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("XDG_CONFIG_HOME", tmpl, 1);
  duSetProgramSettingsPath("");
  duReleaseProfile();
  DialingRules rules;
  rules.areaCode = "425";
  rules.localOutside = "9";
  ASSERT_TRUE(dialSaveRules(rules));
  const int usa = countryIndexOfCode(1), uk = countryIndexOfCode(44);
  struct Case {
    const char* area;
    int country;
    uint16_t flags;
    const char* dialled;  // what reaches the modem
  } cases[] = {
      // Through the rules, the modem also gets the rules' call-progress detection (busy and
      // dial tone: X4).
      {"425", usa, 2, "ATX4|ATDT9,5551234"},        // the same area: the local outside line
      {"206", usa, 2, "ATX4|ATDT12065551234"},      // another area: long distance
      {"425", usa, 2 | 8, "ATX4|ATDT14255551234"},  // long distance forced
      {"20", uk, 2, "ATX4|ATDT01144205551234"},     // another country
      {"206", usa, 0, "ATDT555-1234"},              // no translation: as it stands
      {"", usa, 2, "ATDT555-1234"},                 // no location of its own: as it stands
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> script = kScript;
    const std::string dialled = c.dialled;
    script["ATX4"] = "OK";
    script[dialled.substr(dialled.rfind('|') + 1)] = "CONNECT 115200";
    FakeModem modem(script);
    ClientThread client;
    EngineThread eng(client.hwnd);
    ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Windows Modem", "ZTXWTAPI.DLL"), 0);
    cnctSetModemSettings(eng.cnct, modemOn(modem.path()));
    ASSERT_EQ(cnctSetDestinationEx(eng.cnct, {"555-1234"}, c.area, c.country), 0);
    cnctSetTranslation(eng.cnct, c.flags);
    ASSERT_EQ(cnctConnect(eng.cnct), 0);
    ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) != CNCT_BUSY; }, 30000));
    EXPECT_EQ(cnctState(eng.cnct), CNCT_CONNECTED) << c.dialled << " " << modem.commands();
    EXPECT_EQ(modem.commands(), std::string("ATZ|ATE0V1|") + c.dialled + "|");
    cnctHangUp(eng.cnct);
  }
  duReleaseProfile();
  std::filesystem::remove_all(tmpl);
}

TEST(ConnectionCall, ModemTerminalModeAndHangUpWhileDialling) {
  FakeModem modem(kScript);
  ClientThread client;
  EngineThread eng(client.hwnd);
  ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Windows Modem", "ZTXWTAPI.DLL"), 0);
  cnctSetModemSettings(eng.cnct, modemOn(modem.path()));

  // Terminal mode: the line opens without a number and without dialling.
  ASSERT_EQ(cnctConnectWith(eng.cnct, CNCT_TYPE_TERMINAL, nullptr, 0), 0);
  ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_CONNECTED; }, 30000)) << cnctLastErrorText(eng.cnct);
  EXPECT_EQ(modem.commands(), "ATZ|ATE0V1|");
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_CONNECTED) == 1; }));
  EXPECT_EQ(notes(client).front().second, 1u) << "no logon steps in terminal mode";
  ASSERT_EQ(cnctHangUp(eng.cnct), 0);
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_DISCONNECTED) == 1; }));

  // A number that never answers: hanging up breaks into the dial.
  cnctSetDestination(eng.cnct, "5553333");
  ASSERT_EQ(cnctConnect(eng.cnct), 0);
  ASSERT_TRUE(waitFor([&] { return modem.commands().find("ATDT5553333") != std::string::npos; }, 30000));
  EXPECT_EQ(cnctState(eng.cnct), CNCT_BUSY);
  EXPECT_EQ(cnctConnect(eng.cnct), DEV_BUSY) << "one call at a time";
  EXPECT_TRUE(notes(client).size() == 2u) << "nothing told while dialling";
  ASSERT_EQ(cnctHangUp(eng.cnct), 0);
  EXPECT_EQ(cnctState(eng.cnct), CNCT_IDLE);
  EXPECT_EQ(cnctLastError(eng.cnct), CNCT_ERR_CANCELLED);
  EXPECT_EQ(countOf(client, CNCT_NOTIFY_CONNECTED), 1u);
}

TEST(ConnectionCall, ModemAnswersARing) {
  FakeModem modem(kScript);
  ClientThread client;
  EngineThread eng(client.hwnd);
  ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Windows Modem", "ZTXWTAPI.DLL"), 0);
  cnctSetModemSettings(eng.cnct, modemOn(modem.path()));
  ASSERT_EQ(cnctAnswer(eng.cnct), 0);
  ASSERT_TRUE(waitFor([&] { return modem.commands() == "ATZ|ATE0V1|"; }, 30000)) << modem.commands();
  EXPECT_EQ(cnctState(eng.cnct), CNCT_BUSY) << "waiting for a caller: " << cnctLastErrorText(eng.cnct) << " " << modem.commands();
  EXPECT_EQ(stateWord(eng), 5);
  EXPECT_EQ(client.count(), 0u);
  modem.say("RING");
  ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_CONNECTED; }, 30000)) << cnctLastErrorText(eng.cnct) << " " << modem.commands();
  EXPECT_EQ(stateWord(eng), 2);
  EXPECT_EQ(modem.commands(), "ATZ|ATE0V1|ATA|");
  EXPECT_EQ(cnctConnectSpeed(eng.cnct), 9600u);
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_CONNECTED) == 1; }));
  ASSERT_EQ(cnctHangUp(eng.cnct), 0);
  EXPECT_TRUE(waitFor([&] { return modem.hungUp.load(); }));
}

// A modem on a serial port: the serial driver opens the port with the session's settings and
// the object dials through it; the call's first bytes and the echo reach the terminal.
TEST(ConnectionCall, SerialPortModemDialsThroughTheDriver) {
  Boxes boxes;
  FakeModem modem(kScript);
  ClientThread client;
  EngineThread eng(client.hwnd);
  ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Standard Com Port", "ZTXWSTD.DLL"), 0);
  ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTCWSTD.DLL", modem.path()), 0);
  cnctSetModemSettings(eng.cnct, modemOn(""));
  cnctSetDestination(eng.cnct, "5550000");
  ASSERT_EQ(cnctConnect(eng.cnct), 0);
  ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_IDLE; }, 30000));
  EXPECT_EQ(cnctLastError(eng.cnct), CNCT_ERR_BUSY);
  EXPECT_TRUE(boxes.waitFor("The line is busy."));
  EXPECT_FALSE(portIsOpen(eng.port));
  EXPECT_EQ(term(eng), "") << "the modem's answers are not the terminal's";

  cnctSetDestination(eng.cnct, "5550000\xFF" "5559999");
  ASSERT_EQ(cnctConnect(eng.cnct), 0);
  // Typed while dialling: it waits for the call instead of breaking off the dial.
  ASSERT_EQ(linkSendText(eng.link, reinterpret_cast<const uint8_t*>("early "), 6, LINK_SRC_TEXT), 0);
  ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) != CNCT_BUSY; }, 30000));
  ASSERT_EQ(cnctState(eng.cnct), CNCT_CONNECTED) << cnctLastErrorText(eng.cnct);
  EXPECT_EQ(modem.commands(), "ATZ|ATE0V1|ATDT5550000|ATZ|ATE0V1|ATDT5550000|ATDT5559999|");
  EXPECT_EQ(cnctConnectSpeed(eng.cnct), 2400u);
  EXPECT_EQ(portDriverName(eng.port), "ZTCWSTD.DLL");
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_CONNECTED) == 1; }));
  ASSERT_TRUE(waitFor([&] { return term(eng).substr(0, 9) == "Welcome\r\n"; })) << term(eng);
  ASSERT_EQ(linkSendText(eng.link, reinterpret_cast<const uint8_t*>("ping"), 4, LINK_SRC_TEXT), 0);
  ASSERT_TRUE(waitFor([&] { return term(eng) == "Welcome\r\nearly ping"; })) << term(eng);
  ASSERT_EQ(cnctHangUp(eng.cnct), 0);
  ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_DISCONNECTED) == 1; }));
  EXPECT_TRUE(waitFor([&] { return modem.hungUp.load(); }));
  EXPECT_FALSE(portIsOpen(eng.port));
}

// ---- What the session asks of the object ---------------------------------------------------------

TEST(ConnectionCall, DevicesDestinationsAndDataMasks) {
  struct Kind {
    uint32_t linkType;
    uint32_t mask;
  } masks[] = {{LINK_TYPE_SERIAL, 0}, {LINK_TYPE_MODEM, 0x100}, {LINK_TYPE_TELNET, 0x200},
               {0x80000004u, 0x100}, {7, 0}};
  for (const auto& k : masks) EXPECT_EQ(ComGetDataMask(k.linkType), k.mask) << k.linkType;
  EXPECT_EQ(cnctQueryLinkId("Standard Com Port"), LINK_TYPE_SERIAL);
  EXPECT_EQ(cnctQueryLinkId("windows modem"), LINK_TYPE_MODEM);
  EXPECT_EQ(cnctQueryLinkId("Telnet"), LINK_TYPE_TELNET);
  EXPECT_EQ(cnctQueryLinkId("Fax"), 0u);

  EngineThread eng;
  // The set-up module is loaded by its plain name from beside the program; a path never is.
  ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Telnet", "ZTTESTDRV.DLL"), 0);
  EXPECT_NE(cnctSetupModuleHandle(eng.cnct), 0u);
  ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Telnet", std::string(TV_BIN_DIR) + "/libZTTESTDRV.so"), 0);
  EXPECT_EQ(cnctSetupModuleHandle(eng.cnct), 0u);
  ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Telnet", "ZTXWWS.DLL"), 0);
  EXPECT_EQ(cnctSetupModuleHandle(eng.cnct), 0u) << "missing: the device is still set";
  EXPECT_EQ(cnctLinkType(eng.cnct), LINK_TYPE_TELNET);

  std::string label;
  uint16_t kind = 3;
  ASSERT_EQ(cnctQueryDestinationLabels(eng.cnct, &label, &kind), 0);
  EXPECT_EQ(kind, 0);
  std::vector<std::string> numbers;
  std::string area;
  int country = -1;
  EXPECT_EQ(cnctQueryDestinationEx(eng.cnct, &numbers, &area, &country), CNCT_NOT_TELEPHONE);
  EXPECT_EQ(cnctSetDestinationEx(eng.cnct, {"1"}, "", 0), CNCT_NOT_TELEPHONE_SET);
  cnctSetDestination(eng.cnct, std::string(300, 'h'));
  EXPECT_EQ(cnctGetDestination(eng.cnct).size(), 265u);

  for (const char* phone : {"Standard Com Port", "Windows Modem"}) {
    ASSERT_EQ(cnctSetDeviceModule(eng.cnct, phone, ""), 0);
    ASSERT_EQ(cnctQueryDestinationLabels(eng.cnct, &label, &kind), 0);
    EXPECT_EQ(kind, 1) << phone;
  }
  // Up to nine numbers of 79 characters; empty ones are left out.
  std::vector<std::string> many = {"1", "", "22", std::string(100, '3')};
  for (int i = 0; i < 10; ++i) many.push_back(std::to_string(i));
  ASSERT_EQ(cnctSetDestinationEx(eng.cnct, many, std::string(40, '9'), -3), 0);
  ASSERT_EQ(cnctQueryDestinationEx(eng.cnct, &numbers, &area, &country), 0);
  ASSERT_EQ(numbers.size(), 9u);
  EXPECT_EQ(numbers[0], "1");
  EXPECT_EQ(numbers[1], "22");
  EXPECT_EQ(numbers[2], std::string(79, '3'));
  EXPECT_EQ(numbers[8], "5");
  EXPECT_EQ(area.size(), 32u);
  EXPECT_EQ(country, 0);
  EXPECT_EQ(cnctGetDestination(eng.cnct).substr(0, 5), "1\xFF" "22\xFF");

  cnctSetCallRetries(eng.cnct, 0);
  EXPECT_EQ(cnctCallRetries(eng.cnct), 1);
  cnctSetCallRetries(eng.cnct, 5000);
  EXPECT_EQ(cnctCallRetries(eng.cnct), 1000);
  EXPECT_EQ(cnctQueryTranslation(eng.cnct), 2);
}

// ---- Answer mode ---------------------------------------------------------------------------------

// The destination says where an answering session listens: "HOST [PORT]" of this machine.
TEST(ConnectionCall, TelnetAnswerListensOnTheDestinationsAddress) {
  Boxes boxes;
  struct Case {
    std::string destination;  // "%" stands for a second free port
    const char* caller;       // the address a caller dials
    bool otherPort;           // the caller dials the port of the destination
    bool reached;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", false, true},
      {"127.0.0.1", "127.0.0.2", false, false},  // loopback only: another local address is refused
      {"", "127.0.0.2", false, true},            // no host: every address
      {"127.0.0.1 %", "127.0.0.1", true, true},
  };
  for (const Case& c : cases) {
    ClientThread client;
    EngineThread eng(client.hwnd);
    ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTCWWS.DLL", "Telnet"), 0);
    ASSERT_EQ(portAttachDriver(eng.port, "ZTCWWS.DLL"), 0);
    const unsigned port = freePort(), other = freePort();
    setTelnetPort(eng, port);
    std::string d = c.destination;
    if (size_t at = d.find('%'); at != std::string::npos) d.replace(at, 1, std::to_string(other));
    ASSERT_EQ(cnctSetDestination(eng.cnct, d), 0);
    ASSERT_EQ(cnctAnswer(eng.cnct), 0) << d;
    const unsigned dialled = c.otherPort ? other : port;
    int caller = -1;
    if (c.reached) {
      ASSERT_TRUE(waitFor([&] { return (caller = callAt(c.caller, dialled)) >= 0; })) << d;
      ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_CONNECTED; })) << d;
      // The answering end is the host: it will echo, and offers to suppress go-ahead and to
      // go binary both ways (RFC 857, 858, 856).
      const uint8_t offers[] = {255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 251, 0, 255, 253, 0};
      std::vector<uint8_t> got;
      ASSERT_TRUE(waitFor([&] {
        uint8_t b[64];
        ssize_t n = recv(caller, b, sizeof b, MSG_DONTWAIT);
        if (n > 0) got.insert(got.end(), b, b + n);
        return got.size() >= sizeof offers;
      })) << d;
      EXPECT_EQ(got, std::vector<uint8_t>(offers, offers + sizeof offers)) << d;
    } else {
      // Wait until the listener stands (the loopback address takes the call), then the other
      // address must be refused.
      ASSERT_TRUE(waitFor([&] {
        int s = callAt("127.0.0.1", dialled);
        if (s >= 0) close(s);
        return s >= 0;
      }));
      caller = callAt(c.caller, dialled);
      EXPECT_LT(caller, 0) << d;
    }
    if (caller >= 0) close(caller);
    cnctHangUp(eng.cnct);
  }
  // An address of another machine cannot be listened on: the call fails and says so.
  ClientThread client;
  EngineThread eng(client.hwnd);
  ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTCWWS.DLL", "Telnet"), 0);
  ASSERT_EQ(portAttachDriver(eng.port, "ZTCWWS.DLL"), 0);
  setTelnetPort(eng, freePort());
  ASSERT_EQ(cnctSetDestination(eng.cnct, "192.0.2.7"), 0);
  EXPECT_NE(cnctAnswer(eng.cnct), 0);
  EXPECT_NE(cnctState(eng.cnct), CNCT_CONNECTED);
  EXPECT_TRUE(waitFor([&] { return !boxes.texts().empty(); })) << "the driver tells why";
}

// A terminal on a cable: the port opens and the call is up, placed or answered, and nothing
// is dialled on it whatever number the session holds.
TEST(ConnectionCall, DirectConnectCabledIsUpOnceThePortOpens) {
  for (bool answer : {true, false}) {
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    ClientThread client;
    EngineThread eng(client.hwnd);
    ASSERT_EQ(cnctSetDeviceModule(eng.cnct, "Direct Connect (Cabled)", "ZTXWSTD.DLL"), 0);
    ASSERT_EQ(cnctSetPortName(eng.cnct, name), 0);
    cnctSetDestination(eng.cnct, "5551234");
    ASSERT_EQ(answer ? cnctAnswer(eng.cnct) : cnctConnect(eng.cnct), 0);
    ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_CONNECTED; })) << cnctLastErrorText(eng.cnct);
    EXPECT_EQ(portDriverName(eng.port), "ZTCWSTD.DLL");
    ASSERT_TRUE(waitFor([&] { return countOf(client, CNCT_NOTIFY_CONNECTED) == 1; }));
    ASSERT_EQ(write(master, "hello\r", 6), 6);
    ASSERT_TRUE(waitFor([&] { return term(eng) == "hello\r"; })) << term(eng);
    // Nothing went to the terminal before it spoke: no modem commands.
    uint8_t b[64];
    fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_LE(read(master, b, sizeof b), 0);
    ASSERT_EQ(cnctHangUp(eng.cnct), 0);
    close(master);
  }
  // The cabled device is no driver of its own: the installed drivers are still three.
  uint32_t n = 0;
  while (cnctEnumInstalledDrivers(n, nullptr) == 0) ++n;
  EXPECT_EQ(n, 3u);
}
