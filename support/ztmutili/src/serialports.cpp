// Finding the serial devices of this machine under /sys/class/tty.
#include "ztmutili/serialports.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

struct Entry {
  int family;  // 0 ttyS, 1 ttyUSB, 2 ttyACM
  long number;
  std::string name;
};

bool parseName(const std::string& name, Entry* e) {
  static const char* prefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
  for (int i = 2; i >= 0; --i) {  // longest first: "ttyS" is a prefix of neither of the others
    std::string p = prefixes[i];
    if (name.rfind(p, 0) != 0) continue;
    std::string digits = name.substr(p.size());
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    *e = Entry{i, std::stol(digits), name};
    return true;
  }
  return false;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::vector<std::string> scanSerialPorts(const std::string& sysClassTty, const std::string& devDir) {
  std::vector<Entry> found;
  DIR* d = opendir(sysClassTty.c_str());
  if (!d) return {};
  while (dirent* de = readdir(d)) {
    Entry e;
    if (!parseName(de->d_name, &e)) continue;
    const std::string base = sysClassTty + "/" + e.name;
    if (!exists(base + "/device")) continue;
    if (e.family == 0) {
      // A ttyS without a UART behind it reports type 0.
      std::ifstream t(base + "/type");
      int type = 0;
      if (!(t >> type) || type == 0) continue;
    }
    found.push_back(e);
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    return a.family != b.family ? a.family < b.family : a.number < b.number;
  });
  std::vector<std::string> out;
  for (const auto& e : found) out.push_back(devDir + "/" + e.name);
  return out;
}
