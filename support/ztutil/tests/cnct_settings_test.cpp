// The session settings a connection object keeps for the settings dialogs.
#include <gtest/gtest.h>

#include "ztutil/conn.h"

using namespace ztutil;

namespace {

// Checks that a connection object keeps its settings with no port behind it: what one call stores,
// another must return, cut or cleaned where a limit applies. For each TEST_F the fixture makes a
// new link with a null port, then a connection object on that link. Teardown goes the other way,
// connection first, because it was made on the link. The speed parser at the end needs no fixture.
struct Offline : ::testing::Test {
  void SetUp() override {
    link = linkCreate(nullptr, {});
    ASSERT_TRUE(link);
    ASSERT_EQ(cnctCreate(link, &k), 0);
  }
  void TearDown() override {
    cnctFree(k);
    linkFree(link);
  }
  LinkObject* link = nullptr;
  ConnectionObject* k = nullptr;
};

TEST_F(Offline, ExtraModemCommandsAreOnePrintableLine) {
  struct Case { std::string in, out; };
  // Control bytes, 0x7F, 0x80 and 0xFF are expected to vanish, and 60 characters to be cut to 39.
  // The third input gives its length, 8, because a plain literal would end at the zero byte after
  // S0=1.
  const Case cases[] = {
      {"ATX4", "ATX4"},
      {"AT&K3\r\nATDT999", "AT&K3ATDT999"},  // a line end cannot start a second command
      {std::string("S0=1\0ATH", 8), "S0=1ATH"},
      {"\x1B[2J\x7F\x80\xFF", "[2J"},
      {std::string(60, 'X'), std::string(39, 'X')},
  };
  for (const auto& c : cases) {
    cnctSetExtraModemCommands(k, c.in);
    EXPECT_EQ(cnctExtraModemCommands(k), c.out) << c.in;
  }
}

TEST_F(Offline, DestinationWithCountriesKeepsNineNumbers) {
  ASSERT_EQ(cnctSetDeviceAssignment(k, {"/dev/ttyS0", "ZTXWSTD.DLL", "Standard Com Port", "COM1"}), 0);
  std::string nine;
  // Nine runs of 79 equal digits with 0xFF between them make 9 * 79 + 8 = 719 characters.
  for (int i = 0; i < 9; ++i) nine += (i ? "\xFF" : "") + std::string(79, char('1' + i));
  // A one-country list of a code the table does not know.
  ASSERT_EQ(cnctSetDestinationEx(k, nine, "020", {{"+999", 999}, {"", 0}}, 0), 0);
  std::string numbers, area;
  std::vector<CnctCountry> list;
  int index = -1;
  ASSERT_EQ(cnctQueryDestinationEx(k, &numbers, &area, &list, &index, 1), 0);
  EXPECT_EQ(numbers, nine);
  EXPECT_EQ(area, "020");
  ASSERT_GT(list.size(), 2u);
  EXPECT_EQ(list.back().code, 0);
  // The index was -1 before the query; it must now point at code 999, which the returned list has
  // to include.
  EXPECT_EQ(list[size_t(index)].code, 999);
  EXPECT_EQ(cnctGetDestination(k).size(), 9u * 79 + 8);
  // Country 44 from the table by its place in the list.
  int uk = -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].code == 44) uk = int(i);
  ASSERT_GE(uk, 0);
  ASSERT_EQ(cnctSetDestinationEx(k, "123", "", list, uk), 0);
  EXPECT_EQ(cnctCountryCode(k), 44);
  // Telnet has no telephone destination; its host text stays at 265 characters.
  ASSERT_EQ(cnctSetDeviceAssignment(k, {"Telnet", "ZTXWWS.DLL", "Telnet", "Winsock"}), 0);
  EXPECT_EQ(cnctQueryDestinationEx(k, &numbers, &area, &list, &index, 1), CNCT_NOT_TELEPHONE);
  cnctSetDestination(k, std::string(300, 'h'));
  EXPECT_EQ(cnctGetDestination(k).size(), 265u);
}

TEST_F(Offline, DeviceNamesAndCallSettings) {
  const CnctDeviceNames names{"T12345", "ZTXWTAPI.DLL", "Windows Modem", "Windows Port"};
  ASSERT_EQ(cnctSetDeviceAssignment(k, names), 0);
  EXPECT_EQ(cnctDeviceAssignment(k), names);
  EXPECT_EQ(cnctLinkType(k), LINK_TYPE_MODEM);
  EXPECT_EQ(cnctQueryDeviceTrueName(k), "Windows Modem");
  EXPECT_EQ(cnctSetupModuleOf("standard com port"), "ZTXWSTD.DLL");
  EXPECT_EQ(cnctSetupModuleOf("Fax"), "");
  struct Kind { const char* type; uint16_t kind; };
  for (const Kind& t : {Kind{"Standard Com Port", 1}, Kind{"WINDOWS MODEM", 2}, Kind{"Telnet", 3}, Kind{"", 0}})
    EXPECT_EQ(cnctTypeToKind(t.type), t.kind) << t.type;
  cnctSetCarrierWait(k, 45);
  cnctSetRetryInterval(k, 7);
  // The callback setting reads back as a flag: 5 goes in, 1 comes out.
  cnctSetCallback(k, 5);
  EXPECT_EQ(cnctCarrierWait(k), 45);
  EXPECT_EQ(cnctRetryInterval(k), 7);
  EXPECT_EQ(cnctCallback(k), 1);
  // The carrier wait of 45 seconds appears here in milliseconds.
  EXPECT_EQ(cnctGetModemSettings(k).connectTimeoutMs, 45000u);
  EXPECT_EQ(cnctQueryTapiTranslateCaps(k), 0);
  cnctSetConnectionName(k, "Quiz");
  EXPECT_EQ(cnctConnectionName(k), "Quiz");
}

TEST(TextToSpeed, ReadsLeadingDigits) {
  struct Case { const char* text; uint32_t speed; };
  // 99999999999 does not fit in 32 bits and must give 0, not a wrapped number.
  const Case cases[] = {{"19200", 19200}, {" 9600 bps", 9600}, {"7200", 7200}, {"fast", 0}, {"", 0},
                        {"99999999999", 0}, {"115200", 115200}};
  for (const auto& c : cases) EXPECT_EQ(cnctTextToSpeed(c.text), c.speed) << c.text;
}

}  // namespace
