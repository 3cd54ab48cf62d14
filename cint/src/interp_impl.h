// The interpreter's state and the routines of its passes, shared by the lexer,
// declaration, statement, expression and driver sources.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "cint/builtins.h"
#include "cint/interp.h"
#include "cint/memory.h"
#include "cint/report.h"

namespace cint::detail {

// Type codes.
enum : int32_t {
  T_NONE = 0, T_VOID = 1, T_CHAR = 2, T_SHORT = 3, T_UCHAR = 4, T_USHORT = 5, T_UINT = 6,
  T_ULONG = 7, T_INT = 8, T_PTR = 9, T_LONG = 10, T_ENUM = 11, T_FLOAT = 12, T_DOUBLE = 13,
  T_ARRAY = 14, T_STRUCT = 15, T_UNION = 16, T_FUNC = 18, T_LABEL = 19, T_ENUMTAG = 20,
  T_STRUCTTAG = 21, T_UNIONTAG = 22
};

// Token codes (a single character without a code of its own is its character code).
enum : int {
  L_NULL = 0, L_SYM = 1, L_CONST = 2, L_BUILTIN = 3, L_RETURN = 4, L_IF = 5, L_ELSE = 6,
  L_FOR = 7, L_SWITCH = 8, L_WHILE = 128, L_CASE = 129, L_GOTO = 130, L_STATIC = 131,
  L_EXTERN = 132, L_VOID = 133, L_CHAR = 134, L_SHORT = 135, L_INT = 136, L_LONG = 137,
  L_DOUBLE = 138, L_FLOAT = 139, L_SIGNED = 140, L_UNSIGNED = 141, L_SHL = 142, L_SHR = 143,
  L_EQ = 144, L_NE = 145, L_GE = 146, L_LE = 147, L_INC = 148, L_DEC = 149, L_ADDR = 150,
  L_DEREF = 151, L_ANDAND = 152, L_OROR = 153, L_ARROW = 154, L_SIZEOF = 155, L_BREAK = 156,
  L_CONTINUE = 157, L_LIST = 158, L_RUN = 159, L_EDIT = 160, L_TYPEDEF = 161, L_STRUCT = 162,
  L_UNION = 163, L_ENUM = 164, L_DEFAULT = 165, L_ENDFUNC = 166, L_ENDINPUT = 167
};

// Storage classes.
enum : int32_t {
  C_AUTO = 0, C_STATIC_STORAGE = 1, C_EXTERN = 2, C_STATIC = 3, C_TYPEDEF = 4, C_MEMBER = 5,
  C_TAG = 6, C_ENUMCONST = 7, C_LABEL = 8
};

struct Symbol;

// One step of a type: the head lives in a symbol or value, the rest is a chain of
// interned (immutable, shared) steps.
struct Type {
  int32_t kind = T_NONE;
  int32_t len = 0;            // an array's length
  const Type* chain = nullptr;
  Symbol* tag = nullptr;      // the tag of an enum, struct or union
  bool operator<(const Type& o) const {
    return std::tie(kind, len, chain, tag) < std::tie(o.kind, o.len, o.chain, o.tag);
  }
};

struct Value {
  Type type;
  int32_t i = 0;   // an int, pointer or long, or a built-in row
  double d = 0;    // a float or double
  Symbol* sym = nullptr;
};

struct Symbol {
  int32_t cls = C_AUTO;
  Type type;
  int32_t value = 0;     // offset, enum value, member offset, label position, frame size, tag size
  bool hasStorage = false;
  std::string name;
  int level = 0;
  Type ret;               // a function's return type
  int32_t body = -1;      // a function's "{" position
  std::vector<Symbol*> params;   // a function's parameters, in order
  std::vector<Symbol*> members;  // a tag's members
  Symbol* owner = nullptr;       // a member's tag
  Symbol* alias = nullptr;       // an extern local: the global of that name
  bool defined = false;          // a tag with its member list
};

struct Node {
  int16_t code = 0;
  uint16_t src = 0;
  int32_t line = 0;
  Value val;
  int32_t pos[4] = {-1, -1, -1, -1};
};

// Ends a run: a cancelled report, a fatal error, the script's exit, or a spent budget.
struct Stop {
  Outcome outcome;
};

struct Source {
  std::string data;
  size_t pos = 0;
  int line = 1;
  uint16_t nameIndex = 0;
};

enum class Lookup { Normal, Tag, Member };

// Limits of the fixed buffers.
constexpr size_t kNameMax = 127, kDirectiveMax = 127, kLiteralMax = 259, kMacroNameMax = 31,
                 kMacroTextMax = 255, kGiveBackMax = 1000, kIncludeNameMax = 255;
constexpr int kScopesMax = 40, kSwitchesMax = 15, kCallsMax = 256, kNestMax = 256,
              kIncludeDepthMax = 16, kFilesMax = 21;

// The keyword table: the keywords (up to the row of code 0, "LEX_NULL"), then rows that
// only name tokens in messages.
struct TokenText {
  const char* text;
  int code;
};
extern const TokenText kTokenTable[];
extern const size_t kTokenTableSize;

// Shared helpers.
int32_t toInt32(double d);  // truncation modulo 2^32; NaN and infinities give 0
inline bool isIntegral(int32_t k) { return (k >= T_CHAR && k <= T_INT) || k == T_LONG || k == T_ENUM; }
inline bool isFloating(int32_t k) { return k == T_FLOAT || k == T_DOUBLE; }
std::string_view typeName(int32_t kind);

class Interp {
public:
  explicit Interp(const RunOptions& o);
  Outcome driver(const std::vector<std::string>& words);

  // ---- state ----
  const RunOptions& opt;
  DataMemory mem;
  const BuiltinTable* builtins;

  bool executing = false, recording = false, replaying = false, returning = false;
  bool breaking = false, jumping = false, lineTokens = false;

  // token list and reader
  std::vector<Node> tokens;
  int32_t replayPos = 0;
  bool givenBack = false;
  int cur = 0;        // the current token's code
  Value lexValue;                // the value of the last token lexed
  const Value* curv = &lexValue;  // the current token's value (in its node while replaying)
  int32_t curPos = -1;  // its position in the token list (-1: not recorded)
  int curLine = 0;
  uint16_t curSrc = 0;
  int32_t fp = 0;

  // lexer
  std::vector<Source> sources;  // [0] the script, then the open includes
  std::vector<std::string> srcNames;
  std::vector<std::string> srcPaths;  // the path each source was opened by
  std::string scriptPath, scriptFolder;
  std::vector<int16_t> giveBack;
  std::unordered_map<std::string, std::string> macros;
  struct Expansion { const std::string* name; size_t base; };
  std::vector<Expansion> expansions;
  bool operand = false, bol = true, atEnd = false, inLexer = false;

  // symbols
  std::deque<Symbol> symbolStore;
  std::deque<Type> typeStore;
  std::map<Type, const Type*> typeIndex;
  std::vector<Symbol*> globals;
  std::unordered_map<std::string, Symbol*> globalIndex;
  std::unordered_map<std::string, Symbol*> tagIndex;
  std::unordered_map<std::string, Symbol*> strays;  // names that are no member of a tag
  std::vector<std::vector<Symbol*>> scopes;         // scopes[k] is level k+1
  std::vector<Symbol*> globalLabels, *labels = &globalLabels;
  std::vector<std::unique_ptr<std::vector<Symbol*>>> labelLists;
  int level = 0;
  bool declMode = false, paramTyping = false, gotoLabel = false, wantTypedef = false;
  int32_t curClass = C_AUTO;
  Symbol* structDefining = nullptr;
  Symbol scratchTag;  // takes the members of a struct body that defines nothing
  Lookup lookup = Lookup::Normal;
  Symbol* memberTag = nullptr;
  int64_t localOffset = 0;
  int tempCount = 0;
  Type lastDeclType;
  std::vector<int32_t> switchStack;

  // nesting and budgets
  int callDepth = 0, exprDepth = 0, stmtDepth = 0, switchDepth = 0;
  const char* stackBase = nullptr;
  uint64_t statements = 0;

  std::vector<Value> argStack;
  std::vector<BuiltinArg> builtinArgs;

  bool runFlag = false;
  std::vector<std::string> fileList;

  // ---- reporting (report.cpp of the core: interp.cpp) ----
  bool error(int id, std::initializer_list<std::string_view> args = {});
  [[noreturn]] void fatal(int id, std::initializer_list<std::string_view> args = {});
  void debug(std::string_view text);
  std::string tokenName(int code) const;
  bool nativeStackLow() const {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return stackBase && size_t(stackBase - here) > opt.nativeStackBudget;
  }
  bool enterNesting(int& counter);

  // ---- lexer (lexer.cpp) ----
  int lex(Value& v);
  int readChar();
  void unread(int c);
  bool pushText(const std::string& text);
  void lineEnd(int c);
  int lexName(int c, Value& v, bool& restart);
  int lexNumber(int c, Value& v, bool fractionOnly);
  int readEscape(int c);
  int lexString(Value& v);
  void directive();
  void defineMacro();
  void includeFile();
  bool openSource(const std::string& path, const std::string& name);
  void skipLineRest();
  Symbol* resolveName(const std::string& name, bool labelNext);
  Symbol* globalNamed(const std::string& name);

  // ---- token list (tokens.cpp) ----
  // The next token: replayed from the list, or lexed.
  int next() {
    if (!givenBack && replaying && replayPos >= 0 && size_t(replayPos) < tokens.size()) {
      const Node& n = tokens[size_t(replayPos)];
      cur = n.code;
      curPos = replayPos++;
      curLine = n.line;
      curSrc = n.src;
      curv = &n.val;
      return cur;
    }
    return nextSlow();
  }
  int nextSlow();
  void back() { givenBack = true; }
  void stepOver() { next(); }
  int32_t position() const { return curPos >= 0 ? curPos : int32_t(tokens.size()); }
  void setReplay(int32_t pos) { replayPos = pos; givenBack = false; }

  // ---- symbols and declarations (decl.cpp) ----
  Symbol* newSymbol(const std::string& name);
  Symbol* sym_find_level(const std::string& name, int lvl);
  Symbol* sym_enter(const std::string& name);
  const Type* intern(const Type& t);
  void addSymType(Type& head, int32_t kind, int32_t len);
  int64_t sizeOf(const Type& t, bool report = true);
  void enterScope();
  void leaveScope();
  bool beginsDeclaration(int tok) const;
  bool declaration(int tok, Value& rec);
  bool specifiers(int& tok, Type& base, bool& isTypedef);
  bool tagType(int kw, Type& out);
  void declarator(int tok, const Type& base, bool isTypedef, Value& rec);
  void functionDeclarator(Symbol* s);
  void allocate(Symbol* s);
  bool parseTypeName(int tok, Type& out);
  uint32_t addressOf(const Symbol* s) const;

  // ---- statements and calls (stmt.cpp) ----
  void statement(int tok, Value& rec);
  void blockStatement(Value& rec);
  void parenthesised(Value& rec);
  void functionBody(Value& rec);
  void callFunction(Symbol* f, Value& rec, size_t argBase);
  void skipStatement(int tok);
  bool stopped() const { return returning || breaking || jumping; }
  void countStatement() {
    if (++statements > opt.statementBudget && opt.statementBudget) budgetSpent();
  }
  [[noreturn]] void budgetSpent();

  // ---- expressions (expr.cpp) ----
  int expression(int tok, Value& r, int minPrec, uint32_t* lvalue = nullptr);
  int expressionRest(Value& r, uint32_t addr, int minPrec, uint32_t* lvalue);
  uint32_t unary(int tok, Value& r);
  uint32_t primary(int tok, Value& r);
  uint32_t postOp(Value& r, uint32_t addr);
  void incValue(Value& r, uint32_t addr, int mode);
  void load(Value& r, uint32_t addr, const Type& t);
  uint32_t syntaxLvalue(uint32_t a) const;
  bool store(Value& r, uint32_t addr, const Type& t);
  void convert(Value& r, const Type& t);
  void combine(Value& l, Value& rv, int op);
  void call(Value& r);
  void builtinCall(Value& r);
  void assignCheck(const Type& left, const Value& right);
  bool argumentFits(const Type& param, const Value& arg) const;
  void skipOperand(int tok);
  bool truth(const Value& v) const { return isFloating(v.type.kind) ? v.d != 0 : v.i != 0; }

  // ---- driver (driver.cpp) ----
  void runMain();
  void listing();
  void listSymbol(const Symbol* s, int depth, std::string& out);
  std::string typeText(const Type& t);
};


}  // namespace cint::detail
