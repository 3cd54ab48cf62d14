// Source input, the lexer and the preprocessor (#define, #include).
#include <cmath>
#include <cstring>

#include "interp_impl.h"

namespace cint::detail {

namespace {
constexpr int kEof = -1;  // end of a source: a value of its own, never a byte

// These tests know ASCII alone and take no notice of the locale. kEof fails all of them, so a loop
// such as the one in lexName stops at the end of a source without a check of its own.
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isNameChar(int c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
// A result below 0 means "not a hex digit", kEof included; lexNumber and readEscape use it to end
// their loops.
int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string charText(int c) { return c < 0 ? std::string() : std::string(1, char(c)); }

}  // namespace

// Given-back characters come before the source, so macro text and lookahead are read ahead of the
// file. The end of the innermost source is reported here but the source stays open; lex decides
// when to drop it.
int Interp::readChar() {
  if (!giveBack.empty()) {
    int c = giveBack.back();
    giveBack.pop_back();
    return c;
  }
  if (sources.empty()) return kEof;
  Source& s = sources.back();
  if (s.pos >= s.data.size()) return kEof;
  // The cast keeps byte 0xFF as 255; as a signed char it would turn into -1 and look like kEof.
  return static_cast<unsigned char>(s.data[s.pos++]);
}

// The one character of lookahead always goes back (the end of a source reads again by itself).
void Interp::unread(int c) {
  if (c != kEof) giveBack.push_back(int16_t(c));
}

// A macro's text goes back last character first, so it reads forwards; false (nothing
// pushed) when it would overflow the give-back stack.
bool Interp::pushText(const std::string& text) {
  if (giveBack.size() + text.size() > kGiveBackMax) return false;
  // For the text "ab" the 'b' is pushed first, then the 'a', so readChar pops 'a' first. The cast
  // through unsigned char keeps high bytes positive, apart from kEof.
  for (size_t i = text.size(); i-- > 0;) giveBack.push_back(int16_t(static_cast<unsigned char>(text[i])));
  return true;
}

// Whoever consumes a line end calls this with it, also inside comments and literals; otherwise the
// line count would fall behind. It also sets bol, which lets lex accept a '#' next.
void Interp::lineEnd(int c) {
  if (opt.lineEnd) {
    opt.lineEnd();
    opt.lineEnd();
  }
  bol = true;
  if (sources.empty()) return;
  if (c == '\n') {
    ++sources.back().line;
  } else {
    // A "\r\n" pair must count as one line: after '\r' the next character is looked at, and if it
    // is '\n' the counting is left to that character's own call. A '\r' alone counts here.
    int n = readChar();
    if (n != '\n') ++sources.back().line;
    unread(n);
  }
}

void Interp::skipLineRest() {
  for (;;) {
    int c = readChar();
    if (c == kEof) return;
    if (isLineEnd(c)) {
      // The line end goes back so that lex handles it and calls lineEnd for it.
      unread(c);
      return;
    }
  }
}

// The name and path are recorded after a successful read, so a failed try leaves nothing behind
// and includeFile can go on to the next folder. They stay listed when lex drops the finished
// source, which keeps nameIndex usable.
bool Interp::openSource(const std::string& path, const std::string& name) {
  Source s;
  if (!opt.readFile(path, s.data)) return false;
  srcNames.push_back(name);
  srcPaths.push_back(path);
  // The index has 16 bits; sources beyond that range share the last value, 0xFFFF, instead of
  // wrapping to a wrong name.
  s.nameIndex = uint16_t(srcNames.size() - 1 > 0xFFFF ? 0xFFFF : srcNames.size() - 1);
  sources.push_back(std::move(s));
  return true;
}

// The interpreter's state, not the spelling, picks the name space. The tests run in a fixed order:
// tag, member, label, declaration, ordinary use. A name not found in its space gets a new symbol
// there, so the order decides where an unknown name ends up.
Symbol* Interp::resolveName(const std::string& name, bool labelNext) {
  if (lookup == Lookup::Tag) {
    auto it = tagIndex.find(name);
    if (it != tagIndex.end()) return it->second;
    Symbol* s = newSymbol(name);
    s->cls = C_TAG;
    tagIndex.emplace(name, s);
    return s;
  }
  if (lookup == Lookup::Member) {
    if (memberTag)
      for (Symbol* m : memberTag->members)
        if (m->name == name) return m;
    // A name that memberTag lacks gets a symbol in strays, apart from the real members. The same
    // unknown name then gives the same symbol again.
    auto it = strays.find(name);
    if (it != strays.end()) return it->second;
    Symbol* s = newSymbol(name);
    s->cls = C_MEMBER;
    strays.emplace(name, s);
    return s;
  }
  if (labelNext || gotoLabel) {
    // The list is searched before a label is made, so a goto ahead of its label and the later
    // "name:" share one symbol. A new label starts with the value -1.
    for (Symbol* l : *labels)
      if (l->name == name) return l;
    Symbol* s = newSymbol(name);
    s->cls = C_LABEL;
    s->value = -1;
    labels->push_back(s);
    return s;
  }
  if (declMode) {
    // A declaration looks at the current level alone, so it can hide a name of an outer level with
    // a new symbol. With wantTypedef set, a typedef of an outer level is taken instead of being
    // hidden.
    if (Symbol* s = sym_find_level(name, level)) return s;
    if (wantTypedef)
      for (int l = level - 1; l >= 0; --l)
        if (Symbol* s = sym_find_level(name, l); s && s->cls == C_TYPEDEF) return s;
    return sym_enter(name);
  }
  for (int l = level; l >= 0; --l)
    if (Symbol* s = sym_find_level(name, l)) return s;
  // An undeclared name is entered at level 0, so later uses from any level find the same symbol.
  // sym_enter takes no level, hence the change around the call; it must be put back before
  // returning.
  int saved = level;
  level = 0;
  Symbol* s = sym_enter(name);
  level = saved;
  return s;
}

// Tries the name as a macro, then a keyword, a builtin and last a symbol, so an earlier kind hides
// a later one. When restart is set the returned 0 is no token: the macro's text now waits in
// giveBack and lex must read on.
int Interp::lexName(int c, Value& v, bool& restart) {
  restart = false;
  std::string name(1, char(c));
  bool cut = false;
  int d;
  for (;;) {
    d = readChar();
    if (!isNameChar(d)) break;
    // Characters past kNameMax are consumed but not kept, so long names that agree in their first
    // kNameMax characters are the same name.
    if (name.size() < kNameMax) name += char(d);
    else cut = true;
  }
  unread(d);
  if (cut) error(err::TooLong, {name});
  bool labelNext = d == ':';
  if (auto m = macros.find(name); m != macros.end()) {
    bool active = false;
    for (const auto& e : expansions) active = active || e.name == &m->first;
    // A macro's name inside its own expansion (directly or through others) stays a name.
    if (!active) {
      // The base is the stack size before the text goes on, and the expansion counts as active
      // while more than that remains. For "N;" with N defined as 10, the ';' makes base 1 and the
      // text raises the size to 3; once it is back to 1, lex drops the expansion.
      size_t base = giveBack.size();
      // If the text doesn't fit, nothing was pushed and no expansion is recorded; the name is
      // dropped after the error.
      if (!pushText(m->second)) error(err::TooLong, {name});
      else expansions.push_back({&m->first, base});
      restart = true;
      return 0;
    }
  }
  for (const TokenText* k = kTokenTable; k->code != L_NULL; ++k)
    if (name == k->text) {
      // With the flag cleared, a '*' right after a keyword is read as L_DEREF, as in "return *p".
      operand = false;
      return k->code;
    }
  if (builtins) {
    int row = builtins->find(name);
    if (row >= 0) {
      // The token carries the row number in v.i and the row's result type as its kind; no symbol
      // is looked up or made.
      v.type.kind = builtins->resultType(row);
      v.i = row;
      operand = true;
      return L_BUILTIN;
    }
  }
  v.sym = resolveName(name, labelNext);
  operand = true;
  return L_SYM;
}

int Interp::lexNumber(int c, Value& v, bool fractionOnly) {
  double val = 0;
  bool isDouble = false;
  int d;
  if (fractionOnly) {
    // lex has already taken the '.' and seen a digit behind it, so starting with d as '.' goes
    // straight to the fraction with a whole part of 0.
    d = '.';
  } else {
    val = c - '0';
    d = readChar();
    // 'e' is a hex digit here, so 0x1e is 30 and not the start of an exponent.
    if (c == '0' && (d == 'x' || d == 'X')) {
      for (;;) {
        d = readChar();
        int h = hexValue(d);
        if (h < 0) break;
        val = val * 16 + h;
      }
    } else {
      // A leading 0 selects base 8: 017 gives 0, then 1, then 1 * 8 + 7 = 15.
      int base = c == '0' ? 8 : 10;
      while (isDigit(d)) {
        val = val * base + (d - '0');
        d = readChar();
      }
      if (d == '.') {
        isDouble = true;
      }
    }
  }
  if (d == '.') {
    isDouble = true;
    double scale = 1;
    for (;;) {
      d = readChar();
      if (!isDigit(d)) break;
      // The scale grows tenfold per digit: 2.25 is 2 + 2 / 10 + 5 / 100.
      scale *= 10;
      val += (d - '0') / scale;
    }
  }
  if (d == 'e' || d == 'E') {
    isDouble = true;
    d = readChar();
    bool neg = false;
    if (d == '-') {
      neg = true;
      d = readChar();
    }
    int n = 0;
    while (isDigit(d)) {
      // The limit keeps n below 1000000 so the int can't overflow; further digits are still
      // consumed as part of the number.
      if (n < 100000) n = n * 10 + (d - '0');
      d = readChar();
    }
    val = neg ? val / std::pow(10.0, n) : val * std::pow(10.0, n);
  }
  if (isDouble) {
    v.type.kind = T_DOUBLE;
    v.d = val;
    unread(d);
  } else {
    v.type.kind = T_INT;
    // An L suffix belongs to the number and is swallowed; any other character that ended it goes
    // back for the next token.
    if (d == 'L' || d == 'l') v.type.kind = T_LONG;
    else unread(d);
    // The value was gathered in a double, which holds whole numbers beyond 32 bits: 0xFFFFFFFF
    // arrives as 4294967295 and is stored as -1.
    v.i = toInt32(val);  // the low 32 bits of the whole number
  }
  operand = true;
  return L_CONST;
}

// Called with the backslash already consumed; the parameter isn't used. Returns the character's
// code, and gives back a character that ended a short hex or octal escape.
int Interp::readEscape(int) {
  int c = readChar();
  switch (c) {
    case '"': return 34;
    case '\'': return 39;
    case '\\': return 92;
    case 'a': return 7;
    case 'b': return 8;
    case 'c': return 3;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    case 'x': {
      // At most two hex digits are taken, so "\x414" is 65 followed by a plain '4'. With no digit
      // at all the result is 0.
      int val = 0;
      for (int i = 0; i < 2; ++i) {
        int d = readChar();
        int h = hexValue(d);
        if (h < 0) {
          unread(d);
          break;
        }
        val = val * 16 + h;
      }
      return val;
    }
    case kEof: return 92;
    default:
      if (c >= '0' && c <= '7') {
        // Up to three octal digits in all: \101 is (1 * 8 + 0) * 8 + 1 = 65.
        int val = c - '0';
        for (int i = 0; i < 2; ++i) {
          int d = readChar();
          if (d < '0' || d > '7') {
            unread(d);
            break;
          }
          val = val * 8 + (d - '0');
        }
        return val;
      }
      if (isLineEnd(c)) lineEnd(c);
      return 92;  // the unknown character is dropped
  }
}

int Interp::lexString(Value& v) {
  std::string text;
  bool cut = false;
  for (;;) {
    int c = readChar();
    if (c == kEof || c == '"') break;  // an unclosed literal ends quietly at the end of the file
    if (c == '\\') c = readEscape(c);
    else if (isLineEnd(c)) lineEnd(c);
    // The mask matters for octal escapes above one byte: \777 is 511 and is stored as 255.
    if (text.size() < kLiteralMax) text += char(c & 0xFF);
    else cut = true;
  }
  if (cut) error(err::TooLong, {text});
  // The size includes the ending zero, which c_str() supplies to writeBytes: "abc" takes 4 bytes.
  // Each call takes a fresh block, so two equal literals have different addresses.
  uint32_t n = uint32_t(text.size() + 1);
  v.type.kind = T_PTR;
  v.type.chain = intern(Type{T_CHAR, 0, nullptr, nullptr});
  v.type.len = int32_t(n);
  if (auto off = mem.allocateStatic(n)) {
    v.i = int32_t(DataMemory::address(*off));
    mem.writeBytes(uint32_t(v.i), text.c_str(), n);
  } else {
    // After the report the literal still becomes a token, with address 0.
    error(err::MemoryOverflow);
    v.i = 0;
  }
  operand = true;
  return L_CONST;
}

// Works on raw characters, so the text is stored unread by lex: a macro name inside it is replaced
// at the time of use, not at the definition.
void Interp::defineMacro() {
  int d = readChar();
  while (isBlank(d)) d = readChar();
  std::string name;
  bool cut = false;
  while (d != kEof && !isBlank(d) && !isLineEnd(d)) {
    if (name.size() < kMacroNameMax) name += char(d);
    else cut = true;
    d = readChar();
  }
  if (name.empty() || !(isLetter(name[0]) || name[0] == '_')) {
    error(err::BadIdentifier);
    unread(d);  // the rest of the line is script text
    return;
  }
  if (cut) error(err::TooLong, {name});
  while (isBlank(d)) d = readChar();
  std::string text;
  bool textCut = false;
  while (d != kEof && !isLineEnd(d)) {
    if (text.size() < kMacroTextMax) text += char(d);
    else textCut = true;
    d = readChar();
  }
  // The line end is consumed here, so it has to be counted here; lex won't see it and gives no
  // line token for this line.
  if (isLineEnd(d)) lineEnd(d);
  if (textCut) error(err::TooLong, {name});
  // The first definition stays in force. A text that was too long is still defined, cut to
  // kMacroTextMax characters.
  if (macros.count(name)) {
    error(err::Redefinition, {name});
    return;
  }
  macros.emplace(std::move(name), std::move(text));
}

void Interp::includeFile() {
  int d = readChar();
  while (isBlank(d)) d = readChar();
  if (d != '"' && d != '<') {
    error(err::UnexpectedChar, {charText(d)});
    unread(d);
    skipLineRest();
    return;
  }
  char close = d == '"' ? '"' : '>';
  std::string name;
  bool cut = false;
  for (;;) {
    d = readChar();
    // The closing mark isn't given back: giveBack is read before any source, so it would come out
    // ahead of the included file's first character. What follows it on the line is read after the
    // included file ends.
    if (d == close) break;
    if (d == kEof || isLineEnd(d)) {
      error(err::Expected, {std::string(1, close)});
      unread(d);
      return;
    }
    if (name.size() < kIncludeNameMax) name += char(d);
    else cut = true;
  }
  if (cut) error(err::TooLong, {name});
  // A self-include or a deep chain stops here instead of recursing until files run out.
  if (sources.size() - 1 >= size_t(kIncludeDepthMax)) {
    error(err::TooManyFiles);
    return;
  }
  // The first place that opens wins: the script's folder, the name as written, then the program's
  // folder. A '/' is added to the program's folder where needed, while scriptFolder is joined as
  // it is and must bring its own.
  std::string programFolder = opt.programFolder;
  if (!programFolder.empty() && programFolder.back() != '/') programFolder += '/';
  if (!openSource(scriptFolder + name, name) && !openSource(name, name) &&
      (programFolder.empty() || !openSource(programFolder + name, name)))
    error(err::CantOpenInclude, {name});
}

void Interp::directive() {
  // The word keeps its '#', which isLetter would refuse, so that the comparisons and the error
  // text show the directive as written.
  std::string word = "#";
  bool cut = false;
  int d;
  for (;;) {
    d = readChar();
    if (!isLetter(d)) break;
    if (word.size() < kDirectiveMax) word += char(d);
    else cut = true;
  }
  unread(d);
  if (cut) error(err::TooLong, {word});
  if (word == "#define") defineMacro();
  else if (word == "#include") includeFile();
  else error(err::BadSyntax, {word});
}

// Reads characters through readChar until one token is complete, then returns its code and leaves
// its value in v. Blanks, comments, directives, replaced macros and ended includes go round the
// loop again without a token. The operand flag carries over between calls.
int Interp::lex(Value& v) {
  // Sets the operand flag after a token; every token ends the beginning of its line.
  auto tok = [&](int code, int operandAfter) {
    // An operandAfter of -1 keeps the flag as it is, or as lexName, lexNumber or lexString has
    // just set it.
    if (operandAfter >= 0) operand = operandAfter != 0;
    bol = false;
    return code;
  };
  // Spent expansions are dropped before the next character is read, which makes their macro names
  // replaceable again.
  for (;;) {
    while (!expansions.empty() && giveBack.size() <= expansions.back().base) expansions.pop_back();
    v = Value{};
    int c = readChar();
    // The position is taken at the token's first character, so a literal running over several
    // lines keeps the line it starts on.
    if (!sources.empty()) {
      curLine = sources.back().line;
      curSrc = sources.back().nameIndex;
    }
    if (c == '.') {
      // One character of lookahead tells ".5", a number, from the '.' of a member access.
      int n = readChar();
      unread(n);
      if (isDigit(n)) return tok(lexNumber(c, v, true), -1);
      return tok('.', -1);
    }
    if (isDigit(c)) return tok(lexNumber(c, v, false), -1);
    // '@' can start a name but isn't a name character, so a second one ends the name.
    if (isLetter(c) || c == '_' || c == '@') {
      bool restart;
      int code = lexName(c, v, restart);
      if (restart) continue;
      return tok(code, -1);
    }
    int n;
    switch (c) {
      case kEof:
        // An ended include gives way to the source that included it. The outermost source is kept,
        // so further calls answer L_ENDINPUT again.
        if (sources.size() > 1) {
          sources.pop_back();
          continue;
        }
        atEnd = true;
        return tok(L_ENDINPUT, -1);
      case ' ':
      case '\t':
        continue;
      case '\n':
      case '\r':
        lineEnd(c);
        if (lineTokens) {
          operand = false;
          // Returned without tok, which would clear the bol that lineEnd has just set and stop a
          // directive on the next line.
          return c;
        }
        continue;
      case '!':
        n = readChar();
        if (n == '=') return tok(L_NE, 0);
        unread(n);
        return tok('!', 0);
      case '"':
        return tok(lexString(v), -1);
      case '#':
        // Blanks and comments leave bol set, so a directive may be indented.
        if (bol) {
          directive();
          continue;
        }
        error(err::UnexpectedChar, {"#"});
        continue;
      case '&':
        n = readChar();
        if (n == '&') return tok(L_ANDAND, -1);
        unread(n);
        // The flag picks the meaning: after a name or ')' this is the binary '&', after '(' or '='
        // it is L_ADDR. The '*' below is told from L_DEREF the same way.
        return tok(operand ? int('&') : int(L_ADDR), -1);
      case '\'': {
        int val = readChar();
        if (val == '\\') val = readEscape(val);
        else if (val == kEof) val = 0;
        else if (isLineEnd(val)) lineEnd(val);
        n = readChar();
        if (n != '\'') {
          error(err::Expected, {"'"});
          unread(n);
        }
        v.type.kind = T_INT;
        v.i = val;
        return tok(L_CONST, 1);
      }
      case '(': case ',': case ':': case ';': case '[': case '^': case '{': case '}':
        return tok(c, 0);
      case ')': case ']':
        return tok(c, 1);
      case '*':
        return tok(operand ? int('*') : int(L_DEREF), -1);
      case '+':
        n = readChar();
        if (n == '+') return tok(L_INC, -1);
        unread(n);
        return tok('+', -1);
      case '-':
        n = readChar();
        if (n == '-') return tok(L_DEC, -1);
        if (n == '>') return tok(L_ARROW, -1);
        unread(n);
        return tok('-', -1);
      case '/':
        n = readChar();
        if (n != '*') {
          unread(n);
          return tok('/', -1);
        }
        for (int prev = 0;;) {
          int k = readChar();
          if (k == kEof) {
            error(err::UnexpectedEof);
            break;
          }
          if (prev == '*' && k == '/') break;
          if (isLineEnd(k)) lineEnd(k);
          prev = k;
        }
        continue;
      case '<':
        n = readChar();
        if (n == '=') return tok(L_LE, 0);
        if (n == '<') return tok(L_SHL, 0);
        unread(n);
        return tok('<', 0);
      case '=':
        n = readChar();
        if (n == '=') return tok(L_EQ, 0);
        unread(n);
        return tok('=', 0);
      case '>':
        n = readChar();
        if (n == '=') return tok(L_GE, 0);
        if (n == '>') return tok(L_SHR, 0);
        unread(n);
        return tok('>', 0);
      case '|':
        n = readChar();
        if (n == '|') return tok(L_OROR, -1);
        unread(n);
        return tok('|', -1);
      default:
        error(err::UnexpectedChar, {charText(c)});
        continue;
    }
  }
}

}  // namespace cint::detail
