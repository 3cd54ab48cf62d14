// Shareable memory blocks (the Win32 global-memory calls DDE uses) and global atoms.
// Both tables are process-wide and thread-safe; the DDE transport copies blocks and
// re-makes atoms when a message crosses into another process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

enum : uint32_t { GMEM_FIXED = 0, GMEM_MOVEABLE = 2, GMEM_ZEROINIT = 0x40, GMEM_MODIFY = 0x80, GMEM_DDESHARE = 0x2000 };

// Blocks are always zero-filled. 0 on failure.
HGLOBAL globalAlloc(uint32_t flags, size_t size);
// Same handle, or 0 on failure. With GMEM_MODIFY only the flags change (size is ignored).
HGLOBAL globalReAlloc(HGLOBAL h, size_t size, uint32_t flags);
// Lock answers the bytes (null for a bad handle) and counts locks; unlock answers whether
// the block is still locked. The bytes stay where they are until the block is freed or resized.
uint8_t* globalLock(HGLOBAL h);
bool globalUnlock(HGLOBAL h);
size_t globalSize(HGLOBAL h);   // 0 for a bad handle
HGLOBAL globalFree(HGLOBAL h);  // 0 when freed, h for a bad handle
bool globalIsValid(HGLOBAL h);
size_t globalBlockCount();      // live blocks (for leak checks in tests)
// A copy of a block's bytes (empty for a bad handle).
std::vector<uint8_t> globalCopyBytes(HGLOBAL h);

// Global atoms: strings up to 255 characters, compared without regard to case, reference
// counted; values 0xC000..0xFFFF. 0 on failure.
ATOM globalAddAtom(const std::string& name);
ATOM globalFindAtom(const std::string& name);
ATOM globalDeleteAtom(ATOM atom);  // 0 when done, the atom when it was not found
std::string globalGetAtomName(ATOM atom);  // empty for an unknown atom

}  // namespace plat
