// Session and profile files through the library: thin wrappers over the session-file
// library (ZTSF) with the library's status convention (0 done, 401 missing item).
#pragma once
#include <cstdint>

namespace ztutil {

using SessionFileHandle = uint32_t;  // 0 is none

enum : uint32_t {
  SESSFILE_READONLY = 0x1,  // no writes; closing never writes
  SESSFILE_EXISTING = 0x2,  // a missing file is an error instead of an empty file
};
enum : int { SESSFILE_MISSING_ITEM = 401 };

// 222: opens a session file for a context (the context is the caller's and only kept for its
// own bookkeeping). 0 and *handle set, or the session-file library's status.
int utilOpenSessionFile(const void* context, uint32_t mode, const char* path, SessionFileHandle* handle);
// 223: reads item n. With a null buffer *size receives the item's size. 0 done, 401 when the
// item is missing (buffer and size unchanged: the caller keeps its default).
int utilReadSessionItem(SessionFileHandle h, uint32_t item, uint32_t* size, void* buffer);
// 224: writes item n; 0 done.
int utilWriteSessionItem(SessionFileHandle h, uint32_t item, uint32_t size, const void* data);
// 349: writes the file when it changed; 0 done.
int utilFlushSessionFile(SessionFileHandle h);
// 225: closes (flushing a changed file); answers the flush status.
int utilCloseSessionFile(SessionFileHandle h);

}  // namespace ztutil
