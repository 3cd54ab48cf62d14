/*
 * Keeps twenty numbered strings, of which only 10 to 19 go to the session file, as one item of
 * zero-terminated texts in slot order. Loading returns 1 in every case, and a missing or
 * unreadable item leaves the strings as they were. Saving writes only when the stored bytes
 * differ.
 */
#include "session/datastrings.h"

#include <vector>

#include "ztutil/sessfile.h"

namespace session {

// Text is cut at its first zero byte, since that byte separates the strings in the file. An empty
// text clears the slot, so get then gives no value instead of an empty string.
bool DataStrings::set(int index, const std::string& text) {
  if (index < 0 || index >= 20) return false;
  std::string t = text.substr(0, text.find('\0'));
  if (t.empty())
    strings[size_t(index)].reset();
  else
    strings[size_t(index)] = t;
  return true;
}

const std::optional<std::string>& DataStrings::get(int index) const {
  static const std::optional<std::string> none;
  return index >= 0 && index < 20 ? strings[size_t(index)] : none;
}

namespace {
std::vector<uint8_t> image(const DataStrings& d) {
  std::vector<uint8_t> out;
  for (int i = 10; i < 20; ++i) {
    if (const auto& s = d.strings[size_t(i)]) out.insert(out.end(), s->begin(), s->end());
    // An unset slot still adds its zero, which keeps later strings in place: "AB" in slot 11 alone
    // gives 0, 'A', 'B', 0 and eight more zeros, 12 bytes.
    out.push_back(0);
  }
  return out;
}
constexpr uint32_t kMaxItem = 20 * 1024;
}  // namespace

int ddeLoadDataStrings(DataStrings& d, SessionFileHandle h) {
  uint32_t size = 0;
  if (!h || ztutil::utilReadSessionItem(h, ITEM_DATA_STRINGS, &size, nullptr) != 0 || size == 0) return 1;
  if (size > kMaxItem) return 1;  // a damaged item holds no strings
  std::vector<uint8_t> b(size);
  uint32_t got = size;
  if (ztutil::utilReadSessionItem(h, ITEM_DATA_STRINGS, &got, b.data()) != 0) return 1;
  size_t pos = 0;
  // An item that ends early leaves the remaining slots alone, and its last string needs no zero.
  for (int i = 10; i < 20 && pos < b.size(); ++i) {
    size_t end = pos;
    while (end < b.size() && b[end] != 0) ++end;
    std::string s(b.begin() + long(pos), b.begin() + long(end));
    if (s.size() > kDataStringMax) s.resize(kDataStringMax);
    if (!s.empty()) d.strings[size_t(i)] = s;
    pos = end + 1;
  }
  return 1;
}

int ddeSaveDataStrings(const DataStrings& d, SessionFileHandle h) {
  std::vector<uint8_t> img = image(d);
  uint32_t size = 0;
  if (ztutil::utilReadSessionItem(h, ITEM_DATA_STRINGS, &size, nullptr) == 0 && size == img.size()) {
    std::vector<uint8_t> old(size);
    uint32_t got = size;
    if (ztutil::utilReadSessionItem(h, ITEM_DATA_STRINGS, &got, old.data()) == 0 && old == img) return 1;
  }
  return ztutil::utilWriteSessionItem(h, ITEM_DATA_STRINGS, uint32_t(img.size()), img.data()) == 0 ? 1 : 0;
}

}  // namespace session
