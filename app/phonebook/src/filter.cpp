/*
 * Packs, unpacks and applies the phonebook filter: flag bits that switch criteria on, and a text
 * slot for each criterion. pbfUnpack() and pbfPack() convert between a PhoneFilter and the byte
 * block kept in the preferences, so both must agree on byte and slot order. pbfLoadCriteria()
 * hangs the unpacked filter on the preferences as activeFilter, where it lives until
 * pbfFreeCriteria(). pbfMatchEntry() tests an entry against that filter or one the caller built.
 */
#include "phonebook/filter.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "phonebook/entry.h"
#include "shell/prefs.h"

namespace phonebook {

namespace {

std::string upper(std::string s) {
  // The cast keeps bytes above 127 from reaching toupper() as negative values, which it does not
  // define.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool beginsNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool containsNoCase(const std::string& s, const std::string& part) {
  return upper(s).find(upper(part)) != std::string::npos;
}

std::string cut(std::string s) {
  if (s.size() > kFilterTextMax) s.resize(kFilterTextMax);
  return s;
}

}  // namespace

std::vector<uint8_t> pbfPack(const PhoneFilter& f) {
  // Low byte first: flags 0x0102 are stored as 02 01. An empty text still takes its closing zero,
  // which keeps the later slots in place.
  std::vector<uint8_t> b = {uint8_t(f.flags), uint8_t(f.flags >> 8)};
  for (const std::string& t : f.texts) {
    std::string s = cut(t);
    s.resize(strnlen(s.c_str(), s.size()));  // a text ends at its first zero byte
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  return b;
}

PhoneFilter pbfUnpack(const std::vector<uint8_t>& block) {
  PhoneFilter f;
  if (block.size() <= 1) return f;
  f.flags = uint16_t(block[0] | block[1] << 8);
  size_t pos = 2;
  for (std::string& t : f.texts) {
    // Only inside the stored length: a block cut short leaves the remaining texts empty.
    size_t end = pos;
    while (end < block.size() && block[end] != 0) ++end;
    if (pos < block.size()) t = upper(cut(std::string(block.begin() + long(pos), block.begin() + long(end))));
    // Steps over the closing zero: a text "AB" at 2 ends at 4, so the next one starts at 5.
    pos = end + 1;
  }
  return f;
}

int pbfMatchEntry(const PhoneEntry& e, const PhoneFilter* c) {
  if (!c) return 1;
  // A set flag with an empty text does not count, so such a criterion hides no entries.
  auto on = [c](uint16_t bit, int slot) { return (c->flags & bit) && !c->texts[size_t(slot)].empty(); };
  const std::string& path = e.path();
  size_t slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (on(PBF_FILE_BEGINS, 2) && !beginsNoCase(file, c->texts[2])) return 0;
  if (on(PBF_FILE_CONTAINS, 3) && !containsNoCase(file, c->texts[3])) return 0;
  if (on(PBF_NAME_BEGINS, 0) && !beginsNoCase(e.text(PE_NAME), c->texts[0])) return 0;
  if (on(PBF_NAME_CONTAINS, 1) && !containsNoCase(e.text(PE_NAME), c->texts[1])) return 0;
  if (on(PBF_PORT_TYPE, 4) && strcasecmp(e.filterItems.portType.c_str(), c->texts[4].c_str()) != 0) return 0;
  if (on(PBF_PORT_NAME, 5) && strcasecmp(e.filterItems.portName.c_str(), c->texts[5].c_str()) != 0) return 0;
  if (on(PBF_ITEM27, 6) && strcasecmp(e.filterItems.item27.c_str(), c->texts[6].c_str()) != 0) return 0;
  if (on(PBF_ITEM28, 7) && strcasecmp(e.filterItems.item28.c_str(), c->texts[7].c_str()) != 0) return 0;
  if (on(PBF_PHONE_BEGINS, 8) && !beginsNoCase(e.filterItems.phone, c->texts[8])) return 0;
  return 1;
}

PhoneFilter* pbfActive(shell::ProgramPrefs* p) { return p ? static_cast<PhoneFilter*>(p->activeFilter) : nullptr; }

void pbfLoadCriteria(shell::ProgramPrefs* p) {
  if (!p) return;
  // Frees the filter loaded before. A caller who wants to keep that one must take the pointer out
  // and null it first.
  pbfFreeCriteria(p);
  p->activeFilter = new PhoneFilter(pbfUnpack(p->filterBlock));
}

void pbfFreeCriteria(shell::ProgramPrefs* p) {
  if (!p) return;
  delete static_cast<PhoneFilter*>(p->activeFilter);
  p->activeFilter = nullptr;
}

void pbfPackCriteria(shell::ProgramPrefs* p) {
  PhoneFilter* f = pbfActive(p);
  if (!f) return;
  p->filterBlock = pbfPack(*f);
  p->changeBits |= shell::PCB_FILTER;
}

}  // namespace phonebook
