// The RIPscrip file formats: icons (".icn", ".hic"), the user-variable database and host
// file names (ripBuildPath). Readers bound every count, length and offset by the bytes left.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ripcore/host.h"

namespace rip {

// A base-36 parameter of w digits at position p ("0"-"9", "A"-"Z" in either case; any other
// character, and digits past the end, count 0), and a number written so.
int ripNumber(const std::string& text, size_t p, size_t w);
std::string ripBase36(int value, int digits = 2);

struct RipImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // EGA numbers, rows top to bottom
};

// An icon file read: none when it is short of its rows or larger than the picture (640 x 350).
std::optional<RipImage> ripReadIcon(const std::vector<uint8_t>& file);
// The icon file of an image (the planes of colour bits 8, 4, 2, 1, and one byte 0 at the end).
std::vector<uint8_t> ripWriteIcon(const RipImage& image);

// A host's file name reduced to one plain name in its folder: only its last component (after
// the last "\" or "/" and any drive letter), the extension added when it has no "."; none for
// an empty name, ".", "..", or one with control bytes. A trailing "." (file queries) is dropped.
std::optional<std::string> ripBuildPath(const std::string& name, const std::string& extension);

// Growable byte buffer of the expansions.
class TextBuffer {
 public:
  TextBuffer(int initial = 10, int step = 20) : initial_(initial < 0 ? 1 : initial), step_(step > 0 ? step : 20) {
    Reset();
  }
  void Reset() {
    data_.clear();
    data_.reserve(static_cast<size_t>(initial_));
  }
  void Append(const std::string& s) { data_ += s; }
  void Append(const char* p, size_t n) { data_.append(p, n); }
  void AppendBuffer(const TextBuffer& o) { data_ += o.data_; }
  std::string Substring(int first, int last) const {
    if (first < 0 || last < first || static_cast<size_t>(last) >= data_.size()) return {};
    return data_.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
  }
  const std::string& str() const { return data_; }
  size_t length() const { return data_.size(); }

 private:
  int initial_, step_;
  std::string data_;
};

// User variables: sorted by name (upper case, at most 12 characters), each with its saved flag.
class VariableDatabase {
 public:
  VariableDatabase() = default;
  // Loads "database.dat" of the folder; a missing or bad file gives what could be read.
  VariableDatabase(RipFolder* folder, std::string fileName);
  static VariableDatabase fromBytes(const std::vector<uint8_t>& file);
  std::vector<uint8_t> toBytes() const;

  const std::string* Lookup(const std::string& name) const;
  void Set(const std::string& name, const std::string& value, bool saved);
  int Find(const std::string& name) const;
  // Writes the saved variables (write and rename: a failed write keeps the old file and the
  // variables in memory); false when it could not be written.
  bool Save();
  size_t count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name, value;
    bool saved;
  };
  std::vector<Entry> entries_;
  RipFolder* folder_ = nullptr;
  std::string file_;
};

}  // namespace rip
