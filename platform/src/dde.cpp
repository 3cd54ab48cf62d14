// DDE parameter packing and the byte layout of the blocks DDE passes.
#include "platform/dde.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/memory.h"

namespace plat {

namespace {

// Packs two DDE values into one LPARAM and back, and builds and reads the global memory blocks
// that DDE messages carry. Packing and unpacking choose their layout by the same test on the
// message number, so both sides must name the same message. Data blocks hold the flags at offset
// 0, the format at offset 2 and the value from kDDEHeaderSize on; command blocks are bare text
// with no header.
bool packsTwo32(uint32_t msg) {
  return msg == WM_DDE_ACK || msg == WM_DDE_ADVISE || msg == WM_DDE_DATA || msg == WM_DDE_POKE;
}

// Joins two byte ranges into one new block that the caller owns; on failure it answers 0 and
// leaves nothing allocated.
HGLOBAL allocWith(const void* a, size_t na, const void* b, size_t nb) {
  HGLOBAL h = globalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, na + nb);
  if (!h) return 0;
  uint8_t* p = globalLock(h);
  if (!p) {
    globalFree(h);
    return 0;
  }
  // An empty part may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (na) std::memcpy(p, a, na);
  if (nb) std::memcpy(p + na, b, nb);
  globalUnlock(h);
  return h;
}

}  // namespace

LPARAM packDDElParam(uint32_t msg, uint32_t lo, uint32_t hi) {
  if (packsTwo32(msg)) return makeLParam32(lo, hi);
  if (msg == WM_DDE_EXECUTE) return static_cast<LPARAM>(hi);
  // Two 16-bit words: lo 1 and hi 0xC005 give 0xC0050001. Higher bits of either value are cut off.
  return static_cast<LPARAM>((lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16));
}

bool unpackDDElParam(uint32_t msg, LPARAM l, uint32_t* lo, uint32_t* hi) {
  uint32_t a, b;
  if (packsTwo32(msg)) {
    a = loWord32(l);
    b = hiWord32(l);
  } else if (msg == WM_DDE_EXECUTE) {
    a = 0;
    b = loWord32(l);
  } else {
    a = loWord32(l) & 0xFFFFu;
    b = loWord32(l) >> 16;
  }
  if (lo) *lo = a;
  if (hi) *hi = b;
  return true;
}

// The values sit in the LPARAM itself, so packing allocates nothing that would need freeing.
bool freeDDElParam(uint32_t, LPARAM) { return true; }

LPARAM reuseDDElParam(LPARAM, uint32_t, uint32_t msgOut, uint32_t lo, uint32_t hi) {
  return packDDElParam(msgOut, lo, hi);
}

HGLOBAL ddeAllocDataBlock(uint16_t flags, uint16_t format, const void* value, size_t size) {
  uint8_t head[kDDEHeaderSize];
  putU16(head, flags);
  putU16(head + 2, format);
  // A null value makes a header-only block, whatever size says.
  return allocWith(head, sizeof head, value, value ? size : 0);
}

HGLOBAL ddeAllocTextBlock(uint16_t flags, const std::string& text) {
  // The terminating zero is stored too: "abc" takes four value bytes.
  return ddeAllocDataBlock(flags, CF_TEXT, text.c_str(), text.size() + 1);
}

HGLOBAL ddeAllocAdviseBlock(uint16_t flags, uint16_t format) { return ddeAllocDataBlock(flags, format, nullptr, 0); }

HGLOBAL ddeAllocCommandBlock(const std::string& commands) {
  return allocWith(commands.c_str(), commands.size() + 1, nullptr, 0);
}

bool ddeReadBlock(HGLOBAL h, DDEBlockView* out) {
  size_t n = globalSize(h);
  if (n < kDDEHeaderSize) return false;
  const uint8_t* p = globalLock(h);
  if (!p) return false;
  // With a null out the call only tests that the block can be locked and has a full header.
  if (out) {
    out->flags = getU16(p);
    out->format = getU16(p + 2);
    out->value.assign(p + kDDEHeaderSize, p + n);
  }
  globalUnlock(h);
  return true;
}

// Answers 0 for a block too short for a header, which looks the same as a block with no flags set.
uint16_t ddeBlockFlags(HGLOBAL h) {
  if (globalSize(h) < kDDEHeaderSize) return 0;
  const uint8_t* p = globalLock(h);
  if (!p) return 0;
  uint16_t v = getU16(p);
  globalUnlock(h);
  return v;
}

uint16_t ddeBlockFormat(HGLOBAL h) {
  if (globalSize(h) < kDDEHeaderSize) return 0;
  const uint8_t* p = globalLock(h);
  if (!p) return 0;
  uint16_t v = getU16(p + 2);
  globalUnlock(h);
  return v;
}

std::string ddeBlockText(HGLOBAL h) {
  DDEBlockView v;
  if (!ddeReadBlock(h, &v)) return {};
  size_t n = 0;
  while (n < v.value.size() && v.value[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(v.value.data()), n);
}

std::string ddeCommandText(HGLOBAL h) {
  size_t size = globalSize(h);
  if (size == 0) return {};
  const uint8_t* p = globalLock(h);
  if (!p) return {};
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  // Copied before the unlock, since p may be used only while the block is locked.
  std::string s(reinterpret_cast<const char*>(p), n);
  globalUnlock(h);
  return s;
}

bool ddeSetBlockFlags(HGLOBAL h, uint16_t flags) {
  if (globalSize(h) < kDDEHeaderSize) return false;
  uint8_t* p = globalLock(h);
  if (!p) return false;
  putU16(p, flags);
  globalUnlock(h);
  return true;
}

}  // namespace plat
