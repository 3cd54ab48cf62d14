/*
 * Keeps a list of recently used folders, newest first, as raw records in a session file. The item
 * at base holds the count and the items from base + 1 on hold one entry each: size word, flags
 * word, text, zero, closing zero. The gdef functions share one static list and are meant to run as
 * load, push, save.
 */
#include "progsettings/folderlist.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace progsettings {
namespace {

// Words are stored low byte first: bytes 34 12 (hex) read as 0x1234.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

FolderList g_list;

}  // namespace

uint16_t FolderList::Entry::flags() const { return bytes.size() >= 4 ? get16(&bytes[2]) : 0; }

std::string FolderList::Entry::text() const {
  if (bytes.size() <= 4) return {};
  const char* t = reinterpret_cast<const char*>(bytes.data() + 4);
  return std::string(t, strnlen(t, bytes.size() - 4));
}

void FolderList::Entry::setFlags(uint16_t f) {
  if (bytes.size() < 4) return;
  bytes[2] = uint8_t(f);
  bytes[3] = uint8_t(f >> 8);
}

bool FolderList::parseEntry(const uint8_t* data, size_t size, Entry* out) {
  // Size, flags, at least the text's zero and the closing zero.
  if (!data || size < 6 || size > kFolderEntryMax) return false;
  if (!memchr(data + 4, 0, size - 4)) return false;
  out->bytes.assign(data, data + size);
  return true;
}

// Only a missing or too short count means an empty list and success. A missing or malformed entry
// answers false and leaves the entries read before it in the list.
bool FolderList::load(SFHANDLE h, uint32_t base) {
  entries_.clear();
  uint8_t countBytes[2] = {0, 0};
  uint32_t n = sizeof countBytes;
  if (sfGetSessionItem(h, base, &n, countBytes) != SF_OK) return true;  // no list yet
  if (n < 2) return true;
  // A count above 7 would reach into the items behind the list.
  const size_t count = std::min<size_t>(get16(countBytes), kFolderListMax);
  for (size_t k = 0; k < count; ++k) {
    // The first call asks for the size alone, so the buffer can be checked against the limits
    // before it is allocated.
    uint32_t size = 0;
    if (sfGetSessionItem(h, base + uint32_t(k) + 1, &size, nullptr) != SF_OK) return false;
    if (size < 6 || size > kFolderEntryMax) return false;
    std::vector<uint8_t> b(size);
    uint32_t got = size;
    if (sfGetSessionItem(h, base + uint32_t(k) + 1, &got, b.data()) != SF_OK || got != size) return false;
    Entry e;
    if (!parseEntry(b.data(), b.size(), &e)) return false;
    entries_.push_back(std::move(e));
  }
  return true;
}

void FolderList::push(const std::string& text) {
  // An empty text adds nothing: it only flags the newest entry, and does nothing on an empty list.
  if (text.empty()) {
    if (!entries_.empty()) entries_.front().setFlags(kFolderFlagEmptyPush);
    return;
  }
  for (size_t k = 0; k < entries_.size(); ++k) {
    if (strcasecmp(entries_[k].text().c_str(), text.c_str()) == 0) {
      // A known folder, compared without case, moves to the front with its old spelling and its
      // flags cleared.
      Entry e = std::move(entries_[k]);
      e.setFlags(0);
      entries_.erase(entries_.begin() + long(k));
      entries_.insert(entries_.begin(), std::move(e));
      return;
    }
  }
  if (entries_.size() >= kFolderListMax) entries_.resize(kFolderListMax - 1);
  std::string t = text.substr(0, kFolderEntryMax - 6);
  Entry e;
  // Four header bytes and two zeros make the 6: "abc" gives size 9 and the bytes 9 0 0 0 a b c 0
  // 0.
  const uint16_t size = uint16_t(t.size() + 6);
  e.bytes = {uint8_t(size), uint8_t(size >> 8), 0, 0};
  e.bytes.insert(e.bytes.end(), t.begin(), t.end());
  e.bytes.push_back(0);
  e.bytes.push_back(0);
  entries_.insert(entries_.begin(), std::move(e));
}

bool FolderList::save(SFHANDLE h, uint32_t base) const {
  bool ok = true;
  for (size_t k = 0; k < entries_.size(); ++k) {
    const auto& b = entries_[k].bytes;
    // The write stands before "&& ok", so the remaining entries are still written after one has
    // failed.
    ok = sfPutSessionItem(h, base + uint32_t(k) + 1, uint32_t(b.size()), b.data()) == SF_OK && ok;
  }
  const uint8_t count[2] = {uint8_t(entries_.size()), 0};
  ok = sfPutSessionItem(h, base, 2, count) == SF_OK && ok;
  return ok;
}

int gdefLoadFolderList(SFHANDLE h, uint32_t base) { return g_list.load(h, base) ? 1 : 0; }
int gdefPushFolder(const std::string& text) {
  g_list.push(text);
  return 1;
}
int gdefSaveFolderList(SFHANDLE h, uint32_t base) {
  bool ok = g_list.save(h, base);
  // Cleared even when saving failed, so the folders of one session file do not reach the next.
  g_list.clear();
  return ok ? 1 : 0;
}

}  // namespace progsettings
