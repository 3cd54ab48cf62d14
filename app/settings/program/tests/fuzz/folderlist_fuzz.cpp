// Fuzz entry of the folder-list reader: the input is cut into session-file items (a count item
// and entries behind it, each led by a length byte) and the list is loaded, pushed and saved.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "progsettings/folderlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    char tmpl[] = "/tmp/folderlist-fuzz-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    unlink(tmpl);
    return std::string(tmpl);
  }();
  SFHANDLE h = sfOpenSessionFile(path.c_str());
  if (!h) return 0;
  const uint32_t base = 448;
  size_t pos = 0;
  for (uint32_t item = base; pos < size && item < base + 12; ++item) {
    size_t n = data[pos++];
    if (n > size - pos) n = size - pos;
    sfPutSessionItem(h, item, uint32_t(n), data + pos);
    pos += n;
  }
  progsettings::FolderList list;
  list.load(h, base);
  std::string text(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
  list.push(text.c_str());
  list.push("");
  list.save(h, base);
  progsettings::FolderList again;
  again.load(h, base);
  if (again.entries().size() > progsettings::kFolderListMax) abort();
  sfCloseSessionFile(h);
  unlink(path.c_str());
  return 0;
}
