// Session-file wrappers over the session-file library.
#include "ztutil/sessfile.h"

#include "ztsf/ztsf.h"

namespace ztutil {

// Maps the caller's mode bits to the library's open flags and passes item reads, writes, flush and
// close straight to the library, returning its status. The caller's handle is zeroed first and set
// only when the open succeeds.
int utilOpenSessionFile(const void*, uint32_t mode, const char* path, SessionFileHandle* handle) {
  if (handle) *handle = 0;
  if (!path || !*path || !handle) return SF_ERR_BAD_ARG;
  uint32_t flags = 0;
  if (mode & SESSFILE_READONLY) flags |= SF_OPEN_READONLY;
  if (mode & SESSFILE_EXISTING) flags |= SF_OPEN_EXISTING;
  SFHANDLE h = sfOpenSessionFileEx(path, flags);
  if (h == 0) {
    int st = sfLastStatus();
    // A zero handle with a zero status still yields SF_ERR_READ, so a failed open never returns 0.
    return st ? st : SF_ERR_READ;
  }
  *handle = h;
  return 0;
}

int utilReadSessionItem(SessionFileHandle h, uint32_t item, uint32_t* size, void* buffer) {
  if (!size) return SF_ERR_BAD_ARG;
  return sfGetSessionItem(h, item, size, buffer);
}

int utilWriteSessionItem(SessionFileHandle h, uint32_t item, uint32_t size, const void* data) {
  return sfPutSessionItem(h, item, size, data);
}

int utilFlushSessionFile(SessionFileHandle h) { return sfFlushSessionFile(h); }

int utilCloseSessionFile(SessionFileHandle h) { return sfCloseSessionFile(h); }

}  // namespace ztutil
