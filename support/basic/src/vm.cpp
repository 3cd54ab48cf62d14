// The machine: runs a context's routines over one value stack. Values are 16 bytes; ints
// take the fast paths inline, everything else goes through the helpers below. Errors are
// thrown as BasicError and end the run with a report to the context's callback.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "program.h"

namespace basic {
namespace {

// Runs bytecode for a context. runContext starts the init routines and then the entry routine,
// each through execute, whose loop keeps its operands on the same value stack as the frames. A
// call turns the operands on top into the callee's first slots through enterFrame, and a return
// puts the result in their place. Library access goes through callMember, which converts copies of
// the arguments and calls the library's callback. A raised error or a stop unwinds to execute,
// which clears the frames and releases the stack up to the context's high mark.
BasStr* emptyString() {
  static BasStr* s = strImmortal("", 0);
  return s;
}

// Operands are little-endian and may lie at odd addresses, so they are put together byte by byte.
inline int16_t rd16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
inline uint16_t ru16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline int32_t rd32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Gives a slot its declared type and that type's start value: zero, the shared empty string or
// Nothing. It overwrites without a release, so the slot must not own anything.
void initSlot(Value& v, uint8_t type) {
  v.t = VT_EMPTY;
  v.fixed = type;
  v.cls = 0;
  v.i = 0;
  v.d = 0;
  switch (type) {
    case VT_INT: case VT_LONG: case VT_BOOL: case VT_DBL: v.t = type; break;
    case VT_STR: v.t = VT_STR; v.s = emptyString(); break;
    case VT_OBJ: v.t = VT_OBJ; v.o = nullptr; break;
  }
}

// Numeric rank of an operand: 0 Integer, 1 Long, 2 Double.
int rank(const Value& v) {
  switch (v.t) {
    case VT_EMPTY: case VT_INT: case VT_BOOL: return 0;
    case VT_LONG: return 1;
    case VT_DBL: return 2;
    // Text ranks as Double, so "2" * 3 gives the Double 6.
    case VT_STR: return 2;
    default: raise(BAS_ERR_TYPE_MISMATCH);
  }
}

// Checks a 64-bit result against the operands' own type. Integers do not widen, so 32767 + 1
// raises an overflow although a Long could hold it.
Value intResult(int64_t r, int rk) {
  if (rk == 0) {
    if (r < -32768 || r > 32767) raise(BAS_ERR_OVERFLOW);
    return makeInt(int32_t(r));
  }
  if (r < INT32_MIN || r > INT32_MAX) raise(BAS_ERR_OVERFLOW);
  return makeLong(int32_t(r));
}

Value concat(const Value& a, const Value& b) {
  if (a.t == VT_STR && b.t == VT_STR) {
    uint64_t len = uint64_t(a.s->len) + b.s->len;
    if (len > MAX_STRING) raise(BAS_ERR_STRING_SPACE);
    Value v;
    v.t = VT_STR;
    // Starts from a copy of a and grows it, so neither operand changes, even when both are the
    // same string. The lengths are explicit, so NUL bytes inside the texts are kept.
    v.s = strNew(a.s->data, a.s->len);
    v.s = static_cast<BasStr*>(std::realloc(v.s, sizeof(BasStr) + len));
    if (!v.s) raise(BAS_ERR_STRING_SPACE);
    std::memcpy(v.s->data + a.s->len, b.s->data, b.s->len);
    v.s->len = uint32_t(len);
    v.s->data[len] = 0;
    return v;
  }
  // Mixed operands are joined by their printed form: 1 and "a" give "1a", and Empty adds nothing.
  std::string s = toStdString(a) + toStdString(b);
  if (s.size() > MAX_STRING) raise(BAS_ERR_STRING_SPACE);
  return makeString(s);
}

Value arith(uint8_t op, const Value& a, const Value& b) {
  // Plus joins only when both sides are text. With one number in play it adds, so "2" + 3 is the
  // Double 5.
  if (op == OP_ADD && a.t == VT_STR && b.t == VT_STR) return concat(a, b);
  if (op == OP_CONCAT) return concat(a, b);
  if (op == OP_DIV) {
    double y = toDouble(b);
    if (y == 0) raise(BAS_ERR_DIVISION_BY_ZERO);
    // Division gives a Double even for whole operands: 7 / 2 is 3.5.
    return makeDouble(toDouble(a) / y);
  }
  if (op == OP_IDIV || op == OP_MOD) {
    auto small = [](const Value& v) { return v.t == VT_INT || v.t == VT_BOOL || v.t == VT_EMPTY; };
    int rk = small(a) && small(b) ? 0 : 1;
    int64_t x = toLong(a), y = toLong(b);
    if (y == 0) raise(BAS_ERR_DIVISION_BY_ZERO);
    return intResult(op == OP_IDIV ? x / y : x % y, rk);
  }
  int rk = std::max(rank(a), rank(b));
  if (rk == 2) {
    double x = toDouble(a), y = toDouble(b);
    switch (op) {
      case OP_ADD: return makeDouble(x + y);
      case OP_SUB: return makeDouble(x - y);
      case OP_MUL: return makeDouble(x * y);
    }
  }
  // Sums and products of two Longs fit in 64 bits, so the range check in intResult sees the true
  // result.
  int64_t x = toLong(a), y = toLong(b);
  switch (op) {
    case OP_ADD: return intResult(x + y, rk);
    case OP_SUB: return intResult(x - y, rk);
    case OP_MUL: return intResult(x * y, rk);
  }
  raise(BAS_ERR_TYPE_MISMATCH);
}

// Gives -1, 0 or 1 for values that have an order. Two different objects give 1 whichever comes
// first, so for objects only equal and not equal mean anything.
int compare(const Value& a, const Value& b) {
  if (a.t == VT_STR && b.t == VT_STR) {
    // Text compares byte by byte and so by letter case. When one text begins the other, the
    // shorter is smaller: "ab" comes before "abc".
    uint32_t n = std::min(a.s->len, b.s->len);
    int c = std::memcmp(a.s->data, b.s->data, n);
    if (c) return c < 0 ? -1 : 1;
    return a.s->len < b.s->len ? -1 : a.s->len > b.s->len ? 1 : 0;
  }
  if ((a.t == VT_STR && b.t == VT_EMPTY) || (a.t == VT_EMPTY && b.t == VT_STR)) {
    // Empty counts as text of length 0 here, so it equals "" without a numeric conversion that ""
    // would fail.
    uint32_t la = a.t == VT_STR ? a.s->len : 0, lb = b.t == VT_STR ? b.s->len : 0;
    return la < lb ? -1 : la > lb ? 1 : 0;
  }
  if (a.t == VT_OBJ || b.t == VT_OBJ) {
    if (a.t == VT_OBJ && b.t == VT_OBJ) return a.o == b.o ? 0 : 1;
    if (a.t == VT_EMPTY) return b.o ? 1 : 0;  // Nothing against an object
    if (b.t == VT_EMPTY) return a.o ? 1 : 0;
    raise(BAS_ERR_TYPE_MISMATCH);
  }
  if (rank(a) < 2 && rank(b) < 2 && a.t != VT_STR && b.t != VT_STR) {
    int32_t x = toLong(a), y = toLong(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // Text against a number compares as numbers: "10" is greater than 9.
  double x = toDouble(a), y = toDouble(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// The result stays Boolean only when both sides are. True And 6 is -1 & 6 = 6, an Integer. Long,
// Double and text operands give a Long.
Value logic(uint8_t op, const Value& a, const Value& b) {
  bool boolean = a.t == VT_BOOL && b.t == VT_BOOL;
  int rk = std::max(rank(a), rank(b)) >= 1 ? 1 : 0;
  int32_t x = toLong(a), y = toLong(b);
  int32_t r = op == OP_AND ? (x & y) : op == OP_OR ? (x | y) : (x ^ y);
  if (boolean) return makeBool(r != 0);
  return rk ? makeLong(r) : makeInt(int16_t(r));
}

Value negate(const Value& a) {
  switch (a.t) {
    case VT_EMPTY: return makeInt(0);
    // The check matters for one value: the negative of -32768 is 32768, which does not fit an
    // Integer.
    case VT_INT: case VT_BOOL: return intResult(-int64_t(a.i), 0);
    case VT_LONG: return intResult(-int64_t(a.i), 1);
    default: return makeDouble(-toDouble(a));
  }
}

// Flips a Boolean as a truth value and inverts the bits of other types: Not 5 is -6. Doubles and
// text are rounded to Long first.
Value notOp(const Value& a) {
  if (a.t == VT_BOOL) return makeBool(a.i == 0);
  if (a.t == VT_LONG || a.t == VT_DBL || a.t == VT_STR) return makeLong(~toLong(a));
  return makeInt(int16_t(~toInteger(a)));
}

BArr* checkArray(const Value& v) {
  if (v.t != VT_ARR) raise(BAS_ERR_TYPE_MISMATCH, "The variable is not an array");
  return v.a;
}
Value& element(const Value& arr, const Value& index) {
  BArr* a = checkArray(arr);
  // Done in 64 bits, so a far index and a negative lower bound cannot wrap into the valid range.
  // With a lower bound of 1, index 1 reaches item 0.
  int64_t ix = int64_t(toLong(index)) - a->lower;
  if (ix < 0 || ix >= int64_t(a->count)) raise(BAS_ERR_SUBSCRIPT);
  return a->items[ix];
}
void dimArray(Value& slot, const Value& lower, const Value& upper, uint8_t type) {
  int32_t lo = toLong(lower), hi = toLong(upper);
  // Both bounds are included: 0 To 9 gives 10 items. An upper bound one below the lower gives an
  // empty array, a still lower one raises, and so does a count above 4194304.
  int64_t count = int64_t(hi) - lo + 1;
  if (count < 0 || count > (4 << 20)) raise(BAS_ERR_SUBSCRIPT);
  BArr* a = new BArr{1, lo, uint32_t(count), type, new Value[size_t(count)]};
  // new leaves each item without a declared type; this fixes it, so later stores into the item
  // convert to it.
  for (int64_t k = 0; k < count; ++k) initSlot(a->items[k], type);
  Value v;
  v.t = VT_ARR;
  v.a = a;
  // The old content goes only after the new array is complete, so bad bounds leave the variable as
  // it was.
  valRelease(slot);
  slot.t = VT_ARR;
  slot.a = a;
  slot.fixed = VT_EMPTY;
}

// ---- built-in functions
std::string str(const Value& v) { return toStdString(v); }

// The arguments still belong to the caller, which releases them after the call. The returned value
// carries a reference for the caller.
Value builtin(BasContext* ctx, uint8_t fn, Value* a, int argc) {
  auto s0 = [&]() -> std::string { return str(a[0]); };
  // For lengths: negative ones raise an illegal call instead of turning into huge unsigned values.
  auto count = [&](const Value& v) -> int64_t {
    int32_t n = toLong(v);
    if (n < 0) raise(BAS_ERR_ILLEGAL_CALL);
    return n;
  };
  switch (fn) {
    case BF_LEN:
      if (a[0].t == VT_STR) return makeLong(int32_t(a[0].s->len));
      return makeLong(int32_t(s0().size()));
    case BF_LEFT: { std::string s = s0(); return makeString(s.substr(0, size_t(std::min<int64_t>(count(a[1]), int64_t(s.size()))))); }
    case BF_RIGHT: {
      std::string s = s0();
      // The count is capped at the text's length so the start below cannot go negative:
      // Right("hello", 2) takes substr(3), "lo".
      size_t n = size_t(std::min<int64_t>(count(a[1]), int64_t(s.size())));
      return makeString(s.substr(s.size() - n));
    }
    case BF_MID: {
      std::string s = s0();
      int32_t start = toLong(a[1]);
      if (start < 1) raise(BAS_ERR_ILLEGAL_CALL);
      // Checked before substr, which throws for a start beyond the end. Mid("hello", 2, 3) takes
      // substr(1, 3), "ell"; without a length the rest of the text is taken.
      if (size_t(start) > s.size()) return makeString("");
      size_t n = argc > 2 ? size_t(count(a[2])) : s.size();
      return makeString(s.substr(size_t(start) - 1, n));
    }
    case BF_INSTR: {
      size_t start = 1;
      int k = 0;
      // The optional start comes first and shifts the two texts by one place. InStr(3, "abcabc",
      // "a") searches from offset 2, finds offset 3 and returns 4.
      if (argc == 3) { int32_t st = toLong(a[0]); if (st < 1) raise(BAS_ERR_ILLEGAL_CALL); start = size_t(st); k = 1; }
      std::string h = str(a[k]), nd = str(a[k + 1]);
      if (start > h.size() + 1) return makeLong(0);
      size_t at = h.find(nd, start - 1);
      return makeLong(at == std::string::npos ? 0 : int32_t(at + 1));
    }
    case BF_UCASE: { std::string s = s0(); for (auto& c : s) c = char(std::toupper(uint8_t(c))); return makeString(s); }
    case BF_LCASE: return makeString(lower(s0()));
    case BF_TRIM: case BF_LTRIM: case BF_RTRIM: {
      std::string s = s0();
      size_t b = 0, e = s.size();
      // Each test skips one side for the one-sided forms, so the plain trim runs both loops. Only
      // blanks go, not tabs.
      if (fn != BF_RTRIM) while (b < e && s[b] == ' ') ++b;
      if (fn != BF_LTRIM) while (e > b && s[e - 1] == ' ') --e;
      return makeString(s.substr(b, e - b));
    }
    case BF_SPACE: {
      int64_t n = count(a[0]);
      // Checked before the std::string is built, so a huge count does not allocate first.
      if (n > MAX_STRING) raise(BAS_ERR_STRING_SPACE);
      return makeString(std::string(size_t(n), ' '));
    }
    case BF_CHR: {
      int32_t c = toLong(a[0]);
      if (c < 0 || c > 255) raise(BAS_ERR_ILLEGAL_CALL);
      char ch = char(c);
      Value v;
      v.t = VT_STR;
      // Made with an explicit length, so Chr(0) is a text of one NUL byte and not an empty one.
      v.s = strNew(&ch, 1);
      return v;
    }
    case BF_ASC: {
      std::string s = s0();
      if (s.empty()) raise(BAS_ERR_ILLEGAL_CALL);
      return makeInt(uint8_t(s[0]));
    }
    case BF_STR: {
      std::string s = str(a[0]);
      // A number that is not negative gets a blank in the sign's place: Str(5) is " 5" and Str(-5)
      // is "-5".
      if (a[0].t != VT_STR && !s.empty() && s[0] != '-') s = " " + s;
      return makeString(s);
    }
    case BF_VAL: {
      std::string s = s0();
      size_t i = 0;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      char* end = nullptr;
      // Reads the number at the front and ignores what follows: "12abc" gives 12, and text without
      // a number gives 0.
      double d = std::strtod(s.c_str() + i, &end);
      (void)end;
      // The result takes the narrowest type that holds it: "12" gives an Integer, "40000" a Long,
      // "1.5" a Double.
      if (d == std::floor(d) && std::fabs(d) <= 2147483647.0) {
        if (d >= -32768 && d <= 32767) return makeInt(int32_t(d));
        return makeLong(int32_t(d));
      }
      return makeDouble(d);
    }
    case BF_CINT: return makeInt(toInteger(a[0]));
    case BF_CLNG: return makeLong(toLong(a[0]));
    case BF_CSTR: return makeString(s0());
    case BF_CDBL: return makeDouble(toDouble(a[0]));
    case BF_CBOOL: return makeBool(toBool(a[0]));
    case BF_ABS: {
      // The lowest value of each type has no positive partner, so Abs(-32768) on an Integer raises
      // an overflow.
      if (a[0].t == VT_INT || a[0].t == VT_BOOL) return intResult(std::abs(int64_t(a[0].i)), 0);
      if (a[0].t == VT_LONG) return intResult(std::abs(int64_t(a[0].i)), 1);
      return makeDouble(std::fabs(toDouble(a[0])));
    }
    case BF_HEX: {
      char b[16];
      int32_t v = toLong(a[0]);
      // An Integer prints its 16 bits only, so -1 gives FFFF as an Integer and FFFFFFFF as a Long.
      std::snprintf(b, sizeof b, "%X", a[0].t == VT_INT ? uint32_t(uint16_t(v)) : uint32_t(v));
      return makeString(b);
    }
    case BF_TIMER: {
      timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      tm lt;
      localtime_r(&ts.tv_sec, &lt);
      // Seconds since local midnight with a fraction: half a second past 01:02:03 gives 3600 + 120
      // + 3.5 = 3723.5.
      return makeDouble(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec + ts.tv_nsec / 1e9);
    }
    case BF_DATE: case BF_TIME: {
      time_t now = time(nullptr);
      tm lt;
      localtime_r(&now, &lt);
      char b[32];
      if (fn == BF_DATE) std::snprintf(b, sizeof b, "%02d-%02d-%04d", lt.tm_mon + 1, lt.tm_mday, lt.tm_year + 1900);
      else std::snprintf(b, sizeof b, "%02d:%02d:%02d", lt.tm_hour, lt.tm_min, lt.tm_sec);
      return makeString(b);
    }
    case BF_MSGBOX: {
      std::string text = s0();
      int kind = argc > 1 ? toLong(a[1]) : BAS_MB_OK;
      if (kind < BAS_MB_OK || kind > BAS_MB_YESNO) kind = BAS_MB_OK;
      std::string title = argc > 2 ? str(a[2]) : std::string();
      // This answer stands when the instance has no message hook, so a program without one goes on
      // at once.
      int answer = kind == BAS_MB_YESNO ? 6 : 1;
      if (ctx->inst && ctx->inst->hooks.msgBox) {
        // waiting is set only around the hook, while the run stands still for an answer.
        ctx->waiting = true;
        answer = ctx->inst->hooks.msgBox(ctx, text, title, kind);
        ctx->waiting = false;
      }
      return makeInt(answer);
    }
    case BF_INPUTBOX: {
      std::string prompt = s0();
      std::string title = argc > 1 ? str(a[1]) : std::string();
      std::string def = argc > 2 ? str(a[2]) : std::string();
      std::string answer = def;
      if (ctx->inst && ctx->inst->hooks.inputBox) {
        ctx->waiting = true;
        // A hook that returns false gives empty text. Without a hook the default text is the
        // answer.
        if (!ctx->inst->hooks.inputBox(ctx, prompt, title, def, &answer)) answer.clear();
        ctx->waiting = false;
      }
      if (answer.size() > MAX_STRING) raise(BAS_ERR_STRING_SPACE);
      return makeString(answer);
    }
  }
  raise(BAS_ERR_ILLEGAL_CALL);
}

// Thrown to end a run without an error. It is not a BasicError, so the error callback is not
// called and runContext returns 0.
struct AbortRun {};

// The general case of a binary operator: the two operands on top become the result.
inline void binarySlow(uint8_t op, Value* sp) {
  // The result is complete before the operands are released, because it is computed from their
  // data. If it raises, both are still on the stack and the unwinding in execute releases them.
  // The caller lowers sp.
  Value r = op == OP_AND || op == OP_OR || op == OP_XOR ? logic(op, sp[-2], sp[-1]) : arith(op, sp[-2], sp[-1]);
  valRelease(sp[-2]);
  valRelease(sp[-1]);
  sp[-2] = r;
}

}  // namespace

// ---- member calls
static Value callMember(BasContext* ctx, const BoundMember& b, Value* argv, int argc) {
  // Holds the converted copies, with one place more than BI_MAX_ARGS for the object in front.
  Value conv[BI_MAX_ARGS + 1];
  int n = 0;
  // Releases the copies on every way out, a raise included. It points at n, so only the places
  // filled so far are touched.
  struct Release {
    Value* v;
    int* n;
    ~Release() { for (int k = 0; k < *n; ++k) valRelease(v[k]); }
  } rel{conv, &n};
  int first = 0;
  if (b.hasObject) {
    if (argv[0].t != VT_OBJ || !argv[0].o) raise(BAS_ERR_NO_OBJECT);
    conv[0] = argv[0];
    conv[0].fixed = VT_EMPTY;
    n = 1;
    first = 1;
  }
  // The count must match exactly, with the object left out; the loop below reads argTypes by
  // argument position.
  if (size_t(argc - first) != b.argTypes.size()) raise(BAS_ERR_ARG_COUNT);
  for (int k = first; k < argc; ++k) {
    uint16_t type = b.argTypes[size_t(k - first)];
    Value v = argv[k];
    valRetain(v);
    v.fixed = VT_EMPTY;
    // The copy is counted before it is converted, so a failed conversion still leaves it to the
    // releaser above.
    conv[n++] = v;
    Value& c = conv[n - 1];
    if (type == BAS_T_STRING_LIST) {
      // A list's length counts a closing NUL, so one text is one entry.
      convertInPlace(c, VT_STR);
      Value nul;
      nul.t = VT_STR;
      // Length 1 makes the NUL a real character of the text, so "ab" is passed with length 3.
      nul.s = strNew("", 1);
      Value joined = concat(c, nul);
      valRelease(nul);
      valRelease(c);
      c = joined;
    } else if (type == 13) {
      // Objects are not converted: even Empty is refused here, although convertInPlace would make
      // it Nothing.
      if (c.t != VT_OBJ) raise(BAS_ERR_TYPE_MISMATCH);
    } else {
      convertInPlace(c, typeFromDecl(type));
    }
  }
  BasArgs args{ctx, conv, n, Value{}};
  const Library* lib = ctx->lib.get();
  lib->callback(ctx, b.id, 0, &args);
  Value r = args.result;
  // The result now belongs to r alone. From here each branch returns or releases r.
  args.result = Value{};
  // Methods and property puts give Empty whatever the callback left, so the caller has one value
  // to put on the stack in each case.
  if (b.kind == BI_METHOD || b.kind == BI_PROPERTY_PUT) {
    valRelease(r);
    return Value{};
  }
  if (b.resultType == 13) {
    // A callback that set no object yields Nothing, so the caller gets an object value either way.
    if (r.t != VT_OBJ) { valRelease(r); r = Value{}; r.t = VT_OBJ; r.o = nullptr; }
    // Classes are stored one higher than their index, so 0 means unknown; a resultCls of -1
    // becomes 0. lateMember takes the 1 off again.
    r.cls = uint16_t(b.resultCls + 1);
    return r;
  }
  // A text result that is missing or of another type becomes the shared empty string.
  if (b.resultType == BAS_T_STRING && r.t != VT_STR) {
    valRelease(r);
    Value e;
    e.t = VT_STR;
    e.s = emptyString();
    return e;
  }
  try {
    uint8_t t = typeFromDecl(b.resultType);
    // The number is read before r is released. A Boolean given as 1 is turned into -1, the form
    // the operators expect.
    if (t == VT_INT || t == VT_BOOL) { int16_t x = int16_t(r.t == VT_STR ? 0 : r.i); valRelease(r); return t == VT_INT ? makeInt(x) : makeBool(x != 0); }
    if (t == VT_LONG) { int32_t x = r.t == VT_STR ? 0 : r.i; valRelease(r); return makeLong(x); }
  } catch (...) {
    valRelease(r);
    throw;
  }
  return r;
}

static void* globalObject(BasContext* ctx, const BoundMember& b) {
  size_t c = size_t(b.cls);
  // The separate flag lets a null answer be remembered too, so the library is asked once per
  // class. It is set after the callback, so a callback that throws is tried again on the next use.
  if (!ctx->globalMade[c]) {
    BasArgs args{ctx, nullptr, 0, Value{}};
    ctx->lib->callback(ctx, b.id, 0, &args);
    ctx->globalObjects[c] = args.result.t == VT_OBJ ? args.result.o : nullptr;
    valRelease(args.result);
    ctx->globalMade[c] = 1;
  }
  return ctx->globalObjects[c];
}

static Value globalVariable(BasContext* ctx, const BoundMember& b) {
  size_t c = size_t(b.cls);
  // In mode 3 the first value read serves the rest of the context's uses. The cache keeps one
  // reference and the caller gets another.
  if (b.varMode == 3 && ctx->varRead[c]) {
    Value v = ctx->varCache[c];
    valRetain(v);
    return v;
  }
  Value v = callMember(ctx, b, nullptr, 0);
  if (b.varMode == 3) {
    valRetain(v);
    ctx->varCache[c] = v;
    ctx->varRead[c] = 1;
  }
  return v;
}

// Finds the member by the object's class at run time. Each reference remembers one class and its
// binding, so a loop over objects of one class looks up once, while alternating classes look up at
// each change. The returned reference points into that memory and changes with the next rebinding.
static const BoundMember& lateMember(BasContext* ctx, ProgState& ps, uint16_t ref, const Value& obj) {
  if (obj.t != VT_OBJ || !obj.o) raise(BAS_ERR_NO_OBJECT);
  auto& slot = ps.late[ref];
  int cls = int(obj.cls) - 1;
  if (slot.first == cls && cls >= 0) return slot.second;
  const MemberRef& mr = ps.prog->t.members[ref];
  const Library* lib = ctx->lib.get();
  if (cls < 0 || !lib) raise(BAS_ERR_NO_MEMBER);
  const BiMember* m = lib->findMember(cls, lower(mr.name), mr.kind);
  // A call may also name a readable property, so a reference that accepts methods falls back to
  // the property's getter.
  if (!m && (mr.kind & (1u << BI_METHOD))) m = lib->findMember(cls, lower(mr.name), 1u << BI_PROPERTY_GET);
  if (!m) raise(BAS_ERR_NO_MEMBER, "Object doesn't support " + mr.name);
  // The binding is built completely before it replaces the remembered one, so a raise on the way
  // keeps the old pair.
  BoundMember b;
  b.id = m->id;
  b.kind = m->kind & 7;
  b.hasObject = true;
  for (auto& a : m->args) b.argTypes.push_back(a.type);
  b.resultType = m->result.type;
  b.resultCls = m->result.type == 13 ? lib->findClass(lower(m->result.cls)) : -1;
  b.cls = cls;
  slot = {cls, b};
  return slot.second;
}

// ---- the run loop
static void checkAbort(BasContext* ctx) {
  // Relaxed order is enough, as no other data is read on the strength of the flag.
  if (ctx->abort.load(std::memory_order_relaxed)) throw AbortRun{};
  // A limit of 0 means none. What counts is passes through this check and not single instructions:
  // with a limit of 100, the 101st pass ends the run.
  if (ctx->stepLimit && ++ctx->steps > ctx->stepLimit) throw AbortRun{};
}

// Sets up a frame for routine ri of program state psi; args are already at base[0..argc).
static void enterFrame(BasContext* ctx, uint32_t psi, int ri, Value* base, int argc, const uint8_t* retPc) {
  // No frame is pushed until the last line, so an argument that fails to convert is reported at
  // the caller's call instruction.
  const BasProgram* prog = ctx->progs[psi].prog;
  const RoutineInfo& r = prog->t.routines[size_t(ri)];
  if (argc != r.nParams) raise(BAS_ERR_ARG_COUNT);
  if (ctx->frames.size() >= 10000) raise(BAS_ERR_STACK);
  // The frame holds the locals, parameters first, then one spare slot per parameter, then the
  // operands. With 2 parameters and 5 locals, slots 0 and 1 are arguments, 2 to 4 locals, 5 and 6
  // spares, and operands start at 7.
  size_t slots = size_t(r.nLocals) + r.nParams;
  // The operand space is reserved here as a whole, so the pushes in the run loop need no check of
  // their own. maxStack must therefore be the routine's true peak.
  if (base + slots + r.maxStack > ctx->stack.get() + ctx->stackSize) raise(BAS_ERR_STACK);
  Value* top = base + slots + r.maxStack;
  // Raised before the slots are written, so the unwinding reaches whatever they come to own.
  if (top > ctx->high) ctx->high = top;
  // Starts behind the arguments, which the caller has already put in place.
  for (size_t k = r.nParams; k < slots; ++k) initSlot(base[k], k < r.nLocals ? r.localTypes[k] : uint8_t(VT_EMPTY));
  for (size_t k = 0; k < r.nParams; ++k) {
    Value& v = base[k];
    uint8_t type = r.localTypes[k];
    if (r.paramFlags[k] & PF_BYREF) {
      if (v.t != VT_REF) {
        // An expression given for a reference parameter: it refers to a slot of its own.
        Value& tmp = base[r.nLocals + k];
        // The value moves to the spare slot, and the parameter becomes a reference to it. Writes
        // through the parameter then work as usual and end with the frame.
        tmp = v;
        tmp.fixed = VT_EMPTY;
        v = Value{};
        v.t = VT_REF;
        v.r = &tmp;
        if (type != VT_EMPTY) convertInPlace(tmp, type), tmp.fixed = type;
      }
    } else {
      Value src = v.t == VT_REF ? *v.r : v;
      // A value read through a reference still belongs to its variable, so the copy needs its own
      // count. A plain argument is taken over instead.
      if (v.t == VT_REF) valRetain(src);
      src.fixed = VT_EMPTY;
      Value slot;
      initSlot(slot, type);
      try {
        storeConverted(slot, src);
      } catch (...) {
        valRelease(src);
        // src had taken over the argument's reference and has just released it. Clearing the slot
        // keeps the unwinding from releasing it a second time.
        v = Value{};
        throw;
      }
      valRelease(src);
      v = slot;
    }
  }
  ctx->frames.push_back({prog, &r, psi, retPc, base});
}

static int resolveExtern(BasContext* ctx, uint32_t psi, uint16_t ext, uint32_t* targetPs) {
  auto& cache = ctx->progs[psi].externs[ext];
  // Found routines are remembered per program and name, so the search below runs until the first
  // success.
  if (cache.second >= 0) { *targetPs = uint32_t(cache.first); return cache.second; }
  const std::string& name = ctx->progs[psi].prog->t.externs[ext];
  // Programs are searched in load order, the caller's own included, and the first public routine
  // of that name wins.
  for (size_t k = 0; k < ctx->progs.size(); ++k) {
    int ri = ctx->progs[k].prog->findRoutine(name, true);
    if (ri >= 0) {
      cache = {int(k), ri};
      *targetPs = uint32_t(k);
      return ri;
    }
  }
  raise(BAS_ERR_NOT_DEFINED, "Sub or Function not defined: " + name);
}

static void releaseRange(Value* from, Value* to) {
  for (Value* v = from; v < to; ++v) {
    if (v->t != VT_EMPTY) valRelease(*v);
    // The declared type is cleared as well, so a later operand in this slot does not inherit it.
    v->fixed = VT_EMPTY;
  }
}

// Runs routine ri of program state psi to its end.
static void execute(BasContext* ctx, uint32_t psi, int ri) {
  Value* stackBase = ctx->stack.get();
  // The run starts at the bottom of the stack with no arguments and no return address, so the
  // routine must take no parameters. OP_RET knows this frame by its null address.
  enterFrame(ctx, psi, ri, stackBase, 0, nullptr);
  Frame* f = &ctx->frames.back();
  const uint8_t* code = f->prog->code.data();
  const uint8_t* pc = code + f->r->offset;
  Value* L = f->base;
  // sp points at the next free slot, so sp[-1] is the top operand. It starts behind the spare
  // parameter slots.
  Value* sp = L + f->r->nLocals + f->r->nParams;
  ProgState* ps = &ctx->progs[psi];
  Value* G = ps->globals.data();
  const BasProgram* prog = f->prog;

  // Refreshes the cached pointers after a frame is pushed or popped; a push may move the frames in
  // memory, so the old f must not be used. pc and sp are left for the caller to set.
  auto reload = [&]() {
    f = &ctx->frames.back();
    prog = f->prog;
    code = prog->code.data();
    L = f->base;
    ps = &ctx->progs[f->progIndex];
    G = ps->globals.data();
  };

  try {
    for (;;) {
      uint8_t o = *pc;
      switch (o) {
        case OP_NOP: ++pc; break;
        case OP_PUSH_INT: sp->t = VT_INT; sp->i = rd16(pc + 1); ++sp; pc += 3; break;
        case OP_PUSH_LONG: sp->t = VT_LONG; sp->i = rd32(pc + 1); ++sp; pc += 5; break;
        case OP_PUSH_LIT: {
          const Value& l = prog->lits[ru16(pc + 1)];
          // Copied without a retain, which is fine only because the program's literal strings are
          // immortal.
          sp->t = l.t; sp->i = l.i; sp->d = l.d; ++sp; pc += 3;
          break;
        }
        case OP_PUSH_EMPTY: sp->t = VT_EMPTY; ++sp; ++pc; break;
        case OP_PUSH_BOOL: sp->t = VT_BOOL; sp->i = pc[1] ? -1 : 0; ++sp; pc += 2; break;
        case OP_LOAD_L: case OP_LOAD_G: case OP_LOAD_R: {
          uint16_t ix = ru16(pc + 1);
          // The R forms follow the reference held in the local slot, so one parameter slot reads
          // and writes the caller's variable.
          const Value& v = o == OP_LOAD_L ? L[ix] : o == OP_LOAD_G ? G[ix] : *L[ix].r;
          valRetain(v);
          *sp = v;
          // The copy on the stack must not carry the variable's declared type, or a later store
          // into that stack slot would convert.
          sp->fixed = VT_EMPTY;
          ++sp;
          pc += 3;
          break;
        }
        case OP_STORE_L: case OP_STORE_G: case OP_STORE_R: {
          uint16_t ix = ru16(pc + 1);
          Value& dst = o == OP_STORE_L ? L[ix] : o == OP_STORE_G ? G[ix] : *L[ix].r;
          --sp;
          // The quick way moves the operand without touching counts. It is open only when no
          // conversion is needed and the old value is neither text nor an array, which would have
          // to be released.
          if ((dst.fixed == VT_EMPTY || dst.fixed == sp->t) && dst.t != VT_STR && dst.t != VT_ARR) {
            uint8_t fx = dst.fixed;
            dst = *sp;
            dst.fixed = fx;
            // Ownership has moved to the variable, so the stack slot must no longer look as if it
            // held the value.
            sp->t = VT_EMPTY;
          } else {
            if (dst.t == VT_ARR && dst.fixed == VT_EMPTY && sp->t != VT_ARR)
              raise(BAS_ERR_TYPE_MISMATCH, "An array cannot be assigned a value");
            // A store that needs a conversion or a release copies instead, so the operand is
            // released afterwards.
            storeConverted(dst, *sp);
            valRelease(*sp);
          }
          pc += 3;
          break;
        }
        case OP_REF_L: case OP_REF_G: case OP_REF_R: {
          uint16_t ix = ru16(pc + 1);
          // A reference parameter passed on hands over its own target, so references do not form
          // chains. The pointers stay good only while globals is not resized.
          Value* target = o == OP_REF_L ? &L[ix] : o == OP_REF_G ? &G[ix] : L[ix].r;
          sp->t = VT_REF;
          sp->r = target;
          ++sp;
          pc += 3;
          break;
        }
        case OP_ELEM_LOAD_L: case OP_ELEM_LOAD_G: case OP_ELEM_LOAD_R: {
          uint16_t ix = ru16(pc + 1);
          const Value& arr = o == OP_ELEM_LOAD_L ? L[ix] : o == OP_ELEM_LOAD_G ? G[ix] : *L[ix].r;
          Value& e = element(arr, sp[-1]);
          valRelease(sp[-1]);
          // The item stays in the array, so the stack copy needs its own count.
          valRetain(e);
          sp[-1] = e;
          sp[-1].fixed = VT_EMPTY;
          pc += 3;
          break;
        }
        case OP_ELEM_STORE_L: case OP_ELEM_STORE_G: case OP_ELEM_STORE_R: {
          uint16_t ix = ru16(pc + 1);
          const Value& arr = o == OP_ELEM_STORE_L ? L[ix] : o == OP_ELEM_STORE_G ? G[ix] : *L[ix].r;
          Value& e = element(arr, sp[-2]);
          // The index lies below the value. Items keep their declared type, so 2.5 stored in an
          // Integer array becomes 2.
          storeConverted(e, sp[-1]);
          valRelease(sp[-1]);
          valRelease(sp[-2]);
          sp -= 2;
          pc += 3;
          break;
        }
        case OP_DIM_L: case OP_DIM_G: {
          uint16_t ix = ru16(pc + 1);
          Value& slot = o == OP_DIM_L ? L[ix] : G[ix];
          // The lower bound lies below the upper one, and the fourth byte of the instruction is
          // the item type.
          dimArray(slot, sp[-2], sp[-1], pc[3]);
          valRelease(sp[-1]);
          valRelease(sp[-2]);
          sp -= 2;
          pc += 4;
          break;
        }
        case OP_POP:
          --sp;
          // A reference owns nothing, so it is just forgotten and its target stays untouched.
          if (sp->t == VT_REF) sp->t = VT_EMPTY;
          else valRelease(*sp);
          ++pc;
          break;
        case OP_ADD: case OP_SUB: case OP_MUL: {
          Value& a = sp[-2];
          Value& b = sp[-1];
          if ((a.t == VT_LONG || a.t == VT_INT) && (b.t == VT_LONG || b.t == VT_INT)) {
            // The result takes the wider type, and the check uses that type: 30000 + 30000
            // overflows for two Integers but gives 60000 when one is a Long.
            if (b.t == VT_LONG) a.t = VT_LONG;  // the wider of the two
            int64_t r = o == OP_ADD ? int64_t(a.i) + b.i : o == OP_SUB ? int64_t(a.i) - b.i : int64_t(a.i) * b.i;
            if (a.t == VT_LONG ? (r < INT32_MIN || r > INT32_MAX) : (r < -32768 || r > 32767)) raise(BAS_ERR_OVERFLOW);
            a.i = int32_t(r);
          } else {
            binarySlow(o, sp);
          }
          --sp;
          ++pc;
          break;
        }
        case OP_MOD: case OP_IDIV: {
          Value& a = sp[-2];
          Value& b = sp[-1];
          // Zero and -1 go the slow way: zero has to raise an error, and the lowest Long divided
          // by -1 does not fit 32 bits.
          if ((a.t == VT_LONG || a.t == VT_INT) && (b.t == VT_LONG || b.t == VT_INT) && b.i != 0 && b.i != -1) {
            if (b.t == VT_LONG) a.t = VT_LONG;
            a.i = o == OP_MOD ? a.i % b.i : a.i / b.i;
          } else {
            binarySlow(o, sp);
          }
          --sp;
          ++pc;
          break;
        }
        case OP_DIV: case OP_CONCAT: case OP_AND: case OP_OR: case OP_XOR:
          binarySlow(o, sp);
          --sp;
          ++pc;
          break;
        case OP_NEG: { Value r = negate(sp[-1]); valRelease(sp[-1]); sp[-1] = r; ++pc; break; }
        case OP_NOT: { Value r = notOp(sp[-1]); valRelease(sp[-1]); sp[-1] = r; ++pc; break; }
        case OP_EQ: case OP_NE: case OP_LT: case OP_LE: case OP_GT: case OP_GE: {
          Value& a = sp[-2];
          Value& b = sp[-1];
          int c;
          // Only equal whole types are compared inline; compare() handles text, objects, Empty and
          // mixed types.
          if (a.t == b.t && (a.t == VT_LONG || a.t == VT_INT)) c = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
          else c = compare(a, b);
          bool r = o == OP_EQ ? c == 0 : o == OP_NE ? c != 0 : o == OP_LT ? c < 0 : o == OP_LE ? c <= 0
                 : o == OP_GT ? c > 0 : c >= 0;
          valRelease(a);
          valRelease(b);
          a.t = VT_BOOL;
          a.i = r ? -1 : 0;
          --sp;
          ++pc;
          break;
        }
        // Offsets count from the end of the 5-byte instruction, so 0 goes on with the next one.
        case OP_JMP: pc += 5 + rd32(pc + 1); break;
        case OP_JMP_BACK:
          // A loop built on this jump passes the check on each round, which is how an endless one
          // can be stopped.
          checkAbort(ctx);
          pc += 5 + rd32(pc + 1);
          break;
        case OP_JF: case OP_JT: {
          --sp;
          bool c = (sp->t == VT_BOOL || sp->t == VT_INT || sp->t == VT_LONG) ? sp->i != 0 : toBool(*sp);
          valRelease(*sp);
          // One test serves both jumps: OP_JT jumps when c is true, OP_JF when it is false.
          if (c == (o == OP_JT)) pc += 5 + rd32(pc + 1);
          else pc += 5;
          break;
        }
        case OP_FOR_PREP: {
          // Start, limit and step get the widest of their three types, so 1 To 40000 counts in
          // Longs though 1 is an Integer. The loop instruction's quick way needs the types to be
          // equal. The three values stay on the stack.
          int rk = std::max({rank(sp[-3]), rank(sp[-2]), rank(sp[-1])});
          uint8_t t = rk == 0 ? VT_INT : rk == 1 ? VT_LONG : VT_DBL;
          for (int k = 1; k <= 3; ++k) convertInPlace(sp[-k], t);
          ++pc;
          break;
        }
        case OP_FOR_TEST: {
          // A step of 0 counts as upward, so such a loop is entered when the start is not above
          // the limit.
          bool up = compare(sp[-1], makeInt(0)) >= 0;
          int c = compare(sp[-3], sp[-2]);
          bool go = up ? c <= 0 : c >= 0;
          for (int k = 1; k <= 3; ++k) valRelease(sp[-k]);
          sp -= 3;
          sp->t = VT_BOOL;
          sp->i = go ? -1 : 0;
          ++sp;
          ++pc;
          break;
        }
        case OP_FOR_NEXT_L: {
          Value& v = L[ru16(pc + 1)];
          const Value& lim = L[ru16(pc + 3)];
          const Value& stp = L[ru16(pc + 5)];
          bool go;
          // With the variable, limit and step of one whole type, a round needs no conversion or
          // helper call.
          if ((v.t == VT_LONG || v.t == VT_INT) && v.t == stp.t && v.t == lim.t) {
            int64_t r = int64_t(v.i) + stp.i;
            // The step is added before the limit is tested, so an Integer loop up to 32767 raises
            // an overflow when it moves on to 32768.
            if (v.t == VT_LONG ? (r < INT32_MIN || r > INT32_MAX) : (r < -32768 || r > 32767)) raise(BAS_ERR_OVERFLOW);
            v.i = int32_t(r);
            go = stp.i >= 0 ? v.i <= lim.i : v.i >= lim.i;
          } else {
            Value r = arith(OP_ADD, v, stp);
            // The sum is stored in the variable's own declared type before the test, so the test
            // sees what the loop body would see.
            storeConverted(v, r);
            valRelease(r);
            int c = compare(v, lim);
            go = compare(stp, makeInt(0)) >= 0 ? c <= 0 : c >= 0;
          }
          if (go) {
            checkAbort(ctx);
            // The jump counts from the end of this instruction, 1 opcode byte and 10 operand
            // bytes.
            pc += 11 + rd32(pc + 7);
          } else {
            pc += 11;
          }
          break;
        }
        case OP_CALL: case OP_CALL_EXT: {
          checkAbort(ctx);
          int argc = pc[3];
          // A plain call stays in the same program; resolveExtern changes this when the routine is
          // found in another one.
          uint32_t tps = f->progIndex;
          int callee = o == OP_CALL ? ru16(pc + 1) : resolveExtern(ctx, f->progIndex, ru16(pc + 1), &tps);
          const uint8_t* ret = pc + 4;
          Value* base = sp - argc;
          // The arguments on top of the operand stack become the callee's first slots.
          enterFrame(ctx, tps, callee, base, argc, ret);
          reload();
          pc = code + f->r->offset;
          sp = L + f->r->nLocals + f->r->nParams;
          break;
        }
        case OP_RET: {
          // Copied, since pop_back ends the life of the frame while its return address and base
          // are still needed.
          Frame done = ctx->frames.back();
          // The result is the first local behind the parameters. Marking that slot empty moves the
          // value out, so the release of the frame does not free it.
          Value result = L[done.r->nParams];
          result.fixed = VT_EMPTY;
          L[done.r->nParams].t = VT_EMPTY;
          releaseRange(L, sp);
          ctx->frames.pop_back();
          if (ctx->frames.empty() || !done.retPc) {
            valRelease(result);
            return;
          }
          reload();
          pc = done.retPc;
          // The result lands where the first argument was, so the caller sees its arguments
          // replaced by one value.
          sp = done.base;
          *sp++ = result;
          break;
        }
        // Ends the whole run and not just this routine, without an error.
        case OP_HALT: throw AbortRun{};
        case OP_MEMBER: {
          uint16_t ref = ru16(pc + 1);
          int argc = pc[3];
          Value* args = sp - argc;
          // A late reference is bound by the object in args[0], so such a call passes at least
          // that one argument.
          const BoundMember& b = prog->members[ref].late ? lateMember(ctx, *ps, ref, args[0]) : prog->members[ref];
          Value r = callMember(ctx, b, args, argc);
          releaseRange(args, sp);
          sp = args;
          *sp++ = r;
          pc += 4;
          // The callback may have run for long, so a stop is honoured at once. The result is
          // already on the stack, where the unwinding releases it.
          checkAbort(ctx);
          break;
        }
        case OP_GLOBAL_OBJ: {
          const BoundMember& b = prog->members[ru16(pc + 1)];
          sp->t = VT_OBJ;
          sp->o = globalObject(ctx, b);
          sp->cls = uint16_t(b.cls + 1);
          ++sp;
          pc += 3;
          checkAbort(ctx);
          break;
        }
        case OP_GLOBAL_VAR: {
          *sp = globalVariable(ctx, prog->members[ru16(pc + 1)]);
          ++sp;
          pc += 3;
          checkAbort(ctx);
          break;
        }
        case OP_BUILTIN: {
          int argc = pc[2];
          Value* args = sp - argc;
          // The arguments are released only after the function has read them. There is no stop
          // check here.
          Value r = builtin(ctx, pc[1], args, argc);
          releaseRange(args, sp);
          sp = args;
          *sp++ = r;
          pc += 3;
          break;
        }
        default:
          raise(BAS_ERR_ILLEGAL_CALL, "Bad instruction");
      }
    }
  } catch (BasicError& e) {
    // pc still belongs to the top frame, because the cases move it only after the steps that can
    // raise. Its offset in the code therefore finds the failing line.
    ctx->failing = const_cast<BasProgram*>(ctx->frames.empty() ? prog : ctx->frames.back().prog);
    uint32_t off = uint32_t(pc - ctx->failing->code.data());
    uint16_t line = ctx->failing->lineOf(off);
    ctx->frames.clear();
    // Releases the whole stack before the callback, so the callback runs with no frames or stack
    // values left.
    releaseRange(stackBase, ctx->high);
    if (ctx->errorCb) ctx->errorCb(ctx->errorValue, e.text.c_str(), e.code, line, 0);
    // Passed on so that runContext returns the code and starts no further routine.
    throw;
  } catch (AbortRun&) {
    ctx->frames.clear();
    releaseRange(stackBase, ctx->high);
    throw;
  }
}

int runContext(BasContext* ctx) {
  // A context runs one program flow at a time: a library callback that starts the same context
  // again gets this error and the outer run goes on.
  if (ctx->running) return BAS_ERR_ILLEGAL_CALL;
  ctx->running = true;
  int status = 0;
  try {
    // Init routines run in program order before the entry routine, which is one of program 0. An
    // error or a stop in any of them skips the rest, the entry included.
    for (uint32_t k = 0; k < ctx->progs.size(); ++k)
      if (ctx->progs[k].prog->initRoutine >= 0) execute(ctx, k, ctx->progs[k].prog->initRoutine);
    execute(ctx, 0, ctx->entry);
  } catch (BasicError& e) {
    status = e.code;
  } catch (AbortRun&) {
    // A stop, an exhausted step limit and OP_HALT all count as a normal end.
    status = 0;
  } catch (std::bad_alloc&) {
    // execute does not catch this exception, so its clean-up is repeated here before the callback.
    // No line is known, so 0 is given.
    ctx->frames.clear();
    releaseRange(ctx->stack.get(), ctx->high);
    if (ctx->errorCb) ctx->errorCb(ctx->errorValue, "Out of memory", 7, 0, 0);
    status = 7;
  }
  ctx->running = false;
  return status;
}

// Makes initSlot usable outside this unit. The same rule holds: the slot is overwritten without a
// release.
void initContextSlot(Value& v, uint8_t type) { initSlot(v, type); }

}  // namespace basic
