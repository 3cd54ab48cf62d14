// Session-file bytes -> phone entry -> every slot formatted and compared. The input is read
// as a list of items (a selector byte naming one of the items the phonebook reads, or a
// number of its own, a length byte, then the bytes); an input that starts like a session
// file is also written out and opened as one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "phonebook/entry.h"
#include "ztsf/format.h"
#include "ztsf/ztsf.h"

using namespace phonebook;

namespace {

const uint32_t kItems[] = {16, 18, 19, 20, 21, 22, 23, 25, 26, 49, 50, 81, 82, 83, 84, 85, 86, 87, 88, 408, 784, 794};

void exercise(SFHANDLE h) {
  PhoneEntry e = entryFromSessionFile(h, "/fuzz/session.zts");
  PhoneEntry other;
  char text[kFieldBufferSize];
  unsigned char raw[512];
  for (int slot = -1; slot <= PE_SLOT_COUNT; ++slot) {
    FormatEntryField(text, &e, slot);
    if (std::strlen(text) >= kFieldBufferSize) std::abort();
    size_t n = GetEntryField(&e, slot, raw, sizeof raw);
    if (n > sizeof raw) std::abort();
    CompareEntries(&e, &other, slot);
    CompareEntries(&other, &e, slot);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 8 && std::memcmp(data, ztsf::kMagic, 8) == 0) {
    char path[] = "/tmp/pbfuzz-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 0;
    bool ok = ztsf::writeAll(fd, data, size);
    close(fd);
    if (ok)
      if (SFHANDLE h = sfOpenSessionFileEx(path, SF_OPEN_READONLY | SF_OPEN_EXISTING)) {
        exercise(h);
        sfCloseSessionFile(h);
      }
    unlink(path);
    return 0;
  }
  // A path that is never written: the handle lives in memory only.
  SFHANDLE h = sfOpenSessionFileEx("/nonexistent/pbfuzz.zts", 0);
  if (!h) return 0;
  size_t i = 0;
  while (i + 2 <= size) {
    uint8_t sel = data[i];
    size_t len = data[i + 1];
    i += 2;
    if (len > size - i) len = size - i;
    uint32_t item = sel < sizeof kItems / sizeof kItems[0] ? kItems[sel] : sel;
    // A long item: the length byte 0xFF takes everything that is left.
    if (data[i - 1] == 0xFF) len = size - i;
    sfPutSessionItem(h, item, uint32_t(len), data + i);
    i += len;
  }
  exercise(h);
  sfCloseSessionFile(h);
  return 0;
}
