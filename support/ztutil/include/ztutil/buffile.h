// Buffered files of the utility library: a file descriptor with one buffer used for reading
// or writing, line reads and text writes. Text and binary mode are alike on this system:
// lines end in LF when written; a read line may end in LF or CR LF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ztutil {

struct BufFile;

// Open flags. 0x800A (append) and 0x8001 (write from the start) are the words callers use.
enum : uint32_t {
  BF_READ = 0x0000,       // read only; the file must exist
  BF_WRITE = 0x0001,      // write only; created when missing, emptied when present
  BF_READWRITE = 0x0002,  // read and write; the file must exist unless BF_CREATE or BF_APPEND
  BF_APPEND = 0x0008,     // every write goes to the end; created when missing
  BF_SHARED = 0x0040,     // accepted (files are always shared here)
  BF_CREATE = 0x0100,     // create when missing, keep the content when present
  BF_EXCLUSIVE = 0x0400,  // with a creating mode: fail when the file exists
  BF_BINARY = 0x8000,     // accepted (no translation on this system)
};
enum : int { BF_SEEK_SET = 0, BF_SEEK_CUR = 1, BF_SEEK_END = 2 };

// 147: null on failure (errno set). bufferSize 0 takes 4096. New files get mode 0644
// (less the umask).
BufFile* bfOpen(const std::string& path, uint32_t flags, size_t bufferSize = 0);
int bfClose(BufFile* f);                          // 148: 0, or -1 when the last flush failed
int64_t bfSeek(BufFile* f, int64_t offset, int whence);  // 150: the new position or -1
int64_t bfTell(BufFile* f);
int64_t bfSize(BufFile* f);                       // -1 on error
// 151: up to n bytes; the count (0 at the end), -1 on error.
int64_t bfRead(BufFile* f, void* out, size_t n);
// 152: all n bytes or an error: n, or -1.
int64_t bfWrite(BufFile* f, const void* data, size_t n);
int bfFlush(BufFile* f);                          // 153: 0 = done
// 156: reads one line without its line end into the buffer (always terminated when size >
// 0). Answers the characters stored, or -1 at the end of the file with nothing read. A
// line longer than size - 1 is cut there; the rest of it is the next call's line.
int bfReadLine(BufFile* f, char* out, size_t size);
bool bfReadLine(BufFile* f, std::string* line, size_t maxLen = 65536);
int bfWriteText(BufFile* f, const char* text);    // 157: 0 = done
int bfWriteByte(BufFile* f, uint8_t b);           // 164: 0 = done
int bfFd(BufFile* f);                             // the descriptor (for file times)
const std::string& bfPath(const BufFile* f);

int utilDeleteFile(const std::string& path);      // 47: 0 = deleted, -1 when not

}  // namespace ztutil
