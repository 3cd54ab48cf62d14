// Values, strings and their conversions; the engine's name helpers and the builtin table.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace basic {

// Holds the value layer the interpreter rests on: counted strings and arrays, conversions between
// value types, name lookup, and the byte encodings of module tables and line tables. Failures in
// conversions and allocation go through raise(), which throws BasicError, while the decoders
// return false instead. Conversions build the new value before they release the old one, so a
// raise leaves the target as it was. Encoder and decoder walk the same fields in the same order,
// so a change to one needs the same change in the other.
void raise(uint16_t code, std::string text) {
  if (text.empty()) {
    switch (code) {
      case BAS_ERR_ILLEGAL_CALL: text = "Invalid procedure call or argument"; break;
      case BAS_ERR_OVERFLOW: text = "Overflow"; break;
      case BAS_ERR_SUBSCRIPT: text = "Subscript out of range"; break;
      case BAS_ERR_DIVISION_BY_ZERO: text = "Division by zero"; break;
      case BAS_ERR_TYPE_MISMATCH: text = "Type mismatch"; break;
      case BAS_ERR_STRING_SPACE: text = "Out of string space"; break;
      case BAS_ERR_STACK: text = "Out of stack space"; break;
      case BAS_ERR_NOT_DEFINED: text = "Sub or Function not defined"; break;
      case BAS_ERR_NO_OBJECT: text = "Object variable not set"; break;
      case BAS_ERR_NO_MEMBER: text = "Object doesn't support this property or method"; break;
      case BAS_ERR_ARG_COUNT: text = "Wrong number of arguments"; break;
      default: text = "Error"; break;
    }
  }
  throw BasicError{code, std::move(text)};
}

// Gives a string with one reference, owned by the caller. The length is checked before the
// allocation, and a closing NUL is written behind the data although len does not count it.
static BasStr* strAlloc(uint32_t len) {
  if (len > MAX_STRING) raise(BAS_ERR_STRING_SPACE);
  auto* s = static_cast<BasStr*>(std::malloc(sizeof(BasStr) + len));
  if (!s) raise(BAS_ERR_STRING_SPACE);
  s->rc = 1;
  s->len = len;
  s->data[len] = 0;
  return s;
}

BasStr* strNew(const char* data, uint32_t len) {
  BasStr* s = strAlloc(len);
  if (len) std::memcpy(s->data, data, len);
  return s;
}

// The count of -1 sets these strings apart from counted ones. The empty string is made this way
// and is then shared by many slots.
BasStr* strImmortal(const char* data, uint32_t len) {
  BasStr* s = strNew(data, len);
  s->rc = -1;
  return s;
}

// Drops one reference. The last one releases the items before the item array and the header go,
// since items may own strings of their own.
void arrRelease(BArr* a) {
  if (--a->rc > 0) return;
  for (uint32_t k = 0; k < a->count; ++k) valRelease(a->items[k]);
  delete[] a->items;
  delete a;
}

Value makeString(const std::string& s) {
  Value v;
  v.t = VT_STR;
  v.s = strNew(s.data(), uint32_t(s.size()));
  return v;
}
Value makeInt(int32_t x) { Value v; v.t = VT_INT; v.i = x; return v; }
Value makeLong(int32_t x) { Value v; v.t = VT_LONG; v.i = x; return v; }
// True is stored as -1, all bits set, so bitwise And, Or and Not on it agree with the logical
// results.
Value makeBool(bool b) { Value v; v.t = VT_BOOL; v.i = b ? -1 : 0; return v; }
Value makeDouble(double d) { Value v; v.t = VT_DBL; v.d = d; return v; }

// A number written in a string: blanks, a sign, digits, a point, an exponent, blanks; &H hex.
static bool parseNumber(const char* p, size_t n, double* out) {
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  // Hex takes at most nine digits, which fit uint64_t and double exactly; a tenth is left over and
  // fails the end test. "&H1F" gives 1 * 16 + 15 = 31. The result is not read as signed, so
  // "&HFFFF" is 65535.
  if (i + 1 < n && p[i] == '&' && (p[i + 1] == 'H' || p[i + 1] == 'h')) {
    i += 2;
    uint64_t v = 0;
    size_t start = i;
    while (i < n && std::isxdigit(uint8_t(p[i])) && i - start < 9) {
      v = v * 16 + (std::isdigit(uint8_t(p[i])) ? p[i] - '0' : (std::tolower(uint8_t(p[i])) - 'a' + 10));
      ++i;
    }
    if (i == start) return false;
    while (i < n && p[i] == ' ') ++i;
    if (i != n) return false;
    *out = double(v);
    return true;
  }
  std::string t(p + i, n - i);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  // A blank text is not a number, so converting "" to a number raises a type mismatch instead of
  // giving 0.
  if (t.empty()) return false;
  // strtod also accepts words such as "inf" and "nan" and hex with an x. This filter keeps those
  // out.
  for (char c : t)
    if (!(std::isdigit(uint8_t(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // The whole text must be used up: "1-2" passes the character filter, but strtod stops behind the
  // 1.
  if (end != t.c_str() + t.size()) return false;
  *out = d;
  return true;
}

// References are followed to their target, Empty counts as 0, and arrays and objects raise a type
// mismatch.
double toDouble(const Value& v) {
  switch (v.t) {
    case VT_EMPTY: return 0;
    case VT_INT: case VT_LONG: case VT_BOOL: return v.i;
    case VT_DBL: return v.d;
    case VT_STR: {
      double d;
      if (!parseNumber(v.s->data, v.s->len, &d)) raise(BAS_ERR_TYPE_MISMATCH);
      return d;
    }
    case VT_REF: return toDouble(*v.r);
    default: raise(BAS_ERR_TYPE_MISMATCH);
  }
}

// Rounds half to even, as the language's conversions do.
static double roundEven(double d) { return std::nearbyint(d); }

int32_t toLong(const Value& v) {
  switch (v.t) {
    case VT_EMPTY: return 0;
    case VT_INT: case VT_LONG: case VT_BOOL: return v.i;
    case VT_REF: return toLong(*v.r);
    default: {
      double d = roundEven(toDouble(v));
      // Written as a negated range test so that NaN fails it too. The test comes after rounding:
      // 2147483647.4 passes, 2147483647.5 rounds up to 2147483648 and overflows.
      if (!(d >= -2147483648.0 && d <= 2147483647.0)) raise(BAS_ERR_OVERFLOW);
      return int32_t(d);
    }
  }
}

int16_t toInteger(const Value& v) {
  int32_t x;
  // Integers and Booleans are taken to be within 16 bits already, so they skip the range check.
  if (v.t == VT_INT || v.t == VT_BOOL) return int16_t(v.i);
  if (v.t == VT_DBL || v.t == VT_STR) {
    double d = roundEven(toDouble(v));
    if (!(d >= -32768.0 && d <= 32767.0)) raise(BAS_ERR_OVERFLOW);
    return int16_t(d);
  }
  x = toLong(v);
  if (x < -32768 || x > 32767) raise(BAS_ERR_OVERFLOW);
  return int16_t(x);
}

bool toBool(const Value& v) {
  switch (v.t) {
    case VT_EMPTY: return false;
    case VT_INT: case VT_LONG: case VT_BOOL: return v.i != 0;
    case VT_DBL: return v.d != 0;
    case VT_STR: {
      // The words are matched in any letter case. Other text must be a number, so "0" is false,
      // "2" is true and "yes" raises a type mismatch.
      std::string s = lower(std::string(v.s->data, v.s->len));
      if (s == "true") return true;
      if (s == "false") return false;
      return toDouble(v) != 0;
    }
    case VT_REF: return toBool(*v.r);
    default: raise(BAS_ERR_TYPE_MISMATCH);
  }
}

static std::string formatDouble(double d) {
  // Whole numbers below 1e15 print without an exponent; 1e15 itself takes the other path and
  // prints as 1e+15. Fifteen digits there hide binary noise, so 0.1 + 0.2 prints as 0.3.
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", d);
    return b;
  }
  char b[40];
  std::snprintf(b, sizeof b, "%.15g", d);
  return b;
}

std::string toStdString(const Value& v) {
  switch (v.t) {
    case VT_EMPTY: return {};
    case VT_INT: case VT_LONG: return std::to_string(v.i);
    case VT_BOOL: return v.i ? "True" : "False";
    case VT_DBL: return formatDouble(v.d);
    case VT_STR: return std::string(v.s->data, v.s->len);
    case VT_REF: return toStdString(*v.r);
    default: raise(BAS_ERR_TYPE_MISMATCH);
  }
}

void convertInPlace(Value& v, uint8_t type) {
  // VT_EMPTY as the target means no fixed type, so the value stays as it is.
  if (v.t == type || type == VT_EMPTY) return;
  Value r;
  switch (type) {
    case VT_INT: r = makeInt(toInteger(v)); break;
    case VT_LONG: r = makeLong(toLong(v)); break;
    case VT_DBL: r = makeDouble(toDouble(v)); break;
    case VT_BOOL: r = makeBool(toBool(v)); break;
    case VT_STR: r = makeString(toStdString(v)); break;
    case VT_OBJ:
      // Empty may become an object, namely Nothing; other types have no conversion to one.
      if (v.t == VT_EMPTY) { r.t = VT_OBJ; r.o = nullptr; break; }
      raise(BAS_ERR_TYPE_MISMATCH);
    default: raise(BAS_ERR_TYPE_MISMATCH);
  }
  // The slot's declared type belongs to the slot and not to the value, so it is carried over the
  // replacement.
  uint8_t f = v.fixed;
  valRelease(v);
  v = r;
  v.fixed = f;
}

// Assigns a copy of src to dst, converted to the type dst is fixed to. The caller keeps its own
// reference to src and still has to release it.
void storeConverted(Value& dst, const Value& src) {
  if (dst.fixed == VT_EMPTY || dst.fixed == src.t) {
    valAssignRaw(dst, src);
    return;
  }
  if (src.t == VT_ARR || dst.t == VT_ARR) raise(BAS_ERR_TYPE_MISMATCH);
  // The conversion works on a copy with its own reference, so src is not changed and a raise
  // leaves dst with its old value. Storing 2.5 in an Integer slot turns the copy into 2 and then
  // moves it into dst.
  Value tmp = src;
  valRetain(tmp);
  try {
    tmp.fixed = VT_EMPTY;
    convertInPlace(tmp, dst.fixed);
  } catch (...) {
    valRelease(tmp);
    throw;
  }
  valRelease(dst);
  uint8_t f = dst.fixed;
  dst = tmp;
  dst.fixed = f;
}

// Maps a declared type code to a value tag. Codes outside the switch give VT_EMPTY, which
// convertInPlace takes as no conversion.
uint8_t typeFromDecl(uint16_t t) {
  switch (t) {
    case 2: return VT_INT;
    case 3: return VT_LONG;
    case 8: case 0x4008: return VT_STR;
    case 11: return VT_BOOL;
    case 13: return VT_OBJ;
  }
  return VT_EMPTY;
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values other than EOF, and char may be
  // signed.
  for (auto& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::tolower(uint8_t(a[k])) != std::tolower(uint8_t(b[k]))) return false;
  return true;
}

// The two numbers are the fewest and the most arguments. They have to agree with builtin(), which
// tests argc before it reads an optional one, as mid does for its length. A new BF_ code needs a
// row here.
const BuiltinInfo kBuiltins[BF_COUNT] = {
    {"len", 1, 1},      {"left", 2, 2},   {"right", 2, 2}, {"mid", 2, 3},    {"instr", 2, 3},
    {"ucase", 1, 1},    {"lcase", 1, 1},  {"trim", 1, 1},  {"ltrim", 1, 1},  {"rtrim", 1, 1},
    {"space", 1, 1},    {"chr", 1, 1},    {"asc", 1, 1},   {"str", 1, 1},    {"val", 1, 1},
    {"cint", 1, 1},     {"clng", 1, 1},   {"cstr", 1, 1},  {"timer", 0, 0},  {"date", 0, 0},
    {"time", 0, 0},     {"msgbox", 1, 3}, {"inputbox", 1, 3}, {"abs", 1, 1}, {"cdbl", 1, 1},
    {"cbool", 1, 1},    {"hex", 1, 1},
};

// Gives the operand bytes behind an opcode, or -1 for an unknown one. The run loop steps by one
// more than this, so both must change together. OP_CALL has a 2-byte index and a count, 3 in all;
// OP_FOR_NEXT_L has three 2-byte slots and a 4-byte jump, 10 in all.
int opOperandBytes(uint8_t op) {
  switch (op) {
    case OP_PUSH_INT: return 2;
    case OP_PUSH_LONG: return 4;
    case OP_PUSH_BOOL: return 1;
    case OP_PUSH_LIT: case OP_LOAD_L: case OP_STORE_L: case OP_LOAD_G: case OP_STORE_G:
    case OP_LOAD_R: case OP_STORE_R: case OP_REF_L: case OP_REF_G: case OP_REF_R:
    case OP_ELEM_LOAD_L: case OP_ELEM_STORE_L: case OP_ELEM_LOAD_G: case OP_ELEM_STORE_G:
    case OP_ELEM_LOAD_R: case OP_ELEM_STORE_R: case OP_GLOBAL_OBJ: case OP_GLOBAL_VAR:
      return 2;
    case OP_DIM_L: case OP_DIM_G: case OP_CALL: case OP_CALL_EXT: case OP_MEMBER: return 3;
    case OP_BUILTIN: return 2;
    case OP_JMP: case OP_JMP_BACK: case OP_JF: case OP_JT: return 4;
    case OP_FOR_NEXT_L: return 10;
    default: return op < OP_COUNT ? 0 : -1;
  }
}

// A negative cls searches the free functions instead of a class. The mask has one bit per member
// kind, so one lookup can accept several kinds; the first match in list order wins.
const BiMember* Library::findMember(int cls, const std::string& lname, unsigned mask) const {
  const std::vector<BiMember>& list = cls < 0 ? model.functions : classes[size_t(cls)].def.members;
  for (auto& m : list)
    if ((mask & (1u << (m.kind & 7))) && sameName(m.name, lname)) return &m;
  return nullptr;
}

const BiVariable* Library::findVariable(const std::string& lname) const {
  for (auto& v : model.variables)
    if (sameName(v.name, lname)) return &v;
  return nullptr;
}

// ---- block B and C encodings
namespace {
// Writes little-endian whatever the host's byte order: u16(0x1234) appends 34 and then 12. Strings
// carry a 32-bit length and no NUL.
struct W {
  std::vector<uint8_t> o;
  void u8(uint8_t v) { o.push_back(v); }
  void u16(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
  void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
  void str(const std::string& s) { u32(uint32_t(s.size())); o.insert(o.end(), s.begin(), s.end()); }
  void type(const BiType& t) { u16(t.type); str(t.cls); }
};
// Reads what W writes. The first read past the end clears ok for good, and later reads then give
// zero or empty text, so a decoder can run on and test ok at chosen points.
struct R {
  const uint8_t* p;
  size_t n, at = 0;
  bool ok = true;
  bool need(size_t k) {
    // at stays at or below n, so the subtraction cannot wrap, while at + k could.
    if (!ok || n - at < k) { ok = false; return false; }
    return true;
  }
  uint8_t u8() { if (!need(1)) return 0; return p[at++]; }
  uint16_t u16() { if (!need(2)) return 0; uint16_t v = uint16_t(p[at] | p[at + 1] << 8); at += 2; return v; }
  uint32_t u32() { uint32_t lo = u16(); return lo | uint32_t(u16()) << 16; }
  std::string str(size_t maxLen) {
    uint32_t len = u32();
    if (!ok || len > maxLen || !need(len)) { ok = false; return {}; }
    std::string s(reinterpret_cast<const char*>(p + at), len);
    at += len;
    return s;
  }
  BiType type() { BiType t; t.type = u16(); t.cls = str(BI_MAX_NAME); return t; }
};
}  // namespace

std::vector<uint8_t> encodeTables(const ModuleTables& t) {
  W w;
  w.u16(BLOCK_B_VERSION);
  w.u16(uint16_t(t.routines.size()));
  for (auto& r : t.routines) {
    w.str(r.name);
    w.u8(r.flags);
    w.u32(r.offset);
    w.u32(r.length);
    w.u8(r.nParams);
    w.u16(r.nLocals);
    w.u16(r.maxStack);
    // These two lists are written without counts. The decoder takes nParams and nLocals as their
    // lengths, so the vectors must have just those sizes.
    for (uint8_t f : r.paramFlags) w.u8(f);
    for (uint8_t f : r.localTypes) w.u8(f);
  }
  w.u16(uint16_t(t.globalTypes.size()));
  for (uint8_t g : t.globalTypes) w.u8(g);
  w.u16(uint16_t(t.literals.size()));
  for (auto& l : t.literals) {
    w.u8(l.kind);
    if (l.kind == VT_STR) w.str(l.s);
    else { uint64_t bits; std::memcpy(&bits, &l.d, 8); w.u32(uint32_t(bits)); w.u32(uint32_t(bits >> 32)); }
  }
  w.u16(uint16_t(t.members.size()));
  for (auto& m : t.members) {
    w.u8(m.flags);
    w.str(m.cls);
    w.str(m.name);
    w.u16(m.kind);
    w.type(m.result);
    w.u8(m.argc);
    w.u8(uint8_t(m.args.size()));
    for (auto& a : m.args) w.type(a);
  }
  w.u16(uint16_t(t.externs.size()));
  for (auto& e : t.externs) w.str(e);
  return w.o;
}

// Returns false and sets why, when given, at the first problem. Entries already read stay in t, so
// the caller should drop t after a failure.
bool decodeTables(const uint8_t* p, size_t n, ModuleTables* t, std::string* why) {
  R r{p, n};
  auto bad = [&](const char* w) { if (why) *why = w; return false; };
  if (r.u16() != BLOCK_B_VERSION || !r.ok) return bad("the tables have an unknown version");
  uint16_t nr = r.u16();
  for (uint16_t k = 0; k < nr && r.ok; ++k) {
    RoutineInfo ri;
    ri.name = r.str(BAS_MAX_ENTRY_NAME * 3);
    ri.flags = r.u8();
    ri.offset = r.u32();
    ri.length = r.u32();
    ri.nParams = r.u8();
    ri.nLocals = r.u16();
    ri.maxStack = r.u16();
    if (!r.ok) break;
    // Parameters are the first locals, and enterFrame reads localTypes for each parameter, so
    // there must be at least as many slots as parameters.
    if (ri.nParams > ri.nLocals) return bad("a routine has more parameters than slots");
    // Both lists are checked together before the pointers below are formed, since assign does no
    // bounds check itself.
    if (!r.need(size_t(ri.nParams) + ri.nLocals)) break;
    ri.paramFlags.assign(p + r.at, p + r.at + ri.nParams);
    r.at += ri.nParams;
    ri.localTypes.assign(p + r.at, p + r.at + ri.nLocals);
    r.at += ri.nLocals;
    t->routines.push_back(std::move(ri));
  }
  uint16_t ng = r.u16();
  if (r.need(ng)) { t->globalTypes.assign(p + r.at, p + r.at + ng); r.at += ng; }
  uint16_t nl = r.u16();
  for (uint16_t k = 0; k < nl && r.ok; ++k) {
    Literal l;
    l.kind = r.u8();
    if (l.kind == VT_STR) l.s = r.str(MAX_BLOCK);
    else if (l.kind == VT_DBL) {
      uint64_t lo = r.u32(), hi = r.u32();
      uint64_t bits = lo | hi << 32;
      std::memcpy(&l.d, &bits, 8);
    } else return bad("a literal of unknown kind");
    t->literals.push_back(std::move(l));
  }
  uint16_t nm = r.u16();
  for (uint16_t k = 0; k < nm && r.ok; ++k) {
    MemberRef m;
    m.flags = r.u8();
    m.cls = r.str(BI_MAX_NAME);
    m.name = r.str(BI_MAX_NAME);
    m.kind = r.u16();
    m.result = r.type();
    m.argc = r.u8();
    uint8_t na = r.u8();
    if (na > BI_MAX_ARGS) return bad("a member reference has too many arguments");
    for (uint8_t a = 0; a < na && r.ok; ++a) m.args.push_back(r.type());
    t->members.push_back(std::move(m));
  }
  uint16_t ne = r.u16();
  // Names are lowered here because findRoutine is given them as lowercase names.
  for (uint16_t k = 0; k < ne && r.ok; ++k) t->externs.push_back(lower(r.str(BI_MAX_NAME)));
  // The loops above just stop when the data runs out; this one test turns that into a failure.
  if (!r.ok) return bad("the tables end early");
  if (r.at != n) return bad("bytes behind the tables");
  return true;
}

std::vector<uint8_t> encodeLines(const std::vector<LineEntry>& lines) {
  W w;
  w.u32(uint32_t(lines.size()));
  for (auto& l : lines) { w.u32(l.offset); w.u16(l.line); w.u16(l.column); }
  return w.o;
}

bool decodeLines(const uint8_t* p, size_t n, std::vector<LineEntry>* lines) {
  R r{p, n};
  uint32_t count = r.u32();
  // An entry takes 8 bytes behind the 4-byte count, so n / 8 is the most that fit: 20 bytes hold
  // (20 - 4) / 8 = 2, and 20 / 8 is 2 as well. A false count therefore cannot start a long loop.
  if (!r.ok || count > n / 8) return false;
  for (uint32_t k = 0; k < count; ++k) {
    LineEntry e;
    e.offset = r.u32();
    e.line = r.u16();
    e.column = r.u16();
    // Offsets may repeat but must not fall, so the accepted table is sorted by offset.
    if (!lines->empty() && e.offset < lines->back().offset) return false;
    lines->push_back(e);
  }
  return r.ok && r.at == n;
}

}  // namespace basic
