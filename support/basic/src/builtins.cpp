// Writes and reads the BUILTINS image. The reader bounds every count, name and section.
#include "basic/builtins.h"

namespace basic {
namespace {

// Turns a BuiltinsModel into the byte image and back. The writer appends without checks; the
// reader moves one offset through the bytes and tests each read against the end before it uses the
// data. Both sides have to agree on the order of fields and on which kinds carry a result type.
// Lists have no count in front: each ends with a marker word, so the reader peeks at a word before
// it takes a record. The first failure is kept as the reason and travels up as false, and the
// caller's model is replaced only after the last byte has been accounted for.
struct Writer {
  std::vector<uint8_t> out;
  void u16(uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
  void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
  void text(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); out.push_back(0); }
  void type(const BiType& t) {
    u16(t.type);
    if (t.type == 13) text(t.cls);
  }
  void member(const BiMember& m) {
    u16(m.kind);
    text(m.name);
    u16(m.id);
    // The hidden bit is masked off before the kind is tested: 0x4002 gives 2, so a hidden function
    // still writes its result type. Reader::member makes the same test, and the two must stay
    // equal or the fields behind it shift.
    uint16_t plain = m.kind & ~BI_HIDDEN;
    if (plain == BI_FUNCTION || plain == BI_PROPERTY_GET) type(m.result);
    u16(m.minCount);
    u16(uint16_t(m.args.size()));
    for (auto& a : m.args) type(a);
  }
};

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  std::string why;
  // Answers false so that a check can return it directly. Only the first reason stays, which is
  // the one nearest to the damage.
  bool fail(const char* w) {
    if (why.empty()) why = w;
    return false;
  }
  bool u16(uint16_t* v) {
    // The offset never passes n, so n - at cannot wrap; a form such as at + 2 > n is not needed.
    if (n - at < 2) return fail("the image ends inside a number");
    *v = uint16_t(p[at] | (p[at + 1] << 8));
    at += 2;
    return true;
  }
  bool u32(uint32_t* v) {
    uint16_t lo, hi;
    if (!u16(&lo) || !u16(&hi)) return false;
    *v = lo | (uint32_t(hi) << 16);
    return true;
  }
  // Reads without moving on, because the word may be a list's end marker or already the first two
  // bytes of the next record.
  bool peek16(uint16_t* v) {
    if (n - at < 2) return fail("the image ends inside a number");
    *v = uint16_t(p[at] | (p[at + 1] << 8));
    return true;
  }
  bool text(std::string* s) {
    size_t i = at;
    while (i < n && p[i] != 0) {
      // Counts the bytes before the NUL: 255 are accepted, and a 256th that is not NUL is refused.
      if (i - at >= BI_MAX_NAME) return fail("a name is too long");
      ++i;
    }
    if (i >= n) return fail("a name has no end");
    if (i == at) return fail("a name is empty");
    s->assign(reinterpret_cast<const char*>(p + at), i - at);
    at = i + 1;
    return true;
  }
  bool type(BiType* t, bool allowList) {
    if (!u16(&t->type)) return false;
    switch (t->type) {
      case 2: case 3: case 8: case 11: return true;
      case 13: return text(&t->cls);
      // The list type passes for arguments only; member() asks for results with allowList false.
      case 0x4008: if (allowList) return true; break;
    }
    return fail("unknown type code");
  }
  bool member(BiMember* m) {
    if (!u16(&m->kind)) return false;
    uint16_t plain = m->kind & ~BI_HIDDEN;
    if (plain < BI_METHOD || plain > BI_PROPERTY_PUT || (m->kind & ~(BI_HIDDEN | 7)))
      return fail("unknown member kind");
    if (!text(&m->name) || !u16(&m->id)) return false;
    if (m->id == 0 || m->id > 512) return fail("member id out of range");
    if (plain == BI_FUNCTION || plain == BI_PROPERTY_GET)
      if (!type(&m->result, false)) return false;
    uint16_t maxCount;
    if (!u16(&m->minCount) || !u16(&maxCount)) return false;
    // Tested before the resize below, so a damaged count cannot ask for more than 32 entries.
    if (maxCount > BI_MAX_ARGS || m->minCount > maxCount) return fail("argument counts out of range");
    m->args.resize(maxCount);
    for (auto& a : m->args)
      if (!type(&a, true)) return false;
    return true;
  }
};

}  // namespace

std::vector<uint8_t> biWriteImage(const BuiltinsModel& model) {
  Writer w;
  // The section numbers go out as 1, 4, 2, the sequence that biReadImage insists on.
  w.u16(1);
  for (auto& m : model.functions) w.member(m);
  w.u16(0xFFFF);
  w.u16(4);
  for (auto& c : model.classes) {
    w.text(c.name);
    w.u16(c.globalId);
    w.out.push_back(0);
    for (auto& m : c.members) w.member(m);
    w.u16(6);
  }
  w.u16(0xFFFF);
  w.u16(2);
  for (auto& v : model.variables) {
    w.u16(v.type);
    w.text(v.name);
    if (v.type == 2) w.u16(uint16_t(v.value));
    else if (v.type == 3) w.u32(uint32_t(v.value));
    else { w.text(v.cls); w.u32(uint32_t(v.value)); }
  }
  w.u16(0xFFFF);
  w.u16(0xFFFF);
  return w.out;
}

bool biReadImage(const uint8_t* data, size_t size, BuiltinsModel* out, std::string* why) {
  Reader r{data, size, 0, {}};
  BuiltinsModel m;
  // The one way out of the function: the parsed model moves to the caller on success, and on
  // failure *out stays as it was and only the reason is written, if the caller wants one.
  auto done = [&](bool ok) {
    if (ok) *out = std::move(m);
    else if (why) *why = r.why;
    return ok;
  };
  if (!data || size > BI_MAX_IMAGE) { r.fail("the image is missing or too large"); return done(false); }
  static const uint16_t order[3] = {1, 4, 2};
  size_t records = 0;
  for (uint16_t expect : order) {
    uint16_t kind;
    if (!r.u16(&kind)) return done(false);
    if (kind != expect) { r.fail("sections out of order"); return done(false); }
    for (;;) {
      uint16_t next;
      if (!r.peek16(&next)) return done(false);
      if (next == 0xFFFF) { r.at += 2; break; }
      // One counter runs over the whole image: functions, classes, class members and variables
      // together may not pass 4096.
      if (++records > BI_MAX_RECORDS) { r.fail("too many records"); return done(false); }
      if (kind == 1) {
        BiMember mem;
        if (!r.member(&mem)) return done(false);
        m.functions.push_back(std::move(mem));
      } else if (kind == 4) {
        BiClass c;
        if (!r.text(&c.name) || !r.u16(&c.globalId)) return done(false);
        if (r.at >= r.n || r.p[r.at] != 0) { r.fail("a class record lacks its zero byte"); return done(false); }
        ++r.at;
        for (;;) {
          uint16_t w;
          if (!r.peek16(&w)) return done(false);
          // Member kinds are 1 to 4, with or without the hidden bit, so the word 6 cannot be
          // mistaken for another member.
          if (w == 6) { r.at += 2; break; }
          if (++records > BI_MAX_RECORDS) { r.fail("too many records"); return done(false); }
          BiMember mem;
          if (!r.member(&mem)) return done(false);
          c.members.push_back(std::move(mem));
        }
        m.classes.push_back(std::move(c));
      } else {
        BiVariable v;
        if (!r.u16(&v.type) || !r.text(&v.name)) return done(false);
        if (v.type == 2) {
          uint16_t x;
          if (!r.u16(&x)) return done(false);
          // The cast restores the sign that the 16-bit field lost: 0xFFFF becomes -1.
          v.value = int16_t(x);
        } else if (v.type == 3) {
          uint32_t x;
          if (!r.u32(&x)) return done(false);
          v.value = int32_t(x);
        } else if (v.type == 13) {
          uint32_t x;
          if (!r.text(&v.cls) || !r.u32(&x)) return done(false);
          v.value = int32_t(x);
        } else {
          r.fail("unknown variable type");
          return done(false);
        }
        m.variables.push_back(std::move(v));
      }
    }
  }
  uint16_t end;
  if (!r.u16(&end)) return done(false);
  if (end != 0xFFFF) { r.fail("the image does not close"); return done(false); }
  if (r.at != r.n) { r.fail("bytes behind the end of the image"); return done(false); }
  return done(true);
}

}  // namespace basic
