// The Basic script engine: compiles script sources into modules of three blocks (code,
// tables, lines), verifies and binds a module into a program, and runs programs in execution
// contexts, one per run, each with its own globals. The object model comes from a BUILTINS
// image registered with the instance; every use of a built-in member reaches the host
// through one member callback on the script's thread.
//
// Threads: an instance is set up on one thread; once the library is registered it is only
// read, so programs and contexts may be made and run on any thread, several at once. A
// context runs on one thread at a time; basSetOption(ctx, BAS_OPT_ABORT) may come from any.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ztutil/texts.h"

namespace basic {

struct BasInstance;
struct BasProgram;
struct BasContext;
struct BasArgs;
using BasString = struct BasStr*;  // a string handle (bytes, may hold NULs)

// Value types of the object model (the numbers of the variant types).
enum : uint16_t {
  BAS_T_INTEGER = 2,
  BAS_T_LONG = 3,
  BAS_T_STRING = 8,
  BAS_T_BOOLEAN = 11,
  BAS_T_OBJECT = 13,
  BAS_T_STRING_LIST = 0x4008,  // a String whose texts each end with a NUL
};

// Options of basSetOption / basQueryOption.
enum : int {
  BAS_OPT_ERROR_CALLBACK = 2,     // instance: A = BasErrorCallback, B = its context value
  BAS_OPT_MAIN_WINDOW = 4,        // instance: A = main window; context query: the user data
  BAS_OPT_USER_DATA = 5,          // context: A = user data
  BAS_OPT_ABORT = 11,             // context: the running script returns soon
  BAS_OPT_SCRIPT_ERROR = 16,      // context: A = BasErrorCallback, B = its context value
  BAS_OPT_FAILING_PROGRAM = 18,   // context: answers the program that raised the last error
  BAS_OPT_LINK_PROGRAM = 19,      // context: A = another module's program of the same run
  BAS_OPT_STEP_LIMIT = 20,        // context: A = most backward jumps and calls (0 = no limit)
};

// Status of basCompile.
enum : uint16_t {
  BAS_OK = 0,
  BAS_E_BAD_RECORD = 1,     // the record's words or text pointer are wrong
  BAS_E_TOO_LARGE = 2,      // the source or the compiled module exceeds the engine's bounds
  BAS_E_SOURCE_ERRORS = 18, // errors were reported through the record's callback
};

// Run-time and compile error codes the engine reports (the first number of a callback).
enum : uint16_t {
  BAS_ERR_ILLEGAL_CALL = 5,
  BAS_ERR_OVERFLOW = 6,
  BAS_ERR_SUBSCRIPT = 9,
  BAS_ERR_DIVISION_BY_ZERO = 11,
  BAS_ERR_TYPE_MISMATCH = 13,
  BAS_ERR_STRING_SPACE = 14,
  BAS_ERR_STACK = 28,
  BAS_ERR_NOT_DEFINED = 35,
  BAS_ERR_NO_OBJECT = 91,
  BAS_ERR_NO_MEMBER = 438,
  BAS_ERR_ARG_COUNT = 450,
  BAS_ERR_SYNTAX = 1001,        // compile: a statement or expression is malformed
  BAS_ERR_EXPECTED = 1002,      // compile: a word or sign is missing
  BAS_ERR_UNDECLARED = 1003,    // compile: a name is unknown or used the wrong way
  BAS_ERR_DUPLICATE = 1004,     // compile: a name is declared twice
  BAS_ERR_BLOCK = 1005,         // compile: a block is not closed, or closed out of order
  BAS_ERR_LIMIT = 1006,         // compile: a bound of the engine (nesting, sizes) is passed
};

// Error callbacks: a context value, a text and three numbers. Compile errors pass
// (code, line, column); run-time errors pass (code, line, 0).
using BasErrorCallback = void (*)(void* value, const char* text, uint16_t a, uint16_t b, uint16_t c);

// The member callback: one call per use of a built-in member, on the script's thread.
// For the global-object ids the operation is 0 create, 1 add a reference, 2 drop one.
using BasMemberCallback = void (*)(BasContext* ctx, uint16_t memberId, uint16_t operation, BasArgs* args);

// The descriptor of one compiled module.
struct ScriptModuleDesc {
  uint16_t kind = 0;          // 4 for a module read from a file; after a compile the engine's value
  uint8_t* blockA = nullptr;  // code
  uint8_t* blockB = nullptr;  // tables: routines, literals, member references
  uint8_t* blockC = nullptr;  // lines
  uint32_t sizeA = 0;
  uint32_t sizeB = 0;
  uint32_t sizeC = 0;
};

// The compile record the host fills before basCompile.
struct ScriptCompileBlock {
  uint16_t word1 = 1;
  uint16_t word2 = 2;
  const char* source = nullptr;  // NUL-terminated source text
  ScriptModuleDesc module;       // filled by the compile; the blocks are the engine's
  BasInstance* instance = nullptr;
  uint8_t reserved[6] = {};
  BasErrorCallback callback = nullptr;  // one call per error of the source
  void* callbackContext = nullptr;
};

// Names the entry routine: at most 84 characters and a NUL, then zeros.
struct ScriptEntryDesc {
  char name[85] = {};
  uint8_t reserved[15] = {};
};
constexpr size_t BAS_MAX_ENTRY_NAME = 84;

// The host's dialogs for MsgBox and InputBox$. msgBox answers the button (1 OK, 2 Cancel,
// 6 Yes, 7 No); inputBox answers false for Cancel. Without a hook MsgBox takes its
// default button and InputBox$ its default text.
struct BasUiHooks {
  int (*msgBox)(BasContext* ctx, const std::string& text, const std::string& title, int kind) = nullptr;
  bool (*inputBox)(BasContext* ctx, const std::string& prompt, const std::string& title,
                   const std::string& def, std::string* answer) = nullptr;
};

// Message box kinds of MsgBox (the TV_MB_ constants).
enum : int { BAS_MB_OK = 1, BAS_MB_OKCANCEL = 2, BAS_MB_YESNO = 3 };

// --- instance
BasInstance* basCreateInstance(uint16_t interfaceVersion, uint16_t flags, int* error);  // version 7
uintptr_t basSetOption(BasInstance* inst, int option, uintptr_t a, uintptr_t b);
void basSetUiHooks(BasInstance* inst, const BasUiHooks& hooks);
void basVersionText(char buffer[20]);  // "1.0.0"
// Reads the resource "BUILTINS" of the module through utilLoadResource. 0 = registered.
int basRegisterLibrary(BasInstance* inst, const char* name, BasMemberCallback callback,
                       ztutil::ResModule module);
// The same from an image in memory (tools and tests that bring their own image).
int basRegisterLibraryImage(BasInstance* inst, const char* name, BasMemberCallback callback,
                            const uint8_t* image, size_t size);
void basUnregisterLibrary(BasInstance* inst, const char* name);
// The names a script may use of the registered object model (members without an object,
// classes, their members, variables and constants; hidden ones left out), as spelt there.
std::vector<std::string> basLibraryNames(const BasInstance* inst);
// The language's own functions (Len, Left, MsgBox ...), in lower case.
std::vector<std::string> basFunctionNames();
void basDestroyInstance(BasInstance* inst);

// --- compile
uint16_t basCompile(ScriptCompileBlock* record);
void basFreeBlock(void* block);

// --- programs
// Verifies the module and binds its member references; 0 on failure with *error and the text.
BasProgram* basCreateProgram(BasInstance* inst, const ScriptModuleDesc* module, int* error,
                             char text[256]);
void basFreeProgram(BasProgram* program);
// 0 when the module holds the named entry routine, else an error code.
int basFindEntryPoint(const ScriptModuleDesc* module, const ScriptEntryDesc* entry);

// --- contexts
BasContext* basCreateContext(BasProgram* program, const ScriptEntryDesc* entry, int mode, int* error);
uintptr_t basSetOption(BasContext* ctx, int option, uintptr_t a, uintptr_t b);
uintptr_t basQueryOption(BasContext* ctx, int option, uintptr_t a, uintptr_t b);
// Runs the entry routine to its end: 0, or the run-time error code (also reported to the
// script error callback); an abort answers 0.
int basRunContext(BasContext* ctx);
void basDestroyContext(BasContext* ctx);
void basMarkWaiting(BasContext* ctx, int waiting);
bool basIsWaiting(const BasContext* ctx);

// --- the argument block of a member call (argument 1 of a class member is its object)
int basArgCount(const BasArgs* args);
uint32_t basArg(const BasArgs* args, int n);  // as a 32-bit value
int16_t basArgInteger(const BasArgs* args, int n);
int16_t basArgBoolean(const BasArgs* args, int n);
int32_t basArgLong(const BasArgs* args, int n);
void* basArgObject(const BasArgs* args, int n);
BasString basArgString(const BasArgs* args, int n);

// --- strings
const char* basStringLock(BasContext* ctx, BasString s);
void basStringUnlock(BasContext* ctx, BasString s);
uint32_t basStringLength(BasContext* ctx, BasString s);  // counts embedded NULs
BasString basNewString(BasContext* ctx, const char* bytes, uint32_t length);

// --- results
void basSetResult(BasArgs* args, int zero, int32_t value);
void basSetResultObject(BasArgs* args, int zero, void* object);
void basSetResultString(BasArgs* args, int zero, BasString s);  // takes the string

}  // namespace basic
