// Buffered files over a POSIX descriptor.
#include "ztutil/buffile.h"
#include "ztsf/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace ztutil {

// Reads and writes a file through one buffer that serves both directions, so at any moment it
// holds either unread bytes or bytes waiting to be written. Reading first flushes what waits, and
// writing first seeks back over what was read ahead, which keeps the descriptor's offset in step
// with the caller's position. bfOpen hands out the object; bfClose flushes, closes and frees it. A
// failed write drops its bytes but is remembered, so bfClose can still report it. Nothing here
// locks: threads sharing a BufFile must take turns.
struct BufFile {
  int fd = -1;
  std::string path;
  std::vector<uint8_t> buf;
  size_t rlen = 0;   // bytes read ahead into buf
  size_t rpos = 0;   // next of them to give
  size_t wlen = 0;   // bytes waiting to be written
  bool failed = false;  // a write failed since the last successful flush
};

namespace {

int flushWrite(BufFile* f) {
  if (!f->wlen) return 0;
  bool ok = ztsf::writeAll(f->fd, f->buf.data(), f->wlen);
  // Cleared before the result is looked at: after a failure part of the bytes may already be in
  // the file, and a retry would write those twice.
  f->wlen = 0;
  if (!ok) {
    f->failed = true;
    return -1;
  }
  return 0;
}

// Gives back bytes read ahead so the descriptor's offset is the logical position again.
void dropReadAhead(BufFile* f) {
  // With 4096 bytes read and 100 given out, this seeks back 3996, so a write that follows lands at
  // offset 100 and not at 4096.
  if (f->rpos < f->rlen) ::lseek(f->fd, -static_cast<off_t>(f->rlen - f->rpos), SEEK_CUR);
  f->rlen = f->rpos = 0;
}

// Makes sure there are bytes to read; false at the end or on error.
bool fill(BufFile* f) {
  if (f->rpos < f->rlen) return true;
  if (flushWrite(f) != 0) return false;
  f->rlen = f->rpos = 0;
  for (;;) {
    ssize_t r = ::read(f->fd, f->buf.data(), f->buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    f->rlen = static_cast<size_t>(r);
    return true;
  }
}

// The k-th byte ahead (k < the buffer size) without taking it; -1 at the end or on error.
int peekAt(BufFile* f, size_t k) {
  if (f->rlen - f->rpos > k) return f->buf[f->rpos + k];
  if (flushWrite(f) != 0) return -1;
  // The unread bytes move to the front to make room for byte k. With rpos 4095 and rlen 4096,
  // peeking at k = 1 moves one byte to index 0 and reads on from index 1. This changes rpos, so
  // callers must not keep an index across the call.
  std::memmove(f->buf.data(), f->buf.data() + f->rpos, f->rlen - f->rpos);
  f->rlen -= f->rpos;
  f->rpos = 0;
  while (f->rlen <= k) {
    ssize_t r = ::read(f->fd, f->buf.data() + f->rlen, f->buf.size() - f->rlen);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    f->rlen += static_cast<size_t>(r);
  }
  return f->buf[k];
}

int getByte(BufFile* f) { return fill(f) ? f->buf[f->rpos++] : -1; }

}  // namespace

BufFile* bfOpen(const std::string& path, uint32_t flags, size_t bufferSize) {
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  int oflags = O_CLOEXEC;
  if (flags & BF_APPEND) {
    oflags |= O_CREAT | O_APPEND | ((flags & BF_READWRITE) ? O_RDWR : O_WRONLY);
  } else if (flags & BF_WRITE) {
    // BF_CREATE keeps the contents of an existing file here; without it the file is emptied.
    // Either way a missing file is created.
    oflags |= O_WRONLY | O_CREAT | ((flags & BF_CREATE) ? 0 : O_TRUNC);
  } else if (flags & BF_READWRITE) {
    oflags |= O_RDWR | ((flags & BF_CREATE) ? O_CREAT : 0);
  } else {
    oflags |= O_RDONLY;
  }
  if ((flags & BF_EXCLUSIVE) && (oflags & O_CREAT)) oflags |= O_EXCL;
  int fd = ::open(path.c_str(), oflags, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  // A read-only open of a directory succeeds on POSIX, so directories are turned away here. errno
  // is set after the close, which could overwrite it.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  auto* f = new (std::nothrow) BufFile;
  if (!f) {
    ::close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  try {
    // Size 0 gives 4096, and 1 to 15 are raised to 16. bfReadLine peeks two bytes ahead, so the
    // buffer must hold at least two.
    f->buf.resize(bufferSize ? std::max<size_t>(bufferSize, 16) : 4096);
    f->path = path;
  } catch (const std::bad_alloc&) {
    delete f;
    ::close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  f->fd = fd;
  return f;
}

// The object is gone whatever the answer. -1 also covers a write that failed earlier, since
// bfWrite may accept bytes that reach the file much later.
int bfClose(BufFile* f) {
  if (!f) return -1;
  int rc = flushWrite(f);
  if (f->failed) rc = -1;
  if (::close(f->fd) != 0) rc = -1;
  delete f;
  return rc;
}

int64_t bfSeek(BufFile* f, int64_t offset, int whence) {
  if (!f) return -1;
  if (flushWrite(f) != 0) return -1;
  int w = whence == BF_SEEK_CUR ? SEEK_CUR : whence == BF_SEEK_END ? SEEK_END : SEEK_SET;
  if (w == SEEK_CUR) {
    // Must come before the counts are reset. With the descriptor at 4096 and 3996 bytes unread, a
    // move of +10 becomes -3986 and ends at 110, ten past the caller's 100.
    offset -= static_cast<int64_t>(f->rlen - f->rpos);  // relative to the logical position
  }
  f->rlen = f->rpos = 0;
  return ::lseek(f->fd, offset, w);
}

int64_t bfTell(BufFile* f) {
  if (!f) return -1;
  off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  // Unread bytes lie behind the descriptor and waiting ones ahead of it; one of the two counts is
  // zero. Descriptor at 4096 with 3996 unread gives 100.
  return at - static_cast<int64_t>(f->rlen - f->rpos) + static_cast<int64_t>(f->wlen);
}

int64_t bfSize(BufFile* f) {
  if (!f || flushWrite(f) != 0) return -1;
  struct stat st;
  return ::fstat(f->fd, &st) == 0 ? st.st_size : -1;
}

int64_t bfRead(BufFile* f, void* out, size_t n) {
  if (!f || (!out && n)) return -1;
  if (flushWrite(f) != 0) return -1;
  auto* p = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < n) {
    if (f->rpos < f->rlen) {
      size_t k = std::min(n - done, f->rlen - f->rpos);
      std::memcpy(p + done, f->buf.data() + f->rpos, k);
      f->rpos += k;
      done += k;
      continue;
    }
    // With a 4096-byte buffer, 100 bytes read ahead and 5000 wanted, the 100 are copied first and
    // the other 4900 skip the buffer.
    if (n - done >= f->buf.size()) {  // large reads go straight to the caller
      ssize_t r = ::read(f->fd, p + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return done ? static_cast<int64_t>(done) : -1;
      if (r == 0) break;
      done += static_cast<size_t>(r);
      continue;
    }
    if (!fill(f)) break;
  }
  return static_cast<int64_t>(done);
}

int64_t bfWrite(BufFile* f, const void* data, size_t n) {
  if (!f || (!data && n)) return -1;
  dropReadAhead(f);
  const auto* p = static_cast<const uint8_t*>(data);
  // With a 4096-byte buffer and 4000 waiting, 200 more flush the 4000 and are then buffered, while
  // 5000 more are written directly. The flush comes first in both cases, to keep the bytes in
  // order.
  if (f->wlen + n > f->buf.size()) {
    if (flushWrite(f) != 0) return -1;
    if (n >= f->buf.size()) {
      if (!ztsf::writeAll(f->fd, p, n)) {
        f->failed = true;
        return -1;
      }
      return static_cast<int64_t>(n);
    }
  }
  std::memcpy(f->buf.data() + f->wlen, p, n);
  f->wlen += n;
  return static_cast<int64_t>(n);
}

int bfFlush(BufFile* f) {
  if (!f) return -1;
  int rc = flushWrite(f);
  if (rc == 0) f->failed = false;
  return rc;
}

int bfReadLine(BufFile* f, char* out, size_t size) {
  if (!f || !out || size == 0) return -1;
  if (flushWrite(f) != 0) return -1;
  size_t n = 0;
  bool any = false, ended = false;
  for (;;) {
    int c = peekAt(f, 0);
    if (c < 0) break;
    any = true;
    if (c == '\n') {
      ++f->rpos;
      ended = true;
      break;
    }
    // A CR without LF after it is ordinary text. Line ends are tested before the size limit, so a
    // line that exactly fills out still takes its own line end.
    if (c == '\r' && peekAt(f, 1) == '\n') {
      f->rpos += 2;
      ended = true;
      break;
    }
    if (n + 1 >= size) break;  // cut: the rest of the line is the next call's
    out[n++] = static_cast<char>(c);
    ++f->rpos;
  }
  out[n] = 0;
  if (!any) return -1;
  if (!ended) {  // a cut just before the line end takes the line end with it
    int c = peekAt(f, 0);
    if (c == '\n') ++f->rpos;
    else if (c == '\r' && peekAt(f, 1) == '\n') f->rpos += 2;
  }
  return static_cast<int>(n);
}

bool bfReadLine(BufFile* f, std::string* line, size_t maxLen) {
  if (!f || !line) return false;
  line->clear();
  if (flushWrite(f) != 0) return false;
  bool any = false;
  for (;;) {
    int c = getByte(f);
    if (c < 0) break;
    any = true;
    if (c == '\n') break;
    // Bytes beyond maxLen are read and dropped, so the next call starts at the next line, unlike
    // the overload above, which leaves the rest for its next call.
    if (line->size() < maxLen) line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

int bfWriteText(BufFile* f, const char* text) {
  if (!text) return -1;
  size_t n = std::strlen(text);
  return bfWrite(f, text, n) == static_cast<int64_t>(n) ? 0 : -1;
}

int bfWriteByte(BufFile* f, uint8_t b) { return bfWrite(f, &b, 1) == 1 ? 0 : -1; }

// The descriptor's offset can differ from bfTell by the buffered bytes; bfSeek by 0 from
// BF_SEEK_CUR brings them together before direct use.
int bfFd(BufFile* f) { return f ? f->fd : -1; }

const std::string& bfPath(const BufFile* f) {
  // Static, so the reference returned for a null file stays valid.
  static const std::string kNone;
  return f ? f->path : kNone;
}

int utilDeleteFile(const std::string& path) {
  if (path.empty()) return -1;
  return ::unlink(path.c_str()) == 0 ? 0 : -1;
}

}  // namespace ztutil
