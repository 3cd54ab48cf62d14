// Regional formats: the short and long date pictures, the 12/24-hour clock, the leading zero
// of hours, the time separator and the morning and afternoon suffixes. They are read from the
// [intl] section of "telvane.ini" in the settings folder (or from a reader a test installs)
// and used to format and parse dates, times and durations.
#pragma once
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace shell {

struct IntlValues {
  std::string shortDate = "yy/mm/dd";                   // sShortDate, 15 characters kept
  std::string longDate = "dddd', 'MMMM' 'd', 'yyyy";    // sLongDate, 47
  int timeMode = 0;                                      // iTime: 0 12-hour, 1 24-hour
  int leadingZero = 0;                                   // iTLZero
  std::string timeSep = ":";                             // sTime, 3
  std::string pmSuffix = "PM";                           // s2359, 7
  std::string amSuffix = "AM";                           // s1159, 7
};

const IntlValues& intlValues();
// Where the values come from: a key of [intl] -> its text, or nothing when missing.
using IntlReader = std::function<std::optional<std::string>(const std::string& key)>;
void intlSetReader(IntlReader reader);  // null: "telvane.ini" [intl]
void intlReset();                       // back to the defaults (tests)
// Any other key of [intl] ("sLanguage" ...) through the same reader; nothing when missing.
std::optional<std::string> intlReadKey(const std::string& key);

int intlLoadSettings();  // 1 when any value changed
// Each writes into out (replacing it) and answers its length.
size_t intlFormatLongDate(std::string& out, const std::tm& date);
size_t intlFormatShortDate(std::string& out, const std::tm& date);
size_t intlParseShortDate(const char* text, std::tm& date);  // characters used
size_t intlFormatTime(std::string& out, const std::tm& date);
size_t intlParseTime(const char* text, std::tm& date);       // characters used through the minutes
size_t intlFormatDuration(std::string& out, unsigned long seconds);

const char* intlDayName(int weekday);  // 0 Sunday
const char* intlMonthName(int month);  // 0 January

}  // namespace shell
