/*
 * Checks how regional settings are read and then used to format and parse dates, times and
 * durations. A reader function answers each key with a text or nothing, intlLoadSettings turns the
 * answers into stored values, and the format and parse calls use those. The stored values are
 * shared, so useValues resets them, sets the reader and loads, in that order, before anything is
 * formatted.
 */
#include <gtest/gtest.h>

#include <map>

#include "shell/intl.h"

using namespace shell;

namespace {

// tm counts years from 1900 and months from 0: 2005 and 3 are stored as 105 and 2. The weekday is
// taken as given, with 0 for Sunday.
std::tm date(int y, int mon, int d, int wday, int h = 0, int m = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = d;
  t.tm_wday = wday;
  t.tm_hour = h;
  t.tm_min = m;
  return t;
}

void useValues(std::map<std::string, std::string> v) {
  intlReset();
  // Holds its own copy of the map, because the reader is kept after this function returns.
  intlSetReader([v](const std::string& k) -> std::optional<std::string> {
    auto it = v.find(k);
    if (it == v.end()) return std::nullopt;
    return it->second;
  });
  intlLoadSettings();
}

TEST(Intl, MissingSectionGivesDefaults) {
  intlReset();
  intlSetReader([](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(intlLoadSettings(), 0);
  std::string s;
  intlFormatShortDate(s, date(2005, 3, 7, 1));
  // The default order is year, month, day.
  EXPECT_EQ(s, "05/03/07");
  intlFormatLongDate(s, date(2005, 3, 7, 1));
  EXPECT_EQ(s, "Monday, March  7, 2005");
  intlFormatTime(s, date(2005, 3, 7, 1, 14, 5));
  EXPECT_EQ(s, " 2:05PM");
}

TEST(Intl, LoadAnswersWhetherSomethingChanged) {
  useValues({{"iTime", "1"}});
  EXPECT_EQ(intlValues().timeMode, 1);
  EXPECT_EQ(intlLoadSettings(), 0);
  // This reader no longer answers iTime, so the mode falls back from 1 to 0 as well.
  intlSetReader([](const std::string& k) -> std::optional<std::string> {
    if (k == "sTime") return std::string(".....");
    return std::nullopt;
  });
  EXPECT_EQ(intlLoadSettings(), 1);
  EXPECT_EQ(intlValues().timeSep, "...");  // cut to its capacity
  EXPECT_EQ(intlValues().timeMode, 0);
}

TEST(Intl, PicturesTable) {
  // Quoted text is copied as it is, lower-case mm is the month too, and a lone y gives two digits.
  // In the long date a lone d is padded with a blank: day 4 gives " 4".
  struct {
    const char *shortPic, *longPic;
    std::tm d;
    const char *wantShort, *wantLong;
  } cases[] = {
      {"MM/dd/yy", "dddd', 'MMMM' 'd', 'yyyy", date(2005, 7, 4, 1), "07/04/05", "Monday, July  4, 2005"},
      {"d.M.yyyy", "ddd dd MMM yy", date(1999, 12, 31, 5), "31.12.1999", "Fri 31 Dec 99"},
      {"dd-mm-y", "'Day' d", date(2010, 1, 2, 6), "02-01-10", "Day  2"},
  };
  for (auto& c : cases) {
    useValues({{"sShortDate", c.shortPic}, {"sLongDate", c.longPic}});
    std::string s;
    intlFormatShortDate(s, c.d);
    EXPECT_EQ(s, c.wantShort) << c.shortPic;
    intlFormatLongDate(s, c.d);
    EXPECT_EQ(s, c.wantLong) << c.longPic;
  }
}

TEST(Intl, ParseShortDate) {
  useValues({{"sShortDate", "MM/dd/yy"}});
  struct {
    const char* text;
    int year, month, day;
  } cases[] = {
      {"07/04/49", 149, 6, 4},   // 2049
      {"12/31/51", 51, 11, 31},  // 1951
      {"01/02/2003", 103, 0, 2},
      {"  3/ 9/00", 100, 2, 9},
  };
  for (auto& c : cases) {
    std::tm d{};
    intlParseShortDate(c.text, d);
    EXPECT_EQ(d.tm_year, c.year) << c.text;
    EXPECT_EQ(d.tm_mon, c.month) << c.text;
    EXPECT_EQ(d.tm_mday, c.day) << c.text;
  }
  useValues({{"sShortDate", "dd-MM-yy"}});
  std::tm d{};
  intlParseShortDate("04-07-49", d);
  EXPECT_EQ(d.tm_mon, 6);
  EXPECT_EQ(d.tm_mday, 4);
  useValues({{"sShortDate", "MM/dd/yy"}});
  d = {};
  // Text without any digits sets all three fields to -1.
  intlParseShortDate("-", d);
  EXPECT_EQ(d.tm_mday, -1);
  EXPECT_EQ(d.tm_mon, -1);
  EXPECT_EQ(d.tm_year, -1);
}

TEST(Intl, TwelveHourClockAroundNoonAndMidnight) {
  useValues({});
  struct {
    int h, m;
    const char* text;
  } fmt[] = {{12, 30, "12:30PM"}, {0, 30, "12:30AM"}, {23, 59, "11:59PM"}, {9, 5, " 9:05AM"}};
  for (auto& c : fmt) {
    std::string s;
    intlFormatTime(s, date(2020, 1, 1, 3, c.h, c.m));
    EXPECT_EQ(s, c.text);
    std::tm back{};
    intlParseTime(c.text, back);
    EXPECT_EQ(back.tm_hour, c.h) << c.text;  // 12:30PM is 12:30, 12:30AM is 0:30
    EXPECT_EQ(back.tm_min, c.m) << c.text;
  }
  useValues({{"iTime", "1"}, {"iTLZero", "1"}});
  std::string s;
  intlFormatTime(s, date(2020, 1, 1, 3, 7, 3));
  EXPECT_EQ(s, "07:03");
  std::tm back{};
  // Answers 5, the length of "18:45".
  EXPECT_EQ(intlParseTime("18:45", back), 5u);
  EXPECT_EQ(back.tm_hour, 18);
}

TEST(Intl, Durations) {
  useValues({});
  std::string s;
  intlFormatDuration(s, 3661);
  EXPECT_EQ(s, "01:01:01");
  // 360005 seconds are 100 hours and 5 seconds.
  intlFormatDuration(s, 100 * 3600 + 5);
  EXPECT_EQ(s, "100:00:05");  // hours are not limited to 99
}

}  // namespace
