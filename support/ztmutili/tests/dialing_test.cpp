// The dialing rules and their translation to dial strings, and modem records of both versions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tapi/modem_line.h"
#include "ztmutili/country.h"
#include "ztmutili/dialing.h"
#include "ztmutili/modem.h"
#include "ztmutili/settings.h"

namespace fs = std::filesystem;

// glibc keeps the locale path (LOCPATH, set by the locale test) for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// Gives each test an empty config folder of its own, so saved rules and modems neither touch the
// user's settings nor reach the next test.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/ztmutili-dial-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("LC_ALL", "C", 1);  // the rules' defaults are the C locale's (it names no country)
    // The environment has to be set before this point: with the path empty and the old store
    // released, the next setting call opens a file under the new folder.
    duSetProgramSettingsPath("");
    duReleaseProfile();
  }
  void TearDown() override {
    // Released before the folder goes, so no store stays tied to a deleted file.
    duReleaseProfile();
    fs::remove_all(dir);
  }
  fs::path dir;
};

// Each prefix differs from the others, so an expected string shows which ones were used:
// "8,12065551234" is 8 for an outside line, a pause, 1, area 206 and the number.
DialingRules office() {
  DialingRules r;
  r.countryCode = 1;
  r.areaCode = "425";
  r.localOutside = "9";
  r.longDistanceOutside = "8";
  r.longDistancePrefix = "1";
  r.internationalPrefix = "011";
  r.callWaiting = "*70";
  return r;
}

// Each row fixes one rule. Flag 8 forces long distance, with the location's own area filled in
// when none is given; flag 2 asks for the call waiting code. Country 44, area 20 and 7946 0000
// become 011, 44, 20 and 79460000.
TEST(DialTranslate, FollowsTheRulesOfTheLocation) {
  DialingRules plain;  // no outside line, country 1, no area code of its own
  plain.areaCode = "206";
  DialingRules pulse = plain;
  pulse.pulse = 1;
  struct Case {
    const char* what;
    DialingRules rules;
    uint16_t country;
    const char* area;
    const char* number;
    uint32_t flags;
    const char* expected;
  } cases[] = {
      {"same area", plain, 1, "206", "555-1234", 0, "5551234"},
      {"no area given", plain, 1, "", "555 1234", 0, "5551234"},
      {"no country given", plain, 0, "206", "5551234", 0, "5551234"},
      {"other area", plain, 1, "(312)", "555-1234", 0, "13125551234"},
      {"other country", plain, 44, "20", "7946 0000", 0, "011442079460000"},
      {"long distance forced", plain, 1, "206", "555-1234", 8, "12065551234"},
      {"long distance forced, no area", plain, 1, "", "555-1234", 8, "12065551234"},
      {"outside prefix local", office(), 1, "425", "555-1234", 0, "9,5551234"},
      {"outside prefix long distance", office(), 1, "206", "555-1234", 0, "8,12065551234"},
      {"outside prefix international", office(), 49, "30", "123456", 0, "8,0114930123456"},
      {"call waiting off", office(), 1, "425", "555-1234", 2, "*70,9,5551234"},
      {"call waiting flag without a code", plain, 1, "206", "5551234", 2, "5551234"},
      {"pulse", pulse, 1, "206", "555-1234", 0, "P5551234"},
      {"pulse long distance", pulse, 1, "312", "5551234", 0, "P13125551234"},
      {"tone keys and pauses kept", plain, 1, "206", "555,,1234#", 0, "555,,1234#"},
      {"no digits", plain, 1, "206", "call me", 0, ""},
      {"control characters and letters dropped", plain, 1, "206", "555\r\nHELLO", 0, "555"},
  };
  // A result that is not empty must also be accepted by the modem line itself, so the translation
  // and the driver cannot drift apart unnoticed.
  for (const auto& c : cases) {
    std::string got = dialTranslate(c.rules, c.country, c.area, c.number, c.flags);
    EXPECT_EQ(got, c.expected) << c.what;
    if (!got.empty()) {
      EXPECT_TRUE(modem::ModemLine::isDialString(got)) << c.what;
    }
  }
}

// 64 digits pass whole and 70 give an empty string: a number that is too long is refused and not
// cut, since a cut number would reach someone else.
TEST(DialTranslate, RefusesAResultTooLongForTheModemLine) {
  DialingRules r;
  EXPECT_EQ(dialTranslate(r, 1, "", std::string(70, '5'), 0), "");
  EXPECT_EQ(dialTranslate(r, 1, "", std::string(64, '5'), 0), std::string(64, '5'));
}

// X4 reports both busy and dial tone, X3 only busy, X2 only dial tone and X1 neither.
TEST(DialDetect, MapsTheTwoOptionsToTheModemLevel) {
  struct {
    int busy, dial;
    const char* cmd;
  } cases[] = {{1, 1, "X4"}, {1, 0, "X3"}, {0, 1, "X2"}, {0, 0, "X1"}};
  for (auto c : cases) {
    DialingRules r;
    r.detectBusy = c.busy;
    r.detectDialTone = c.dial;
    EXPECT_EQ(dialDetectCommand(r), c.cmd);
  }
}

// The first half reads an empty store and so sees the defaults; the second checks what was saved.
TEST_F(Store, RulesRoundTripAndDefaults) {
  DialingRules d = dialLoadRules();
  EXPECT_EQ(d.countryCode, 1);
  EXPECT_EQ(d.longDistancePrefix, "1");
  EXPECT_EQ(d.internationalPrefix, "011");
  EXPECT_EQ(d.detectBusy, 1);
  EXPECT_EQ(d.detectDialTone, 1);
  DialingRules r = office();
  r.countryCode = 44;
  r.pulse = 1;
  r.detectBusy = 0;
  ASSERT_TRUE(dialSaveRules(r));
  // Drops the copy in memory, so the rules below come from the file.
  duReleaseProfile();
  DialingRules back = dialLoadRules();
  EXPECT_EQ(back.countryCode, 44);
  EXPECT_EQ(back.areaCode, "425");
  EXPECT_EQ(back.localOutside, "9");
  EXPECT_EQ(back.longDistanceOutside, "8");
  EXPECT_EQ(back.callWaiting, "*70");
  EXPECT_EQ(back.pulse, 1);
  EXPECT_EQ(back.detectBusy, 0);
  EXPECT_EQ(back.detectDialTone, 1);
}

TEST_F(Store, TheChosenCountryOfASharedCodeIsKept) {
  // Code 1 is shared: the entry chosen is the one shown again, not the first of the code.
  int first = countryIndexOfCode(1), other = -1;
  for (int i = first + 1; i < countryCount() && other < 0; ++i)
    if (countryByIndex(i)->code == 1) other = i;
  // The test needs a second country with code 1; without one it would prove nothing.
  ASSERT_GE(other, 0);
  DialingRules r = office();
  r.countryCode = 1;
  r.countryIndex = other;
  ASSERT_TRUE(dialSaveRules(r));
  duReleaseProfile();
  EXPECT_EQ(dialLoadRules().countryIndex, other);
  // An entry of another code is not the location's: the code's first entry is shown.
  r.countryCode = 44;
  // The saved index still points to an entry of code 1 while the code is now 44, so loading must
  // give -1.
  ASSERT_TRUE(dialSaveRules(r));
  duReleaseProfile();
  EXPECT_EQ(dialLoadRules().countryIndex, -1);
}

TEST_F(Store, RulesThatAreNotDialTextAreRefusedWhole) {
  ASSERT_TRUE(dialSaveRules(office()));
  // A line end followed by a command, a letter, 16 digits and a trailing blank: each must make the
  // whole save fail.
  for (const char* bad : {"9\rATH", "9X", "1234567890123456", "9 "}) {
    DialingRules r = office();
    r.localOutside = bad;
    EXPECT_FALSE(dialSaveRules(r)) << bad;
  }
  DialingRules area = office();
  // A star is fine in the call waiting code but not in an area code.
  area.areaCode = "42*";
  EXPECT_FALSE(dialSaveRules(area));
  EXPECT_EQ(dialLoadRules().localOutside, "9");  // nothing of the refused saves was written
}

// Builds a record of the first version by hand, low byte first. Each text follows a two-byte
// length, so "COM2" is 04 00 and then its four characters.
std::vector<uint8_t> v1Record(uint32_t number, const std::string& name, const std::string& port) {
  std::vector<uint8_t> b;
  auto put = [&b](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto text = [&](const std::string& s) {
    put(s.size(), 2);
    b.insert(b.end(), s.begin(), s.end());
  };
  put(1, 1), put(number, 4), put(7, 4), put(1, 2), put(0, 1), put(1, 1);
  text(name), text(port), text("Standard");
  return b;
}

TEST_F(Store, ModemRecordsOfBothVersionsLoad) {
  auto v1 = v1Record(3, "Old modem", "COM2");
  // Written as raw bytes under its own number, because duSaveModem would not produce this old
  // form.
  ASSERT_TRUE(duWriteBinary(v1.data(), uint32_t(v1.size()), DU_MODEM_SECTION, 3));
  CModemData m;
  m.number = 4;
  m.name = "USB modem";
  m.portName = "ttyUSB0";
  m.kind = 2;
  m.type = "Standard";
  m.device = "/dev/ttyUSB0";
  m.initCommand = "ATZ";
  m.setupCommand = "ATE0V1&C1";
  m.dialCommand = "ATDT";
  m.speed = 57600;
  ASSERT_TRUE(duSaveModem(m));
  // Both records count, and the loads below find number 3 at index 0 and number 4 at index 1.
  ASSERT_EQ(duGetModemCount(), 2);
  CModemData a, b;
  ASSERT_TRUE(duLoadModem(0, a));
  EXPECT_EQ(a.number, 3u);
  EXPECT_STREQ(a.name.c_str(), "Old modem");
  EXPECT_STREQ(a.portName.c_str(), "COM2");
  EXPECT_EQ(a.lineId, 7u);
  EXPECT_EQ(a.kind, 1);
  // The old record has no device, commands or speed; they must come back empty or 0 and not as
  // leftovers.
  EXPECT_TRUE(a.device.IsEmpty());
  EXPECT_TRUE(a.initCommand.IsEmpty());
  EXPECT_EQ(a.speed, 0u);
  ASSERT_TRUE(duLoadModem(1, b));
  EXPECT_STREQ(b.device.c_str(), "/dev/ttyUSB0");
  EXPECT_STREQ(b.initCommand.c_str(), "ATZ");
  EXPECT_STREQ(b.setupCommand.c_str(), "ATE0V1&C1");
  EXPECT_STREQ(b.dialCommand.c_str(), "ATDT");
  EXPECT_EQ(b.speed, 57600u);
  EXPECT_EQ(b.kind, 2);
}

// Commands may be empty or up to 60 printable characters. A line end inside one would let a second
// command, such as a dial, follow the first.
TEST_F(Store, ModemCommandsAreOnePrintableLine) {
  struct {
    std::string cmd;
    bool ok;
  } cases[] = {{"ATZ", true},           {"", true},
               {"AT&F&C1&D2", true},    {"ATZ\rATDT5551234", false},
               {"ATZ\n", false},        {std::string("AT\0Z", 4), false},
               {"AT\x7f", false},       {std::string(61, 'A'), false},
               {std::string(60, 'A'), true}};
  for (const auto& c : cases) {
    CModemData m;
    m.number = 9;
    m.name = "m";
    // The length is passed along, so the zero inside "AT\0Z" reaches the check and does not end
    // the text early.
    m.initCommand = DString(c.cmd.data(), c.cmd.size());
    EXPECT_EQ(duSaveModem(m) != 0, c.ok) << c.cmd;
    // Removes what an accepted case saved, so that record 5 below is the only one and sits at
    // index 0.
    duDeleteModem(9);
  }
  // A stored record whose command carries a line end does not load.
  auto bad = v1Record(5, "x", "y");
  // Turns the record into the second version, which goes on with four more texts and a four-byte
  // speed. Only the second of those texts is faulty.
  bad[0] = 2;
  for (const char* t : {"", "ATZ\r", "", ""}) {  // device, init, set-up, dial
    std::string s = t;
    // The length as two bytes, low one first; these texts are short, so the high byte is 0.
    bad.push_back(uint8_t(s.size())), bad.push_back(0);
    bad.insert(bad.end(), s.begin(), s.end());
  }
  for (int i = 0; i < 4; ++i) bad.push_back(0);  // the speed
  ASSERT_TRUE(duWriteBinary(bad.data(), uint32_t(bad.size()), DU_MODEM_SECTION, 5));
  CModemData m;
  EXPECT_FALSE(duLoadModem(0, m));
}

}  // namespace

namespace {

// A locale of the system, compiled into a private folder (LOCPATH) for the run of one check.
bool compileLocale(const std::string& dir, const std::string& name) {
  // The source file has no encoding in its name: "de_DE.UTF-8" is looked up as "de_DE".
  if (!fs::exists("/usr/share/i18n/locales/" + name.substr(0, name.find('.')))) return false;
  const std::string cmd = "localedef -i " + name.substr(0, name.find('.')) + " -f UTF-8 " + dir + "/" + name + " >/dev/null 2>&1";
  // localedef may return an error code for mere warnings; a locale that was written still counts.
  return std::system(cmd.c_str()) == 0 || fs::exists(dir + "/" + name);
}

}  // namespace

// The system's country comes from its locale: the dialing rules start there until a country is
// chosen, and countries that share a code are told apart by the locale's territory.
TEST_F(Store, TheDialingCountryIsTheLocalesUntilChosen) {
  // Canada and the United States share code 1, so these rows show that the territory decides and
  // not just the code.
  const struct {
    const char* locale;
    const char* country;  // nullptr: the locale names none, the rules keep their default (1)
  } cases[] = {
      {"de_DE.UTF-8", "Germany"},
      {"en_CA.UTF-8", "Canada"},
      {"en_US.UTF-8", "United States of America"},
      {"C", nullptr},
  };
  const std::string locales = (dir / "locales").string();
  fs::create_directories(locales);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // A machine without the locale sources cannot run this check; the skip ends the whole test,
    // not just this row.
    if (c.country && !compileLocale(locales, c.locale)) GTEST_SKIP() << "no locale sources for " << c.locale;
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LC_ALL", c.locale, 1);
    const int index = countrySystemIndex();
    const DialingRules r = dialLoadRules();
    if (c.country) {
      ASSERT_GE(index, 0);
      EXPECT_STREQ(countryByIndex(index)->name, c.country);
      // Nothing has been saved yet, so the rules must take both index and code from the locale.
      EXPECT_EQ(r.countryIndex, index);
      EXPECT_EQ(r.countryCode, countryByIndex(index)->code);
    } else {
      EXPECT_EQ(index, -1);
      EXPECT_EQ(r.countryCode, 1);
    }
  }
  // A country chosen and saved wins over the locale's.
  DialingRules chosen = dialLoadRules();
  chosen.countryCode = 44;
  chosen.countryIndex = countryIndexOfCode(44);
  ASSERT_TRUE(dialSaveRules(chosen));
  // The locale now points to Germany, code 49, yet the saved 44 must win.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(dialLoadRules().countryCode, 44);
  unsetenv("LC_ALL");
  // The folder it names is deleted by TearDown, and SetUp does not reset this variable.
  unsetenv("LOCPATH");
}
