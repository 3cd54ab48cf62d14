// Name objects: a file or folder name kept in one session-file item, with one entry or two
// (two zero-terminated texts one after the other). A name object knows when its text changed
// and writes itself back to its item.
#pragma once
#include <cstdint>
#include <string>

#include "ztutil/sessfile.h"

namespace ztutil {

class NameObject {
 public:
  static constexpr uint32_t kMaxItemBytes = 8192;  // larger items are damaged and read as missing
  // Entries kList: one text that is a list of names, each ended by a zero but the last (a
  // single name reads as a list of one).
  static constexpr int kList = -1;
  explicit NameObject(uint32_t item = 0, int entries = 1)
      : item_(item), entries_(entries == 2 ? 2 : entries == kList ? kList : 1) {}

  // Reads the item: 0, or 401 when it is missing (or damaged): the texts are then empty.
  int load(SessionFileHandle h);
  // Writes the item (every entry); 0 or the library's status. Clears the change mark on success.
  int save(SessionFileHandle h);

  const std::string& text(int entry = 0) const { return entry == 1 ? second_ : first_; }
  // Changes an entry; marks the object changed when the text differs.
  void setText(const std::string& text, int entry = 0);
  bool changed() const { return changed_; }
  void markChanged() { changed_ = true; }
  void clearChanged() { changed_ = false; }
  uint32_t item() const { return item_; }
  int entries() const { return entries_; }

 private:
  uint32_t item_;
  int entries_;
  std::string first_, second_;
  bool changed_ = false;
};

}  // namespace ztutil
