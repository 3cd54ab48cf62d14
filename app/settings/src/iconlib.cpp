// The icon library file.
#include "settings/iconlib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/bytes.h"
#include "platform/system.h"
#include "ztutil/texts.h"

namespace settings {
namespace {

// Turns a list of icon byte blocks into one file and back. The file starts with a 32-byte
// signature area, followed by records that each have an 8-byte head (offset of the next record,
// data length, sum of the data bytes) and then the data. buildIconLibrary and parseIconLibrary
// share these sizes, so a layout change has to be made in both. The reader stops at the first
// record it cannot accept and keeps those before it.
constexpr size_t kSignatureSize = 32, kHeadSize = 8, kSignatureCompared = 11;
// Never more than 32 records of the largest size are read.
constexpr size_t kMaxFileBytes = kSignatureSize + kIconLibraryMaxRecords * (kHeadSize + kIconDataMax);

std::string signature() { return ztutil::utilText(520); }

}  // namespace

std::vector<std::vector<uint8_t>> parseIconLibrary(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> out;
  const std::string sig = signature();
  if (!data || size < kSignatureSize || sig.size() < kSignatureCompared ||
      std::memcmp(data, sig.data(), kSignatureCompared) != 0)
    return out;
  size_t pos = kSignatureSize;
  while (out.size() < kIconLibraryMaxRecords) {
    // pos is compared with size first because the unsigned subtraction would wrap round for an
    // offset past the end.
    if (pos > size || size - pos < kHeadSize) break;  // a short head counts as the end
    const uint32_t next = plat::getU32(data + pos);
    const uint16_t n = plat::getU16(data + pos + 4);
    if (n == 0 || n > kIconDataMax || size - pos - kHeadSize < n) break;
    out.emplace_back(data + pos + kHeadSize, data + pos + kHeadSize + n);
    // Only forward, past this record: a damaged offset cannot make the reader go round.
    if (next == 0 || next < pos + kHeadSize + n) break;
    // For a first record at 32 with 100 data bytes, next must be at least 140. A larger offset
    // just skips the gap.
    pos = next;
  }
  return out;
}

std::vector<uint8_t> buildIconLibrary(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> b(kSignatureSize, 0);
  const std::string sig = signature();
  std::memcpy(b.data(), sig.data(), std::min(sig.size(), kSignatureSize));
  // The records to write are picked first, since the last of them must be known to get 0 as its
  // next offset. Empty, oversized and surplus ones are dropped.
  std::vector<const std::vector<uint8_t>*> kept;
  for (const auto& r : records)
    if (!r.empty() && r.size() <= kIconDataMax && kept.size() < kIconLibraryMaxRecords) kept.push_back(&r);
  for (size_t i = 0; i < kept.size(); ++i) {
    const auto& r = *kept[i];
    const size_t p = b.size();
    uint8_t head[kHeadSize];
    // With records of 100 and 50 bytes, the first starts at 32 and points to 140; the second
    // points to 0 and the file ends at 198.
    plat::putU32(head, i + 1 == kept.size() ? 0 : uint32_t(p + kHeadSize + r.size()));
    plat::putU16(head + 4, uint16_t(r.size()));
    uint32_t sum = 0;
    for (uint8_t v : r) sum += v;
    plat::putU16(head + 6, uint16_t(sum));
    b.insert(b.end(), head, head + kHeadSize);
    b.insert(b.end(), r.begin(), r.end());
  }
  // An empty library still gets one zero head, whose length of 0 ends the reading.
  if (kept.empty()) b.insert(b.end(), kHeadSize, 0);
  return b;
}

std::string iconLibraryPath() { return plat::dataFolder() + "/" + ztutil::utilText(519); }

std::vector<std::vector<uint8_t>> readIconLibrary(const std::string& path) {
  // A link as the last part of the path is not opened. That gives an empty list, just as a missing
  // file does.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::vector<uint8_t> b;
  uint8_t chunk[8192];
  while (b.size() < kMaxFileBytes) {
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kMaxFileBytes - b.size()));
    if (n <= 0) break;
    b.insert(b.end(), chunk, chunk + n);
  }
  ::close(fd);
  return parseIconLibrary(b.data(), b.size());
}

bool writeIconLibrary(const std::string& path, const std::vector<std::vector<uint8_t>>& records) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) plat::ensureFolder(path.substr(0, slash));
  const std::vector<uint8_t> bytes = buildIconLibrary(records);
  // The temporary file is in the target's folder because rename cannot cross file systems. The old
  // library stays in place until the new one is completely written and synced.
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace settings
