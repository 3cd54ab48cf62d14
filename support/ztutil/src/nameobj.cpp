/*
 * Keeps one session-file item that holds one text, two texts or a list of names. load splits the
 * stored bytes at their zeros, setText alters a text in memory, and save writes the bytes back
 * with a closing zero. changed_ is set when setText gets a differing text, and cleared by load and
 * by a successful save.
 */
#include "ztutil/nameobj.h"

#include <vector>

namespace ztutil {

int NameObject::load(SessionFileHandle h) {
  first_.clear();
  second_.clear();
  changed_ = false;
  uint32_t size = 0;
  if (utilReadSessionItem(h, item_, &size, nullptr) != 0) return SESSFILE_MISSING_ITEM;
  if (size > kMaxItemBytes) return SESSFILE_MISSING_ITEM;
  std::vector<char> buf(size + 1, '\0');
  uint32_t got = size;
  if (size && utilReadSessionItem(h, item_, &got, buf.data()) != 0) return SESSFILE_MISSING_ITEM;
  size_t end = std::min<size_t>(got, size);
  std::string all(buf.data(), end);
  if (entries_ == kList) {
    while (!all.empty() && all.back() == '\0') all.pop_back();
    first_ = all;
    return 0;
  }
  // With two entries, "ab\0cd\0" gives "ab" and "cd"; without a zero everything is the first text.
  size_t zero = all.find('\0');
  first_ = all.substr(0, zero);
  if (entries_ == 2 && zero != std::string::npos) {
    std::string rest = all.substr(zero + 1);
    second_ = rest.substr(0, rest.find('\0'));
  }
  return 0;
}

int NameObject::save(SessionFileHandle h) {
  std::string bytes = first_;
  bytes.push_back('\0');
  if (entries_ == 2) {
    bytes += second_;
    bytes.push_back('\0');
  }
  int rc = utilWriteSessionItem(h, item_, uint32_t(bytes.size()), bytes.data());
  if (rc == 0) changed_ = false;
  return rc;
}

void NameObject::setText(const std::string& text, int entry) {
  std::string& t = (entry == 1 && entries_ == 2) ? second_ : first_;
  // The item holds zero-terminated texts (a list keeps the zeros between its names).
  std::string cut = entries_ == kList ? text : text.substr(0, text.find('\0'));
  if (t == cut) return;
  t = cut;
  changed_ = true;
}

}  // namespace ztutil
