// Driver string tables and the error report.
#include "drvcommon/texts.h"

#include <cstring>

#include "ztutil/driver_interface.h"

namespace drv {

// Finds driver messages by number and gives them out copied into a caller's buffer, or with one
// argument filled in for a port's error report. An unknown number yields null, false or an empty
// string, and then nothing is reported.
const char* TextTable::find(uint32_t number) const {
  for (size_t i = 0; i < count_; ++i)
    if (entries_[i].number == number) return entries_[i].text;
  return nullptr;
}

bool TextTable::load(uint32_t number, char* buffer, uint32_t size) const {
  if (!buffer || size == 0) return false;
  // Emptied first, so an unknown number does not leave old text behind.
  buffer[0] = '\0';
  const char* t = find(number);
  if (!t) return false;
  // A long text is cut, not refused: size 4 keeps three characters and the terminator.
  size_t n = std::min<size_t>(std::strlen(t), size - 1);
  std::memcpy(buffer, t, n);
  buffer[n] = '\0';
  return true;
}

std::string formatDriverText(const TextTable& table, uint32_t number, const std::string& arg) {
  const char* t = table.find(number);
  if (!t) return {};
  // The argument is substituted as text, never used as a format.
  std::string out;
  bool used = false;
  for (const char* p = t; *p; ++p) {
    // Only the first %s or %d takes the argument; later ones are copied as they stand.
    if (!used && p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
      out += arg;
      used = true;
      ++p;
    } else {
      out += *p;
    }
  }
  if (out.size() > 250) out.resize(250);
  return out;
}

void reportDriverText(PortObject* port, const TextTable& table, uint32_t number, int flag, const std::string& arg) {
  std::string text = formatDriverText(table, number, arg);
  if (!text.empty()) portReportError(port, text.c_str(), flag);
}

}  // namespace drv
