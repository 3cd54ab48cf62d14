// The compiler: source text to a module of three blocks. One pass over a token list emits
// byte code directly; a first scan collects the routines so calls may come before them.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <unordered_map>

#include "internal.h"

namespace basic {
namespace {

// Turns source text into byte code, tables and line entries. The text first becomes a token
// vector; a scan over it enters the routine headings, and then a recursive descent walks the
// tokens by one shared index and appends instructions as it parses, patching forward jumps once
// their targets are known. A running count of the evaluation stack's depth goes along with the
// emitted code and gives each routine its stack size. An error in a statement is reported, unwinds
// to the statement loop, and parsing goes on at the line's end, so one compile can report several
// errors. Any reported error keeps the module from being handed out.
constexpr size_t MAX_SOURCE = 4u << 20;
// Bounds the open blocks of a routine, and with them the recursion from blockBody through
// statement back to blockBody.
constexpr int MAX_BLOCK_DEPTH = 64;
// Bounds the recursion of the expression parser on the native stack; nested one-line Ifs draw on
// the same count.
constexpr int MAX_EXPR_DEPTH = 100;
constexpr int MAX_ERRORS = 50;

enum Tok : uint8_t { T_EOF, T_NL, T_COLON, T_IDENT, T_INT, T_DBL, T_STR, T_OP };

struct Token {
  Tok k;
  std::string s;   // identifier (lower case), string bytes, or the operator
  std::string raw; // identifier as written
  int64_t i = 0;
  double d = 0;
  uint16_t line = 0, col = 0;
};

// Ends the whole compile. It is thrown after error() has counted at least one error, so run() can
// swallow it and still answer BAS_E_SOURCE_ERRORS.
struct CompileAbort {};

// What a name stands for. The index is a slot among the routine's locals for Local and RefParam,
// and a slot among the module's globals for Global; a Const has no slot, since its value is
// emitted at each use.
struct Sym {
  enum Kind { Local, Global, RefParam, Const } kind = Local;
  uint16_t index = 0;
  uint8_t type = VT_EMPTY;  // declared type
  int cls = -1;             // objects of a known class: the library class index
  bool isArray = false;
  Value cval;               // constants
};

// What the first scan learns of a routine, so that a call can be checked and typed before the body
// is compiled. The index is the routine's place in t_.routines and the operand of OP_CALL.
struct RoutineSig {
  uint16_t index;
  bool function;
  std::vector<uint8_t> params;  // PF_BYREF | type
  uint8_t resultType = VT_EMPTY;
  int resultCls = -1;
};

struct Block {
  enum Kind { If, For, Do, Select, While } kind;
  std::vector<size_t> exits;  // jump operands to patch to the block's end
};

// Travels up through the expression parser beside the emitted code. An operator resets it, since
// its result is no longer the object on its left.
struct ExprInfo {
  int cls = -1;  // the static class of an object result, -1 unknown
};

class Compiler {
 public:
  Compiler(const char* src, const Library* lib, BasErrorCallback cb, void* cbv)
      : src_(src), lib_(lib), cb_(cb), cbv_(cbv) {}
  ~Compiler() {
    for (auto* s : constStrings_) std::free(s);
  }

  // Runs the three passes in order: the tokens must exist before the scan, and the scan must have
  // filled routines_ before module() meets a routine or a call.
  uint16_t run(std::vector<uint8_t>* a, std::vector<uint8_t>* b, std::vector<uint8_t>* c) {
    size_t n = std::strlen(src_);
    if (n > MAX_SOURCE) return BAS_E_TOO_LARGE;
    try {
      lex(n);
      scanRoutines();
      module();
    } catch (CompileAbort&) {
    }
    if (errors_) return BAS_E_SOURCE_ERRORS;
    if (code_.size() > MAX_BLOCK) return BAS_E_TOO_LARGE;
    *a = std::move(code_);
    *b = encodeTables(t_);
    *c = encodeLines(lines_);
    // The encoded sizes are known only after encoding, so the three vectors may already be filled
    // when this check refuses the module; the status decides whether they count.
    if (b->size() > MAX_BLOCK || c->size() > MAX_BLOCK) return BAS_E_TOO_LARGE;
    return BAS_OK;
  }

 private:
  const char* src_;
  const Library* lib_;
  BasErrorCallback cb_;
  void* cbv_;
  int errors_ = 0;
  std::vector<Token> toks_;
  // The index of the next token to parse. Lookahead and rewinding (array bounds, the first scan)
  // work by reading past it or by saving and restoring it.
  size_t p_ = 0;
  std::vector<uint8_t> code_;
  ModuleTables t_;
  std::vector<LineEntry> lines_;
  bool explicit_ = false;
  bool scanning_ = false;

  std::unordered_map<std::string, Sym> globals_;
  std::unordered_map<std::string, RoutineSig> routines_;
  // These maps give each external name, string literal and member use one entry in its table, so
  // repeated uses emit the same index.
  std::unordered_map<std::string, uint16_t> externs_;
  std::unordered_map<std::string, uint16_t> strLits_;
  std::unordered_map<std::string, uint16_t> memberRefs_;
  std::vector<uint8_t> initCode_;  // module-level array dimensions
  bool inRoutine_ = false;
  std::unordered_map<std::string, Sym> locals_;
  // Points into t_.routines. That vector grows only in the first scan and after the last routine,
  // so the pointer holds while a body is compiled.
  RoutineInfo* cur_ = nullptr;
  std::string curName_;
  bool curFunction_ = false;
  // The stack depth at the current point of the code, and the highest one reached in the routine,
  // which becomes its maxStack.
  int depth_ = 0, maxDepth_ = 0;
  std::vector<Block> blocks_;
  int exprDepth_ = 0;

  // ---------------------------------------------------------------- errors
  void error(uint16_t code, const std::string& text, const Token& at) {
    if (scanning_) return;  // the first scan only collects; the real pass reports
    // Errors count even when no callback is set, so the module is refused in either case.
    ++errors_;
    if (cb_) cb_(cbv_, text.c_str(), code, at.line, at.col);
    if (errors_ >= MAX_ERRORS) throw CompileAbort{};
  }
  // Unwinds one faulty statement to statementLine or module, which skip the rest of the line. Code
  // already emitted for the statement stays, which does no harm because the module is refused.
  struct StmtError {};
  [[noreturn]] void fail(uint16_t code, const std::string& text) {
    error(code, text, tok());
    throw StmtError{};
  }
  [[noreturn]] void failAt(uint16_t code, const std::string& text, const Token& t) {
    error(code, text, t);
    throw StmtError{};
  }

  // ---------------------------------------------------------------- lexer
  void lex(size_t n) {
    uint16_t line = 1;
    size_t lineStart = 0;
    size_t i = 0;
    // Columns count from 1 and stop at 65535, the most a token can hold.
    auto col = [&](size_t at) { return uint16_t(std::min<size_t>(at - lineStart + 1, 65535)); };
    auto push = [&](Token t) {
      if (toks_.size() > (8u << 20)) {
        Token e{T_EOF, {}, {}};
        e.line = line;
        error(BAS_ERR_LIMIT, "The source is too long", e);
        throw CompileAbort{};
      }
      toks_.push_back(std::move(t));
    };
    while (i < n) {
      char ch = src_[i];
      Token t{T_EOF, {}, {}};
      t.line = line;
      t.col = col(i);
      if (ch == ' ' || ch == '\t' || ch == '\f') { ++i; continue; }
      if (ch == '\r' || ch == '\n') {
        // CR LF is one line end; a lone CR or LF counts as one too.
        if (ch == '\r' && i + 1 < n && src_[i + 1] == '\n') ++i;
        ++i;
        t.k = T_NL;
        push(t);
        if (line < 65535) ++line;
        lineStart = i;
        continue;
      }
      if (ch == '\'') {
        while (i < n && src_[i] != '\r' && src_[i] != '\n') ++i;
        continue;
      }
      if (ch == '_' && (i + 1 >= n || src_[i + 1] == '\r' || src_[i + 1] == '\n' || src_[i + 1] == ' ')) {
        // A line continuation: "_" as the last thing on a line.
        size_t j = i + 1;
        while (j < n && (src_[j] == ' ' || src_[j] == '\t')) ++j;
        if (j >= n || src_[j] == '\r' || src_[j] == '\n') {
          // No T_NL is pushed for a continued line, so the parser sees one statement, while the
          // line number still moves on for error positions and line entries.
          if (j < n && src_[j] == '\r' && j + 1 < n && src_[j + 1] == '\n') ++j;
          i = j + 1;
          if (line < 65535) ++line;
          lineStart = i;
          continue;
        }
      }
      if (std::isalpha(uint8_t(ch)) || ch == '_') {
        size_t s = i;
        while (i < n && (std::isalnum(uint8_t(src_[i])) || src_[i] == '_')) ++i;
        if (i < n && src_[i] == '$') ++i;
        if (i - s > 255) { error(BAS_ERR_LIMIT, "A name is too long", t); }
        t.k = T_IDENT;
        // The raw spelling keeps the "$"; the declaring code looks at its last character to make a
        // new variable a String.
        t.raw.assign(src_ + s, i - s);
        t.s = lower(t.raw);
        // "Left$" and "Left", "a$" and "a" are one name; the "$" only types a new variable.
        if (t.s.back() == '$') t.s.pop_back();
        if (t.s.empty()) { error(BAS_ERR_SYNTAX, "Unexpected character", t); continue; }
        if (t.s == "rem") {
          while (i < n && src_[i] != '\r' && src_[i] != '\n') ++i;
          continue;
        }
        push(std::move(t));
        continue;
      }
      if (std::isdigit(uint8_t(ch)) || (ch == '.' && i + 1 < n && std::isdigit(uint8_t(src_[i + 1])))) {
        size_t s = i;
        bool dbl = false;
        while (i < n && std::isdigit(uint8_t(src_[i]))) ++i;
        if (i < n && src_[i] == '.') { dbl = true; ++i; while (i < n && std::isdigit(uint8_t(src_[i]))) ++i; }
        if (i < n && (src_[i] == 'e' || src_[i] == 'E')) {
          size_t j = i + 1;
          if (j < n && (src_[j] == '+' || src_[j] == '-')) ++j;
          // An "e" belongs to the number only when digits follow, with or without a sign: "1e5" is
          // one Double, while in "1else" the word stays for the next token.
          if (j < n && std::isdigit(uint8_t(src_[j]))) {
            dbl = true;
            i = j;
            while (i < n && std::isdigit(uint8_t(src_[i]))) ++i;
          }
        }
        std::string num(src_ + s, i - s);
        double d = std::strtod(num.c_str(), nullptr);
        if (i < n && (src_[i] == '#' || src_[i] == '!')) { dbl = true; ++i; }
        else if (i < n && (src_[i] == '&' || src_[i] == '%')) ++i;
        // A whole number above 2147483647 does not fit a Long and becomes a Double, so 2147483648
        // is a T_DBL token.
        if (!dbl && d <= 2147483647.0) { t.k = T_INT; t.i = std::strtoll(num.c_str(), nullptr, 10); }
        else { t.k = T_DBL; t.d = d; }
        push(std::move(t));
        continue;
      }
      if (ch == '&' && i + 1 < n && (src_[i + 1] == 'H' || src_[i + 1] == 'h')) {
        size_t s = i + 2;
        i = s;
        uint64_t v = 0;
        while (i < n && std::isxdigit(uint8_t(src_[i]))) {
          char c = char(std::tolower(uint8_t(src_[i])));
          v = v * 16 + uint64_t(std::isdigit(uint8_t(c)) ? c - '0' : c - 'a' + 10);
          // Holding the value just above 32 bits keeps a long run of digits from wrapping around,
          // and the check behind the loop still sees that it is too large.
          if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull + 1;
          ++i;
        }
        if (i < n && (src_[i] == '&' || src_[i] == '%')) ++i;
        if (i == s || v > 0xFFFFFFFFull) { error(BAS_ERR_SYNTAX, "Bad hexadecimal number", t); continue; }
        // The length i - s includes a closing "&" or "%". So &HFFFF has length 4 and gives -1,
        // while &HFFFF& has length 5 and gives 65535. Longer values are taken as the bits of a
        // Long: &HFFFFFFFF is -1.
        t.k = T_INT;
        // &H8000 to &HFFFF are negative Integers, as in the language's other dialects.
        if (v <= 0xFFFF && i - s <= 4) t.i = v >= 0x8000 ? int64_t(v) - 0x10000 : int64_t(v);
        else t.i = int32_t(uint32_t(v));
        push(std::move(t));
        continue;
      }
      if (ch == '"') {
        ++i;
        std::string s;
        bool closed = false;
        while (i < n && src_[i] != '\r' && src_[i] != '\n') {
          if (src_[i] == '"') {
            // A doubled quote stands for one quote inside the text: "a""b" gives a"b.
            if (i + 1 < n && src_[i + 1] == '"') { s += '"'; i += 2; continue; }
            ++i;
            closed = true;
            break;
          }
          s += src_[i++];
        }
        // The text read so far still becomes a token, so the parser can go on and find further
        // errors.
        if (!closed) error(BAS_ERR_EXPECTED, "Expected: closing quote", t);
        t.k = T_STR;
        t.s = std::move(s);
        push(std::move(t));
        continue;
      }
      if (ch == ':') { ++i; t.k = T_COLON; push(t); continue; }
      // Tried before the single signs, or "<=" would come out as "<" and "=".
      static const char* two[] = {"<>", "<=", ">="};
      bool done = false;
      for (auto* op : two)
        if (i + 1 < n && src_[i] == op[0] && src_[i + 1] == op[1]) {
          t.k = T_OP;
          t.s = op;
          i += 2;
          push(t);
          done = true;
          break;
        }
      if (done) continue;
      // strchr also finds the NUL that ends the list, hence the test of ch.
      if (std::strchr("+-*/\\&=<>(),.", ch) && ch) {
        t.k = T_OP;
        t.s = std::string(1, ch);
        ++i;
        push(t);
        continue;
      }
      error(BAS_ERR_SYNTAX, std::string("Unexpected character"), t);
      ++i;
    }
    // A line end always comes before T_EOF, even when the source lacks one, so the last statement
    // ends like the others and loops that run to a line's end stop.
    Token nl{T_NL, {}, {}};
    nl.line = line;
    nl.col = col(i);
    toks_.push_back(nl);
    Token e{T_EOF, {}, {}};
    e.line = line;
    e.col = nl.col;
    toks_.push_back(e);
  }

  // ---------------------------------------------------------------- token helpers
  const Token& tok() const { return toks_[p_]; }
  // Clamped to the last token, so looking ahead near the end answers T_EOF and does not read past
  // the vector.
  const Token& peekTok(size_t k = 1) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
  bool isWord(const char* w) const { return tok().k == T_IDENT && tok().s == w; }
  bool isWordAt(size_t k, const char* w) const { return peekTok(k).k == T_IDENT && peekTok(k).s == w; }
  bool isOp(const char* o) const { return tok().k == T_OP && tok().s == o; }
  bool acceptWord(const char* w) { if (isWord(w)) { ++p_; return true; } return false; }
  bool acceptOp(const char* o) { if (isOp(o)) { ++p_; return true; } return false; }
  void expectWord(const char* w) { if (!acceptWord(w)) fail(BAS_ERR_EXPECTED, std::string("Expected: ") + w); }
  void expectOp(const char* o) { if (!acceptOp(o)) fail(BAS_ERR_EXPECTED, std::string("Expected: ") + o); }
  // "else" counts as an end because a call without parentheses may stand in front of it in a
  // one-line If.
  bool atEnd() const { return tok().k == T_NL || tok().k == T_COLON || tok().k == T_EOF || isWord("else"); }
  bool atLineEnd() const { return tok().k == T_NL || tok().k == T_EOF; }
  void skipLine() { while (!atLineEnd()) ++p_; }
  void skipNewlines() { while (tok().k == T_NL || tok().k == T_COLON) ++p_; }
  // Takes reserved words as well; a caller that must refuse them asks isReserved itself.
  std::string identName() {
    if (tok().k != T_IDENT) fail(BAS_ERR_EXPECTED, "Expected: a name");
    return toks_[p_++].s;
  }

  static bool isReserved(const std::string& s) {
    static const char* words[] = {"if", "then", "else", "elseif", "end", "for", "to", "step", "next", "do",
                                  "loop", "while", "until", "wend", "select", "case", "dim", "as", "sub",
                                  "function", "call", "exit", "const", "and", "or", "not", "xor", "mod",
                                  "byval", "byref", "true", "false", "is", "set", "let", "public",
                                  "private", "option", "nothing"};
    for (auto* w : words)
      if (s == w) return true;
    return false;
  }

  // ---------------------------------------------------------------- emitting
  void byte(uint8_t b) { code_.push_back(b); }
  void u16(uint16_t v) { byte(uint8_t(v)); byte(uint8_t(v >> 8)); }
  void i32(int32_t v) { uint32_t u = uint32_t(v); u16(uint16_t(u)); u16(uint16_t(u >> 16)); }
  // Every emitter reports its net effect on the stack here. The bound keeps maxDepth_ + 1 within
  // the 16 bits of maxStack.
  void adjust(int d) {
    depth_ += d;
    if (depth_ > maxDepth_) maxDepth_ = depth_;
    if (maxDepth_ > 60000) fail(BAS_ERR_LIMIT, "The expression is too complex");
  }
  void op(uint8_t o, int effect) { byte(o); adjust(effect); }
  void op16(uint8_t o, uint16_t a, int effect) { byte(o); u16(a); adjust(effect); }
  size_t jump(uint8_t o) {  // forward; answers the operand to patch
    byte(o);
    size_t at = code_.size();
    i32(0);
    // The conditional jumps take their condition from the stack; a plain jump leaves the depth
    // alone.
    if (o == OP_JF || o == OP_JT) adjust(-1);
    return at;
  }
  void patch(size_t at) { patchTo(at, code_.size()); }
  // Distances count from the byte behind the 4-byte operand and are stored little-endian: an
  // operand at 10 with its target at 30 holds 30 - 14 = 16.
  void patchTo(size_t at, size_t target) {
    int32_t rel = int32_t(int64_t(target) - int64_t(at + 4));
    for (int k = 0; k < 4; ++k) code_[at + size_t(k)] = uint8_t(uint32_t(rel) >> (8 * k));
  }
  void jumpBack(size_t target) {
    byte(OP_JMP_BACK);
    // The opcode is already in the code, so the size is the operand's own place: with the opcode
    // at 50 and the target at 20 the operand holds 20 - 55 = -35.
    i32(int32_t(int64_t(target) - int64_t(code_.size() + 4)));
  }
  // The value picks the narrowest type: 32767 is pushed as an Integer, 32768 as a Long, 2147483648
  // as a Double literal.
  void pushInt(int64_t v) {
    if (v >= -32768 && v <= 32767) { byte(OP_PUSH_INT); u16(uint16_t(int16_t(v))); adjust(1); }
    else if (v >= INT32_MIN && v <= INT32_MAX) { byte(OP_PUSH_LONG); i32(int32_t(v)); adjust(1); }
    else pushDouble(double(v));
  }
  // Equal strings share one entry, while each Double gets a new one. The limit keeps the index
  // within 16 bits.
  uint16_t literal(Literal l) {
    if (l.kind == VT_STR) {
      auto it = strLits_.find(l.s);
      if (it != strLits_.end()) return it->second;
    }
    if (t_.literals.size() >= 65535) fail(BAS_ERR_LIMIT, "Too many literals");
    uint16_t ix = uint16_t(t_.literals.size());
    if (l.kind == VT_STR) strLits_[l.s] = ix;
    t_.literals.push_back(std::move(l));
    return ix;
  }
  void pushDouble(double d) { Literal l{VT_DBL, {}, d}; op16(OP_PUSH_LIT, literal(l), 1); }
  void pushString(const std::string& s) { Literal l{VT_STR, s, 0}; op16(OP_PUSH_LIT, literal(l), 1); }
  void pushConst(const Value& v) {
    switch (v.t) {
      case VT_INT: case VT_LONG: pushInt(v.i); break;
      case VT_BOOL: byte(OP_PUSH_BOOL); byte(v.i ? 1 : 0); adjust(1); break;
      case VT_DBL: pushDouble(v.d); break;
      case VT_STR: pushString(std::string(v.s->data, v.s->len)); break;
      default: op(OP_PUSH_EMPTY, 1); break;
    }
  }
  void markLine(const Token& t) {
    // When nothing was emitted since the last mark, that entry is overwritten, so no two entries
    // share an offset and the offsets rise.
    if (!lines_.empty() && lines_.back().offset == code_.size()) {
      lines_.back().line = t.line;
      lines_.back().column = t.col;
      return;
    }
    lines_.push_back({uint32_t(code_.size()), t.line, t.col});
  }

  // ---------------------------------------------------------------- types
  // A type name: a type of the language, or a class of the library (objects).
  void parseType(uint8_t* type, int* cls) {
    // The language's own type names are tried before the library's classes. VT_EMPTY stands for a
    // Variant, and plain Object leaves the class at -1, so its members are looked up by name at
    // run time.
    Token at = tok();
    std::string w = identName();
    *cls = -1;
    if (w == "integer") *type = VT_INT;
    else if (w == "long") *type = VT_LONG;
    else if (w == "string") *type = VT_STR;
    else if (w == "boolean") *type = VT_BOOL;
    else if (w == "double" || w == "single") *type = VT_DBL;
    else if (w == "variant") *type = VT_EMPTY;
    else if (w == "object") *type = VT_OBJ;
    else if (lib_ && lib_->findClass(w) >= 0) { *type = VT_OBJ; *cls = lib_->findClass(w); }
    else failAt(BAS_ERR_UNDECLARED, "Unknown type: " + at.raw, at);
  }

  // ---------------------------------------------------------------- first scan
  void scanRoutines() {
    for (size_t k = 0; k + 1 < toks_.size(); ++k) {
      // Only a heading at the start of a line counts, so the "Sub" in "End Sub" or "Exit Sub" is
      // passed over. A heading behind a ":" is not collected, and routine() refuses a name it does
      // not find.
      bool lineStart = k == 0 || toks_[k - 1].k == T_NL;
      if (!lineStart) continue;
      size_t j = k;
      if (toks_[j].k == T_IDENT && (toks_[j].s == "public" || toks_[j].s == "private")) ++j;
      if (toks_[j].k != T_IDENT || (toks_[j].s != "sub" && toks_[j].s != "function")) continue;
      bool fn = toks_[j].s == "function";
      if (toks_[j + 1].k != T_IDENT) continue;
      std::string name = toks_[j + 1].s;
      if (routines_.count(name)) {
        error(BAS_ERR_DUPLICATE, "Duplicate routine: " + toks_[j + 1].raw, toks_[j + 1]);
        continue;
      }
      if (t_.routines.size() >= 65000) { error(BAS_ERR_LIMIT, "Too many routines", toks_[j]); return; }
      RoutineSig sig;
      sig.index = uint16_t(t_.routines.size());
      sig.function = fn;
      // The normal parser functions are borrowed by moving p_ to the parameter list and back.
      // Errors stay silent here, because routine() parses the same list again and reports them
      // then.
      size_t save = p_;
      p_ = j + 2;
      scanning_ = true;
      try {
        parseParams(&sig.params, nullptr);
        if (fn && acceptWord("as")) parseType(&sig.resultType, &sig.resultCls);
      } catch (StmtError&) {
      }
      scanning_ = false;
      p_ = save;
      RoutineInfo ri;
      ri.name = name;
      // The token at k is the first of the line: a routine is public unless that word is
      // "private".
      ri.flags = uint8_t((fn ? RT_FUNCTION : 0) | (toks_[k].s == "private" ? 0 : RT_PUBLIC));
      ri.nParams = uint8_t(sig.params.size());
      ri.paramFlags = sig.params;
      t_.routines.push_back(ri);
      routines_[name] = sig;
    }
  }

  // Parameter list "(ByVal a As Integer, b)"; names go into *names when given.
  void parseParams(std::vector<uint8_t>* flags, std::vector<std::pair<Token, std::pair<uint8_t, int>>>* names) {
    // Without parentheses the routine has no parameters, the same as with an empty pair.
    if (!acceptOp("(")) return;
    if (acceptOp(")")) return;
    do {
      // Parameters go by reference unless ByVal says otherwise; the word ByRef changes nothing.
      bool byref = true;
      if (acceptWord("byval")) byref = false;
      else acceptWord("byref");
      Token nt = tok();
      identName();
      uint8_t type = VT_EMPTY;
      int cls = -1;
      if (nt.raw.back() == '$') type = VT_STR;
      if (acceptWord("as")) parseType(&type, &cls);
      if (flags->size() >= 32) failAt(BAS_ERR_LIMIT, "Too many parameters", nt);
      // The type and the by-reference bit share one byte, so the type numbers must stay clear of
      // PF_BYREF.
      flags->push_back(uint8_t((byref ? PF_BYREF : 0) | type));
      if (names) names->push_back({nt, {type, cls}});
    } while (acceptOp(","));
    expectOp(")");
  }

  // ---------------------------------------------------------------- module level
  void module() {
    for (;;) {
      skipNewlines();
      if (tok().k == T_EOF) break;
      try {
        moduleStatement();
        // A statement must end at a line end or ":"; anything left over is an error, not the start
        // of another statement.
        if (!atLineEnd() && tok().k != T_COLON) fail(BAS_ERR_SYNTAX, "Expected: end of statement");
      } catch (StmtError&) {
        skipLine();
      }
    }
    if (!initCode_.empty()) {
      // The module's array dimensions run as a hidden routine before the entry routine.
      RoutineInfo ri;
      // The lexer starts a name with a letter or "_", so no routine of a script can have this
      // name.
      ri.name = "$init";
      ri.offset = uint32_t(code_.size());
      code_.insert(code_.end(), initCode_.begin(), initCode_.end());
      code_.push_back(OP_RET);
      ri.length = uint32_t(code_.size() - ri.offset);
      ri.maxStack = uint16_t(initMax_ + 1);
      // One local without a type, matching the result slot that routine() gives even to a Sub.
      ri.nLocals = 1;
      ri.localTypes = {VT_EMPTY};
      t_.routines.push_back(ri);
    }
    t_.globalTypes.resize(0);
    t_.globalTypes.resize(globalCount_);
    // Each type lands at its symbol's own slot, so the map's order does not matter. Constants are
    // left out, as they have no slot.
    for (auto& [n, s] : globals_)
      if (s.kind == Sym::Global) t_.globalTypes[s.index] = s.type;
  }
  uint16_t globalCount_ = 0;

  void moduleStatement() {
    Token first = tok();
    if (acceptWord("option")) {
      if (acceptWord("explicit")) { explicit_ = true; return; }
      skipLine();  // other options change nothing here
      return;
    }
    bool isPrivate = false, scoped = false;
    // The scope word is taken first, then the rest decides: a routine, a Const, or a variable,
    // with or without Dim ("Private x As Long").
    if (isWord("public") || isWord("private")) { isPrivate = isWord("private"); ++p_; scoped = true; }
    (void)isPrivate;
    if (isWord("sub") || isWord("function")) { routine(); return; }
    if (acceptWord("const")) { constStatement(&globals_); return; }
    if (acceptWord("dim") || scoped) { dimStatement(true); return; }
    fail(BAS_ERR_SYNTAX, "Statement outside a Sub or Function");
  }

  // ---------------------------------------------------------------- declarations
  void constStatement(std::unordered_map<std::string, Sym>* scope) {
    do {
      Token nt = tok();
      std::string name = identName();
      // The type is parsed and then dropped; the constant keeps the type of its value.
      if (acceptWord("as")) { uint8_t t; int c; parseType(&t, &c); }
      expectOp("=");
      Value v = constExpr();
      // Only the given scope is searched, so a constant inside a routine may hide a module-level
      // name.
      if (scope->count(name)) failAt(BAS_ERR_DUPLICATE, "Duplicate name: " + nt.raw, nt);
      Sym s;
      s.kind = Sym::Const;
      s.cval = v;
      (*scope)[name] = s;
    } while (acceptOp(","));
  }

  std::vector<BasStr*> constStrings_;
  Value constExpr() {
    bool neg = false;
    while (acceptOp("-")) neg = !neg;
    Value v;
    const Token& t = tok();
    if (t.k == T_INT) { v = t.i >= -32768 && t.i <= 32767 ? makeInt(int32_t(t.i)) : makeLong(int32_t(t.i)); ++p_; }
    else if (t.k == T_DBL) { v = makeDouble(t.d); ++p_; }
    else if (t.k == T_STR) {
      BasStr* s = strImmortal(t.s.data(), uint32_t(t.s.size()));
      // The list owns the text, and the destructor frees it after the compile; Syms refer to it
      // until then.
      constStrings_.push_back(s);
      v.t = VT_STR;
      v.s = s;
      ++p_;
    } else if (isWord("true") || isWord("false")) { v = makeBool(isWord("true")); ++p_; }
    else if (t.k == T_IDENT) {
      const Sym* s = findSym(t.s);
      // A constant may be built from one declared earlier or from a library constant. Type 13 is
      // excluded because an object has no value at compile time.
      if (s && s->kind == Sym::Const) v = s->cval;
      else if (const BiVariable* bv = lib_ ? lib_->findVariable(t.s) : nullptr; bv && bv->type != 13)
        v = bv->type == 2 ? makeInt(bv->value) : makeLong(bv->value);
      else fail(BAS_ERR_SYNTAX, "Expected: a constant value");
      ++p_;
    } else fail(BAS_ERR_SYNTAX, "Expected: a constant value");
    if (neg) {
      // The lowest value of a type has no positive partner in it, so the result widens: -&H8000
      // gives the Long 32768, and the lowest Long gives the Double 2147483648.
      if (v.t == VT_INT) v = v.i == -32768 ? makeLong(32768) : makeInt(-v.i);
      else if (v.t == VT_LONG) v = v.i == INT32_MIN ? makeDouble(2147483648.0) : makeLong(-v.i);
      else if (v.t == VT_DBL) v.d = -v.d;
      else fail(BAS_ERR_TYPE_MISMATCH, "Type mismatch");
    }
    return v;
  }

  void dimStatement(bool moduleLevel) {
    do {
      Token nt = tok();
      std::string name = identName();
      if (isReserved(name)) failAt(BAS_ERR_SYNTAX, "Reserved word: " + nt.raw, nt);
      bool isArray = false;
      size_t boundsStart = 0, boundsEnd = 0;
      if (isOp("(")) {
        isArray = true;
        // The bounds are only skipped here, because the element type stands behind them and the
        // name must be entered first; they are compiled further down.
        boundsStart = p_;
        int nest = 0;
        do {
          if (isOp("(")) ++nest;
          if (isOp(")")) --nest;
          if (atLineEnd()) fail(BAS_ERR_EXPECTED, "Expected: )");
          ++p_;
        } while (nest > 0);
        boundsEnd = p_;
      }
      uint8_t type = nt.raw.back() == '$' ? uint8_t(VT_STR) : uint8_t(VT_EMPTY);
      int cls = -1;
      if (acceptWord("as")) parseType(&type, &cls);
      auto& scope = moduleLevel ? globals_ : locals_;
      // Inside a routine its own name is refused, because in a Function that name means the result
      // slot.
      if (scope.count(name) || (!moduleLevel && name == curName_))
        failAt(BAS_ERR_DUPLICATE, "Duplicate name: " + nt.raw, nt);
      Sym s;
      // The slot of an array has no type of its own; the element type goes out as the last operand
      // of the DIM instruction.
      s.type = isArray ? uint8_t(VT_EMPTY) : type;
      s.cls = cls;
      s.isArray = isArray;
      if (moduleLevel) {
        if (globalCount_ >= 65000) failAt(BAS_ERR_LIMIT, "Too many variables", nt);
        s.kind = Sym::Global;
        s.index = globalCount_++;
      } else {
        s.kind = Sym::Local;
        s.index = newLocal(s.type);
      }
      scope[name] = s;
      if (isArray) {
        // The bounds are evaluated where the Dim stands (module level: before the entry routine).
        size_t after = p_;
        p_ = boundsStart + 1;
        std::vector<uint8_t> saved;
        int savedDepth = depth_, savedMax = maxDepth_;
        // Module-level bounds are compiled into an empty buffer with their own depth count, then
        // moved to initCode_, since no routine is open that could hold them.
        if (moduleLevel) { saved.swap(code_); depth_ = maxDepth_ = 0; }
        Token bt = tok();
        size_t mark = code_.size();
        expr();
        if (acceptWord("to")) {
          expr();
        } else {
          // "Dim a(n)": the lower bound 0 goes in front of the upper bound (no jumps inside).
          std::vector<uint8_t> bound(code_.begin() + long(mark), code_.end());
          // For "Dim a(10)" the push of 10 is cut off, 0 is pushed, and the push of 10 goes back
          // behind it, so the stack holds 0 below 10 as it does for "Dim a(0 To 10)".
          code_.resize(mark);
          pushInt(0);
          code_.insert(code_.end(), bound.begin(), bound.end());
        }
        if (!isOp(")")) failAt(BAS_ERR_EXPECTED, "Expected: ) (one dimension)", bt);
        byte(moduleLevel ? OP_DIM_G : OP_DIM_L);
        u16(s.index);
        byte(type);
        adjust(-2);
        if (moduleLevel) {
          initCode_.insert(initCode_.end(), code_.begin(), code_.end());
          initMax_ = std::max(initMax_, maxDepth_);
          code_.swap(saved);
          depth_ = savedDepth;
          maxDepth_ = savedMax;
        }
        // Back to the token behind the As clause, where a "," may start the next variable.
        p_ = after;
        (void)boundsEnd;
      }
    } while (acceptOp(","));
  }
  int initMax_ = 0;

  // Also makes the unnamed slots of For and Select Case. Slots are not reused within a routine, so
  // nested loops keep theirs apart.
  uint16_t newLocal(uint8_t type) {
    if (!cur_) fail(BAS_ERR_SYNTAX, "Statement outside a Sub or Function");
    if (cur_->localTypes.size() >= 60000) fail(BAS_ERR_LIMIT, "Too many local variables");
    cur_->localTypes.push_back(type);
    return uint16_t(cur_->localTypes.size() - 1);
  }

  // ---------------------------------------------------------------- routines
  void routine() {
    bool fn = isWord("function");
    ++p_;
    Token nt = tok();
    std::string name = identName();
    auto it = routines_.find(name);
    // A name missing here was not collected by the first scan, for example because its heading
    // does not start a line.
    if (it == routines_.end() || inRoutine_) failAt(BAS_ERR_SYNTAX, "Unexpected routine", nt);
    RoutineSig& sig = it->second;
    RoutineInfo& ri = t_.routines[sig.index];
    // A compiled routine has a length of at least 1, as OP_RET closes it, so a length other than 0
    // means the body exists already.
    if (ri.length) failAt(BAS_ERR_DUPLICATE, "Duplicate routine: " + nt.raw, nt);
    std::vector<std::pair<Token, std::pair<uint8_t, int>>> names;
    std::vector<uint8_t> flags;
    parseParams(&flags, &names);
    uint8_t rtype = VT_EMPTY;
    int rcls = -1;
    if (fn && acceptWord("as")) parseType(&rtype, &rcls);
    inRoutine_ = true;
    cur_ = &ri;
    curName_ = name;
    curFunction_ = fn;
    locals_.clear();
    blocks_.clear();
    depth_ = maxDepth_ = 0;
    ri.offset = uint32_t(code_.size());
    ri.localTypes.clear();
    // Parameters take the first slots in their order and the result comes right behind them: for
    // f(a, b) that is 0, 1 and 2. Locals declared in the body follow.
    for (size_t k = 0; k < names.size(); ++k) {
      auto& [pt, tc] = names[k];
      if (locals_.count(pt.s)) failAt(BAS_ERR_DUPLICATE, "Duplicate parameter: " + pt.raw, pt);
      Sym s;
      s.kind = (flags[k] & PF_BYREF) ? Sym::RefParam : Sym::Local;
      s.type = tc.first;
      s.cls = tc.second;
      s.index = newLocal(tc.first);
      locals_[pt.s] = s;
    }
    resultSlot_ = newLocal(rtype);  // the function's result (unused by a Sub)
    resultCls_ = rcls;
    markLine(nt);
    // The body, to End Sub / End Function.
    bool closed = false;
    while (tok().k != T_EOF) {
      skipNewlines();
      if (tok().k == T_EOF) break;
      if (isWord("end") && (isWordAt(1, "sub") || isWordAt(1, "function"))) {
        bool wasFn = isWordAt(1, "function");
        Token et = tok();
        p_ += 2;
        // The wrong closing word is reported but still closes the routine, which avoids further
        // errors about a missing end.
        if (wasFn != fn) error(BAS_ERR_BLOCK, fn ? "Expected: End Function" : "Expected: End Sub", et);
        closed = true;
        break;
      }
      if (isWord("sub") || isWord("function") ||
          ((isWord("public") || isWord("private")) && (isWordAt(1, "sub") || isWordAt(1, "function")))) {
        error(BAS_ERR_BLOCK, fn ? "Expected: End Function" : "Expected: End Sub", tok());
        break;
      }
      statementLine();
    }
    if (!closed && tok().k == T_EOF) error(BAS_ERR_BLOCK, fn ? "Expected: End Function" : "Expected: End Sub", nt);
    if (!blocks_.empty()) error(BAS_ERR_BLOCK, "A block is not closed", nt);
    // Returns when control runs off the end, and gives jumps patched to the end of the last block
    // an instruction to land on.
    op(OP_RET, 0);
    ri.length = uint32_t(code_.size() - ri.offset);
    ri.nLocals = uint16_t(ri.localTypes.size());
    ri.maxStack = uint16_t(maxDepth_ + 1);
    inRoutine_ = false;
    cur_ = nullptr;
    curName_.clear();
  }
  uint16_t resultSlot_ = 0;
  int resultCls_ = -1;

  // One statement inside a routine; ":" or the line's end follows it (a block's closing word
  // may come after a ":" on the same line, so the callers go on statement by statement).
  void statementLine() {
    try {
      statement();
      if (tok().k != T_COLON && !atLineEnd()) fail(BAS_ERR_SYNTAX, "Expected: end of statement");
    } catch (StmtError&) {
      // The rest of the line is dropped and the depth starts afresh, since the broken statement
      // may have left it uneven.
      skipLine();
      depth_ = 0;
    }
  }

  // Statements up to one of the closing words (not consumed).
  void blockBody(const std::function<bool()>& atClose) {
    for (;;) {
      skipNewlines();
      if (tok().k == T_EOF) return;
      if (atClose()) return;
      // Stops an unclosed block at the routine's end, so the block's own code can report the
      // missing word and routine() still finds its closing line.
      if (isWord("end") && (isWordAt(1, "sub") || isWordAt(1, "function"))) return;
      statementLine();
    }
  }

  void enterBlock(Block::Kind k) {
    if (blocks_.size() >= size_t(MAX_BLOCK_DEPTH)) fail(BAS_ERR_LIMIT, "Blocks are nested too deeply");
    blocks_.push_back({k, {}});
  }
  // Must come after the block's last instruction, a backward jump included, because the exits are
  // patched to the current end of the code.
  void leaveBlock() {
    for (size_t at : blocks_.back().exits) patch(at);
    blocks_.pop_back();
  }

  // ---------------------------------------------------------------- statements
  void statement() {
    const Token st = tok();
    markLine(st);
    // A statement starts with an empty evaluation stack; what open blocks need lives in locals.
    depth_ = 0;
    if (st.k != T_IDENT) fail(BAS_ERR_SYNTAX, "Expected: a statement");
    const std::string& w = st.s;
    if (w == "dim" || w == "static") { ++p_; dimStatement(false); return; }
    if (w == "const") { ++p_; constStatement(&locals_); return; }
    if (w == "if") { ++p_; ifStatement(st); return; }
    if (w == "for") { ++p_; forStatement(st); return; }
    if (w == "do") { ++p_; doStatement(st); return; }
    if (w == "while") { ++p_; whileStatement(st); return; }
    if (w == "select") { ++p_; selectStatement(st); return; }
    if (w == "exit") { ++p_; exitStatement(); return; }
    if (w == "call") { ++p_; callStatement(true); return; }
    if (w == "let" || w == "set") { ++p_; callStatement(false); return; }
    if (w == "end") {
      // "End" alone stops the script. "End If" or "End Select" gets here only when no matching
      // block was waiting for it.
      if (peekTok().k == T_NL || peekTok().k == T_COLON || peekTok().k == T_EOF) { ++p_; op(OP_HALT, 0); return; }
      fail(BAS_ERR_BLOCK, "Unexpected End " + peekTok().raw);
    }
    static const char* closers[] = {"next", "loop", "wend", "else", "elseif", "case"};
    for (auto* c : closers)
      if (w == c) fail(BAS_ERR_BLOCK, "Unexpected " + st.raw);
    if (isReserved(w)) fail(BAS_ERR_SYNTAX, "Unexpected " + st.raw);
    callStatement(false);
  }

  void ifStatement(const Token& st) {
    expr();
    expectWord("then");
    // The token behind Then picks the form: a line end or ":" opens a block, anything else makes
    // it a one-line If, which enters nothing in blocks_.
    if (!atLineEnd() && tok().k != T_COLON) {
      // One-line If: statements up to the end of the line, an Else part after them.
      size_t jf = jump(OP_JF);
      inlineStatements();
      if (acceptWord("else")) {
        size_t jend = jump(OP_JMP);
        patch(jf);
        inlineStatements();
        patch(jend);
      } else {
        patch(jf);
      }
      return;
    }
    enterBlock(Block::If);
    size_t jf = jump(OP_JF);
    auto close = [&] { return isWord("elseif") || isWord("else") || (isWord("end") && isWordAt(1, "if")); };
    blockBody(close);
    for (;;) {
      if (isWord("elseif")) {
        Token et = tok();
        ++p_;
        // The jump that ends the finished branch goes out before the patch, so a false condition
        // lands behind it, at the next test.
        blocks_.back().exits.push_back(jump(OP_JMP));
        patch(jf);
        markLine(et);
        depth_ = 0;
        expr();
        expectWord("then");
        jf = jump(OP_JF);
        blockBody(close);
        continue;
      }
      if (isWord("else")) {
        ++p_;
        blocks_.back().exits.push_back(jump(OP_JMP));
        patch(jf);
        // Marks the condition's jump as patched: after an Else there is no failing test left to
        // send to the end.
        jf = SIZE_MAX;
        blockBody([&] { return isWord("end") && isWordAt(1, "if"); });
      }
      break;
    }
    if (!(isWord("end") && isWordAt(1, "if"))) failAt(BAS_ERR_BLOCK, "Expected: End If", st);
    p_ += 2;
    if (jf != SIZE_MAX) patch(jf);
    leaveBlock();
  }

  void inlineStatements() {
    // A one-line If can hold another one, so each level counts against the nesting bound.
    Depth d(this);
    for (;;) {
      statement();
      if (tok().k == T_COLON) { ++p_; if (atLineEnd()) break; continue; }
      break;
    }
  }

  struct VarRef {
    Sym sym;
    bool ok = false;
  };

  void loadVar(const Sym& s) {
    switch (s.kind) {
      case Sym::Local: op16(OP_LOAD_L, s.index, 1); break;
      case Sym::Global: op16(OP_LOAD_G, s.index, 1); break;
      case Sym::RefParam: op16(OP_LOAD_R, s.index, 1); break;
      case Sym::Const: pushConst(s.cval); break;
    }
  }
  void storeVar(const Sym& s) {
    switch (s.kind) {
      case Sym::Local: op16(OP_STORE_L, s.index, -1); break;
      case Sym::Global: op16(OP_STORE_G, s.index, -1); break;
      case Sym::RefParam: op16(OP_STORE_R, s.index, -1); break;
      case Sym::Const: fail(BAS_ERR_SYNTAX, "A constant cannot be assigned");
    }
  }
  // Pushes a reference to the variable in place of its value, so the called routine can assign to
  // it; a parameter that is itself a reference has its own instruction.
  void refVar(const Sym& s) {
    switch (s.kind) {
      case Sym::Local: op16(OP_REF_L, s.index, 1); break;
      case Sym::Global: op16(OP_REF_G, s.index, 1); break;
      case Sym::RefParam: op16(OP_REF_R, s.index, 1); break;
      case Sym::Const: pushConst(s.cval); break;
    }
  }

  // Locals hide globals of the same name. unordered_map does not move its elements when it grows,
  // so the pointer stays good until routine() clears the locals.
  const Sym* findSym(const std::string& name) const {
    auto it = locals_.find(name);
    if (it != locals_.end()) return &it->second;
    auto g = globals_.find(name);
    if (g != globals_.end()) return &g->second;
    return nullptr;
  }

  // A variable by name for assignment or a loop counter; an unknown name becomes a local.
  Sym variable(const Token& nt) {
    // Inside a Function its own name is the result slot, so assigning to it sets what the call
    // returns.
    if (curFunction_ && nt.s == curName_) {
      Sym s;
      s.kind = Sym::Local;
      s.index = resultSlot_;
      s.cls = resultCls_;
      return s;
    }
    if (const Sym* s = findSym(nt.s)) return *s;
    if (explicit_) failAt(BAS_ERR_UNDECLARED, "Variable not defined: " + nt.raw, nt);
    if (isReserved(nt.s)) failAt(BAS_ERR_SYNTAX, "Unexpected " + nt.raw, nt);
    Sym s;
    s.kind = Sym::Local;
    s.type = nt.raw.back() == '$' ? uint8_t(VT_STR) : uint8_t(VT_EMPTY);
    // The new variable belongs to the whole routine from here on, and later uses find it in
    // locals_.
    s.index = newLocal(s.type);
    locals_[nt.s] = s;
    return s;
  }

  void forStatement(const Token& st) {
    Token vt = tok();
    identName();
    Sym v = variable(vt);
    if (v.isArray || v.kind == Sym::Const) failAt(BAS_ERR_SYNTAX, "A loop counter must be a variable", vt);
    expectOp("=");
    expr();
    expectWord("to");
    expr();
    if (acceptWord("step")) expr();
    else pushInt(1);
    // Limit and step are evaluated once and kept in hidden locals, so changing a variable used in
    // them does not affect the running loop.
    uint16_t lim = newLocal(VT_EMPTY), stp = newLocal(VT_EMPTY);
    op(OP_FOR_PREP, 0);
    // The stack holds start, limit, step with the step on top, so they are stored in reverse: "For
    // i = 1 To 10" sets the step 1, then the limit 10, then i to 1.
    op16(OP_STORE_L, stp, -1);
    op16(OP_STORE_L, lim, -1);
    storeVar(v);
    loadVar(v);
    op16(OP_LOAD_L, lim, 1);
    op16(OP_LOAD_L, stp, 1);
    // Takes counter, limit and step and leaves one result for the jump behind it. This test stands
    // before the body, so the body may be passed over entirely.
    op(OP_FOR_TEST, -2);
    enterBlock(Block::For);
    blocks_.back().exits.push_back(jump(OP_JF));
    size_t body = code_.size();
    blockBody([&] { return isWord("next"); });
    if (!isWord("next")) failAt(BAS_ERR_BLOCK, "Expected: Next", st);
    Token nx = tok();
    ++p_;
    if (tok().k == T_IDENT && !isWord("else")) {
      if (tok().s != vt.s) fail(BAS_ERR_BLOCK, "Next names another counter");
      ++p_;
    }
    markLine(nx);
    depth_ = 0;
    // A local counter gets one instruction that holds the three slots and the distance back to the
    // body. A global or reference counter is spelt out as add, store, test and jump.
    if (v.kind == Sym::Local) {
      byte(OP_FOR_NEXT_L);
      u16(v.index);
      u16(lim);
      u16(stp);
      i32(int32_t(int64_t(body) - int64_t(code_.size() + 4)));
    } else {
      loadVar(v);
      op16(OP_LOAD_L, stp, 1);
      op(OP_ADD, -1);
      storeVar(v);
      loadVar(v);
      op16(OP_LOAD_L, lim, 1);
      op16(OP_LOAD_L, stp, 1);
      op(OP_FOR_TEST, -2);
      // A second exit beside the one in front of the body; leaveBlock patches both to the same
      // place.
      blocks_.back().exits.push_back(jump(OP_JF));
      jumpBack(body);
    }
    leaveBlock();
  }

  // "While c" / "Until c" after Do or Loop: leaves the jump that exits the loop.
  bool loopCondition(std::vector<size_t>* exits) {
    // While leaves the loop when its condition is false, Until when it is true; hence the two
    // opposite jumps.
    if (acceptWord("while")) { expr(); exits->push_back(jump(OP_JF)); return true; }
    if (acceptWord("until")) { expr(); exits->push_back(jump(OP_JT)); return true; }
    return false;
  }

  void doStatement(const Token& st) {
    enterBlock(Block::Do);
    size_t top = code_.size();
    loopCondition(&blocks_.back().exits);
    blockBody([&] { return isWord("loop"); });
    if (!isWord("loop")) failAt(BAS_ERR_BLOCK, "Expected: Loop", st);
    Token lt = tok();
    ++p_;
    markLine(lt);
    depth_ = 0;
    // The exit list is fetched again, because inner blocks may have made blocks_ grow and move
    // since the loop's start.
    loopCondition(&blocks_.back().exits);
    jumpBack(top);
    leaveBlock();
  }

  void whileStatement(const Token& st) {
    enterBlock(Block::While);
    // Taken before the condition is compiled, so each pass evaluates it again.
    size_t top = code_.size();
    expr();
    blocks_.back().exits.push_back(jump(OP_JF));
    blockBody([&] { return isWord("wend"); });
    if (!isWord("wend")) failAt(BAS_ERR_BLOCK, "Expected: Wend", st);
    ++p_;
    jumpBack(top);
    leaveBlock();
  }

  void selectStatement(const Token& st) {
    expectWord("case");
    expr();
    // The tested value is computed once and kept in a hidden local; each comparison loads it from
    // there.
    uint16_t test = newLocal(VT_EMPTY);
    op16(OP_STORE_L, test, -1);
    enterBlock(Block::Select);
    skipNewlines();
    size_t next = SIZE_MAX;
    bool sawElse = false;
    while (isWord("case")) {
      Token ct = tok();
      ++p_;
      markLine(ct);
      depth_ = 0;
      // The jump for "no match" of the previous Case lands here, at the next list of comparisons.
      if (next != SIZE_MAX) patch(next);
      next = SIZE_MAX;
      if (acceptWord("else")) {
        sawElse = true;
      } else {
        if (sawElse) failAt(BAS_ERR_BLOCK, "Case after Case Else", ct);
        std::vector<size_t> toBody;
        do {
          if (acceptWord("is")) {
            if (tok().k != T_OP) fail(BAS_ERR_EXPECTED, "Expected: a comparison");
            std::string o = toks_[p_++].s;
            uint8_t cmp = o == "=" ? OP_EQ : o == "<>" ? OP_NE : o == "<" ? OP_LT : o == "<=" ? OP_LE
                        : o == ">" ? OP_GT : o == ">=" ? OP_GE : 0;
            if (!cmp) fail(BAS_ERR_EXPECTED, "Expected: a comparison");
            op16(OP_LOAD_L, test, 1);
            expr();
            op(cmp, -1);
          } else {
            op16(OP_LOAD_L, test, 1);
            expr();
            // "Case 3 To 7" becomes value >= 3 And value <= 7: the first comparison stays on the
            // stack while the second is computed.
            if (acceptWord("to")) {
              op(OP_GE, -1);
              op16(OP_LOAD_L, test, 1);
              expr();
              op(OP_LE, -1);
              op(OP_AND, -1);
            } else {
              op(OP_EQ, -1);
            }
          }
          // Each item of the list jumps to the body on a match; when none does, control falls into
          // the plain jump behind the list.
          toBody.push_back(jump(OP_JT));
        } while (acceptOp(","));
        next = jump(OP_JMP);
        for (size_t j : toBody) patch(j);
      }
      blockBody([&] { return isWord("case") || (isWord("end") && isWordAt(1, "select")); });
      blocks_.back().exits.push_back(jump(OP_JMP));
    }
    if (!(isWord("end") && isWordAt(1, "select"))) failAt(BAS_ERR_BLOCK, "Expected: End Select", st);
    p_ += 2;
    // Without a match and without Case Else, the last failed test goes to the end of the Select.
    if (next != SIZE_MAX) patch(next);
    leaveBlock();
  }

  void exitStatement() {
    Token wt = tok();
    std::string w = identName();
    if (w == "sub" || w == "function") {
      if ((w == "function") != curFunction_) failAt(BAS_ERR_BLOCK, "Exit " + wt.raw + " outside one", wt);
      op(OP_RET, 0);
      return;
    }
    // Block::If serves as the mark for a word that names no loop, since no Exit leaves an If.
    Block::Kind k = w == "for" ? Block::For : w == "do" ? Block::Do : Block::If;
    if (k == Block::If) failAt(BAS_ERR_SYNTAX, "Expected: Sub, Function, For or Do", wt);
    // Searched from the innermost block outwards, so the Exit leaves the nearest loop of its kind
    // and any If or Select in between. Those keep nothing on the evaluation stack, so a plain jump
    // is enough.
    for (size_t b = blocks_.size(); b-- > 0;)
      if (blocks_[b].kind == k) {
        blocks_[b].exits.push_back(jump(OP_JMP));
        return;
      }
    failAt(BAS_ERR_BLOCK, "Exit " + wt.raw + " outside a loop", wt);
  }

  // ---------------------------------------------------------------- calls and assignments
  // A statement that begins with a name: an assignment, a routine call, a member use.
  void callStatement(bool explicitCall) {
    Token nt = tok();
    std::string name = identName();
    // A variable (or the function's result, or an implicit new variable).
    const Sym* s = findSym(name);
    // With "(" behind it, the function's name is a recursive call and not its result.
    bool isResult = curFunction_ && name == curName_ && !isOp("(");
    if (isResult || (s && s->kind != Sym::Const) ||
        (!s && !routines_.count(name) && !knownCallable(name) && (isOp("=")))) {
      // An unknown name becomes a variable here only when "=" follows: "x = 3" creates x, while "x
      // 3" goes on below as a call to an external routine.
      Sym v = variable(nt);
      if (v.isArray && isOp("(")) {
        ++p_;
        expr();
        expectOp(")");
        if (acceptOp("=")) {
          expr();
          uint8_t o = v.kind == Sym::Global ? OP_ELEM_STORE_G : v.kind == Sym::RefParam ? OP_ELEM_STORE_R : OP_ELEM_STORE_L;
          // The index and the new value are both taken from the stack, hence -2; the load below
          // replaces the index by the element, hence 0.
          op16(o, v.index, -2);
          return;
        }
        uint8_t o = v.kind == Sym::Global ? OP_ELEM_LOAD_G : v.kind == Sym::RefParam ? OP_ELEM_LOAD_R : OP_ELEM_LOAD_L;
        op16(o, v.index, 0);
        memberTail(ExprInfo{-1}, true);
        return;
      }
      if (acceptOp("=")) {
        expr();
        storeVar(v);
        return;
      }
      if (isOp(".")) {
        loadVar(v);
        memberTail(ExprInfo{v.cls}, true);
        return;
      }
      fail(BAS_ERR_SYNTAX, "Expected: =");
    }
    // A routine of this module, or of another module of the program.
    auto r = routines_.find(name);
    // A name that nothing in the module, the language or the library knows is compiled as a call
    // by name into another module.
    if (r != routines_.end() || (!knownCallable(name) && !s)) {
      int argc = callArgs(true);
      emitCall(nt, name, argc);
      // A call leaves one value even for a Sub, so a call used as a statement has to drop it.
      op(OP_POP, -1);
      return;
    }
    (void)explicitCall;
    // A built-in member, global object or function of the language.
    ExprInfo info = namedValue(nt, true);
    if (isOp(".")) { memberTail(info, true); return; }
    op(OP_POP, -1);
  }

  bool knownCallable(const std::string& name) const {
    if (builtinIndex(name) >= 0) return true;
    if (!lib_) return false;
    // 0x1E has bits 1 to 4 set, one for each member kind from method to property put.
    if (lib_->findMember(-1, name, 0x1E)) return true;
    if (lib_->findVariable(name)) return true;
    int c = lib_->findClass(name);
    return c >= 0 && lib_->classes[size_t(c)].def.globalId != BI_NO_GLOBAL;
  }

  static int builtinIndex(const std::string& name) {
    std::string n = name;
    if (!n.empty() && n.back() == '$') n.pop_back();
    for (int k = 0; k < BF_COUNT; ++k)
      if (n == kBuiltins[k].name) return k;
    return -1;
  }

  // Arguments of a call: "(a, b)" or, for a statement, "a, b" without parentheses.
  // Plain variables are passed as references (the callee copies those it takes by value).
  int callArgs(bool statement) {
    bool paren = false;
    if (isOp("(")) {
      paren = true;
      ++p_;
      if (acceptOp(")")) return 0;
    } else if (!statement || atEnd()) {
      return 0;
    }
    int argc = 0;
    do {
      // The same bound of 32 that parseParams sets for declarations.
      if (argc >= 32) fail(BAS_ERR_LIMIT, "Too many arguments");
      argument();
      ++argc;
    } while (acceptOp(","));
    if (paren) expectOp(")");
    return argc;
  }

  void argument() {
    const Token& t = tok();
    if (t.k == T_IDENT) {
      const Token& after = peekTok();
      bool ends = (after.k == T_OP && (after.s == "," || after.s == ")")) || after.k == T_NL ||
                  after.k == T_COLON || after.k == T_EOF;
      // Only a bare variable name goes as a reference: in "f a, b + 1" the callee gets a reference
      // to a and a value for b + 1.
      if (ends) {
        const Sym* s = findSym(t.s);
        if (s && s->kind != Sym::Const && !(curFunction_ && t.s == curName_)) {
          ++p_;
          refVar(*s);
          return;
        }
      }
    }
    expr();
  }

  void emitCall(const Token& nt, const std::string& name, int argc) {
    auto r = routines_.find(name);
    if (r != routines_.end()) {
      if (size_t(argc) != r->second.params.size())
        failAt(BAS_ERR_ARG_COUNT, "Wrong number of arguments: " + nt.raw, nt);
      byte(OP_CALL);
      u16(r->second.index);
      byte(uint8_t(argc));
      // The arguments leave the stack and one result comes: three arguments change the depth by
      // -2.
      adjust(1 - argc);
      return;
    }
    if (explicit_ && false) {}
    // The name is not in this module, so it goes into the table of external names. Its parameters
    // are unknown here, so the argument count is not compared with anything.
    auto e = externs_.find(name);
    uint16_t ix;
    if (e != externs_.end()) ix = e->second;
    else {
      if (t_.externs.size() >= 65000) failAt(BAS_ERR_LIMIT, "Too many external names", nt);
      ix = uint16_t(t_.externs.size());
      t_.externs.push_back(name);
      externs_[name] = ix;
    }
    byte(OP_CALL_EXT);
    u16(ix);
    byte(uint8_t(argc));
    adjust(1 - argc);
  }

  uint16_t memberRef(const MemberRef& m) {
    // The key joins the fields that tell two uses apart, so the same member with the same argument
    // count shares one table entry.
    std::string key = std::to_string(m.flags) + "|" + m.cls + "|" + m.name + "|" + std::to_string(m.kind) + "|" +
                      std::to_string(m.argc);
    auto it = memberRefs_.find(key);
    if (it != memberRefs_.end()) return it->second;
    if (t_.members.size() >= 65000) fail(BAS_ERR_LIMIT, "Too many member references");
    uint16_t ix = uint16_t(t_.members.size());
    t_.members.push_back(m);
    memberRefs_[key] = ix;
    return ix;
  }

  // A member of a library class (cls >= 0) or without an object (cls < 0), statically.
  ExprInfo emitStaticMember(const Token& nt, int cls, const BiMember* m, int argc, bool hasObject) {
    if (size_t(argc) != m->args.size())
      failAt(BAS_ERR_ARG_COUNT, "Wrong number of arguments: " + nt.raw, nt);
    MemberRef r;
    r.flags = hasObject ? MR_OBJECT : 0;
    r.cls = cls >= 0 ? lib_->classes[size_t(cls)].def.name : std::string();
    r.name = m->name;
    r.kind = m->kind & 7;
    r.result = m->result;
    r.args = m->args;
    // The object lies below the arguments on the stack and counts as the first of them, so a
    // method with two arguments is called with three.
    r.argc = uint8_t(argc + (hasObject ? 1 : 0));
    byte(OP_MEMBER);
    u16(memberRef(r));
    byte(r.argc);
    adjust(1 - r.argc);
    ExprInfo info;
    // A known result class lets the next member of a chain be resolved while compiling.
    if ((r.kind == BI_FUNCTION || r.kind == BI_PROPERTY_GET) && m->result.type == 13)
      info.cls = lib_->findClass(lower(m->result.cls));
    return info;
  }

  // Like callArgs, but each argument is a value: library members and the language's functions get
  // no references to script variables.
  int valueArgs(bool statement) {
    bool paren = false;
    if (isOp("(")) { paren = true; ++p_; if (acceptOp(")")) return 0; }
    else if (!statement || atEnd()) return 0;
    int argc = 0;
    do {
      if (argc >= 32) fail(BAS_ERR_LIMIT, "Too many arguments");
      expr();
      ++argc;
    } while (acceptOp(","));
    if (paren) expectOp(")");
    return argc;
  }

  // ".Member ..." after an object on the stack. In a statement the last member is a method
  // call (its result dropped) or a property write ("= value").
  void memberTail(ExprInfo obj, bool statement) {
    while (acceptOp(".")) {
      Token mt = tok();
      std::string name = identName();
      bool last = !isOp(".") && !(isOp("(") && false);
      // Look past an argument list for a following "."
      if (isOp("(")) {
        size_t k = p_;
        int nest = 0;
        do {
          if (toks_[k].k == T_OP && toks_[k].s == "(") ++nest;
          if (toks_[k].k == T_OP && toks_[k].s == ")") --nest;
          if (toks_[k].k == T_NL || toks_[k].k == T_EOF) break;
          ++k;
        } while (nest > 0);
        last = !(toks_[k].k == T_OP && toks_[k].s == ".");
      }
      bool put = statement && last && isOp("=");
      // One bit per member kind: a write needs a property put, the last member of a statement a
      // method or function, and any other position something that yields a value.
      unsigned mask = put ? (1u << BI_PROPERTY_PUT)
                    : (statement && last) ? (1u << BI_METHOD) | (1u << BI_FUNCTION)
                                          : (1u << BI_FUNCTION) | (1u << BI_PROPERTY_GET);
      if (put) ++p_;
      if (obj.cls >= 0) {
        const BiMember* m = lib_->findMember(obj.cls, name, mask);
        // A property that stands alone as a statement is read and its value dropped.
        if (!m && statement && last && !put) m = lib_->findMember(obj.cls, name, 1u << BI_PROPERTY_GET);
        if (!m)
          failAt(BAS_ERR_NO_MEMBER, "Unknown member " + lib_->classes[size_t(obj.cls)].def.name + "." + mt.raw, mt);
        // A property write has one argument, the value behind the "=".
        int argc = put ? (expr(), 1) : valueArgs(statement && last);
        obj = emitStaticMember(mt, obj.cls, m, argc, true);
      } else {
        int argc = put ? (expr(), 1) : valueArgs(statement && last);
        MemberRef r;
        r.flags = MR_OBJECT | MR_LATE;
        r.name = name;
        // For a late-bound use this field holds the mask of allowed kinds instead of one kind, as
        // the object's class is not known yet.
        r.kind = uint16_t(mask);
        r.argc = uint8_t(argc + 1);
        byte(OP_MEMBER);
        u16(memberRef(r));
        byte(r.argc);
        adjust(-argc);
        obj = ExprInfo{-1};
      }
      if (statement && last) {
        op(OP_POP, -1);
        return;
      }
    }
    // The loop returns after the last member of a statement, so this is reached only when no "."
    // came at all, as in "a(1)" on its own.
    if (statement) fail(BAS_ERR_SYNTAX, "Expected: a method or a property");
  }

  // A name that is no variable and no routine: a global object, a hidden-class variable, a
  // constant or member without object of the library, or a function of the language.
  ExprInfo namedValue(const Token& nt, bool statement) {
    const std::string& name = nt.s;
    // The order decides when names collide: the language's functions come first, then global
    // objects, then library variables and constants, then members without an object.
    int bi = builtinIndex(name);
    if (bi >= 0) {
      int argc = valueArgs(statement);
      if (argc < kBuiltins[bi].minArgs || argc > kBuiltins[bi].maxArgs)
        failAt(BAS_ERR_ARG_COUNT, "Wrong number of arguments: " + nt.raw, nt);
      byte(OP_BUILTIN);
      byte(uint8_t(bi));
      byte(uint8_t(argc));
      adjust(1 - argc);
      return {};
    }
    if (lib_) {
      int c = lib_->findClass(name);
      if (c >= 0 && lib_->classes[size_t(c)].def.globalId != BI_NO_GLOBAL) {
        MemberRef r;
        r.flags = MR_GLOBAL_OBJ;
        r.cls = lib_->classes[size_t(c)].def.name;
        op16(OP_GLOBAL_OBJ, memberRef(r), 1);
        return ExprInfo{c};
      }
      if (const BiVariable* v = lib_->findVariable(name)) {
        // Library constants are copied into the code as numbers and need no member reference.
        if (v->type == 2) { pushInt(int16_t(v->value)); return {}; }
        if (v->type == 3) { pushInt(v->value); return {}; }
        int vc = lib_->findClass(lower(v->cls));
        // The test for an empty member list also guards members[0] below.
        if (vc < 0 || lib_->classes[size_t(vc)].def.members.empty())
          failAt(BAS_ERR_UNDECLARED, "The variable's class is missing: " + nt.raw, nt);
        MemberRef r;
        r.flags = MR_GLOBAL_VAR;
        r.cls = lib_->classes[size_t(vc)].def.name;
        r.name = v->name;
        // Here the field carries the variable's value from the image, not a member kind.
        r.kind = uint16_t(v->value);
        op16(OP_GLOBAL_VAR, memberRef(r), 1);
        // The class's first member gives the static class of the variable's object.
        const BiMember& m = lib_->classes[size_t(vc)].def.members[0];
        return ExprInfo{m.result.type == 13 ? lib_->findClass(lower(m.result.cls)) : -1};
      }
      unsigned mask = statement ? (1u << BI_METHOD) | (1u << BI_FUNCTION) : (1u << BI_FUNCTION) | (1u << BI_PROPERTY_GET);
      const BiMember* m = lib_->findMember(-1, name, mask);
      if (m) {
        int argc = valueArgs(statement);
        return emitStaticMember(nt, -1, m, argc, false);
      }
    }
    failAt(BAS_ERR_UNDECLARED, "Unknown name: " + nt.raw, nt);
  }

  // ---------------------------------------------------------------- expressions
  struct Depth {
    Compiler* c;
    // Holds one nesting level for as long as it lives. Parentheses and arguments reach it through
    // expr(); Not and the signs take a level themselves, since they recurse without passing
    // expr().
    explicit Depth(Compiler* cc) : c(cc) {
      if (++c->exprDepth_ > MAX_EXPR_DEPTH) c->fail(BAS_ERR_LIMIT, "The expression is nested too deeply");
    }
    ~Depth() { --c->exprDepth_; }
  };

  // Each function handles one rank of operators and calls the next tighter one for its operands,
  // from Xor, the loosest, down to the signs. Operands are emitted before their operator: 2 + 3 *
  // 4 pushes 2, 3 and 4, then multiplies, then adds. The loops group from the left, so 10 - 3 - 2
  // is 5.
  ExprInfo expr() {
    Depth d(this);
    ExprInfo info = exprXor();
    return info;
  }
  ExprInfo exprXor() {
    ExprInfo i = exprOr();
    while (acceptWord("xor")) { exprOr(); op(OP_XOR, -1); i = {}; }
    return i;
  }
  ExprInfo exprOr() {
    ExprInfo i = exprAnd();
    while (acceptWord("or")) { exprAnd(); op(OP_OR, -1); i = {}; }
    return i;
  }
  ExprInfo exprAnd() {
    ExprInfo i = exprNot();
    // Both sides are evaluated; no jump passes over the right one when the left already decides.
    // The same holds for Or.
    while (acceptWord("and")) { exprNot(); op(OP_AND, -1); i = {}; }
    return i;
  }
  ExprInfo exprNot() {
    // Not stands above the comparisons, so "Not a = b" negates the whole comparison.
    if (acceptWord("not")) {
      Depth d(this);
      exprNot();
      op(OP_NOT, 0);
      return {};
    }
    return exprCmp();
  }
  ExprInfo exprCmp() {
    ExprInfo i = exprConcat();
    for (;;) {
      if (acceptWord("is")) {  // "a Is b": the same object (Nothing is none)
        exprConcat();
        op(OP_EQ, -1);
        i = {};
        continue;
      }
      if (tok().k != T_OP) return i;
      const std::string& o = tok().s;
      uint8_t c = o == "=" ? OP_EQ : o == "<>" ? OP_NE : o == "<" ? OP_LT : o == "<=" ? OP_LE
                : o == ">" ? OP_GT : o == ">=" ? OP_GE : 0;
      if (!c) return i;
      ++p_;
      exprConcat();
      op(c, -1);
      // The loop goes on after a comparison, so "a = b = c" compares the result of a = b with c.
      i = {};
    }
  }
  ExprInfo exprConcat() {
    ExprInfo i = exprAdd();
    while (acceptOp("&")) { exprAdd(); op(OP_CONCAT, -1); i = {}; }
    return i;
  }
  ExprInfo exprAdd() {
    ExprInfo i = exprMod();
    for (;;) {
      if (acceptOp("+")) { exprMod(); op(OP_ADD, -1); i = {}; }
      else if (acceptOp("-")) { exprMod(); op(OP_SUB, -1); i = {}; }
      else return i;
    }
  }
  // Mod binds looser than "\", and that looser than "*": 7 Mod 2 * 3 is 7 Mod 6, which gives 1.
  ExprInfo exprMod() {
    ExprInfo i = exprIdiv();
    while (acceptWord("mod")) { exprIdiv(); op(OP_MOD, -1); i = {}; }
    return i;
  }
  ExprInfo exprIdiv() {
    ExprInfo i = exprMul();
    while (acceptOp("\\")) { exprMul(); op(OP_IDIV, -1); i = {}; }
    return i;
  }
  ExprInfo exprMul() {
    ExprInfo i = exprUnary();
    for (;;) {
      if (acceptOp("*")) { exprUnary(); op(OP_MUL, -1); i = {}; }
      else if (acceptOp("/")) { exprUnary(); op(OP_DIV, -1); i = {}; }
      else return i;
    }
  }
  ExprInfo exprUnary() {
    if (acceptOp("-")) {
      Depth d(this);
      // A negative number literal is one constant (so -32768 is an Integer).
      if (tok().k == T_INT && !(peekTok().k == T_OP && (peekTok().s == "." || peekTok().s == "("))) {
        int64_t v = -toks_[p_++].i;
        pushInt(v);
        return {};
      }
      exprUnary();
      op(OP_NEG, 0);
      return {};
    }
    // A plus sign emits nothing but takes a level, so a long run of signs stays within the bound.
    if (acceptOp("+")) { Depth d(this); return exprUnary(); }
    return primary();
  }

  ExprInfo primary() {
    // A copy, because the position moves on while the token's text and place are still needed for
    // messages and calls.
    const Token t = tok();
    switch (t.k) {
      case T_INT: ++p_; pushInt(t.i); return {};
      case T_DBL: ++p_; pushDouble(t.d); return {};
      case T_STR: ++p_; pushString(t.s); return {};
      case T_OP:
        if (t.s == "(") {
          ++p_;
          ExprInfo i = expr();
          expectOp(")");
          if (isOp(".")) memberTail(i, false);
          return i;
        }
        fail(BAS_ERR_SYNTAX, "Expected: an expression");
      case T_IDENT: break;
      default: fail(BAS_ERR_SYNTAX, "Expected: an expression");
    }
    ++p_;
    if (t.s == "true" || t.s == "false") { byte(OP_PUSH_BOOL); byte(t.s == "true"); adjust(1); return {}; }
    if (t.s == "nothing") { op(OP_PUSH_EMPTY, 1); return {}; }  // no object
    if (isReserved(t.s)) failAt(BAS_ERR_SYNTAX, "Unexpected " + t.raw, t);
    ExprInfo info;
    const Sym* s = findSym(t.s);
    // Reading the function's name without "(" gives the result assigned so far.
    if (curFunction_ && t.s == curName_ && !isOp("(")) {
      op16(OP_LOAD_L, resultSlot_, 1);
      info.cls = resultCls_;
    } else if (s) {
      if (s->isArray && isOp("(")) {
        ++p_;
        expr();
        expectOp(")");
        uint8_t o = s->kind == Sym::Global ? OP_ELEM_LOAD_G : s->kind == Sym::RefParam ? OP_ELEM_LOAD_R : OP_ELEM_LOAD_L;
        op16(o, s->index, 0);
      } else {
        loadVar(*s);
        info.cls = s->cls;
      }
    } else if (routines_.count(t.s)) {
      int argc = callArgs(false);
      emitCall(t, t.s, argc);
      // The class comes from the first scan, so it is known even when the routine stands further
      // down in the source.
      info.cls = routines_[t.s].resultCls;
    } else if (knownCallable(t.s)) {
      info = namedValue(t, false);
    } else if (isOp("(")) {
      // An unknown name with "(" is taken as a function of another module; without "(" it is a
      // variable, which Option Explicit refuses.
      int argc = callArgs(false);
      emitCall(t, t.s, argc);
    } else {
      // An implicit variable that nothing assigned yet (Empty).
      Sym v = variable(t);
      loadVar(v);
    }
    // The member chain works on its own copy of the class, so the class known before it no longer
    // fits the value on the stack and is cleared.
    if (isOp(".")) { memberTail(info, false); info = {}; }
    return info;
  }
};

}  // namespace

uint16_t compileSource(const char* src, const Library* lib, BasErrorCallback cb, void* cbValue,
                       std::vector<uint8_t>* a, std::vector<uint8_t>* b, std::vector<uint8_t>* c) {
  // One Compiler serves one compile and holds its whole state. lib may be null; then only the
  // script's own names and the language's functions are known.
  Compiler comp(src, lib, cb, cbValue);
  return comp.run(a, b, c);
}

}  // namespace basic
