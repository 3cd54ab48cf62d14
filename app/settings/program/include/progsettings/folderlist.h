// The transfer folder lists of a session file: a list at base item B is item B, a 16-bit count
// n (at most 7), and items B+1 to B+n, one entry each: a 16-bit size (the entry's length in
// bytes), a 16-bit flag word, the folder text with its zero, and one further zero byte. The
// first entry is the current folder. Base 448 is the download list, 456 the upload list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ztsf/ztsf.h"

namespace progsettings {

constexpr uint32_t kDownloadFolderList = 448;
constexpr uint32_t kUploadFolderList = 456;
constexpr size_t kFolderListMax = 7;
constexpr uint16_t kFolderFlagEmptyPush = 0x5A5A;
constexpr size_t kFolderEntryMax = 512;  // an entry longer than this is not loaded

class FolderList {
 public:
  struct Entry {
    std::vector<uint8_t> bytes;  // the entry as stored (size, flags, text, zeros)
    uint16_t flags() const;
    std::string text() const;
    void setFlags(uint16_t f);
  };
  // Reads the list at base (a missing count item reads as an empty list). At most 7 entries are
  // loaded whatever count is stored; the first entry under 6 bytes, longer than the bound, or
  // without the zero that ends its text stops the load, and the answer is false (the entries
  // before it are kept).
  bool load(SFHANDLE h, uint32_t base);
  // An empty text marks the first entry's flag word 0x5A5A; another moves the entry with that
  // text (any letter case) to the front with flag 0, or puts a new entry in front and drops the
  // seventh.
  void push(const std::string& text);
  // Writes the entries and then the count; false when a write failed.
  bool save(SFHANDLE h, uint32_t base) const;
  // Parses one stored entry (false for one that may not be loaded).
  static bool parseEntry(const uint8_t* data, size_t size, Entry* out);

  const std::vector<Entry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

// The program-wide list of the wizard's Transfer Folders page: load, push and save, in that
// order, per list and file.
int gdefLoadFolderList(SFHANDLE h, uint32_t base);
int gdefPushFolder(const std::string& text);
int gdefSaveFolderList(SFHANDLE h, uint32_t base);

}  // namespace progsettings
