/*
 * Tests how a session file becomes a phonebook entry and how its slots are formatted, copied and
 * compared. Most entries start as a list of numbered items put into a session file held in memory,
 * which entryFromSessionFile turns into typed slots; withNumber skips that step where only a
 * number matters. The kind of a slot then decides how it is shown and in which direction it sorts.
 * Each test is a table whose first column names the case in a failure message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "pb_fixture.h"
#include "phonebook/entry.h"
#include "shell/intl.h"

using namespace phonebook;
using namespace pbtest;

namespace {

// Builds an entry the way a scan would, but without touching the disk. The path given to the entry
// is independent of the one used to open the handle, so tests can choose any file name.
PhoneEntry entryOf(const Items& items, const std::string& path = "/x/Session.zts") {
  SFHANDLE h = sfOpenSessionFileEx("/nonexistent-folder/memory.zts", 0);  // in memory only
  for (auto& [n, b] : items) sfPutSessionItem(h, n, uint32_t(b.size()), b.data());
  PhoneEntry e = entryFromSessionFile(h, path);
  sfCloseSessionFile(h);
  return e;
}

// Fills a single slot by hand, so a test can set values and kinds without knowing which item they
// come from. The other slots stay as they are in a new entry.
PhoneEntry withNumber(int slot, uint8_t kind, int32_t v) {
  PhoneEntry e;
  e.fields[size_t(slot)].present = true;
  e.fields[size_t(slot)].kind = kind;
  e.fields[size_t(slot)].number = v;
  return e;
}

// Dates depend on the time zone and the regional settings, so both are pinned here. The time zone
// stays at UTC afterwards; the settings reader is removed again.
struct Utc {
  Utc() {
    setenv("TZ", "UTC", 1);
    tzset();
    // These two keys select the 24-hour clock with a leading zero, as in 00:00. Other keys report
    // no value.
    shell::intlSetReader([](const std::string& key) -> std::optional<std::string> {
      if (key == "iTime") return "1";
      if (key == "iTLZero") return "1";
      return std::nullopt;
    });
    // Must follow intlSetReader, since the settings are fetched through the reader just set.
    shell::intlLoadSettings();
  }
  ~Utc() {
    shell::intlSetReader(nullptr);
    shell::intlReset();
  }
};

TEST(PhoneEntry, SlotsAsShown) {
  Utc utc;
  // Longer than the 259 characters a text slot keeps, to show where it is cut.
  std::string long300(300, 'n');
  // Settings are four columns with a space between them: H or F from item 21, then data bits,
  // parity and stop bits. A missing or unknown value leaves a blank in its column, so four blanks
  // and three spaces make seven characters, and mark parity alone gives "    M  ". A stop value of
  // 1 is shown as 1.5 and 2 as 2. For a Telnet link the whole field gives way to "(Telnet)".
  struct Case {
    const char* what;
    Items items;
    // Slots 19 and 24 show nothing: the first is never filled, the second lies beyond the last
    // slot.
    int slot;
    // 1700000000 seconds after 1970 is 14 November 2023, 22:13:20 UTC; 86400 is exactly one day,
    // hence 70/01/02. A duration of 18182 seconds is 5 hours, 3 minutes and 2 seconds. The phone
    // prefix "(1) " takes 4 of the 259 characters, so 255 digits remain. Item 88 is read as a
    // signed 16-bit number: 32768 - 65536 = -32768.
    std::string shown;
  } cases[] = {
      {"path kept as found", {}, PE_PATH, "/x/Session.zts"},
      {"name", {{49, text("Home BBS")}}, PE_NAME, "Home BBS"},
      {"name cut at 259", {{49, text(long300)}}, PE_NAME, std::string(259, 'n')},
      // Without a stored link type the entry shows what a call uses: a session naming no device
      // calls through Telnet, one naming a device uses that device.
      {"no link type, no device: Telnet", {}, PE_LINK_TYPE, "2"},
      {"no link type, no device: Telnet in port name", {}, PE_PORT_NAME, "(Telnet)"},
      {"no link type, modem device", {{25, text("Windows Modem")}}, PE_LINK_TYPE, "4"},
      {"no link type, serial device", {{25, text("Standard Com Port")}, {26, text("ttyS0")}}, PE_PORT_NAME,
       "ttyS0"},
      {"no link type, Telnet device", {{25, text("Telnet")}}, PE_PORT_NAME, "(Telnet)"},
      {"no link type, unknown device: modem line", {{25, text("Odd")}}, PE_PORT_NAME, "(Modem line)"},
      {"settings H 8 N 1.5", {{16, u32(1)}, {21, raw("y")}, {18, u16(8)}, {19, u16(0)}, {20, u16(1)}}, PE_SETTINGS,
       "H 8 N 1.5"},
      {"settings F 7 E 2", {{16, u32(1)}, {21, raw("z")}, {18, u16(7)}, {19, u16(2)}, {20, u16(2)}}, PE_SETTINGS,
       "F 7 E 2"},
      {"settings: odd values blank", {{16, u32(1)}, {21, raw("x")}, {18, u16(9)}, {19, u16(5)}, {20, u16(3)}},
       PE_SETTINGS, "       "},
      {"settings: missing items blank", {{16, u32(1)}}, PE_SETTINGS, "       "},
      {"mark and space parity", {{16, u32(1)}, {19, u16(3)}}, PE_SETTINGS, "    M  "},
      {"speed of a serial link", {{16, u32(1)}, {22, u32(57600)}}, PE_SPEED, "57600"},
      {"port name", {{16, u32(1)}, {26, text("ttyS0")}}, PE_PORT_NAME, "ttyS0"},
      {"Telnet: port kind in speed", {{16, u32(2)}, {22, u32(9600)}}, PE_SPEED, "(Telnet)"},
      {"Telnet: port kind in settings", {{16, u32(2)}}, PE_SETTINGS, "(Telnet)"},
      {"Telnet: port kind in port name", {{16, u32(2)}, {26, text("ttyS0")}}, PE_PORT_NAME, "(Telnet)"},
      {"Telnet: port type still shown", {{16, u32(2)}, {25, text("TELNET")}}, PE_PORT_TYPE, "TELNET"},
      {"modem link: port kind text", {{16, u32(4)}}, PE_PORT_NAME, "(Modem line)"},
      {"phone up to 0xFF", {{784, raw("555-1234\xff" "99")}}, PE_PHONE, "555-1234"},
      {"phone shown with area code", {{784, text("555-1234")}, {794, text("212")}}, PE_PHONE_DISPLAY,
       "(212) 555-1234"},
      {"phone without area code", {{784, text("555-1234")}}, PE_PHONE_DISPLAY, "555-1234"},
      {"phone of 259 characters with area code cut", {{784, text(std::string(259, '9'))}, {794, text("1")}},
       PE_PHONE_DISPLAY, "(1) " + std::string(255, '9')},
      {"last call", {{83, u32(1700000000)}}, PE_LAST_CALL, "23/11/14 22:13"},
      {"no last call", {{83, u32(0)}}, PE_LAST_CALL, ""},
      {"created", {{81, u32(86400)}}, PE_CREATED, "70/01/02 00:00"},
      {"duration 5:03:02", {{84, u32(5 * 3600 + 3 * 60 + 2)}}, PE_LAST_DURATION, "5:03:02"},
      {"duration of 12 hours keeps both digits", {{85, u32(12 * 3600)}}, PE_TOTAL_TIME, "12:00:00"},
      {"zero duration", {{85, u32(0)}}, PE_TOTAL_TIME, ""},
      {"times called", {{87, u32(7)}}, PE_TIMES_CALLED, "7"},
      {"custom order missing", {}, PE_CUSTOM_ORDER, "-1"},
      {"custom order 32768 negative", {{88, u16(32768)}}, PE_CUSTOM_ORDER, "-32768"},
      {"custom order 12", {{88, u16(12)}}, PE_CUSTOM_ORDER, "12"},
      {"icon shows nothing", {{50, u16(17003)}}, PE_ICON, ""},
      {"empty slot 19", {}, 19, ""},
      {"slot out of range", {}, 24, ""},
  };
  for (auto& c : cases) {
    PhoneEntry e = entryOf(c.items);
    EXPECT_EQ(FormatEntryField(e, c.slot), c.shown) << c.what;
    // The buffer form has no size parameter, so the caller must supply kFieldBufferSize bytes.
    // Both forms have to give the same text.
    char buf[kFieldBufferSize];
    FormatEntryField(buf, &e, c.slot);
    EXPECT_EQ(std::string(buf), c.shown) << c.what;
  }
}

// The kind belongs to the entry, not just to the slot: the speed is a number on a serial link but
// a text on a Telnet link, where "(Telnet)" stands in its place.
TEST(PhoneEntry, KindsOfSlots) {
  PhoneEntry serial = entryOf({{16, u32(1)}});
  PhoneEntry telnet = entryOf({{16, u32(2)}});
  EXPECT_EQ(serial.fields[PE_SPEED].kind, FK_NUMBER);
  EXPECT_EQ(telnet.fields[PE_SPEED].kind, FK_TEXT);
  struct {
    int slot;
    uint8_t kind;
  } kinds[] = {{PE_PATH, FK_TEXT},        {PE_ICON, FK_RAW},          {PE_NAME, FK_TEXT},         {PE_LINK_TYPE, FK_NUMBER},
               {PE_LAST_CALL, FK_DATE},   {PE_LAST_DURATION, FK_DURATION}, {PE_TOTAL_TIME, FK_DURATION},
               {PE_TIMES_CALLED, FK_COUNT}, {PE_CREATED, FK_DATE},  {PE_CHANGED, FK_DATE},     {PE_CUSTOM_ORDER, FK_NUMBER}};
  for (auto& k : kinds) EXPECT_EQ(serial.fields[size_t(k.slot)].kind, k.kind) << k.slot;
  // Slots from 19 up exist in the array but are never marked present.
  for (int s = 19; s < PE_SLOT_COUNT; ++s) EXPECT_FALSE(serial.fields[size_t(s)].present) << s;
}

// Item 50 has two uses, told apart by its size: two bytes are the number of a built-in icon, a
// larger block is picture data. For a picture the slot holds 1 and the bytes go to iconData.
TEST(PhoneEntry, IconItem) {
  Bytes picture(300, 0x11);
  // One block over the accepted size; it is dropped whole, not cut, and the entry looks like one
  // without an icon.
  Bytes tooLarge(8101, 0x22);
  struct {
    const char* what;
    Items items;
    int32_t value;
    size_t dataSize;
  } cases[] = {
      {"none", {}, 0, 0},
      {"built-in number", {{50, u16(17003)}}, 17003, 0},
      {"picture data kept", {{50, picture}}, 1, 300},
      {"larger than any icon file: ignored", {{50, tooLarge}}, 0, 0},
  };
  for (auto& c : cases) {
    PhoneEntry e = entryOf(c.items);
    EXPECT_EQ(e.number(PE_ICON), c.value) << c.what;
    EXPECT_EQ(e.iconData.size(), c.dataSize) << c.what;
  }
}

TEST(PhoneEntry, GetEntryFieldCopiesWholeValues) {
  // The name has already been cut from 300 to 259 characters when the entry was made, so 259 is
  // all there is to copy.
  PhoneEntry e = entryOf({{49, text(std::string(300, 'a'))}, {87, u32(0x01020304)}});
  struct {
    const char* what;
    const PhoneEntry* entry;
    int slot;
    size_t bufferSize;
    // The result counts bytes copied, without a terminator: ten letters fill the ten-byte buffer
    // completely. A null entry or a slot outside the table copies nothing.
    size_t copied;
  } cases[] = {
      {"259 characters, all of them", &e, PE_NAME, 512, 259},
      {"bounded by the buffer", &e, PE_NAME, 10, 10},
      {"a number is 4 bytes", &e, PE_TIMES_CALLED, 512, 4},
      {"empty slot", &e, 20, 512, 0},
      {"slot past the count", &e, 24, 512, 0},
      {"negative slot", &e, -1, 512, 0},
      {"no entry", nullptr, PE_NAME, 512, 0},
  };
  for (auto& c : cases) {
    char buf[512] = {};
    EXPECT_EQ(GetEntryField(c.entry, c.slot, buf, c.bufferSize), c.copied) << c.what;
  }
  // The four bytes are the number in the machine's own byte order, so they can be read straight
  // into an int32_t.
  int32_t n = 0;
  GetEntryField(&e, PE_TIMES_CALLED, &n, sizeof n);
  EXPECT_EQ(n, 0x01020304);
}

// Dates, durations and counts sort downwards, which puts 0, meaning never, at the end. Positions
// sort upwards: a missing one counts as -1 and comes before 0, and 32768, read as -32768, comes
// before that. Names equal but for case compare as 0, so 0 does not mean the same entry.
TEST(PhoneEntry, CompareEntries) {
  struct {
    const char* what;
    PhoneEntry a, b;
    int slot;
    int sign;  // of the result
  } cases[] = {
      {"newest call first", withNumber(PE_LAST_CALL, FK_DATE, 200), withNumber(PE_LAST_CALL, FK_DATE, 100), PE_LAST_CALL, -1},
      {"older call after", withNumber(PE_LAST_CALL, FK_DATE, 100), withNumber(PE_LAST_CALL, FK_DATE, 200), PE_LAST_CALL, 1},
      {"never called last", withNumber(PE_LAST_CALL, FK_DATE, 0), withNumber(PE_LAST_CALL, FK_DATE, 5), PE_LAST_CALL, 1},
      {"called before never", withNumber(PE_LAST_CALL, FK_DATE, 5), withNumber(PE_LAST_CALL, FK_DATE, 0), PE_LAST_CALL, -1},
      {"two nevers equal", withNumber(PE_LAST_CALL, FK_DATE, 0), withNumber(PE_LAST_CALL, FK_DATE, 0), PE_LAST_CALL, 0},
      {"longest first", withNumber(PE_TOTAL_TIME, FK_DURATION, 90), withNumber(PE_TOTAL_TIME, FK_DURATION, 10), PE_TOTAL_TIME, -1},
      {"zero duration last", withNumber(PE_TOTAL_TIME, FK_DURATION, 0), withNumber(PE_TOTAL_TIME, FK_DURATION, 1), PE_TOTAL_TIME, 1},
      {"most called first", withNumber(PE_TIMES_CALLED, FK_COUNT, 9), withNumber(PE_TIMES_CALLED, FK_COUNT, 3), PE_TIMES_CALLED, -1},
      {"order -1 before 0", withNumber(PE_CUSTOM_ORDER, FK_NUMBER, -1), withNumber(PE_CUSTOM_ORDER, FK_NUMBER, 0), PE_CUSTOM_ORDER, -1},
      {"32768 read negative sorts first", entryOf({{88, u16(32768)}}), entryOf({}), PE_CUSTOM_ORDER, -1},
      {"positions ascend", entryOf({{88, u16(2)}}), entryOf({{88, u16(10)}}), PE_CUSTOM_ORDER, -1},
      {"names ignore case", entryOf({{49, text("alpha")}}), entryOf({{49, text("BETA")}}), PE_NAME, -1},
      {"names equal but for case", entryOf({{49, text("Home")}}), entryOf({{49, text("HOME")}}), PE_NAME, 0},
      {"icons by value", withNumber(PE_ICON, FK_RAW, -5), withNumber(PE_ICON, FK_RAW, 3), PE_ICON, -1},
      {"empty fields equal", PhoneEntry(), PhoneEntry(), 21, 0},
  };
  for (auto& c : cases) {
    int r = CompareEntries(&c.a, &c.b, c.slot);
    // Reduces the result to -1, 0 or 1, since only its sign matters.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.what;
  }
}

// A kind without a text returns false and leaves the caller's string untouched. These kinds are
// not the link types of item 16: there 1 is a serial link, and it is 4 that shows as "(Modem
// line)".
TEST(PhoneEntry, LinkKindTexts) {
  struct {
    int kind;
    bool has;
    std::string text;
  } cases[] = {{0, false, "keep"}, {1, true, "(Modem line)"}, {2, true, "(Telnet)"}, {3, false, "keep"}};
  for (auto& c : cases) {
    std::string s = "keep";
    EXPECT_EQ(pbLinkKindText(c.kind, &s), c.has) << c.kind;
    EXPECT_EQ(s, c.text) << c.kind;
  }
}

}  // namespace
