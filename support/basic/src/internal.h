// What the engine's compiler, loader and machine share: values, strings, the byte code and
// the decoded tables of a module, the registered library and the instance.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic/builtins.h"
#include "basic/engine.h"

namespace basic {

// ---- values
enum VType : uint8_t {
  VT_EMPTY = 0,
  VT_INT = 2,
  VT_LONG = 3,
  VT_DBL = 5,
  VT_STR = 8,
  VT_OBJ = 9,
  VT_BOOL = 11,
  VT_ARR = 0x20,
  VT_REF = 0x21,
};

constexpr uint32_t MAX_STRING = 64u << 20;

}  // namespace basic

// A string: reference-counted bytes with a NUL behind them. Literal strings of a program are
// shared by every context (and thread) and never counted (rc < 0).
struct basic::BasStr {
  int32_t rc;
  uint32_t len;
  char data[1];
};

namespace basic {

struct Value;
struct BArr {
  int32_t rc;
  int32_t lower;
  uint32_t count;
  uint8_t elemType;
  Value* items;
};

struct Value {
  uint8_t t = VT_EMPTY;
  uint8_t fixed = VT_EMPTY;  // the declared type of the slot (VT_EMPTY: any)
  uint16_t cls = 0;          // objects: library class index + 1, 0 unknown
  int32_t i = 0;
  union {
    double d;
    BasStr* s;
    void* o;
    BArr* a;
    Value* r;
  };
  Value() : d(0) {}
};
static_assert(sizeof(Value) == 16);

// A run-time error raised inside the machine.
struct BasicError {
  uint16_t code;
  std::string text;
};
[[noreturn]] void raise(uint16_t code, std::string text = {});

BasStr* strNew(const char* data, uint32_t len);
BasStr* strImmortal(const char* data, uint32_t len);
inline void strRelease(BasStr* s) {
  if (s->rc > 0 && --s->rc == 0) std::free(s);
}
inline void strRetain(BasStr* s) {
  if (s->rc > 0) ++s->rc;
}
void arrRelease(BArr* a);

inline void valRelease(Value& v) {
  if (v.t == VT_STR) strRelease(v.s);
  else if (v.t == VT_ARR) arrRelease(v.a);
  v.t = VT_EMPTY;
}
inline void valRetain(const Value& v) {
  if (v.t == VT_STR) strRetain(v.s);
  else if (v.t == VT_ARR) ++v.a->rc;
}
// Copies the content of src into dst (dst's declared type is kept, no conversion).
inline void valAssignRaw(Value& dst, const Value& src) {
  valRetain(src);
  valRelease(dst);
  uint8_t f = dst.fixed;
  dst = src;
  dst.fixed = f;
}

// Conversions (raise on overflow or mismatch).
double toDouble(const Value& v);
int32_t toLong(const Value& v);
int16_t toInteger(const Value& v);
bool toBool(const Value& v);
std::string toStdString(const Value& v);
Value makeString(const std::string& s);
Value makeInt(int32_t v);
Value makeLong(int32_t v);
Value makeBool(bool b);
Value makeDouble(double d);
// dst = src converted to dst's declared type (src is left as it was).
void storeConverted(Value& dst, const Value& src);
void convertInPlace(Value& v, uint8_t type);
uint8_t typeFromDecl(uint16_t declType);

// ---- byte code
enum Op : uint8_t {
  OP_NOP,
  OP_PUSH_INT,   // i16
  OP_PUSH_LONG,  // i32
  OP_PUSH_LIT,   // u16 literal
  OP_PUSH_EMPTY,
  OP_PUSH_BOOL,  // u8
  OP_LOAD_L,     // u16 slot
  OP_STORE_L,
  OP_LOAD_G,     // u16 global
  OP_STORE_G,
  OP_LOAD_R,     // u16 slot holding a reference
  OP_STORE_R,
  OP_REF_L,
  OP_REF_G,
  OP_REF_R,
  OP_ELEM_LOAD_L,   // u16; pops the index
  OP_ELEM_STORE_L,  // u16; pops the value, then the index
  OP_ELEM_LOAD_G,
  OP_ELEM_STORE_G,
  OP_ELEM_LOAD_R,
  OP_ELEM_STORE_R,
  OP_DIM_L,      // u16 slot, u8 type; pops upper, then lower
  OP_DIM_G,
  OP_POP,
  OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_IDIV, OP_MOD, OP_CONCAT, OP_NEG,
  OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE,
  OP_AND, OP_OR, OP_XOR, OP_NOT,
  OP_JMP,        // i32, relative to the next instruction, forward
  OP_JMP_BACK,   // i32, backward: checks the abort
  OP_JF,         // i32: pops; jumps when false
  OP_JT,
  OP_CALL,       // u16 routine, u8 argc; pushes the result
  OP_CALL_EXT,   // u16 external name, u8 argc
  OP_RET,
  OP_MEMBER,     // u16 member reference, u8 argc (object included); pushes the result
  OP_GLOBAL_OBJ, // u16 member reference (of kind global object)
  OP_GLOBAL_VAR, // u16 member reference (of kind global variable)
  OP_BUILTIN,    // u8 function, u8 argc; pushes the result
  OP_FOR_PREP,   // pops step, limit, start; pushes them again in the loop's type
  OP_FOR_TEST,   // pops step, limit, counter; pushes whether the loop goes on
  OP_FOR_NEXT_L, // u16 counter, u16 limit, u16 step, i32 back: steps a local counter
  OP_HALT,
  OP_COUNT
};

// Operand bytes of each op (the verifier's table).
int opOperandBytes(uint8_t op);

// Built-in functions of the language.
enum Builtin : uint8_t {
  BF_LEN, BF_LEFT, BF_RIGHT, BF_MID, BF_INSTR, BF_UCASE, BF_LCASE, BF_TRIM, BF_LTRIM, BF_RTRIM,
  BF_SPACE, BF_CHR, BF_ASC, BF_STR, BF_VAL, BF_CINT, BF_CLNG, BF_CSTR, BF_TIMER, BF_DATE,
  BF_TIME, BF_MSGBOX, BF_INPUTBOX, BF_ABS, BF_CDBL, BF_CBOOL, BF_HEX, BF_COUNT
};
struct BuiltinInfo {
  const char* name;
  uint8_t minArgs, maxArgs;
};
extern const BuiltinInfo kBuiltins[BF_COUNT];

// ---- decoded module tables (block B)
enum : uint8_t { RT_FUNCTION = 1, RT_PUBLIC = 2 };
enum : uint8_t { PF_BYREF = 0x80 };

struct RoutineInfo {
  std::string name;  // lower case
  uint8_t flags = 0;
  uint32_t offset = 0, length = 0;
  uint8_t nParams = 0;
  uint16_t nLocals = 0;     // parameters first, then locals; the result slot is local nParams
  uint16_t maxStack = 0;
  std::vector<uint8_t> paramFlags;  // PF_BYREF | type
  std::vector<uint8_t> localTypes;  // nLocals entries
};

enum : uint8_t {
  MR_OBJECT = 1,      // argument 1 is the object
  MR_LATE = 2,        // the class is known only at run time
  MR_GLOBAL_OBJ = 4,  // a class's global object
  MR_GLOBAL_VAR = 8,  // a hidden-class variable
};

struct MemberRef {
  uint8_t flags = 0;
  std::string cls;     // class name ("" for members without an object)
  std::string name;    // member name
  uint16_t kind = 0;   // member kind, or for late refs a mask of 1 << kind
  BiType result;
  std::vector<BiType> args;  // late refs: empty; argc says how many
  uint8_t argc = 0;
};

struct Literal {
  uint8_t kind;  // VT_STR or VT_DBL
  std::string s;
  double d = 0;
};

struct LineEntry {
  uint32_t offset;
  uint16_t line, column;
};

struct ModuleTables {
  std::vector<RoutineInfo> routines;
  std::vector<uint8_t> globalTypes;
  std::vector<Literal> literals;
  std::vector<MemberRef> members;
  std::vector<std::string> externs;  // lower case names
};

constexpr uint16_t BLOCK_B_VERSION = 1;
constexpr uint32_t MAX_BLOCK = 16u << 20;
std::vector<uint8_t> encodeTables(const ModuleTables& t);
bool decodeTables(const uint8_t* p, size_t n, ModuleTables* t, std::string* why);
std::vector<uint8_t> encodeLines(const std::vector<LineEntry>& lines);
bool decodeLines(const uint8_t* p, size_t n, std::vector<LineEntry>* lines);

// ---- the library (a read image, with lookups by lower-case name)
struct LibClass {
  BiClass def;
  std::string lname;
};
struct Library {
  std::string name;
  BasMemberCallback callback = nullptr;
  BuiltinsModel model;
  std::vector<LibClass> classes;
  std::unordered_map<std::string, int> classByName;  // lower case -> index
  int findClass(const std::string& lname) const {
    auto it = classByName.find(lname);
    return it == classByName.end() ? -1 : it->second;
  }
  // A member of a class (or of section 1 when cls < 0) by lower-case name whose kind is in the mask.
  const BiMember* findMember(int cls, const std::string& lname, unsigned kindMask) const;
  const BiVariable* findVariable(const std::string& lname) const;
};

struct BasInstanceData;
std::string lower(std::string s);
bool sameName(const std::string& a, const std::string& b);  // case-insensitive

}  // namespace basic

struct basic::BasInstance {
  uintptr_t mainWindow = 0;
  BasErrorCallback errorCallback = nullptr;
  void* errorValue = nullptr;
  BasUiHooks hooks;
  std::shared_ptr<const Library> library;
};

namespace basic {
// Compiles one source; reports errors through the callback. Fills the three blocks.
uint16_t compileSource(const char* src, const Library* lib, BasErrorCallback cb, void* cbValue,
                       std::vector<uint8_t>* a, std::vector<uint8_t>* b, std::vector<uint8_t>* c);
}  // namespace basic
