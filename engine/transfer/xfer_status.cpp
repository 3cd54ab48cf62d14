// The status block's layout, its lock and the display's read-and-clear.
#include "xfer_status.h"

#include <cstring>
#include <mutex>

#include "platform/bytes.h"
#include "platform/memory.h"

namespace xfer {
namespace {

// Rows are looked up by StatusField value, so their order must match the enum, and each bit is 1
// shifted left by the row's index: SF_STATUS is row 14, bit 0x4000. The last row ends at 404 + 256
// = 660, the block size.
const FieldInfo kFields[SF_COUNT] = {
    {8, 2, 0x1},        {10, 2, 0x2},        {12, 2, 0x4},        {14, 2, 0x8},      {16, 2, 0x10},
    {18, 2, 0x20},      {20, 4, 0x40},       {24, 4, 0x80},       {28, 4, 0x100},    {32, 4, 0x200},
    {36, 4, 0x400},     {40, 2, 0x800},      {42, 2, 0x1000},     {44, 2, 0x2000},   {46, 2, 0x4000},
    {48, 4, 0x8000},    {52, 4, 0x10000},    {56, 4, 0x20000},    {60, 4, 0x40000},  {64, 80, 0x80000},
    {144, 260, 0x100000}, {404, 256, 0x200000},
};

// Built on first use; not recursive, so a thread holding xferStatusLock must not call
// xferStatusTake.
std::mutex& lockObject() {
  static std::mutex mu;
  return mu;
}

}  // namespace

// An out-of-range field gets row 0 instead of reading past the table.
const FieldInfo& statusFieldInfo(StatusField f) { return kFields[f < SF_COUNT ? size_t(f) : size_t(0)]; }

void xferStatusLock() { lockObject().lock(); }
void xferStatusUnlock() { lockObject().unlock(); }

plat::HGLOBAL xferStatusAlloc() {
  return plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE | plat::GMEM_ZEROINIT, kStatusBlockSize);
}

uint32_t xferStatusTake(plat::HGLOBAL block, uint8_t* out) {
  if (plat::globalSize(block) < kStatusBlockSize) return 0;
  uint8_t* p = plat::globalLock(block);
  if (!p) return 0;
  std::lock_guard<std::mutex> lock(lockObject());
  // Low byte first: bytes 00 40 00 00 give 0x4000.
  uint32_t mask = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
  // Copied before the clear, so out keeps the old mask; a null out only clears it.
  if (out) std::memcpy(out, p, kStatusBlockSize);
  std::memset(p + SB_MASK, 0, 4);
  plat::globalUnlock(block);
  return mask;
}

uint32_t statusGet(const uint8_t* b, StatusField f) {
  const FieldInfo& fi = statusFieldInfo(f);
  const uint8_t* p = b + fi.offset;
  return fi.size == 2 ? plat::getU16(p) : plat::getU32(p);
}

std::string statusGetText(const uint8_t* b, StatusField f) {
  const FieldInfo& fi = statusFieldInfo(f);
  const char* p = reinterpret_cast<const char*>(b + fi.offset);
  // Bounded by the field size, so text that fills its field needs no terminator.
  return std::string(p, strnlen(p, fi.size));
}

}  // namespace xfer
