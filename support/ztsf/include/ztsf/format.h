// The session-file format, and the file helpers the library and the settings store share.
//
// Layout (all words little-endian):
//   header, 40 bytes:
//     0  magic, 8 bytes: 'T' 'V' 'S' 'F' 0x0D 0x0A 0x1A 0x0A
//     8  u16 format version (1)
//    10  u16 header size (40)
//    12  u32 item count
//    16  u64 body length (bytes after the header)
//    24  u64 write stamp (a new random value at every write: lets a reader see a rewrite)
//    32  u32 CRC-32 (IEEE) of the header with this field zeroed, then of the body
//    36  u32 reserved, 0
//   body: item count records, each u32 item number, u32 length, then length bytes;
//   written in ascending item order, every item number at most once.
// A reader takes nothing on trust: the magic, version, sizes, checksum, every length
// against the bytes left, duplicate numbers and trailing bytes are all checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ztsf {

using ItemMap = std::map<uint32_t, std::vector<uint8_t>>;

constexpr size_t kHeaderSize = 40;
constexpr uint16_t kFormatVersion = 1;
extern const uint8_t kMagic[8];

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// A fresh write stamp (never 0).
uint64_t newStamp();

// Parses a whole file image into items. false, with a readable reason in *error, for
// anything that is not a sound session file; items is then left empty.
bool parseImage(const uint8_t* data, size_t size, ItemMap& items, std::string* error,
                uint64_t* stamp = nullptr);
// Builds the image of a set of items.
std::vector<uint8_t> buildImage(const ItemMap& items, uint64_t stamp);

// Identity of a file's current contents, read from its header alone.
struct FileTag {
  bool exists = false;
  uint64_t stamp = 0;
  uint32_t crc = 0;
  uint64_t bodyLength = 0;
  bool operator==(const FileTag&) const = default;
};
FileTag peekFileTag(const std::string& path);

// Writes all n bytes, going on after partial writes and EINTR; false on an error.
bool writeAll(int fd, const uint8_t* p, size_t n);

enum class ReadStatus { Ok, Missing, Failed };
// Reads a whole file. Missing when it does not exist; Failed (with *error) on other errors.
ReadStatus readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error);

// Replaces the file at path with bytes: a temporary file in the same folder, fsync,
// rename, fsync of the folder. A symbolic link is followed so the link stays. The old file
// is untouched when any step before the rename fails. false with *error on failure.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace ztsf
