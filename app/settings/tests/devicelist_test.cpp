// The device list: the modem store, the modem line's modems, the other drivers and the
// machine's serial ports, which entry a session's port text selects, and how each is recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>

#include "qt_env.h"
#include "settings/devicelist.h"
#include "ztmutili/modem.h"
#include "ztmutili/serialports.h"
#include "ztmutili/tapi.h"

using namespace settings;

namespace {

CModemData modem(const char* name, uint32_t number, const char* port, const char* type, uint32_t line, uint16_t kind) {
  CModemData m;
  m.name = name;
  m.number = number;
  m.portName = port;
  m.type = type;
  m.lineId = line;
  m.kind = kind;
  m.tapi = kind == 2 ? 1 : 0;
  return m;
}

struct Fixture : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    plugin = home + "/libZTCWTAPI.so";
    std::ofstream(plugin.toStdString()) << "x";
    CTvcTapi::setPluginPathForTests(plugin.toStdString());
    // The store: a serial modem on COM2, a modem-line modem 7 and a second one (12345).
    ASSERT_TRUE(duSaveModem(modem("Office modem", 3, "COM2", "COM2", 0, 1)));
    ASSERT_TRUE(duSaveModem(modem("Line modem", 7, "", "TAPI", 7, 2)));
    ASSERT_TRUE(duSaveModem(modem("Fast line", 12345, "", "", 12345, 2)));
  }
  void TearDown() override { CTvcTapi::setPluginPathForTests(""); }
  DeviceSources sources() {
    DeviceSources s;
    s.serialPorts = [] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}; };
    s.drivers = [] {
      return std::vector<DriverInfo>{{"Standard Com Port", "ZTCWSTD.DLL", "", "ZTXWSTD.DLL", 1},
                                     {"Windows Modem", "ZTCWTAPI.DLL", "", "ZTXWTAPI.DLL", 2},
                                     {"Telnet", "ZTCWWS.DLL", "TCP/IP", "ZTXWWS.DLL", 3},
                                     {"ISDN Card", "ZTCWISDN.DLL", "ISDN", "ZTXWISDN.DLL", 1},
                                     {"Bare Driver", "ZTCWBARE.DLL", "Bare", "", 1}};
    };
    return s;
  }
  QString home, plugin;
};

TEST_F(Fixture, JoinsTheSourcesOnceEach) {
  DeviceList list;
  ASSERT_EQ(list.fill(sources()), 8u);
  EXPECT_TRUE(list.tapiAvailable());
  struct Row { const char* name; uint16_t kind; const char* type; DeviceOrigin origin; const char* icon; };
  // The store's two modem-line modems are the modem line's too: listed once. COM2 is the
  // store's modem, so /dev/ttyS1 is not listed again.
  const Row want[] = {
      {"Office modem", 1, "COM2", DeviceOrigin::Store, "IconSession"},
      {"Line modem", 2, "TAPI", DeviceOrigin::Store, "IconModem"},
      {"Fast line", 2, "", DeviceOrigin::Store, "IconModem"},
      {"Telnet", 3, "TCP/IP", DeviceOrigin::Driver, "IconTelnet"},
      {"ISDN Card", 1, "ISDN", DeviceOrigin::Driver, "IconSession"},
      {"Bare Driver", 1, "Bare", DeviceOrigin::Driver, "IconSession"},
      {"ttyS0", 1, "COM1", DeviceOrigin::SerialPort, "IconSession"},
      {"ttyUSB0", 1, "COM3", DeviceOrigin::SerialPort, "IconSession"},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    const DeviceEntry& e = list.entries()[i];
    EXPECT_STREQ(e.modem.name.c_str(), want[i].name) << i;
    EXPECT_EQ(e.modem.kind, want[i].kind) << i;
    EXPECT_STREQ(e.modem.type.c_str(), want[i].type) << i;
    EXPECT_EQ(e.origin, want[i].origin) << i;
    EXPECT_EQ(e.iconName, want[i].icon) << i;
  }
  // The entries the list made itself number on from the store's next free number.
  EXPECT_EQ(list.entries()[3].modem.number, 12346u);
  EXPECT_EQ(list.entries()[7].modem.number, 12350u);
}

TEST_F(Fixture, PortTextSelectsTheFirstMatchingEntry) {
  DeviceList list;
  list.fill(sources());
  struct Case { const char* portText; int index; };
  const Case cases[] = {
      {"T12345", 2},        // the modem-line modem with permanent line id 12345
      {"T7", 1},
      {"Telnet", 3},
      {"COM2", 0},          // the store modem's own port name
      {"/dev/ttyS1", 0},    // ... and the device COM2 resolves to
      {"/dev/ttyS0", 6},
      {"COM1", 6},
      {"/dev/ttyUSB0", 7},
      {"/dev/ttyACM9", 0},  // nothing matches: entry 0
      {"", 0},
      {"T", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(list.match(c.portText), c.index) << c.portText;
  DeviceList empty;
  DeviceSources none;
  none.storeModems = [] { return std::vector<CModemData>{}; };
  none.tapiModems = [] { return std::vector<std::pair<std::string, uint32_t>>{}; };
  none.drivers = [] { return std::vector<DriverInfo>{}; };
  none.serialPorts = [] { return std::vector<std::string>{}; };
  empty.fill(none);
  EXPECT_EQ(empty.match("Telnet"), -1);
}

TEST_F(Fixture, EachEntryIsRecordedWithItsOwnNames) {
  DeviceList list;
  list.fill(sources());
  struct Case { int index; std::optional<DeviceAssignment> want; };
  const Case cases[] = {
      {0, DeviceAssignment{"COM2", "ZTXWSTD.DLL", "Standard Com Port", "COM2"}},
      {1, DeviceAssignment{"T7", "ZTXWTAPI.DLL", "Windows Modem", "Windows Port"}},
      {2, DeviceAssignment{"T12345", "ZTXWTAPI.DLL", "Windows Modem", "Windows Port"}},
      {3, DeviceAssignment{"Telnet", "ZTXWWS.DLL", "Telnet", "TCP/IP"}},
      // Another driver keeps its own name and module; one without a module is left out.
      {4, DeviceAssignment{"ISDN Card", "ZTXWISDN.DLL", "ISDN Card", "ISDN"}},
      {5, std::nullopt},
      {6, DeviceAssignment{"/dev/ttyS0", "ZTXWSTD.DLL", "Standard Com Port", "COM1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(assignmentFor(list.entries()[size_t(c.index)]), c.want) << c.index;
  // Whatever is recorded selects the same entry again.
  for (size_t i = 0; i < list.entries().size(); ++i)
    if (auto a = assignmentFor(list.entries()[i]); a && list.entries()[i].origin != DeviceOrigin::Driver) {
      EXPECT_EQ(list.match(a->portText), int(i)) << i;
    }
}

TEST_F(Fixture, WithoutTheModemLineStoreModemsKeepTheModemIcon) {
  CTvcTapi::setPluginPathForTests(home.toStdString() + "/missing.so");
  DeviceList list;
  list.fill(sources());
  EXPECT_FALSE(list.tapiAvailable());
  ASSERT_GE(list.entries().size(), 3u);
  EXPECT_EQ(list.entries()[1].iconName, "IconModem");
  EXPECT_STREQ(list.entries()[2].modem.name.c_str(), "Fast line");
}

TEST_F(Fixture, ScansTheMachinesPortsFromSysfs) {
  // A fake /sys/class/tty: one UART, one USB adapter.
  QTemporaryDir sys;
  for (const char* d : {"ttyS0", "ttyS0/device", "ttyUSB0", "ttyUSB0/device", "tty0", "tty0/device"})
    mkdir((sys.path().toStdString() + "/" + d).c_str(), 0700);
  std::ofstream(sys.path().toStdString() + "/ttyS0/type") << "4\n";
  DeviceSources s = sources();
  DeviceList list;
  s.serialPorts = [&] { return scanSerialPorts(sys.path().toStdString(), "/dev"); };
  list.fill(s);
  // The adapter is COM2 here, which the store's modem names: it is listed once, as the modem.
  EXPECT_EQ(list.entries().size(), 7u);
  EXPECT_EQ(list.match("/dev/ttyS0"), 6);
  EXPECT_EQ(list.match("/dev/ttyUSB0"), 0);
}

}  // namespace
