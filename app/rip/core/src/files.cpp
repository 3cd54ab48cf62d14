// Icons, the variable database and host file names.
#include "ripcore/files.h"

#include <algorithm>

#include "platform/bytes.h"

namespace rip {
namespace {

// Turns icon bytes into one colour value per pixel and back, converts base-36 digits, reduces a
// file name to one plain name, and keeps a sorted table of named text values. The table is loaded
// from its folder in the constructor, changed in memory by Set, and goes back to the folder only
// through Save. Find and Set use binary search on the upper-case name, so each insertion has to
// keep that order.
const auto upper = ripUpper;

}  // namespace

// Reads w base-36 digits from p, most significant first. Positions past the end and characters
// that are no digit count as 0, so short input does not fail: "1A" with w 2 gives 1 * 36 + 10 =
// 46. Five digits still fit an int.
int ripNumber(const std::string& s, size_t p, size_t w) {
  int v = 0;
  for (size_t i = 0; i < w; ++i) {
    char c = p + i < s.size() ? s[p + i] : '0';
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : 0;
    v = v * 36 + d;
  }
  return v;
}

// Fills the digits from the right, so 46 with w 2 gives "1A". Digits beyond w are lost: 1296 with
// w 2 gives "00". v must not be negative, as v % 36 indexes the table.
std::string ripBase36(int v, int w) {
  static const char* d = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s(static_cast<size_t>(w), '0');
  for (int i = w - 1; i >= 0; --i) {
    s[static_cast<size_t>(i)] = d[v % 36];
    v /= 36;
  }
  return s;
}

std::optional<RipImage> ripReadIcon(const std::vector<uint8_t>& f) {
  if (f.size() < 4) return std::nullopt;
  RipImage img;
  img.width = plat::getU16(&f[0]) + 1;
  img.height = plat::getU16(&f[2]) + 1;
  // Icons larger than the picture are refused before anything is allocated.
  if (img.width > 640 || img.height > 350) return std::nullopt;
  // A row holds four bit planes, each padded to whole bytes: a width of 10 gives 2 bytes per plane
  // and 8 per row.
  size_t plane = (static_cast<size_t>(img.width) + 7) / 8;
  size_t rowBytes = 4 * plane;
  // The size is at least 4 by now, so the subtraction cannot wrap. Bytes after the last row are
  // ignored.
  if (f.size() - 4 < rowBytes * static_cast<size_t>(img.height)) return std::nullopt;
  img.pixels.assign(static_cast<size_t>(img.width) * img.height, 0);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* row = &f[4 + rowBytes * static_cast<size_t>(y)];
    for (int x = 0; x < img.width; ++x) {
      uint8_t v = 0, bit = static_cast<uint8_t>(0x80 >> (x & 7));
      // The first plane carries the highest bit, so a pixel set in just the first and last planes
      // becomes 8 + 1 = 9.
      static const uint8_t kPlaneBit[4] = {8, 4, 2, 1};
      for (int p = 0; p < 4; ++p)
        if (row[p * plane + static_cast<size_t>(x / 8)] & bit) v = static_cast<uint8_t>(v | kPlaneBit[p]);
      img.pixels[static_cast<size_t>(y) * img.width + x] = v;
    }
  }
  return img;
}

std::vector<uint8_t> ripWriteIcon(const RipImage& img) {
  std::vector<uint8_t> out(4);
  plat::putU16(&out[0], static_cast<uint16_t>(img.width - 1));
  plat::putU16(&out[2], static_cast<uint16_t>(img.height - 1));
  size_t plane = (static_cast<size_t>(img.width) + 7) / 8;
  for (int y = 0; y < img.height; ++y)
    for (uint8_t bitValue : {8, 4, 2, 1}) {
      std::vector<uint8_t> bytes(plane, 0);
      for (int x = 0; x < img.width; ++x)
        if (img.pixels[static_cast<size_t>(y) * img.width + x] & bitValue)
          bytes[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x & 7));
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  // One zero byte closes the data; ripReadIcon accepts icons with or without it.
  out.push_back(0);
  return out;
}

// Keeps what follows the last slash or backslash and then drops a drive prefix, so "C:\ICONS\A"
// with ".ICN" gives "A.ICN". An extension of "." adds nothing and strips one trailing dot.
std::optional<std::string> ripBuildPath(const std::string& name, const std::string& extension) {
  std::string n = name;
  size_t cut = n.find_last_of("\\/");
  if (cut != std::string::npos) n = n.substr(cut + 1);
  if (n.size() >= 2 && n[1] == ':') n = n.substr(2);
  if (extension == "." && !n.empty() && n.back() == '.') n.pop_back();
  // Tested after the trimming, because "DIR/" and "C:.." become empty or ".." only then.
  if (n.empty() || n == "." || n == "..") return std::nullopt;
  for (unsigned char c : n)
    if (c < 32 || c == 127) return std::nullopt;
  if (n.find('.') == std::string::npos && extension != ".") n += extension;
  return n;
}

VariableDatabase::VariableDatabase(RipFolder* folder, std::string fileName)
    : folder_(folder), file_(std::move(fileName)) {
  if (!folder_) return;
  if (auto bytes = folder_->read(file_)) {
    VariableDatabase loaded = fromBytes(*bytes);
    entries_ = std::move(loaded.entries_);
  }
}

VariableDatabase VariableDatabase::fromBytes(const std::vector<uint8_t>& f) {
  VariableDatabase db;
  if (f.size() <= 3) return db;
  uint32_t count = plat::getU32(&f[0]);
  size_t at = 4;
  // Every record is bounded by the bytes left; names end at 12 characters.
  for (uint32_t i = 0; i < count; ++i) {
    // A record starts with 13 name bytes and a 4-byte length. at does not pass f.size(), so the
    // subtraction cannot wrap. A cut-off record ends the load, and those before it are kept.
    if (f.size() - at < 13 + 4) break;
    std::string name;
    for (size_t k = 0; k < 12 && f[at + k]; ++k) name += static_cast<char>(f[at + k]);
    at += 13;
    uint32_t len = plat::getU32(&f[at]);
    at += 4;
    if (len > f.size() - at) break;
    std::string value(reinterpret_cast<const char*>(&f[at]), len);
    // The value ends at its first NUL, yet at moves on by the full stored length, so the next
    // record is still found.
    size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    at += len;
    if (at < f.size()) ++at;  // the value's NUL
    if (name.empty()) continue;
    // Sorted on the way in, a later duplicate dropped.
    if (db.Find(name) < 0) db.Set(name, value, true);
  }
  return db;
}

std::vector<uint8_t> VariableDatabase::toBytes() const {
  std::vector<uint8_t> out(4);
  uint32_t n = 0;
  for (const Entry& e : entries_) {
    if (!e.saved) continue;
    ++n;
    size_t at = out.size();
    out.resize(at + 13 + 4, 0);
    // Set limits names to 12 characters, so at least one of the 13 zeroed bytes remains as
    // terminator.
    std::copy(e.name.begin(), e.name.end(), out.begin() + static_cast<ptrdiff_t>(at));
    plat::putU32(&out[at + 13], static_cast<uint32_t>(e.value.size()));
    out.insert(out.end(), e.value.begin(), e.value.end());
    out.push_back(0);
  }
  plat::putU32(&out[0], n);
  return out;
}

int VariableDatabase::Find(const std::string& name) const {
  std::string key = upper(name);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const std::string& k) { return e.name < k; });
  if (it == entries_.end() || it->name != key) return -1;
  return static_cast<int>(it - entries_.begin());
}

// The pointer leads into entries_, so a later Set can change or invalidate it.
const std::string* VariableDatabase::Lookup(const std::string& name) const {
  int i = Find(name);
  return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
}

// An existing entry takes the new value but keeps its own saved flag. The name is cut to 12
// characters here, but not in Find.
void VariableDatabase::Set(const std::string& name, const std::string& value, bool saved) {
  std::string key = upper(name.substr(0, 12));
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const std::string& k) { return e.name < k; });
  if (it != entries_.end() && it->name == key) {
    it->value = value;
    return;
  }
  entries_.insert(it, Entry{key, value, saved});
}

bool VariableDatabase::Save() {
  if (!folder_) return true;
  return folder_->write(file_, toBytes());
}

}  // namespace rip
