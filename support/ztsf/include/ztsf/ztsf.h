// The session-file library: a session file is a set of numbered items (any 32-bit item
// number, any number of bytes each) kept in one file. Session files (".zts") and the
// program profile "TELVANE.PRF" share this format (described in ztsf/format.h).
//
// A file is opened into memory and reached through a handle (a 32-bit id above 0). Reads
// and writes work on the memory copy; a flush writes the whole file atomically (a temporary
// file in the same folder, fsync, rename), so a crash never leaves half a file behind, and
// every item read from the file is written back, also the ones this program does not know.
// A missing file opens empty and is created by the first flush. A damaged file fails to
// open (sfLastError() tells why) and is never overwritten. Every call is thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using SFHANDLE = uint32_t;  // 0 is none

// Status codes of the library (0 is success).
enum : int {
  SF_OK = 0,
  SF_ERR_NOT_FOUND = 401,   // the item does not exist (the caller keeps its default)
  SF_ERR_BAD_HANDLE = 402,  // no open session file has this handle
  SF_ERR_BAD_ARG = 403,     // a null pointer where data is needed, an empty path
  SF_ERR_READ = 404,        // the file could not be read
  SF_ERR_WRITE = 405,       // the file could not be written (the old file is intact)
  SF_ERR_NO_MEMORY = 406,
  SF_ERR_READ_ONLY = 407,   // the handle was opened read-only
  SF_ERR_DAMAGED = 408,     // not a session file, or a damaged one
  SF_ERR_MISSING = 409,     // SF_OPEN_EXISTING and there is no such file
};

// Open flags of sfOpenSessionFileEx.
enum : uint32_t {
  SF_OPEN_READONLY = 0x1,  // no put, delete or flush; close never writes
  SF_OPEN_EXISTING = 0x2,  // a missing file fails (SF_ERR_MISSING) instead of opening empty
};

// Opens a session file; answers its handle, or 0 on failure (sfLastStatus/sfLastError).
SFHANDLE sfOpenSessionFile(const char* path);
SFHANDLE sfOpenSessionFileEx(const char* path, uint32_t flags);

// Reads an item. With a null buffer, *size receives the item's size. With a buffer, at
// most *size bytes are copied and *size is set to the item's size (so a caller sees that
// its buffer was too small). A missing item answers SF_ERR_NOT_FOUND and leaves the buffer
// and *size as they were.
int sfGetSessionItem(SFHANDLE h, uint32_t item, uint32_t* size, void* buffer);
// Stores an item (size 0 stores an empty item; data may then be null). 0 on success.
int sfPutSessionItem(SFHANDLE h, uint32_t item, uint32_t size, const void* data);
// Removes an item; SF_ERR_NOT_FOUND when it was not there.
int sfDeleteSessionItem(SFHANDLE h, uint32_t item);
// Writes the file when it changed (or does not exist yet). 0 when written or nothing to do.
int sfFlushSessionFile(SFHANDLE h);
// Flushes when changed (not for a read-only handle) and releases the handle in every case;
// answers the flush status.
int sfCloseSessionFile(SFHANDLE h);
// Later flushes write to the new path (the old file stays as it is); the next flush writes.
int sfSetSessionFileName(SFHANDLE h, const char* path);
// The path the handle writes to; empty for a bad handle.
std::string sfGetSessionFileName(SFHANDLE h);
// 1 when the memory copy differs from the file, 0 when not, SF_ERR_BAD_HANDLE.
int sfIsSessionFileChanged(SFHANDLE h);

// Enumeration, in ascending item order. sfGetSessionItemCount sets *count.
// sfEnumSessionItems gives the item number (and size, when asked) of the index-th item;
// SF_ERR_NOT_FOUND past the end. sfListSessionItems answers all item numbers.
int sfGetSessionItemCount(SFHANDLE h, uint32_t* count);
int sfEnumSessionItems(SFHANDLE h, uint32_t index, uint32_t* item, uint32_t* size);
std::vector<uint32_t> sfListSessionItems(SFHANDLE h);

// The status and a readable text of the last failed call on the calling thread.
int sfLastStatus();
const char* sfLastError();
