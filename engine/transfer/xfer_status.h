// The transfer status block: the 660-byte record of a running transfer that the engine posts
// to the session's transfer display (message 1187) after every change. Fields are written
// and read through byte accessors at their fixed offsets; the change mask says which fields
// changed since the display last looked. The engine and the display take the same lock
// (xferStatusLock) around every store and every read-and-clear, so a display never sees a
// half-written field or loses a change bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace xfer {

constexpr size_t kStatusBlockSize = 660;
constexpr uint32_t XFER_STATUS_MSG = 1187;
constexpr uint16_t XFER_STATUS_RELEASE = 0x2000;

// Offsets and change bits.
enum StatusField : uint32_t {
  SF_COMPRESSION,    // u16 at 8
  SF_CHECK,          // u16 at 10
  SF_TOTAL_RETRIES,  // u16 at 12
  SF_RETRIES,        // u16 at 14
  SF_LAST_ERROR,     // u16 at 16
  SF_VIRUS,          // u16 at 18
  SF_TOTAL_BYTES,    // u32 at 20
  SF_TOTAL_DONE,     // u32 at 24
  SF_FILE_SIZE,      // u32 at 28
  SF_FILE_DONE,      // u32 at 32
  SF_PACKET,         // u32 at 36
  SF_FILES,          // u16 at 40
  SF_FILE_NUMBER,    // u16 at 42
  SF_LAST_EVENT,     // u16 at 44
  SF_STATUS,         // u16 at 46
  SF_ELAPSED,        // u32 at 48
  SF_REMAINING,      // u32 at 52
  SF_THROUGHPUT,     // u32 at 56
  SF_DIRECTION,      // u32 at 60
  SF_MESSAGE,        // char[80] at 64
  SF_NAME,           // char[260] at 144
  SF_PATH,           // char[256] at 404
  SF_COUNT
};
struct FieldInfo {
  uint16_t offset;
  uint16_t size;  // 2 or 4 for words, else the text field's length
  uint32_t bit;
};
const FieldInfo& statusFieldInfo(StatusField f);

enum : size_t { SB_HEADER = 0, SB_FORMAT = 2, SB_MASK = 4 };

// One lock for every status block of the process (their stores are a few bytes each).
void xferStatusLock();
void xferStatusUnlock();

// Makes a zero-filled, shareable block of 660 bytes; 0 on failure.
plat::HGLOBAL xferStatusAlloc();

// The display's side: copies the whole block into out (660 bytes) and clears the change mask,
// under the lock; answers the mask as it was (0 for a bad handle).
uint32_t xferStatusTake(plat::HGLOBAL block, uint8_t* out);

// Readers of a block copy (tests and the harness).
uint32_t statusGet(const uint8_t* block, StatusField f);
std::string statusGetText(const uint8_t* block, StatusField f);

}  // namespace xfer
