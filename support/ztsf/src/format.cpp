// Reading and writing the session-file format (see ztsf/format.h).
#include "ztsf/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/bytes.h"

namespace ztsf {

// The CR, LF and CR LF bytes at the end change in a copy that had its line ends converted, so such
// a copy already fails the signature check.
const uint8_t kMagic[8] = {'T', 'V', 'S', 'F', 0x0D, 0x0A, 0x1A, 0x0A};

namespace {

// Must stay in step with the header layout: buildImage, parseImage and peekFileTag find the
// checksum here.
constexpr size_t kCrcOffset = 32;

using plat::getU16;
using plat::getU32;
using plat::putU16;
using plat::putU32;
uint64_t get64(const uint8_t* p) { return static_cast<uint64_t>(getU32(p)) | (static_cast<uint64_t>(getU32(p + 4)) << 32); }
void put64(uint8_t* p, uint64_t v) {
  putU32(p, static_cast<uint32_t>(v));
  putU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Each entry holds eight bit-steps of the reflected CRC-32, so crc32 can take a byte at a time.
// Index 128, for example, is shifted down to 1 in seven steps, and the eighth turns it into
// 0xEDB88320.
struct CrcTable {
  uint32_t t[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
  }
};

// CRC of a header image with its CRC field taken as zero, continued over the body.
uint32_t imageCrc(const uint8_t* header, const uint8_t* body, size_t bodyLen) {
  // Works on a copy, because the caller's header may be const input, and the stored checksum
  // cannot be part of what it covers.
  uint8_t h[kHeaderSize];
  std::memcpy(h, header, kHeaderSize);
  putU32(h + kCrcOffset, 0);
  return crc32(body, bodyLen, crc32(h, kHeaderSize));
}

// Reads errno, so it must run before a close or unlink that could overwrite it.
std::string errnoText(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

// "a.zts" gives ".", "/a.zts" gives "/", and "/x/a.zts" gives "/x".
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// After false, part of the data may already be in the file, so the caller has to discard it.
bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const CrcTable table;
  // The inversion here undoes the one at the return, so a result passed back in as crc continues
  // the sum, as imageCrc does from header to body. The default 0 starts a new sum.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table.t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint64_t newStamp() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    uint64_t s = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    return s ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  // A mixed counter over a random seed: distinct within a process, unlikely to meet across.
  uint64_t x = seed + 0x9E3779B97F4A7C15ull * (++counter);
  // Xor-shifts and multiplication by an odd constant are reversible, so the mixing does not make
  // two different counter values meet.
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return x ? x : 1;
}

// The checks run in a fixed order: signature, size, version, lengths, checksum, then the records.
// Each one makes the reads of the next ones valid, and the first that fails decides the reason
// given.
bool parseImage(const uint8_t* data, size_t size, ItemMap& items, std::string* error, uint64_t* stamp) {
  items.clear();
  auto fail = [&](const std::string& why) {
    // Records ahead of the bad one are already in the map, so they are dropped again.
    items.clear();
    if (error) *error = why;
    return false;
  };
  if (size == 0) return fail("not a session file (the file is empty)");
  if (size < sizeof(kMagic) || std::memcmp(data, kMagic, sizeof(kMagic)) != 0)
    return fail("not a session file (unknown file signature)");
  if (size < kHeaderSize) return fail("damaged session file (truncated header)");
  uint16_t version = getU16(data + 8);
  uint16_t headerSize = getU16(data + 10);
  uint32_t count = getU32(data + 12);
  uint64_t bodyLen = get64(data + 16);
  // Tested before the header size, so a newer format with another header size is reported as newer
  // and not as damaged.
  if (version > kFormatVersion)
    return fail("session file of a newer format (version " + std::to_string(version) + ")");
  if (version == 0 || headerSize != kHeaderSize) return fail("damaged session file (bad header)");
  // Cannot wrap, because size was found to be at least kHeaderSize.
  const size_t avail = size - kHeaderSize;
  if (bodyLen > avail)
    return fail("damaged session file (truncated: " + std::to_string(avail) + " of " + std::to_string(bodyLen) +
                " bytes of items present)");
  if (bodyLen < avail) return fail("damaged session file (unexpected bytes after the items)");
  const uint8_t* body = data + kHeaderSize;
  if (imageCrc(data, body, avail) != getU32(data + kCrcOffset)) return fail("damaged session file (checksum mismatch)");
  // Every record takes at least 8 bytes: a count beyond that cannot be true.
  if (count > avail / 8) return fail("damaged session file (item count too large)");
  // pos never passes avail, which keeps the subtractions below from wrapping.
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (avail - pos < 8) return fail("damaged session file (item record past the end)");
    uint32_t item = getU32(body + pos);
    uint32_t len = getU32(body + pos + 4);
    pos += 8;
    // Compares with the bytes left instead of adding len to pos, so a huge length cannot overflow.
    // With 26 body bytes, a first record claiming 255 fails against the 18 left.
    if (len > avail - pos)
      return fail("damaged session file (item " + std::to_string(item) + " runs past the end)");
    auto [it, fresh] = items.try_emplace(item);
    if (!fresh) return fail("damaged session file (item " + std::to_string(item) + " appears twice)");
    it->second.assign(body + pos, body + pos + len);
    pos += len;
  }
  // Catches an item count that is lower than the number of records present.
  if (pos != avail) return fail("damaged session file (unexpected bytes after the items)");
  if (stamp) *stamp = get64(data + 24);
  return true;
}

// The map's order gives the ascending item order of the format. Items of 3 and 7 bytes take 8 + 3
// + 8 + 7 = 26 body bytes, so the image has 66.
std::vector<uint8_t> buildImage(const ItemMap& items, uint64_t stamp) {
  size_t bodyLen = 0;
  for (auto& [item, bytes] : items) bodyLen += 8 + bytes.size();
  // The vector starts zeroed, which also fills in the reserved word at offset 36.
  std::vector<uint8_t> out(kHeaderSize + bodyLen);
  uint8_t* h = out.data();
  std::memcpy(h, kMagic, sizeof(kMagic));
  putU16(h + 8, kFormatVersion);
  putU16(h + 10, static_cast<uint16_t>(kHeaderSize));
  putU32(h + 12, static_cast<uint32_t>(items.size()));
  put64(h + 16, bodyLen);
  put64(h + 24, stamp);
  uint8_t* p = h + kHeaderSize;
  for (auto& [item, bytes] : items) {
    putU32(p, item);
    putU32(p + 4, static_cast<uint32_t>(bytes.size()));
    // An empty vector may have a null data pointer, which memcpy must not get even for 0 bytes.
    if (!bytes.empty()) std::memcpy(p + 8, bytes.data(), bytes.size());
    p += 8 + bytes.size();
  }
  // Comes last, because the checksum covers the other header fields and the body.
  putU32(h + kCrcOffset, imageCrc(h, h + kHeaderSize, bodyLen));
  return out;
}

// Checks neither signature nor checksum, so a tag tells whether contents changed, not whether they
// are sound. A file that cannot be opened gives the same tag as a missing one.
FileTag peekFileTag(const std::string& path) {
  FileTag tag;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tag;
  tag.exists = true;
  uint8_t h[kHeaderSize];
  ssize_t n;
  do n = ::pread(fd, h, sizeof h, 0);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n == static_cast<ssize_t>(sizeof h)) {
    tag.stamp = get64(h + 24);
    tag.crc = getU32(h + kCrcOffset);
    tag.bodyLength = get64(h + 16);
  } else {
    tag.bodyLength = n > 0 ? static_cast<uint64_t>(n) : 0;  // short or unreadable: still a tag of its own
    tag.crc = 0xFFFFFFFFu;
  }
  return tag;
}

ReadStatus readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadStatus::Missing;
    if (error) *error = errnoText("cannot open", path);
    return ReadStatus::Failed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    if (error) *error = errnoText("cannot read", path);
    ::close(fd);
    return ReadStatus::Failed;
  }
  // Opening a folder for reading can succeed, so the file type is checked before the first read.
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = "\"" + path + "\" is not a file";
    ::close(fd);
    return ReadStatus::Failed;
  }
  try {
    // The size is just a hint to save reallocations; the loop reads to the end of the file
    // whatever fstat said.
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (error) *error = errnoText("cannot read", path);
        ::close(fd);
        bytes.clear();
        return ReadStatus::Failed;
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), buf, buf + n);
    }
  } catch (const std::bad_alloc&) {
    if (error) *error = "not enough memory to read \"" + path + "\"";
    ::close(fd);
    bytes.clear();
    return ReadStatus::Failed;
  }
  ::close(fd);
  return ReadStatus::Ok;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  if (path.empty()) {
    if (error) *error = "no file name";
    return false;
  }
  // Write through a symbolic link to its target, so the link is not replaced by a file.
  std::string target = path;
  // Used when the target does not exist yet: the new file is then for its owner alone.
  mode_t mode = 0600;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real) {
      target = real;
      std::free(real);
    }
  }
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      if (error) *error = "\"" + target + "\" is not a file";
      return false;
    }
    mode = st.st_mode & 07777;  // the rewritten file keeps its permissions
  }
  std::string folder = folderOf(target);
  // In the target's own folder, because rename cannot move a file between file systems.
  std::string tmpl = target + ".tmp-XXXXXX";
  // mkostemp writes the chosen name into its argument, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errnoText("cannot write in the folder of", target);
    return false;
  }
  std::string tmp(name.data());
  // For failures while fd is still open. The error text is built first, before close and unlink
  // can change errno.
  auto abandon = [&](const char* what) {
    if (error) *error = errnoText(what, tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  };
  if (!writeAll(fd, bytes.data(), bytes.size())) return abandon("cannot write");
  if (::fchmod(fd, mode) != 0) return abandon("cannot set the permissions of");
  // The data has to be on disk before the rename; otherwise a crash could leave the final name on
  // an incomplete file.
  if (::fsync(fd) != 0) return abandon("cannot sync");
  // A late write error can show up at close. fd must not be closed a second time, so abandon is
  // not used from here on.
  if (::close(fd) != 0) {
    if (error) *error = errnoText("cannot write", tmp);
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    if (error) *error = errnoText("cannot replace", target);
    ::unlink(tmp.c_str());
    return false;
  }
  // A failure here is not reported, since the new file is already in place under its name.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);  // makes the rename itself durable
    ::close(dfd);
  }
  return true;
}

}  // namespace ztsf
