/*
 * Turns a key list into the bytes of a key-map file and back, in the tagged object format of an
 * MFC archive. ArchiveIn decodes class references, counts and texts on top of Reader, which checks
 * bounds and keeps the error text; Writer produces the same encodings, so a change to one side
 * needs the matching change to the other. Both sides number classes and objects together from 1 in
 * the order they appear, and later entries name their class by that number. kbmReadArchive hands
 * over a list only once the whole input has parsed.
 */
#include "keymap/kbm_archive.h"

#include <cstring>

namespace keymap {
namespace {

constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
constexpr size_t kMaxClassName = 63;

constexpr const char* kListClass = "CObList";
// The smallest element: a class reference and its data with an empty text.
constexpr size_t kMinElementBytes = 2 + 2 + 2 + 1 + 4;

enum class Kind { List, Plain, Sess };

bool kindOfName(const std::string& name, Kind& kind) {
  if (name == kListClass) kind = Kind::List;
  else if (name == "ZTMappedKey") kind = Kind::Plain;
  else if (name == "SessMappedKey") kind = Kind::Sess;
  else return false;
  return true;
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  size_t left() const { return b_.size() - pos_; }
  bool u8(uint8_t& v) {
    if (left() < 1) return fail("the file ends early");
    v = b_[pos_++];
    return true;
  }
  bool u16(uint16_t& v) {
    if (left() < 2) return fail("the file ends early");
    // Little-endian whatever the host's byte order: the bytes 2C 01 give 0x012C, or 300.
    v = uint16_t(b_[pos_] | b_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (left() < 4) return fail("the file ends early");
    v = uint32_t(b_[pos_]) | uint32_t(b_[pos_ + 1]) << 8 | uint32_t(b_[pos_ + 2]) << 16 | uint32_t(b_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool bytes(size_t n, std::string& out) {
    // Comparing with what is left, instead of adding n to the position, cannot overflow for a
    // 32-bit length from the file, and it refuses the length before any memory is taken for it.
    if (left() < n) return fail("a text runs past the file's end");
    out.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return true;
  }
  bool fail(const char* why) {
    // The first reason wins, so a later, more general failure cannot hide where the trouble began.
    if (error_.empty()) error_ = why;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
  std::string error_;
};

// What each archive index stands for: a class of a known kind, or an object.
struct Slot {
  bool isClass;
  Kind kind;
};

class ArchiveIn {
 public:
  explicit ArchiveIn(std::span<const uint8_t> b) : r_(b) {}

  // Reads one object reference's class: the null tag sets `isNull`.
  bool readClass(bool& isNull, Kind& kind) {
    isNull = false;
    uint16_t tag;
    if (!r_.u16(tag)) return false;
    if (tag == kNullTag) {
      isNull = true;
      return true;
    }
    if (tag == kNewClassTag) {
      uint16_t schema, len;
      if (!r_.u16(schema) || !r_.u16(len)) return false;
      if (schema != 0) return r_.fail("a class of another schema");
      if (len > kMaxClassName) return r_.fail("a class name too long");
      std::string name;
      if (!r_.bytes(len, name)) return false;
      if (!kindOfName(name, kind)) return r_.fail("a class that is not part of a key map");
      // The class takes the next index here; the object that follows takes its own through
      // addObject.
      slots_.push_back({true, kind});
      return true;
    }
    uint32_t index;
    bool isClassRef;
    if (tag == kBigObjectTag) {
      uint32_t big;
      if (!r_.u32(big)) return false;
      isClassRef = (big & kBigClassTag) != 0;
      index = big & ~kBigClassTag;
    } else {
      isClassRef = (tag & kClassTag) != 0;
      index = tag & ~kClassTag;
    }
    // Every entry is owned by the list once; an object named a second time would be freed twice.
    if (!isClassRef) return r_.fail("a reference to an object read before");
    // Indexes count from 1, so slot 0 holds index 1. The isClass test refuses an index that
    // belongs to the list or to an entry.
    if (index == 0 || index > slots_.size() || !slots_[index - 1].isClass)
      return r_.fail("a reference to an unknown class");
    kind = slots_[index - 1].kind;
    return true;
  }

  bool readCount(uint32_t& n) {
    uint16_t c;
    if (!r_.u16(c)) return false;
    n = c;
    if (c == 0xFFFF && !r_.u32(n)) return false;
    // Each element takes bytes; a count the rest of the file cannot hold is refused before any allocation.
    if (n > kKbmMaxEntries || n > r_.left() / kMinElementBytes) return r_.fail("a list count past the file's end");
    return true;
  }

  bool readString(std::string& s) {
    uint8_t b;
    if (!r_.u8(b)) return false;
    uint32_t len = b;
    // The length grows by escapes: one byte up to 254, then 0xFF and 16 bits, then 0xFFFF and 32
    // bits. A text of 300 bytes starts with FF 2C 01.
    if (b == 0xFF) {
      uint16_t w;
      if (!r_.u16(w)) return false;
      len = w;
      if (w == 0xFFFF && !r_.u32(len)) return false;
    }
    return r_.bytes(len, s);
  }

  bool readEntry(ZTMappedKey& e) {
    uint16_t key, action;
    uint32_t id;
    if (!r_.u16(key) || !r_.u16(action) || !readString(e.m_strText) || !r_.u32(id)) return false;
    e.m_wKey = int16_t(key);
    e.m_nAction = int16_t(action);
    e.m_nCommandId = int32_t(id);
    return true;
  }

  // Must be called once for the list and once for each entry, before the next readClass; a skipped
  // call would shift the later indexes and break their class references. The kind stored here is
  // not used, since isClass is false.
  void addObject() { slots_.push_back({false, Kind::List}); }
  Reader& reader() { return r_; }

 private:
  Reader r_;
  std::vector<Slot> slots_;
};

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) {
    out_.push_back(uint8_t(v));
    out_.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  }
  void raw(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }

  void newClass(const char* name) {
    u16(kNewClassTag);
    u16(0);
    u16(uint16_t(std::strlen(name)));
    raw(name);
  }
  void classRef(uint32_t index) {
    // Index 3 becomes 0x8003. The short form ends at 0x7FFE, because 0x8000 | 0x7FFF would be
    // 0xFFFF, the tag of a new class.
    if (index < kBigObjectTag) {
      u16(uint16_t(kClassTag | index));
    } else {
      u16(kBigObjectTag);
      u32(kBigClassTag | index);
    }
  }
  void count(uint32_t n) {
    // A count of exactly 0xFFFF needs the long form, as readCount takes that 16-bit value for the
    // escape.
    if (n < 0xFFFF) {
      u16(uint16_t(n));
    } else {
      u16(0xFFFF);
      u32(n);
    }
  }
  void string(const std::string& s) {
    size_t n = s.size();
    if (n < 0xFF) {
      u8(uint8_t(n));
    } else if (n < 0xFFFF) {
      u8(0xFF);
      u16(uint16_t(n));
    } else {
      u8(0xFF);
      u16(0xFFFF);
      u32(uint32_t(n));
    }
    raw(s);
  }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace

// On failure `keys` stays null and `error`, when given, receives the reader's first reason. A lone
// null tag succeeds with null `keys`, while a stored list with a count of zero succeeds with an
// empty list.
bool kbmReadArchive(std::span<const uint8_t> bytes, std::unique_ptr<KeyList>& keys, std::string* error) {
  keys.reset();
  ArchiveIn in(bytes);
  auto failed = [&] {
    if (error) *error = in.reader().error();
    return false;
  };
  bool isNull;
  Kind kind;
  if (!in.readClass(isNull, kind)) return failed();
  auto list = std::make_unique<KeyList>();
  if (!isNull) {
    if (kind != Kind::List) {
      in.reader().fail("the file holds no key list");
      return failed();
    }
    in.addObject();
    uint32_t n;
    if (!in.readCount(n)) return failed();
    // The count has passed readCount, which limits it by the bytes left (11 per entry at least),
    // so a short file cannot ask for a huge reservation.
    list->reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      if (!in.readClass(isNull, kind)) return failed();
      // isNull has to be tested first: readClass leaves `kind` unset for a null tag.
      if (isNull || kind == Kind::List) {
        in.reader().fail("a list element that is not a key entry");
        return failed();
      }
      std::unique_ptr<ZTMappedKey> e;
      if (kind == Kind::Sess) e = std::make_unique<SessMappedKey>();
      else e = std::make_unique<ZTMappedKey>();
      in.addObject();
      if (!in.readEntry(*e)) return failed();
      list->push_back(std::move(e));
    }
  }
  // Leftover bytes fail the whole load, even though the entries before them were read.
  if (in.reader().left() != 0) {
    in.reader().fail("bytes follow the key list");
    return failed();
  }
  // The loop reuses isNull but returns on a null element, so here it still tells whether the list
  // itself was null.
  if (!isNull) keys = std::move(list);
  return true;
}

// A null list and an empty one are both written as the two-byte null tag, so they read back as no
// list. Too many entries is the one failure, and `out` is then left empty.
bool kbmWriteArchive(const KeyList* keys, std::vector<uint8_t>& out, std::string* error) {
  out.clear();
  Writer w(out);
  if (!keys || keys->empty()) {
    w.u16(kNullTag);
    return true;
  }
  if (keys->size() > kKbmMaxEntries) {
    if (error) *error = "too many keys for one map";
    return false;
  }
  // Mirrors the reader's slots: the list's class is 1 and the list 2. The first entry's class is
  // then 3 and that entry 4; a second entry of the same class writes 0x8003 and becomes 5.
  uint32_t next = 1;
  w.newClass(kListClass);
  next += 2;  // the list's class, then the list
  w.count(uint32_t(keys->size()));
  uint32_t plainIndex = 0, sessIndex = 0;
  for (const auto& e : *keys) {
    bool sess = std::strcmp(e->className(), "SessMappedKey") == 0;
    uint32_t& index = sess ? sessIndex : plainIndex;
    // Zero means the class has not been named yet, which works because real indexes start at 1.
    if (index == 0) {
      w.newClass(sess ? "SessMappedKey" : "ZTMappedKey");
      index = next++;
    } else {
      w.classRef(index);
    }
    ++next;  // the entry itself
    w.u16(uint16_t(e->m_wKey));
    w.u16(uint16_t(e->m_nAction));
    w.string(e->m_strText);
    w.u32(uint32_t(e->m_nCommandId));
  }
  return true;
}

}  // namespace keymap
