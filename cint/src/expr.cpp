// Values, loads and stores, and the expression evaluator (precedence climbing).
#include <cfloat>
#include <climits>
#include <cmath>

#include "interp_impl.h"

namespace cint::detail {

namespace {
// Evaluates expressions by precedence climbing, both while the script is read and while it runs.
// expression gets an operand from primary or unary, and expressionRest joins the operators after
// it through combine or store. A Value holds type and value, and an address travels beside it to
// say where it is stored, with 0 for something that cannot be assigned to. With executing off the
// same path checks types and lvalues but loads nothing from memory. The parsing routines leave the
// first token they did not use in cur, and their callers continue from there.
int precedence(int t) {
  switch (t) {
    case '*': case '/': return 13;
    case '+': case '-': return 12;
    case L_SHL: case L_SHR: return 11;
    case '<': case '>': case L_LE: case L_GE: return 10;
    case L_EQ: case L_NE: return 9;
    case '&': return 8;
    case '^': return 7;
    case '|': return 6;
    default: return 0;
  }
}
bool isBitOp(int t) { return t == '&' || t == '^' || t == '|' || t == L_SHL || t == L_SHR; }
bool isUnsignedKind(int32_t k) { return k == T_UINT || k == T_ULONG || k == T_UCHAR || k == T_USHORT; }
double asDouble(const Value& v) {
  if (isFloating(v.type.kind)) return v.d;
  // Unsigned kinds pass through uint32_t, so the bits 0xFFFFFFFF become 4294967295 and not -1.
  return isUnsignedKind(v.type.kind) ? double(uint32_t(v.i)) : double(v.i);
}
float narrowToFloat(double d) {
  // Converting a double outside the range of float is undefined in C++, so NaN and values beyond
  // FLT_MAX are settled before the cast.
  if (std::isnan(d)) return NAN;
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return float(d);
}
Value intValue(int32_t i) {
  Value v;
  v.type.kind = T_INT;
  v.i = i;
  return v;
}
}  // namespace

// While the script is read no value is loaded, so an address made from one is 0; it is
// still an lvalue, which the checks of "=" and "++" must see.
uint32_t Interp::syntaxLvalue(uint32_t a) const { return !executing && a == 0 ? 1 : a; }

void Interp::load(Value& r, uint32_t addr, const Type& t) {
  r.type = t;
  r.d = 0;
  switch (t.kind) {
    case T_ARRAY: case T_STRUCT: case T_UNION:
      // An array, struct or union is not copied: its value is its address, which indexing and
      // member access start from.
      r.i = int32_t(addr);
      return;
    default: break;
  }
  r.i = 0;
  if (!executing) return;
  bool ok = true;
  switch (t.kind) {
    case T_CHAR: case T_UCHAR: {
      uint8_t b = 0;
      ok = mem.read8(addr, b);
      // The kind decides the sign: the byte 0xFF loads as -1 for T_CHAR and as 255 for T_UCHAR.
      r.i = t.kind == T_CHAR ? int32_t(int8_t(b)) : int32_t(b);
      break;
    }
    case T_SHORT: case T_USHORT: {
      uint16_t h = 0;
      ok = mem.read16(addr, h);
      r.i = t.kind == T_SHORT ? int32_t(int16_t(h)) : int32_t(h);
      break;
    }
    case T_UINT: case T_ULONG: case T_INT: case T_PTR: case T_LONG: case T_ENUM: case T_FUNC: {
      uint32_t w = 0;
      ok = mem.read32(addr, w);
      r.i = int32_t(w);
      break;
    }
    case T_FLOAT: {
      float f = 0;
      ok = mem.readFloat(addr, f);
      r.d = f;
      break;
    }
    case T_DOUBLE:
      ok = mem.readDouble(addr, r.d);
      break;
    default:
      error(err::UnknownType);
      return;
  }
  if (!ok) {
    // The value is cleared before the report, so a run that continues after it works with 0.
    r.i = 0;
    r.d = 0;
    error(err::MemoryOverflow);
  }
}

// The value as a store to type t would leave it (truncated, narrowed), read back.
void Interp::convert(Value& r, const Type& t) {
  bool fromFloat = isFloating(r.type.kind);
  int32_t v = fromFloat ? toInt32(r.d) : r.i;
  switch (t.kind) {
    case T_CHAR: r.i = int32_t(int8_t(uint8_t(v))); break;
    case T_UCHAR: r.i = int32_t(uint8_t(v)); break;
    case T_SHORT: r.i = int32_t(int16_t(uint16_t(v))); break;
    case T_USHORT: r.i = int32_t(uint16_t(v)); break;
    case T_UINT: case T_ULONG: case T_INT: case T_LONG: case T_ENUM: r.i = v; break;
    case T_PTR: case T_FUNC:
      if (fromFloat) {
        error(err::UnknownType);
        return;
      }
      break;
    case T_FLOAT: r.d = narrowToFloat(asDouble(r)); break;
    case T_DOUBLE: r.d = asDouble(r); break;
    default:
      error(err::UnknownType);
      return;
  }
  r.type = t;
}

// r is converted in place and becomes the result of the assignment: storing 300 in a char leaves
// 44 both in memory and in r. Arrays, structs and unions are refused before anything is written.
bool Interp::store(Value& r, uint32_t addr, const Type& t) {
  int32_t k = t.kind;
  if (!(isIntegral(k) || isFloating(k) || k == T_PTR || k == T_FUNC)) {
    error(err::UnknownType);
    return false;
  }
  convert(r, t);
  // convert leaves the type of r alone when it refuses, as for a double going to a pointer. A kind
  // other than k therefore means that there is nothing fit to write.
  if (r.type.kind != k) return false;
  bool ok;
  switch (k) {
    case T_CHAR: case T_UCHAR: ok = mem.write8(addr, uint8_t(r.i)); break;
    case T_SHORT: case T_USHORT: ok = mem.write16(addr, uint16_t(r.i)); break;
    case T_FLOAT: ok = mem.writeFloat(addr, float(r.d)); break;
    case T_DOUBLE: ok = mem.writeDouble(addr, r.d); break;
    default: ok = mem.write32(addr, uint32_t(r.i)); break;
  }
  if (!ok && executing) error(err::MemoryOverflow);
  return ok;
}

void Interp::combine(Value& l, Value& rv, int op) {
  // Only the right side needs this: expressionRest ends the expression before a bit operator when
  // the left side is floating.
  if (isBitOp(op) && isFloating(rv.type.kind)) {
    rv.i = toInt32(rv.d);
    rv.type.kind = T_INT;
  }
  // When one side is floating the other becomes a double, so 7 / 2.0 gives 3.5, while 7 / 2 stays
  // in integers and gives 3.
  if (isFloating(rv.type.kind) && !isFloating(l.type.kind)) {
    l.d = asDouble(l);
    l.type = Type{T_DOUBLE, 0, nullptr, nullptr};
  } else if (isFloating(l.type.kind) && !isFloating(rv.type.kind)) {
    rv.d = asDouble(rv);
    rv.type.kind = T_DOUBLE;
  }
  auto boolean = [&](bool b) { l = intValue(b ? 1 : 0); };
  if (isFloating(l.type.kind)) {
    switch (op) {
      case '*': l.d *= rv.d; break;
      case '/': l.d /= rv.d; break;
      case '+': l.d += rv.d; break;
      case '-': l.d -= rv.d; break;
      case '<': boolean(l.d < rv.d); break;
      case '>': boolean(l.d > rv.d); break;
      case L_LE: boolean(l.d <= rv.d); break;
      case L_GE: boolean(l.d >= rv.d); break;
      case L_EQ: boolean(l.d == rv.d); break;
      case L_NE: boolean(l.d != rv.d); break;
      default: break;
    }
    return;
  }
  // 32-bit integer arithmetic, wrapping modulo 2^32.
  uint32_t a = uint32_t(l.i), b = uint32_t(rv.i);
  int32_t sa = l.i, sb = rv.i;
  switch (op) {
    case '*': l.i = int32_t(a * b); break;
    case '/':
      if (sb == 0) {
        // While the script is read, names load as 0, so a correct a / b would look like a division
        // by zero. The error therefore waits for the run.
        if (executing) error(err::DivisionByZero);
        l.i = 0;
      } else if (sa == INT32_MIN && sb == -1) {
        // The true quotient, 2147483648, does not fit in 32 bits and the C++ division would
        // overflow, so the wrapped result is set directly.
        l.i = INT32_MIN;
      } else {
        l.i = sa / sb;
      }
      break;
    case '+': l.i = int32_t(a + b); break;
    case '-': l.i = int32_t(a - b); break;
    // The count is taken modulo 32, so 1 << 33 gives 2; an unmasked count of 32 or more is
    // undefined in C++.
    case L_SHL: l.i = int32_t(a << (b & 31)); break;
    case L_SHR: l.i = sa >> (b & 31); break;
    case '<': boolean(sa < sb); break;
    case '>': boolean(sa > sb); break;
    case L_LE: boolean(sa <= sb); break;
    case L_GE: boolean(sa >= sb); break;
    case L_EQ: boolean(sa == sb); break;
    case L_NE: boolean(sa != sb); break;
    case '&': l.i = int32_t(a & b); break;
    case '^': l.i = int32_t(a ^ b); break;
    case '|': l.i = int32_t(a | b); break;
    default: break;
  }
}

void Interp::assignCheck(const Type& left, const Value& right) {
  int32_t lk = left.kind, rk = right.type.kind;
  if (lk == T_ARRAY) {
    error(err::BadLvalue);
    return;
  }
  if (lk == T_PTR) {
    if (isIntegral(rk)) return;
    if (rk == T_PTR || rk == T_ARRAY) {
      // Both chains are followed in step, with pointer and array taken as alike. A void on either
      // side accepts the rest. The walk ends at the first kind that is neither, which must match:
      // int * from char * is a mismatch.
      const Type* a = left.chain;
      const Type* b = right.type.chain;
      while (a && b) {
        if (a->kind == T_VOID || b->kind == T_VOID) return;
        if (a->kind != b->kind &&
            !((a->kind == T_PTR || a->kind == T_ARRAY) && (b->kind == T_PTR || b->kind == T_ARRAY))) {
          error(err::TypeMismatch, {""});
          return;
        }
        if (a->kind != T_PTR && a->kind != T_ARRAY) return;
        a = a->chain;
        b = b->chain;
      }
      return;
    }
    if (truth(right)) error(err::TypeMismatch, {""});
    return;
  }
  // The tags are compared by address, so the right side must have the very same tag. An enum does
  // not accept a plain int here.
  if (lk == T_ENUM || lk == T_STRUCT || lk == T_UNION) {
    if (rk != lk || right.type.tag != left.tag) error(err::TypeMismatch, {""});
  }
}

// Looser than assignCheck: numeric kinds fit one another, and a pointer parameter takes a pointer,
// an array or an integer without following the chain, so a char * fits an int *.
bool Interp::argumentFits(const Type& p, const Value& a) const {
  int32_t pk = p.kind, ak = a.type.kind;
  bool numeric = isIntegral(ak) || isFloating(ak);
  if (isIntegral(pk) || isFloating(pk)) return numeric;
  if (pk == T_PTR) return ak == T_PTR || ak == T_ARRAY || isIntegral(ak);
  if (pk == T_STRUCT || pk == T_UNION) return ak == pk && a.type.tag == p.tag;
  return pk == ak;
}

// Passes over an operand that is nested too deep: up to the closer that ends its group,
// or a "," or ";" outside any group; that token stays current.
void Interp::skipOperand(int tok) {
  int depth = 0;
  // A tok of 0 means that the operand has not been started, so the scan fetches its first token
  // itself.
  for (int t = tok ? tok : next();; t = next()) {
    switch (t) {
      case '(': case '[': case '{': ++depth; break;
      case ')': case ']': case '}':
        if (depth == 0) return;
        --depth;
        break;
      case ',': case ';':
        if (depth == 0) return;
        break;
      case L_NULL: case L_ENDFUNC: case L_ENDINPUT: return;
      case '\n': case '\r':
        // On a top-level line the newline ends the scan even inside open brackets, so the next
        // line is not swallowed.
        if (lineTokens) return;
        break;
      default: break;
    }
  }
}

// A tok of 0 asks for the first token to be read here. minPrec is the level of the operator on the
// left, and an operator of the same level is left to the caller: in a - b - c the first difference
// is complete before c is taken. Answers 0 when the expression could not be finished.
int Interp::expression(int tok, Value& r, int minPrec, uint32_t* lvalue) {
  if (exprDepth >= kNestMax || nativeStackLow()) {
    error(err::NestingTooDeep);
    skipOperand(tok);
    return 0;
  }
  ++exprDepth;
  // The destructor lowers the count on every way out, including the Stop that builtinCall throws.
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{exprDepth};
  if (!tok) tok = next();
  uint32_t addr = tok == L_SYM || tok == L_CONST ? primary(tok, r) : unary(tok, r);
  return expressionRest(r, addr, minPrec, lvalue);
}

// The operators after an operand (precedence climbing). A right operand that is a name
// or a constant followed by no tighter operator is taken at once, without recursion.
int Interp::expressionRest(Value& r, uint32_t addr, int minPrec, uint32_t* lvalue) {
  for (;;) {
    int t = cur;
    switch (t) {
      case '(': case ')': case ',': case ':': case ';': case ']':
        if (lvalue) *lvalue = addr;
        return 1;
      case '\n': case '\r':
        if (lineTokens) {
          if (lvalue) *lvalue = addr;
          return 1;
        }
        break;
      default: break;
    }
    if (t == '=') {
      Value rv;
      // The lowest level in precedence is 6, so 2 lets the right side take all those operators. A
      // further "=" is met before the level test, so a = b = 3 stores 3 in b first and then in a.
      expression(0, rv, 2);
      if (!executing) {
        if (!addr) error(err::BadLvalue);
        else assignCheck(r.type, rv);
        // Nothing is stored while the script is read, but the result still takes the left side's
        // type, so that outer checks see the type a run would give.
        Type lt = r.type;
        if (isIntegral(lt.kind) || isFloating(lt.kind) || lt.kind == T_PTR) convert(rv, lt);
        r = rv;
        r.type = lt;
      } else if (!addr) {
        error(err::BadLvalue);
        r = rv;
      } else {
        Type lt = r.type;
        store(rv, addr, lt);
        r = rv;
      }
      if (lvalue) *lvalue = 0;
      return 1;
    }
    int p = precedence(t);
    if (!p) {
      error(err::BadSyntax, {tokenName(t)});
      return 0;
    }
    if (p <= minPrec) {
      if (lvalue) *lvalue = addr;
      return 1;
    }
    // The bit operators are not defined for floating operands: the expression ends there.
    if (isBitOp(t) && isFloating(r.type.kind)) return 1;
    Value rv;
    int t2 = next();
    if (t2 == L_SYM || t2 == L_CONST) {
      uint32_t a2 = primary(t2, rv);
      // In a + b * c the product is made first because 13 is above 12. An "=" binds to the right
      // operand whatever the level: a + b = 3 stores 3 in b and then adds it to a.
      if (cur == '=' || precedence(cur) > p) expressionRest(rv, a2, p, nullptr);
    } else {
      expression(t2, rv, p);
    }
    combine(r, rv, t);
    // A computed result has no address, so (a + b) = 3 is reported as a bad lvalue.
    addr = 0;
  }
}

// Answers the operand's address, or 0 when the result is a plain value. Prefix operators such as
// "-" read their operand with unary and not with expression, so -a + b negates a alone.
uint32_t Interp::unary(int tok, Value& r) {
  switch (tok) {
    case L_SYM: case L_CONST: case L_BUILTIN:
      return primary(tok, r);
    case '!': case '&': case L_ADDR: case '*': case L_DEREF: case '+': case '-': case L_INC:
    case L_DEC: case L_SIZEOF: case '(':
      break;
    default:
      return 0;  // no operand: the record stays as it is and the token stays current
  }
  // A parenthesis counts once, in the expression inside it.
  bool counted = tok != '(';
  if (counted && (exprDepth >= kNestMax || nativeStackLow())) {
    error(err::NestingTooDeep);
    skipOperand(tok);
    return 0;
  }
  if (counted) ++exprDepth;
  struct Depth {
    int& d;
    bool on;
    ~Depth() {
      if (on) --d;
    }
  } depth{exprDepth, counted};
  switch (tok) {
    case '!':
      unary(next(), r);
      if (!isIntegral(r.type.kind)) error(err::NonIntegralOperand);
      r = intValue(truth(r) ? 0 : 1);
      return 0;
    case '&': case L_ADDR: {
      uint32_t a = unary(next(), r);
      Type t;
      t.kind = T_PTR;
      // The pointer's chain outlives the record r, so it must point at the interned copy of the
      // operand's type.
      t.chain = intern(r.type);
      r = Value{};
      r.type = t;
      r.i = int32_t(a);
      return 0;
    }
    case '*': case L_DEREF: {
      unary(next(), r);
      if (!r.type.chain || (r.type.kind != T_PTR && r.type.kind != T_ARRAY)) {
        // Nothing to point at: no chain to follow.
        error(err::TypeMismatch, {std::string(typeName(r.type.kind))});
        r = intValue(0);
        return 0;
      }
      // In a run a null pointer keeps its 0, and expressionRest then refuses to store through it.
      uint32_t a = syntaxLvalue(uint32_t(r.i));
      Type t = *r.type.chain;
      load(r, a, t);
      return a;
    }
    case '+':
      return unary(next(), r);
    case '-':
      unary(next(), r);
      if (isFloating(r.type.kind)) r.d = -r.d;
      else r.i = int32_t(0u - uint32_t(r.i));
      return 0;
    case L_INC: case L_DEC: {
      uint32_t a = unary(next(), r);
      incValue(r, a, tok == L_DEC ? 1 : 0);
      return 0;
    }
    case L_SIZEOF: {
      int t = next();
      Type ty;
      if (t == '(') {
        int t2 = next();
        // When this is no type name, t2 is still unused and starts the expression in the
        // parentheses.
        if (parseTypeName(t2, ty)) {
          if (cur != ')') error(err::BadSyntax, {tokenName(cur)});
          else next();
        } else {
          Value v;
          expression(t2, v, 0);
          ty = v.type;
          if (cur != ')') error(err::BadSyntax, {tokenName(cur)});
          else next();
        }
      } else {
        Value v;
        expression(t, v, 0);
        ty = v.type;
      }
      r = intValue(int32_t(sizeOf(ty)));
      return 0;
    }
    case '(': {
      int t = next();
      Type ty;
      if (parseTypeName(t, ty)) {
        // A cast converts the operand that follows as a store to its type would.
        if (cur != ')') error(err::BadSyntax, {tokenName(cur)});
        else next();
        // The operand's first token is already current, so it is passed on and not read again. In
        // (char)a + b the cast covers a alone.
        unary(cur, r);
        if (isIntegral(ty.kind) || isFloating(ty.kind) || ty.kind == T_PTR) convert(r, ty);
        else if (ty.kind == T_VOID) r.type = ty;
        else error(err::BadType);
        return 0;
      }
      uint32_t a = 0;
      // The address is carried out of the parentheses, so (a) = 1 can store, and postOp can go on
      // with forms such as (*p).x.
      expression(t, r, 0, &a);
      if (cur != ')') {
        error(err::BadSyntax, {tokenName(cur)});
        return 0;
      }
      next();
      return postOp(r, a);
    }
    default:
      return 0;
  }
}

uint32_t Interp::primary(int tok, Value& r) {
  uint32_t addr = 0;
  if (tok == L_SYM) {
    Symbol* s = curv->sym;
    if (s->alias) s = s->alias;
    r.type = s->type;
    r.sym = s;
    r.d = 0;
    if (s->cls == C_MEMBER || s->cls == C_ENUMCONST) {
      r.i = s->value;
    } else if (s->type.kind == T_FUNC) {
      r.i = 0;
    } else if (s->type.kind == T_ARRAY) {
      addr = addressOf(s);
      r.i = int32_t(addr);
    } else if (s->type.kind == T_NONE) {
      addr = addressOf(s);
      r.i = 0;
    } else {
      addr = addressOf(s);
      // If this quick read fails, load tries the same address again and reports the error.
      uint32_t w;
      if (executing && (s->type.kind == T_INT || s->type.kind == T_PTR) && mem.read32(addr, w))
        r.i = int32_t(w);  // the common case, without the general load
      else
        load(r, addr, s->type);
      r.sym = s;
    }
    next();
    // A name never declared: called, the call reports the unknown function; used as a value,
    // the load reports its missing type.
    if (s->type.kind == T_NONE && s->cls != C_MEMBER && s->cls != C_ENUMCONST && cur != '(')
      load(r, addr, s->type);
  } else if (tok == L_CONST) {
    r = *curv;
    next();
  } else {
    builtinCall(r);
  }
  switch (cur) {
    case '(': case '[': case L_INC: case L_DEC: case L_ARROW: case '.':
      return postOp(r, addr);
    default:
      return addr;
  }
}

// Bit 0 of mode chooses "--" and bit 1 the postfix form, so 3 means x--. While the script is read
// only the operand is checked; in a run the new value is stored and r becomes the old or the new
// one.
void Interp::incValue(Value& r, uint32_t addr, int mode) {
  const char* op = (mode & 1) ? "--" : "++";
  if (!executing) {
    if (r.type.kind == T_NONE) error(err::BadOperand, {op});
    else if (!addr) error(err::BadLvalue);
    return;
  }
  if (!addr) {
    error(err::BadLvalue);
    return;
  }
  // The operand was loaded from addr just before: its record is the old value.
  Type t = r.type;
  Value old = r;
  Value nv = old;
  if (isFloating(t.kind)) {
    nv.d += (mode & 1) ? -1 : 1;
  } else {
    // A pointer moves by the size of what it points at: an int * holding 1000 goes to 1004. Other
    // integer kinds move by 1.
    int32_t step = t.kind == T_PTR && t.chain ? int32_t(sizeOf(*t.chain)) : 1;
    if (mode & 1) step = int32_t(0u - uint32_t(step));
    nv.i = int32_t(uint32_t(nv.i) + uint32_t(step));
  }
  // store narrows nv, so the prefix form answers what memory now holds: ++ on a char of 127 gives
  // -128.
  store(nv, addr, t);
  r = (mode & 2) ? old : nv;
}

// Loops so that postfix steps can follow one another, as in a[1].x; addr keeps pace with r and is
// 0 after a call or a postfix "++" or "--".
uint32_t Interp::postOp(Value& r, uint32_t addr) {
  for (;;) {
    switch (cur) {
      case '(':
        call(r);
        addr = 0;
        break;
      case '[': {
        uint32_t base = 0;
        if (r.type.kind == T_PTR || r.type.kind == T_ARRAY) base = uint32_t(r.i);
        else error(err::BadSubscript);
        Type elem = r.type.chain ? *r.type.chain : Type{T_INT, 0, nullptr, nullptr};
        Value iv;
        expression(0, iv, 0);
        if (!isIntegral(iv.type.kind)) error(err::TypeMismatch, {std::string(typeName(r.type.kind))});
        if (cur != ']') error(err::Expected, {"]"});
        int64_t step = sizeOf(elem);
        int32_t index = isFloating(iv.type.kind) ? toInt32(iv.d) : iv.i;
        // With int a[2][3] at 1000, a[1] is the row at 1012, whose value is its address, and
        // a[1][2] is at 1012 + 8 = 1020. The sum wraps in 32 bits, so p[-1] on an int * of 1000
        // gives 996.
        addr = syntaxLvalue(base + uint32_t(int64_t(index) * step));
        load(r, addr, elem);
        next();
        break;
      }
      case L_INC: case L_DEC:
        incValue(r, addr, (cur == L_DEC ? 1 : 0) | 2);
        addr = 0;
        next();
        break;
      case L_ARROW: case '.': {
        bool arrow = cur == L_ARROW;
        if (arrow) {
          if (!executing && r.type.kind != T_PTR) error(err::ArrowNeedsPointer);
          // An arrow takes the pointer's value as the struct's address, while a dot keeps the
          // address the operand has. From there both add the member's offset.
          addr = uint32_t(r.i);
          r.type = r.type.chain ? *r.type.chain : Type{};
        } else if (!executing && r.type.kind != T_STRUCT && r.type.kind != T_UNION) {
          error(err::DotNeedsStruct);
        }
        Symbol* tag = (r.type.kind == T_STRUCT || r.type.kind == T_UNION) ? r.type.tag : nullptr;
        // Member lookup is on for one token only. Left on, the names in a following index or
        // argument would be sought among the members too.
        memberTag = tag;
        lookup = Lookup::Member;
        int t = next();
        lookup = Lookup::Normal;
        memberTag = nullptr;
        if (t != L_SYM || !curv->sym || curv->sym->cls != C_MEMBER || !tag ||
            curv->sym->owner != tag) {
          error(err::UnknownMember, {t == L_SYM && curv->sym ? curv->sym->name : tokenName(t)});
          r = intValue(0);
          addr = 0;
          if (t == L_SYM) next();
          break;
        }
        Symbol* m = curv->sym;
        addr = syntaxLvalue(addr + uint32_t(m->value));
        load(r, addr, m->type);
        next();
        break;
      }
      default:
        return addr;
    }
  }
}

void Interp::call(Value& r) {
  Symbol* f = r.type.kind == T_FUNC || r.type.kind == T_NONE ? r.sym : nullptr;
  if (!f && r.sym) f = r.sym;
  // Calls nest on one argStack. In f(a, g(b)), a lies at the base of f and b one above it; g cuts
  // the stack back to its own base before its result is pushed.
  size_t base = argStack.size();
  int tok = next();
  if (tok != ')') {
    for (;;) {
      Value a;
      expression(tok, a, 0);
      argStack.push_back(a);
      if (cur != ',') break;
      tok = next();
    }
  }
  if (cur != ')') error(err::Expected, {")"});
  Symbol* callee = f && f->alias ? f->alias : f;
  // Arguments are compared while the script is read, and only with a function whose body is known.
  // A recursive call is not compared, since body is set after the whole body has been read.
  if (!executing && callee && callee->type.kind == T_FUNC && callee->body >= 0) {
    size_t n = argStack.size() - base;
    for (size_t k = 0; k < n; ++k) {
      if (k >= callee->params.size()) {
        error(err::BadArgument);
        break;
      }
      const Type& pt = callee->params[k]->type;
      if (!argumentFits(pt, argStack[base + k]))
        error(err::TypeMismatch, {std::string(typeName(pt.kind))});
    }
  }
  uint32_t sp = mem.stackPointer();
  callFunction(f, r, base);
  // Putting the old stack pointer back gives up whatever script stack the call took, just as
  // argStack is cut back to base.
  mem.setStackPointer(sp);
  argStack.resize(base);
  next();
}

void Interp::builtinCall(Value& r) {
  // The row and result type sit in the current token's record, so they are copied before next
  // moves on.
  int row = curv->i;
  int result = curv->type.kind;
  Value out;
  out.type.kind = result;
  if (next() != '(') {
    error(err::Expected, {"("});
    r = out;
    return;
  }
  const BuiltinRow& br = builtins->row(row);
  // A dot at the end allows further arguments of any number up to 32 in all: with "p." the first
  // is passed as a pointer and later ones by their own type.
  std::string_view letters = br.args;
  bool varargs = !letters.empty() && letters.back() == '.';
  if (varargs) letters.remove_suffix(1);
  size_t base = builtinArgs.size();
  size_t n = 0;
  bool tooMany = false;
  int tok = next();
  if (tok != ')') {
    for (;;) {
      Value a;
      expression(tok, a, 0);
      char k = n < letters.size() ? letters[n] : varargs ? '.' : 0;
      if (!k || n >= 32) {
        tooMany = true;
      } else {
        BuiltinArg b;
        bool fl = isFloating(a.type.kind);
        // Both number fields are filled whichever type is chosen, so 2.7 passed for an "i" carries
        // 2 in b.i and 2.7 in b.d.
        if (k == 'd' || (k == '.' && fl)) {
          b.type = kDouble;
          b.d = asDouble(a);
          b.i = toInt32(b.d);
        } else {
          b.type = k == 'p' || (k == '.' && a.type.kind == T_PTR) ? kPointer : k == 'l' ? kLong : kInt;
          b.i = fl ? toInt32(a.d) : a.i;
          b.d = asDouble(a);
        }
        builtinArgs.push_back(b);
      }
      ++n;
      if (cur != ',') break;
      tok = next();
    }
  }
  if (cur != ')') error(err::Expected, {")"});
  // Counts are checked where the call is first read: in the syntax pass of a function body
  // or as a top-level expression runs.
  if ((tooMany || n < letters.size()) && !replaying) error(err::BadArgument);
  if (executing) {
    // Declared arguments that were not given are 0.
    for (size_t k = n; k < letters.size(); ++k) {
      BuiltinArg b;
      b.type = letters[k] == 'd' ? kDouble : letters[k] == 'p' ? kPointer : letters[k] == 'l' ? kLong : kInt;
      builtinArgs.push_back(b);
    }
    // The row sees its arguments through a span into builtinArgs, so that vector must not grow
    // while fn runs.
    BuiltinCall c(mem, std::span<const BuiltinArg>(builtinArgs.data() + base, builtinArgs.size() - base),
                  opt.builtinContext);
    BuiltinResult res = br.fn(c);
    builtinArgs.resize(base);
    // An exit asked for by a row unwinds through all the nested expressions and calls by this
    // throw, so no result is set.
    if (c.exitRequested()) throw Stop{{Outcome::Exited, c.exitCode(), false}};
    if (c.failure()) {
      // A failed row's result is dropped, so a run that continues gets 0.
      res = {};
      error(c.failure());
    }
    if (result == kDouble) out.d = res.d;
    else out.i = res.i;
  }
  // While the script is read no row is called, and the collected arguments are dropped here.
  builtinArgs.resize(base);
  r = out;
  next();
}

}  // namespace cint::detail
