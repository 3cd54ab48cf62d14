/*
 * Keeps the date and time settings in g_values and formats and parses text by them.
 * intlLoadSettings fills the values through readKey, from an installed reader or the ini file, and
 * has to run before the other functions for the settings to take effect. Dates follow a picture
 * such as "yy/mm/dd", in which runs of d, m and y stand for fields. The parsers return the number
 * of characters used, the formatters the length written.
 */
#include "shell/intl.h"

#include <QSettings>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/system.h"

namespace shell {
namespace {

IntlValues g_values;
IntlReader g_reader;

// Returns nullopt for a missing key, so that callers can tell it from an empty value and use their
// default.
std::optional<std::string> iniReader(const std::string& key) {
  QSettings s(QString::fromStdString(plat::configFolder() + "/telvane.ini"), QSettings::IniFormat);
  QVariant v = s.value("intl/" + QString::fromStdString(key));
  if (!v.isValid()) return std::nullopt;
  return v.toString().toStdString();
}

std::optional<std::string> readKey(const std::string& key) { return g_reader ? g_reader(key) : iniReader(key); }

// Returns true when the stored value changed. The default replaces a missing key, not an empty
// one, and the comparison comes after cutting, so an overlong setting does not count as changed
// each time.
bool loadText(const char* key, const char* def, size_t cap, std::string& kept) {
  std::string v = readKey(key).value_or(def);
  if (v.size() > 47) v.resize(47);  // read into a 48-character buffer
  if (v.size() > cap) v.resize(cap);
  if (v == kept) return false;
  kept = v;
  return true;
}

// A missing key or text without a leading number gives 0.
bool loadInt(const char* key, int& kept) {
  auto t = readKey(key);
  int v = t ? std::atoi(t->c_str()) : 0;
  if (v == kept) return false;
  kept = v;
  return true;
}

const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};

// Pads to two places: 5 becomes "05" with zero set and " 5" without.
void width2(std::string& out, int v, bool zero) {
  char b[16];
  std::snprintf(b, sizeof b, zero ? "%02d" : "%2d", v);
  out += b;
}

// Walks a picture as runs of one repeated character; literals in quotes are copied.
template <class F>
void walkPicture(const std::string& pic, std::string& out, F onRun) {
  size_t i = 0;
  while (i < pic.size()) {
    char c = pic[i];
    if (c == '\'') {
      size_t j = pic.find('\'', i + 1);
      // An unclosed quote takes the rest of the picture as literal text.
      if (j == std::string::npos) j = pic.size();
      out.append(pic, i + 1, j - i - 1);
      i = j + 1;
      continue;
    }
    size_t j = i;
    while (j < pic.size() && pic[j] == c) ++j;
    // The callback gets the lowered character, the original and the run length; false means that
    // it is no field, and the character itself is put out.
    if (!onRun(char(std::tolower(static_cast<unsigned char>(c))), c, int(j - i))) out += c;
    i = j;
  }
}

// Stops at a digit, at the end of the text or, when dash is given, at a "-", which it reports
// without stepping over it.
const char* skipToDigit(const char* p, bool* dash = nullptr) {
  while (*p && !std::isdigit(static_cast<unsigned char>(*p))) {
    if (dash && *p == '-') {
      *dash = true;
      return p;
    }
    ++p;
  }
  return p;
}

int readNumber(const char*& p) {
  long v = 0;
  int n = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Nine digits fit an int; further digits are stepped over but not counted, so the value cannot
    // overflow.
    if (n < 9) v = v * 10 + (*p - '0');
    ++p;
    ++n;
  }
  return int(v);
}

// Keeps the index inside the name tables even for a date field of -1.
int clampMonth(int m) { return m < 0 ? 0 : m > 11 ? 11 : m; }
int clampDay(int d) { return d < 0 ? 0 : d > 6 ? 6 : d; }

}  // namespace

const IntlValues& intlValues() { return g_values; }
void intlSetReader(IntlReader reader) { g_reader = std::move(reader); }

std::optional<std::string> intlReadKey(const std::string& key) { return readKey(key); }
void intlReset() { g_values = IntlValues{}; }

int intlLoadSettings() {
  bool changed = false;
  // The |= operator evaluates its right side even when changed is already true, so all seven
  // settings are loaded. With || the rest would be skipped after the first change.
  changed |= loadText("sShortDate", "yy/mm/dd", 15, g_values.shortDate);
  changed |= loadText("sLongDate", "dddd', 'MMMM' 'd', 'yyyy", 47, g_values.longDate);
  changed |= loadInt("iTime", g_values.timeMode);
  changed |= loadInt("iTLZero", g_values.leadingZero);
  changed |= loadText("sTime", ":", 3, g_values.timeSep);
  changed |= loadText("s2359", "PM", 7, g_values.pmSuffix);
  changed |= loadText("s1159", "AM", 7, g_values.amSuffix);
  return changed ? 1 : 0;
}

const char* intlDayName(int d) { return kDays[clampDay(d)]; }
const char* intlMonthName(int m) { return kMonths[clampMonth(m)]; }

// One or two letters give a number, three the first three letters of the name, more the full name.
// For Tuesday 5 March 2024 the default picture gives "Tuesday, March  5, 2024", as a single d pads
// with a blank. The weekday comes from tm_wday and is not worked out from the date.
size_t intlFormatLongDate(std::string& out, const std::tm& d) {
  out.clear();
  walkPicture(g_values.longDate, out, [&](char lc, char, int n) {
    switch (lc) {
      case 'd':
        if (n == 1) width2(out, d.tm_mday, false);
        else if (n == 2) width2(out, d.tm_mday, true);
        else if (n == 3) out.append(intlDayName(d.tm_wday), 3);
        else out += intlDayName(d.tm_wday);
        return true;
      case 'm':
        if (n == 1) width2(out, d.tm_mon + 1, false);
        else if (n == 2) width2(out, d.tm_mon + 1, true);
        else if (n == 3) out.append(intlMonthName(d.tm_mon), 3);
        else out += intlMonthName(d.tm_mon);
        return true;
      case 'y':
        if (n <= 2) width2(out, (d.tm_year + 1900) % 100, true);
        else out += std::to_string(d.tm_year + 1900);
        return true;
      default:
        return false;
    }
  });
  return out.size();
}

// Months stay numeric here whatever the run length. With "yy/mm/dd", 5 March 2024 gives
// "24/03/05".
size_t intlFormatShortDate(std::string& out, const std::tm& d) {
  out.clear();
  walkPicture(g_values.shortDate, out, [&](char lc, char, int n) {
    switch (lc) {
      case 'd': width2(out, d.tm_mday, n > 1); return true;
      case 'm': width2(out, d.tm_mon + 1, n > 1); return true;
      case 'y':
        if (n <= 2) width2(out, (d.tm_year + 1900) % 100, true);
        else out += std::to_string(d.tm_year + 1900);
        return true;
      default: return false;
    }
  });
  return out.size();
}

// Walks picture and text together: "24/03/05" under "yy/mm/dd" gives year 124, month 2 and day 5,
// and returns 8. Separator runs read no number. Fields that the text does not reach stay 0, and
// tm_wday is not set.
size_t intlParseShortDate(const char* text, std::tm& date) {
  const char* p = text;
  int day = 0, month = 0, year = 0;
  const std::string& pic = g_values.shortDate;
  size_t i = 0;
  while (i < pic.size() && *p) {
    char c = char(std::tolower(static_cast<unsigned char>(pic[i])));
    size_t j = i;
    while (j < pic.size() && pic[j] == pic[i]) ++j;
    i = j;
    bool dash = false;
    // A dash that is the picture's own separator is skipped like any other.
    p = skipToDigit(p, pic[j - 1] == '-' ? nullptr : &dash);
    if (dash) {
      // A field that holds "-" has no date.
      date.tm_mday = date.tm_mon = date.tm_year = -1;
      return size_t(p - text);
    }
    if (c == 'd' || c == 'm' || c == 'y') {
      int v = readNumber(p);
      if (c == 'd') day = v;
      else if (c == 'm') month = v - 1;
      else {
        // tm_year counts from 1900: 2024 and 24 both become 124, while 99 stays 99.
        if (v > 1900) v -= 1900;
        else if (v <= 50) v += 100;
        year = v;
      }
    }
  }
  date.tm_mday = day;
  date.tm_mon = month;
  date.tm_year = year;
  return size_t(p - text);
}

size_t intlFormatTime(std::string& out, const std::tm& d) {
  out.clear();
  int h = d.tm_hour;
  bool twelve = g_values.timeMode == 0;
  // Taken before the hour is reduced, since afterwards 1 and 13 look the same.
  bool pm = h > 11;
  if (twelve) {
    if (h > 12) h -= 12;  // 12 stays 12 (noon is 12:30PM)
    // Midnight shows as 12, so 0:05 becomes "12:05AM".
    if (h == 0) h = 12;
  }
  width2(out, h, g_values.leadingZero == 1);
  out += g_values.timeSep;
  width2(out, d.tm_min, true);
  if (twelve) out += pm ? g_values.pmSuffix : g_values.amSuffix;
  return out.size();
}

size_t intlParseTime(const char* text, std::tm& date) {
  const char* p = skipToDigit(text);
  int h = readNumber(p);
  p = skipToDigit(p);
  int m = readNumber(p);
  // Measured before the suffix is looked at, so the AM or PM text is not counted.
  size_t used = size_t(p - text);
  if (g_values.timeMode == 0) {
    // The suffix must follow the minutes directly and match in case. "12:30PM" gives hour 12, and
    // "9:05PM" gives 21.
    bool pm = !g_values.pmSuffix.empty() && std::strncmp(p, g_values.pmSuffix.c_str(), g_values.pmSuffix.size()) == 0;
    // 12 o'clock is noon with the afternoon suffix and midnight without it.
    if (h == 12) h = 0;
    if (pm) h += 12;
  }
  date.tm_hour = h;
  date.tm_min = m;
  return used;
}

// Hours are not wrapped at 24: 3725 seconds give "01:02:05" and 360000 give "100:00:00", with the
// separator set to a colon.
size_t intlFormatDuration(std::string& out, unsigned long seconds) {
  char b[96];
  std::snprintf(b, sizeof b, "%02lu%s%02d%s%02d", seconds / 3600, g_values.timeSep.c_str(), int(seconds / 60 % 60),
                g_values.timeSep.c_str(), int(seconds % 60));
  out = b;
  return out.size();
}

}  // namespace shell
