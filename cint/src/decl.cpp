// Symbols, scopes, types and the parser of K&R declarations.
#include "interp_impl.h"

namespace cint::detail {

namespace {
// Turns K&R declarations into symbols, types and storage while the script is read, and goes over a
// function's local declarations again when they run. declaration reads the specifiers once and
// hands the base type to declarator, which gives each name its pointer and array steps, its place
// in memory and its initializer. With executing on, types and storage stay as they were and
// initializers of automatic locals are stored. level, curClass, declMode and structDefining are
// shared by all of this, so nested parsing saves them and puts them back. A function goes on to
// functionDeclarator, which reads its body and keeps the body's token position.
constexpr int64_t kSizeCap = int64_t(1) << 30;  // sizes saturate well above the memory's
bool isScalarParam(int32_t k) { return isIntegral(k) || k == T_PTR || isFloating(k); }
}  // namespace

// The address given out is kept in scopes, globals and member lists, so symbolStore must not move
// its elements. The symbol takes its class from curClass, which callers set first.
Symbol* Interp::newSymbol(const std::string& name) {
  Symbol& s = symbolStore.emplace_back();
  s.name = name;
  s.cls = curClass;
  return &s;
}

Symbol* Interp::sym_find_level(const std::string& name, int lvl) {
  if (lvl == 0) {
    auto it = globalIndex.find(name);
    return it == globalIndex.end() ? nullptr : it->second;
  }
  for (Symbol* s : scopes[size_t(lvl - 1)])
    if (s->name == name) return s;
  return nullptr;
}

Symbol* Interp::sym_enter(const std::string& name) {
  Symbol* s = newSymbol(name);
  s->level = level;
  if (level == 0) {
    globals.push_back(s);
    globalIndex.emplace(name, s);
  } else {
    scopes[size_t(level - 1)].push_back(s);
  }
  return s;
}

Symbol* Interp::globalNamed(const std::string& name) {
  if (Symbol* g = sym_find_level(name, 0)) return g;
  // sym_enter files a name under the current level, so level and class are switched to the global
  // ones for this one call and put back for the local declaration being read.
  int saved = level;
  int32_t savedClass = curClass;
  level = 0;
  curClass = C_STATIC_STORAGE;
  Symbol* g = sym_enter(name);
  level = saved;
  curClass = savedClass;
  return g;
}

// Equal types share one stored node. Its address ends up in chain pointers, so a node must neither
// move nor change once it is interned.
const Type* Interp::intern(const Type& t) {
  auto it = typeIndex.find(t);
  if (it != typeIndex.end()) return it->second;
  const Type* p = &typeStore.emplace_back(t);
  typeIndex.emplace(t, p);
  return p;
}

// A new step in front of a type: the old head moves into the chain.
void Interp::addSymType(Type& head, int32_t kind, int32_t len) {
  Type t;
  t.kind = kind;
  t.len = len;
  t.chain = intern(head);
  head = t;
}

int64_t Interp::sizeOf(const Type& t, bool report) {
  switch (t.kind) {
    case T_VOID: return 0;
    case T_CHAR: case T_UCHAR: return 1;
    case T_SHORT: case T_USHORT: return 2;
    case T_UINT: case T_ULONG: case T_INT: case T_PTR: case T_LONG: case T_ENUM: case T_FLOAT:
    case T_FUNC:
      return 4;
    case T_DOUBLE: return 8;
    case T_ARRAY: {
      int64_t e = t.chain ? sizeOf(*t.chain, report) : 0;
      // A len below 2^31 times an element size of at most 2^30 stays below 2^61, so the product
      // cannot overflow before it is capped.
      int64_t n = int64_t(t.len) * e;
      return n > kSizeCap ? kSizeCap : n;
    }
    case T_STRUCT: case T_UNION: return t.tag ? t.tag->value : 0;
    case T_NONE: return 4;
    default:
      if (report) error(err::UnknownType);
      return 0;
  }
}

void Interp::enterScope() {
  ++level;
  // Levels 1 and 2 both count from 0. Parameters at level 1 grow upwards and locals from level 2
  // grow downwards, so their offsets never meet; deeper levels carry on from the current offset.
  if (level == 1 || level == 2) localOffset = 0;
  scopes[size_t(level - 1)].clear();
}

void Interp::leaveScope() {
  if (level <= 0) return;
  // This empties the list of names but not symbolStore: recorded tokens still point at these
  // symbols when a body is listed.
  scopes[size_t(level - 1)].clear();
  --level;
}

bool Interp::beginsDeclaration(int tok) const {
  switch (tok) {
    case L_STATIC: case L_EXTERN: case L_VOID: case L_CHAR: case L_SHORT: case L_INT:
    case L_LONG: case L_DOUBLE: case L_FLOAT: case L_SIGNED: case L_UNSIGNED: case L_TYPEDEF:
    case L_STRUCT: case L_UNION: case L_ENUM:
      return true;
    case L_SYM:
      return curv->sym && curv->sym->cls == C_TYPEDEF;
    default:
      return false;
  }
}

uint32_t Interp::addressOf(const Symbol* s) const {
  if (s->alias) s = s->alias;
  if (!s->hasStorage) return 0;
  // The frame pointer is added at each use, so one symbol has its own place in each call. The
  // unsigned sum also handles negative offsets: fp 1000 and value -8 give kBase + 992.
  if (s->cls == C_AUTO) return DataMemory::kBase + uint32_t(fp) + uint32_t(s->value);
  return DataMemory::address(uint32_t(s->value));
}

// The specifiers of a declaration; tok becomes the first token after them.
bool Interp::specifiers(int& tok, Type& base, bool& isTypedef) {
  bool unsig = false, haveType = false;
  base = Type{};
  auto nextTok = [&] {
    wantTypedef = !haveType;
    tok = next();
    wantTypedef = false;
  };
  for (;;) {
    switch (tok) {
      case L_STATIC: curClass = C_STATIC; break;
      case L_EXTERN: curClass = C_EXTERN; break;
      case L_VOID: base.kind = T_VOID; haveType = true; break;
      case L_CHAR: base.kind = unsig ? T_UCHAR : T_CHAR; haveType = true; break;
      case L_SHORT: base.kind = unsig ? T_USHORT : T_SHORT; haveType = true; break;
      case L_INT:
        // An int after another type word must not undo it: short int stays T_SHORT, and unsigned
        // int is T_UINT already.
        if (!haveType) base.kind = unsig ? T_UINT : T_INT;
        haveType = true;
        break;
      case L_LONG: base.kind = unsig ? T_ULONG : T_LONG; haveType = true; break;
      case L_DOUBLE: base.kind = T_DOUBLE; haveType = true; break;
      case L_FLOAT: base.kind = T_FLOAT; haveType = true; break;
      case L_SIGNED: break;
      case L_UNSIGNED: base.kind = T_UINT; unsig = true; haveType = true; break;
      case L_TYPEDEF: isTypedef = true; break;
      case L_STRUCT: case L_UNION: case L_ENUM:
        if (haveType) error(err::BadType);
        tok = tagType(tok, base) ? cur : cur;
        return true;
      case L_SYM:
        if (!haveType && curv->sym && curv->sym->cls == C_TYPEDEF) {
          base = curv->sym->type;
          tok = next();
          return true;
        }
        if (!haveType) base.kind = T_INT;
        return true;
      default:
        if (!haveType) base.kind = T_INT;
        return true;
    }
    nextTok();
  }
}

// struct, union or enum: the tag and its body; the current token is the one after them.
bool Interp::tagType(int kw, Type& out) {
  int32_t tagKind = kw == L_STRUCT ? T_STRUCTTAG : kw == L_UNION ? T_UNIONTAG : T_ENUMTAG;
  out = Type{};
  out.kind = kw == L_STRUCT ? T_STRUCT : kw == L_UNION ? T_UNION : T_ENUM;
  lookup = Lookup::Tag;
  int tok = next();
  lookup = Lookup::Normal;
  Symbol* tag = nullptr;
  if (tok == L_SYM) {
    tag = curv->sym;
    tok = next();
  } else if (tok == '{') {
    // A body without a name gets a made-up tag, so that its members have an owner and its size a
    // place to grow. While executing, no further tag is made.
    if (!executing) {
      tag = newSymbol("@temp" + std::to_string(tempCount++));
      tag->cls = C_TAG;
    }
  } else {
    // Neither a name nor "{": not a type.
    error(err::BadType);
    out.kind = T_INT;
    return false;
  }
  if (tag && !executing) {
    if (tag->type.kind == T_NONE) tag->type.kind = tagKind;
    else if (tag->type.kind != tagKind) {
      error(err::Redefinition, {tag->name});
      tag = nullptr;  // the body (if any) defines nothing
    }
  }
  out.tag = tag;
  if (tok != '{') return true;
  if (tagKind == T_ENUMTAG) {
    int32_t counter = 0;
    bool savedDecl = declMode;
    declMode = true;
    tok = next();
    while (tok == L_SYM) {
      Symbol* e = curv->sym;
      tok = next();
      if (tok == '=') {
        Value v;
        // Names in the list are being declared, but names in a value are being used, so declMode
        // is off for this expression.
        declMode = false;
        expression(0, v, 0);
        declMode = true;
        if (!isIntegral(v.type.kind)) error(err::NonIntegral);
        counter = isFloating(v.type.kind) ? toInt32(v.d) : v.i;
        tok = cur;
      }
      if (!executing) {
        if (e->type.kind != T_NONE) {
          error(err::Redefinition, {e->name});
        } else {
          e->cls = C_ENUMCONST;
          e->type = Type{T_ENUM, 0, nullptr, tag};
          e->value = counter;
        }
      }
      // The unsigned sum lets 2147483647 wrap to -2147483648 without signed overflow. In A, B = 5,
      // C the values are 0, 5 and 6.
      counter = int32_t(uint32_t(counter) + 1);
      if (tok != ',') break;
      tok = next();
    }
    declMode = savedDecl;
    if (tok != '}') error(err::BadSyntax, {tokenName(tok)});
    else next();
    return true;
  }
  if (level >= kScopesMax) {
    error(err::NestingTooDeep);
    skipStatement('{');
    next();
    return true;
  }
  if (tag && tag->defined && !executing) {
    error(err::Redefinition, {tag->name});
    tag = nullptr;
  }
  Symbol* savedStruct = structDefining;
  int32_t savedClass = curClass;
  bool savedDecl = declMode;
  // A body that defines nothing (a redefinition, or the run of a function) is still read.
  structDefining = tag && !executing ? tag : &scratchTag;
  enterScope();
  tok = next();
  Value dummy;
  while (tok != '}') {
    if (tok == L_ENDINPUT || tok == L_NULL || tok == L_ENDFUNC) {
      error(err::Expected, {"}"});
      back();
      break;
    }
    curClass = C_MEMBER;
    if (!declaration(tok, dummy)) error(err::BadSyntax, {tokenName(tok)});
    tok = next();
  }
  leaveScope();
  structDefining = savedStruct;
  curClass = savedClass;
  declMode = savedDecl;
  if (tag && !executing) tag->defined = true;
  if (tok == '}') next();
  return true;
}

// Decides where a name lives. In a struct body it is an offset in the tag; elsewhere its level and
// class choose static memory, a frame offset or the alias of a global. declarator calls this while
// the script is read, so offsets are settled before a body runs.
void Interp::allocate(Symbol* s) {
  if (structDefining) {
    s->cls = C_MEMBER;
    s->owner = structDefining;
    int64_t size = sizeOf(s->type);
    // The tag's value is its size so far and becomes the next member's offset, with no padding: in
    // a struct, a char and then an int get 0 and 1, and the size becomes 5.
    s->value = structDefining->value;
    int64_t grown = int64_t(structDefining->value) + size;
    structDefining->value = int32_t(grown > kSizeCap ? kSizeCap : grown);
    structDefining->members.push_back(s);
    return;
  }
  // The hasStorage test keeps a global that is declared twice in its first place, with the value
  // it already has.
  if (s->cls == C_TYPEDEF || s->hasStorage) return;
  int64_t size = sizeOf(s->type);
  if (level > 0 && s->cls == C_EXTERN) {
    // An extern local is the global of that name.
    Symbol* g = globalNamed(s->name);
    if (g->type.kind == T_NONE) g->type = s->type;
    if (!g->hasStorage && g->type.kind != T_FUNC) {
      g->cls = C_STATIC_STORAGE;
      allocate(g);
    }
    s->alias = g;
    return;
  }
  if (level == 0 || s->cls == C_STATIC) {
    // Globals and static locals live in static storage (a static local is made once).
    if (level == 0) s->cls = C_STATIC_STORAGE;
    int saved = level;
    level = 0;
    if (auto off = mem.allocateStatic(uint32_t(size))) {
      s->value = int32_t(*off);
      s->hasStorage = true;
    } else {
      error(err::MemoryOverflow);  // not made: the name has no storage
    }
    level = saved;
    return;
  }
  s->cls = C_AUTO;
  if (level == 1) {
    s->value = int32_t(localOffset);
    localOffset += size;
  } else {
    // The offset drops before it is used, so it marks the lowest byte of the local: an int and
    // then a double get -4 and -12.
    localOffset -= size;
    if (localOffset < -kSizeCap) localOffset = -kSizeCap;
    s->value = int32_t(localOffset);
  }
  s->hasStorage = true;
}

bool Interp::parseTypeName(int tok, Type& out) {
  // False means that no token was used, so a cast or sizeof can still read the parenthesis as an
  // expression.
  if (!beginsDeclaration(tok)) return false;
  int32_t savedClass = curClass;
  bool td = false;
  specifiers(tok, out, td);
  curClass = savedClass;
  if (tok == '*' || tok == L_DEREF) {
    // A pointer step without a name is no type here.
    error(err::BadType);
    while (cur == '*' || cur == L_DEREF) next();
  }
  lastDeclType = out;
  return true;
}

// False means that nothing was read, and the top level then takes tok as an expression. After true
// the declaration's last token is still current, which is why loops over declarations call next
// before the following one.
bool Interp::declaration(int tok, Value& rec) {
  if (!beginsDeclaration(tok)) return false;
  int32_t savedClass = curClass;
  bool savedDecl = declMode;
  declMode = true;
  curClass = structDefining ? C_MEMBER : level == 0 ? C_STATIC_STORAGE : C_AUTO;
  Type base;
  bool isTypedef = false;
  specifiers(tok, base, isTypedef);
  tok = cur;
  declarator(tok, base, isTypedef, rec);
  declMode = savedDecl;
  curClass = savedClass;
  return true;
}

void Interp::declarator(int tok, const Type& base, bool isTypedef, Value&) {
  for (;;) {
    // Each name starts again from the base type: in int *a, b only a is a pointer.
    Type t = base;
    bool pointer = false;
    while (tok == '*' || tok == L_DEREF) {
      addSymType(t, T_PTR, 0);
      pointer = true;
      tok = next();
    }
    if (tok != L_SYM) {
      if (tok == ';' || tok == ')') {
        if (pointer) error(err::BadType);
        lastDeclType = base;
      } else {
        error(err::BadSyntax, {tokenName(tok)});
      }
      return;
    }
    Symbol* s = curv->sym;
    tok = next();
    int32_t dims[16];
    int ndims = 0;
    while (tok == '[') {
      Value dv;
      bool savedDecl = declMode;
      declMode = false;
      expression(0, dv, 0);
      declMode = savedDecl;
      if (!isIntegral(dv.type.kind)) error(err::NonIntegral);
      int32_t n = isFloating(dv.type.kind) ? toInt32(dv.d) : dv.i;
      if (ndims < 16) dims[ndims++] = n;
      else error(err::NestingTooDeep);
      if (cur != ']') {
        error(err::Expected, {"]"});
        tok = cur;
      } else {
        tok = next();
      }
    }
    // A name declared between the parameter list and the body gets just its type here.
    // functionDeclarator gives out the slots later in list order, which may differ from the order
    // of these declarations.
    bool isParam = paramTyping && s->level == 1 && level == 1;
    if (!executing) {
      // Going from the last size to the first leaves the first one outermost: int a[2][3] becomes
      // 2 arrays of 3 ints, so a[1] lies 12 bytes after a[0].
      for (int k = ndims - 1; k >= 0; --k) {
        if (dims[k] <= 0) error(err::BadArraySize);
        else addSymType(t, T_ARRAY, dims[k]);
      }
      bool redefined = false;
      // A repeated global is compared by size and keeps its first type, so int x followed by long
      // x passes, both being 4 bytes.
      if (isParam) {
        s->type = t;
      } else if (s->type.kind != T_NONE && !(level == 0 && tok == '(')) {
        // A name declared twice in one scope: globals may repeat with the same size.
        if (level > 0 || structDefining || sizeOf(s->type, false) != sizeOf(t, false) ||
            s->cls == C_TYPEDEF || isTypedef) {
          error(err::Redefinition, {s->name});
          redefined = true;
        }
      } else {
        // A global function that was declared before also comes here: functionDeclarator takes
        // this type as the return type and then puts T_FUNC in its place.
        s->type = t;
      }
      if (!isParam && !redefined) {
        if (isTypedef) s->cls = C_TYPEDEF;
        else if (!structDefining && level > 0) s->cls = curClass;
        if (tok != '(') allocate(s);
      }
    }
    if (tok == '(') {
      functionDeclarator(s);
      return;
    }
    if (tok == '=') {
      Value iv;
      bool savedDecl = declMode;
      declMode = false;
      expression(0, iv, 0);
      declMode = savedDecl;
      Symbol* target = s->alias ? s->alias : s;
      bool staticLocal = level > 0 && (target->cls == C_STATIC || target->cls == C_STATIC_STORAGE);
      // Globals and static locals take their initializer once, while the script is read;
      // automatic locals every time their declaration runs.
      bool now = executing ? !staticLocal && target->cls == C_AUTO : (level == 0 || staticLocal);
      if (target->cls == C_TYPEDEF || target->cls == C_MEMBER) now = false;
      if (!executing && now) assignCheck(target->type, iv);
      if (now) store(iv, addressOf(target), target->type);
      tok = cur;
    }
    if (tok != ',') break;
    tok = next();
  }
  if (tok != ';' && !structDefining) {
    error(err::Expected, {";"});
    // The brace or end mark belongs to the enclosing block, so it is given back for that block to
    // end on.
    if (tok == '}' || tok == L_ENDINPUT || tok == L_ENDFUNC) back();
  } else if (tok != ';') {
    error(err::Expected, {";"});
    if (tok == '}') back();
  }
}

void Interp::functionDeclarator(Symbol* s) {
  if (level > 0) {
    // A function declared inside a body names the global function; a definition there
    // is refused and its tokens are passed over.
    if (!executing) {
      Symbol* g = globalNamed(s->name);
      if (g->type.kind == T_NONE) {
        g->ret = s->type;
        g->type = Type{T_FUNC, 0, nullptr, nullptr};
      }
      s->alias = g;
      s->type = g->type;
    }
    for (int t = cur, depth = 0;; t = next()) {
      if (t == '(') ++depth;
      else if (t == ')' && --depth == 0) break;
      else if (t == ';' || t == '{' || t == '}' || t == L_ENDINPUT || t == L_ENDFUNC || t == L_NULL)
        break;
    }
    if (cur == ')') next();
    if (cur == ';') return;
    if (!executing) error(err::NestedFunction);
    while (cur != '{' && cur != ';' && cur != L_ENDINPUT && cur != L_ENDFUNC && cur != L_NULL &&
           cur != '}')
      next();
    if (cur == '{') skipStatement('{');
    return;
  }
  s->ret = s->type;
  s->type = Type{T_FUNC, 0, nullptr, nullptr};
  s->cls = C_STATIC_STORAGE;
  enterScope();
  curClass = C_AUTO;
  std::vector<Symbol*> params;
  int tok = next();
  if (tok != ')') {
    for (;;) {
      // The list holds bare names. A type word such as int is a syntax error here, since types
      // follow the closing parenthesis.
      if (tok != L_SYM) {
        error(err::BadSyntax, {tokenName(tok)});
        break;
      }
      Symbol* p = curv->sym;
      // A name given twice has a type by the second time and is not added again. A parameter that
      // gets no declaration of its own stays an int.
      if (p->level == 1 && p->type.kind == T_NONE) {
        p->type = Type{T_INT, 0, nullptr, nullptr};
        p->cls = C_AUTO;
        params.push_back(p);
      }
      tok = next();
      if (tok != ',') break;
      tok = next();
    }
  }
  if (tok != ')') {
    error(err::BadArgument);
    skipOperand(tok);
  }
  if (cur == ')') tok = next();
  else tok = cur;
  // A prototype keeps no parameter list; call compares arguments only once the function has a
  // body.
  if (tok == ';') {
    leaveScope();
    curClass = C_STATIC_STORAGE;
    return;
  }
  // A second definition is still read to its end so that the tokens stay in step, but the first
  // body, parameters and frame size remain in force.
  bool redefinition = s->body >= 0;
  if (redefinition) error(err::Redefinition, {s->name});
  paramTyping = true;
  Value dummy;
  while (tok != '{' && beginsDeclaration(tok)) {
    declaration(tok, dummy);
    tok = next();
  }
  paramTyping = false;
  // Parameters take their slots in order; narrow ones a whole 4-byte slot (arguments are
  // pushed as ints and the parameter reads the slot's first bytes).
  localOffset = 0;
  // For a char, a double and an int the slots are 0, 4 and 12, and localOffset ends at 16. An
  // array parameter becomes a pointer to its element first, so it takes 4 bytes.
  for (Symbol* p : params) {
    if (p->type.kind == T_ARRAY) p->type = Type{T_PTR, 0, p->type.chain, nullptr};
    int64_t size = sizeOf(p->type);
    if (isScalarParam(p->type.kind) && size < 4) size = 4;
    p->value = int32_t(localOffset);
    p->hasStorage = true;
    localOffset += size;
    if (localOffset > kSizeCap) localOffset = kSizeCap;
  }
  std::vector<Symbol*>* savedLabels = labels;
  labelLists.push_back(std::make_unique<std::vector<Symbol*>>());
  labels = labelLists.back().get();
  Value rec;
  if (tok != '{') error(err::Expected, {"{"});
  int32_t body = tok == '{' ? position() : -1;
  bool savedDecl = declMode;
  declMode = false;  // the body's names are looked up through every level
  if (tok == '{') statement(tok, rec);
  declMode = savedDecl;
  labels = savedLabels;
  if (!redefinition) {
    s->params = std::move(params);
    s->body = body;
    // A negative localOffset is the space the body's locals need, such as -12 for an int and a
    // double, and is kept as the function's value.
    s->value = int32_t(localOffset < 0 ? localOffset : 0);
  }
  leaveScope();
  curClass = C_STATIC_STORAGE;
  // This mark ends the recorded body. listSymbol prints up to it, and skipOperand and the struct
  // reader stop at it when a closer is missing.
  if (recording) {
    Node n;
    n.code = L_ENDFUNC;
    n.line = curLine;
    n.src = curSrc;
    tokens.push_back(n);
  }
}

}  // namespace cint::detail
