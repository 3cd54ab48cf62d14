// Shareable memory blocks and global atoms: process-wide, thread-safe tables.
#include "platform/memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/handles.h"

namespace plat {
namespace {

// Refuse sizes no block of this system needs, instead of letting the allocator fail.
constexpr size_t kMaxBlock = size_t{1} << 30;

struct Block {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  // Bytes actually allocated, at least 1. It stays above size after a shrink, which is what lets a
  // later grow happen in place.
  size_t capacity = 0;
  uint32_t locks = 0;
  uint32_t flags = 0;
};

struct Blocks {
  std::mutex mu;  // guards every block's fields
  HandleTable<Block> table{0x100000};
};
// The table is allocated on first use and never destroyed, so it can still be used while static
// objects are torn down at exit.
Blocks& blocks() {
  static auto* b = new Blocks;
  return *b;
}

// Gives the block a fresh zeroed buffer and copies the old contents in: growing 5 bytes to 8 keeps
// 5 and leaves 3 zeros. Size 0 still allocates one byte, so globalLock has a real pointer to
// return. On failure the block is untouched.
bool fill(Block& b, size_t size) {
  size_t cap = size ? size : 1;
  auto* p = new (std::nothrow) uint8_t[cap];
  if (!p) return false;
  std::memset(p, 0, cap);
  if (b.bytes) std::memcpy(p, b.bytes.get(), std::min(b.size, size));
  b.bytes.reset(p);
  b.size = size;
  b.capacity = cap;
  return true;
}

}  // namespace

HGLOBAL globalAlloc(uint32_t flags, size_t size) {
  if (size > kMaxBlock) return 0;
  auto b = std::make_shared<Block>();
  b->flags = flags;
  if (!fill(*b, size)) return 0;
  return blocks().table.add(std::move(b));
}

// The handle stays the same on success; 0 means the block was left as it was. With GMEM_MODIFY the
// size is ignored and only the GMEM_DDESHARE bit changes.
HGLOBAL globalReAlloc(HGLOBAL h, size_t size, uint32_t flags) {
  auto& bs = blocks();
  auto b = bs.table.get(h);
  if (!b) return 0;
  std::lock_guard<std::mutex> lock(bs.mu);
  if (flags & GMEM_MODIFY) {
    b->flags = (b->flags & ~GMEM_DDESHARE) | (flags & GMEM_DDESHARE);
    return h;
  }
  if (size > kMaxBlock) return 0;
  if (size <= b->capacity) {
    // In place: bytes past the new end are cleared so a later grow reads zeros.
    if (size < b->size) std::memset(b->bytes.get() + size, 0, b->size - size);
    // Capacity is kept: a block of 10 cut to 4 can return to 8 here, even while locked, and bytes
    // 4 to 7 read as zero.
    b->size = size;
  } else {
    // A locked block keeps its bytes where they are, so it cannot grow.
    if (b->locks) return 0;
    if (!fill(*b, size)) return 0;
  }
  b->flags = (b->flags & ~GMEM_DDESHARE) | (flags & GMEM_DDESHARE);
  return h;
}

uint8_t* globalLock(HGLOBAL h) {
  auto& bs = blocks();
  auto b = bs.table.get(h);
  if (!b) return nullptr;
  std::lock_guard<std::mutex> lock(bs.mu);
  ++b->locks;
  return b->bytes.get();
}

// True means locks remain. False covers both the last unlock and an unknown handle.
bool globalUnlock(HGLOBAL h) {
  auto& bs = blocks();
  auto b = bs.table.get(h);
  if (!b) return false;
  std::lock_guard<std::mutex> lock(bs.mu);
  if (b->locks) --b->locks;
  return b->locks != 0;
}

size_t globalSize(HGLOBAL h) {
  auto& bs = blocks();
  auto b = bs.table.get(h);
  if (!b) return 0;
  std::lock_guard<std::mutex> lock(bs.mu);
  return b->size;
}

HGLOBAL globalFree(HGLOBAL h) { return blocks().table.remove(h) ? 0 : h; }

bool globalIsValid(HGLOBAL h) { return h != 0 && blocks().table.contains(h); }

size_t globalBlockCount() { return blocks().table.size(); }

// Holding a lock count during the copy makes globalReAlloc refuse a growth that would replace the
// buffer being read.
std::vector<uint8_t> globalCopyBytes(HGLOBAL h) {
  std::vector<uint8_t> out;
  if (uint8_t* p = globalLock(h)) {
    out.assign(p, p + globalSize(h));
    globalUnlock(h);
  }
  return out;
}

// ---- atoms ----

namespace {

constexpr ATOM kFirstAtom = 0xC000;
// 0x4000 slots, one for each value from 0xC000 to 0xFFFF; slot i belongs to atom kFirstAtom + i.
constexpr size_t kAtomSlots = 0x10000 - kFirstAtom;
constexpr size_t kMaxAtomName = 255;

struct AtomEntry {
  std::string name;
  // Zero marks the slot as free.
  uint32_t refs = 0;
};

struct Atoms {
  std::mutex mu;
  std::map<std::string, ATOM> byKey;  // lower-case name
  std::vector<AtomEntry> slots = std::vector<AtomEntry>(kAtomSlots);
  size_t next = 0;  // where the search for a free slot starts
};
Atoms& atoms() {
  static auto* a = new Atoms;
  return *a;
}

// Lookups ignore case through this key. The result of tolower depends on the C locale, and
// globalDeleteAtom must compute the same key that globalAddAtom stored.
std::string atomKey(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool validAtom(ATOM a) { return a >= kFirstAtom; }

}  // namespace

// A name already present, in whatever case, gains a reference and returns its existing atom; the
// first spelling is kept. Returns 0 for a bad length or a full table.
ATOM globalAddAtom(const std::string& name) {
  if (name.empty() || name.size() > kMaxAtomName) return 0;
  auto& a = atoms();
  std::lock_guard<std::mutex> lock(a.mu);
  auto key = atomKey(name);
  auto it = a.byKey.find(key);
  if (it != a.byKey.end()) {
    ++a.slots[it->second - kFirstAtom].refs;
    return it->second;
  }
  for (size_t n = 0; n < kAtomSlots; ++n) {
    size_t i = (a.next + n) % kAtomSlots;
    if (a.slots[i].refs) continue;
    a.slots[i].name = name;
    a.slots[i].refs = 1;
    // Moving past the slot delays its reuse: if 0xC000 is added and deleted, the next new name
    // gets 0xC001.
    a.next = (i + 1) % kAtomSlots;
    ATOM atom = static_cast<ATOM>(kFirstAtom + i);
    a.byKey.emplace(key, atom);
    return atom;
  }
  return 0;
}

ATOM globalFindAtom(const std::string& name) {
  if (name.empty() || name.size() > kMaxAtomName) return 0;
  auto& a = atoms();
  std::lock_guard<std::mutex> lock(a.mu);
  auto it = a.byKey.find(atomKey(name));
  return it == a.byKey.end() ? 0 : it->second;
}

// Returns 0 when a reference was dropped, otherwise the atom passed in. The name disappears only
// with its last reference.
ATOM globalDeleteAtom(ATOM atom) {
  if (!validAtom(atom)) return atom;
  auto& a = atoms();
  std::lock_guard<std::mutex> lock(a.mu);
  auto& e = a.slots[atom - kFirstAtom];
  if (!e.refs) return atom;
  if (--e.refs == 0) {
    a.byKey.erase(atomKey(e.name));
    e.name.clear();
  }
  return 0;
}

std::string globalGetAtomName(ATOM atom) {
  if (!validAtom(atom)) return {};
  auto& a = atoms();
  std::lock_guard<std::mutex> lock(a.mu);
  auto& e = a.slots[atom - kFirstAtom];
  return e.refs ? e.name : std::string();
}

}  // namespace plat
