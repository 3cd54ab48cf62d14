// The page host registry and the page helpers.
#include "drvcommon/page.h"

#include <atomic>
#include <cstdio>

namespace drv {

namespace {
// Keeps one registered page host and runs device pages through it. The atomic pointer lets the
// host be swapped while another thread reads it, but the host itself is not owned here. The
// remaining helpers turn page text into numbers and back without using the host.
std::atomic<PageHost*> g_host{nullptr};
}

void setPageHost(PageHost* host) { g_host = host; }
PageHost* pageHost() { return g_host; }

uint16_t runDevicePage(DevicePage& page, uint32_t parentWindow) {
  // Read once, so the null test and the call use the same host even if setPageHost runs in
  // between.
  PageHost* host = g_host;
  if (!host) return 16;
  return host->run(page, parentWindow) < 0 ? 16 : 0;
}

uint32_t fieldNumber(const std::map<uint32_t, std::string>& fields, uint32_t id, uint32_t fallback) {
  auto it = fields.find(id);
  if (it == fields.end()) return fallback;
  const std::string& t = it->second;
  // Nine digits at most keep the value under 2^32, so stoul cannot throw and the cast loses
  // nothing.
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return static_cast<uint32_t>(std::stoul(t));
}

bool parseCharValue(const std::string& text, uint8_t* out) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  size_t e = text.find_last_not_of(" \t");
  std::string t = text.substr(b, e - b + 1);
  int base = 10;
  // " 0Dh " is trimmed to "0Dh", loses its suffix and gives 0 * 16 + 13 = 13; without the h, the D
  // is refused.
  if (t.back() == 'h' || t.back() == 'H') {
    base = 16;
    t.pop_back();
  }
  if (t.empty() || t.size() > 4) return false;
  unsigned v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
  }
  if (v > 255) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

std::string charValueText(uint8_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%Xh", value);
  return buf;
}

}  // namespace drv
