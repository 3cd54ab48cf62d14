// Texts the host shows: dates and times of the greeting, the monitor and the history, the
// connect time, the report of a failed call and the help summary.
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "host/userfile.h"

namespace host {
namespace {

// Indexed by tm_wday, which counts from Sunday as 0, so the order is fixed. Two of the formats cut
// these names to three letters with %.3s.
const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Uses localtime_r, which fills the caller's own struct instead of the buffer localtime shares.
std::tm local(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

// Gives, for example, "Sunday Mar 05, 2023"; tm_year counts from 1900, hence the addition.
std::string formatLongDate(std::time_t t) {
  std::tm tm = local(t);
  char b[64];
  std::snprintf(b, sizeof b, "%s %s %02d, %d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
  return b;
}

std::string formatShortDay(std::time_t t) {
  std::tm tm = local(t);
  char b[64];
  std::snprintf(b, sizeof b, "%.3s, %s %02d, %d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
                tm.tm_year + 1900);
  return b;
}

// Unlike formatShortDay, the day has no leading zero: "Sun, Mar 5, 2023".
std::string formatMonitorDate(std::time_t t) {
  std::tm tm = local(t);
  char b[64];
  std::snprintf(b, sizeof b, "%.3s, %s %d, %d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
  return b;
}

std::string formatClock(std::time_t t) {
  std::tm tm = local(t);
  // Hour 0 and hour 12 both leave 0 here and are shown as 12, so 00:05 becomes "12:05 am" and
  // 13:05 becomes "1:05 pm".
  int h = tm.tm_hour % 12;
  if (h == 0) h = 12;
  char b[32];
  std::snprintf(b, sizeof b, "%d:%02d %s", h, tm.tm_min, tm.tm_hour < 12 ? "am" : "pm");
  return b;
}

// A negative count is shown as zero; 3725 seconds give "1:02:05". Hours are not wrapped at 24.
std::string formatConnectTime(int32_t seconds) {
  if (seconds < 0) seconds = 0;
  char b[32];
  std::snprintf(b, sizeof b, "%d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return b;
}

// Days from 30 December 1899 to the local date; the fraction of the local day.
double oleDate(std::time_t t) {
  std::tm tm = local(t);
  // Days from the civil date (proleptic Gregorian).
  int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
  // The year is counted from March so that a leap day falls at its end; January and February
  // belong to the year before. For 1 January 1970, y is 1969, era 4, yoe 369, doy 306 and doe
  // 135080, which makes days1970 zero and the result 25569.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days1970 = era * 146097L + static_cast<long>(doe) - 719468L;
  return static_cast<double>(days1970 + 25569);
}

double dayFraction(std::time_t t) {
  std::tm tm = local(t);
  return (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
}

// Inverse of oleDate and dayFraction. The day goes in as a day of January 1970, and mktime carries
// it into the right month and year.
std::time_t fromOle(double date, double time) {
  // The local date and time of day named by the two numbers.
  long days = static_cast<long>(date) - 25569;
  std::tm tm{};
  tm.tm_year = 70;
  tm.tm_mon = 0;
  tm.tm_mday = static_cast<int>(1 + days);
  // The half second rounds to the nearest whole one, so a fraction stored slightly low does not
  // lose a second; 0.75 gives 64800, or 18:00:00.
  int secs = static_cast<int>(time * 86400.0 + 0.5);
  tm.tm_hour = secs / 3600;
  tm.tm_min = (secs / 60) % 60;
  tm.tm_sec = secs % 60;
  // Lets mktime work out whether summer time applied on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string apiErrorText(const std::string& name, int code) {
  const char* text = "Unknown Error";
  switch (code) {
    case -1: text = "Bad Command"; break;
    case -2: text = "Bad Parameter"; break;
    case -3: text = "Bad Handle"; break;
    case -4: text = "No Memory"; break;
    case -5: text = "No Session Open"; break;
    case -6: text = "Function Timed Out"; break;
    case -7: text = "DDE Busy"; break;
    case -8:
    case -10: text = "Lost Connection"; break;
    case -9: text = "Buffer Too Small"; break;
    default: break;
  }
  // A code that is not negative gets a space where the minus sign would stand.
  std::string number = (code >= 0 ? " " : "") + std::to_string(code);
  return "API Call: " + name + " returned " + number + "\n" + text;
}

// Builds the lines from the privilege bits in p, so a caller sees the commands those bits allow.
// QUIT, CHAT and the closing line need no bit.
std::vector<std::string> helpSummary(uint16_t p) {
  std::vector<std::string> out;
  const bool read = p & PRIV_READ, fm = p & PRIV_FILE_MANAGEMENT;
  out.push_back("QUIT --disconnect from host     CHAT  --type messages to operator");
  if (read && fm) out.push_back("DIR  --view host directories    CHDIR --move to another directory");
  else if (read) out.push_back("CHDIR --move to another directory");
  if (fm && read)
    out.push_back("FIND --find files on host       TYPE  --read host text files");
  else if (fm)
    out.push_back("FIND --find files on host");
  else if (read)
    out.push_back("TYPE --read host text files");
  if (read) out.push_back("DOWN HDOWN KDOWN XDOWN YDOWN GYDOWN ZDOWN --download from host");
  if (p & PRIV_WRITE) out.push_back("UP  HUP  KUP  XUP  YUP  GYUP  ZUP         --upload to host");
  if (fm) out.push_back("COPY DELETE RENAME MKDIR RMDIR            --manage file and directories");
  out.push_back("For more help, enter HELP followed by one of the above commands");
  return out;
}

}  // namespace host
