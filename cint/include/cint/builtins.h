// The table of compiled functions a script calls by name. Rows are sorted by the bytes
// of their names (upper case before lower case) and found by binary search; the lexer
// turns a name found here into a built-in token carrying the row's index and result type.
// Each row names its argument list: one letter per argument, 'i' a 32-bit int, 'p' a
// script pointer (an address of the data memory, or 0), 'l' a long, 'd' a double, and a
// final '.' for any further arguments (passed as they come). Arguments are converted to
// their letter's type. A call with fewer or more arguments than the list names is refused
// (301) where it is first read; while running, missing ones are 0 and extra ones dropped.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cint/memory.h"

namespace cint {

// Result and argument types, as the value type codes of the interpreter.
enum BuiltinType : int { kInt = 8, kPointer = 9, kLong = 10, kDouble = 13 };

struct BuiltinArg {
  int type = kInt;  // kInt, kPointer, kLong or kDouble
  int32_t i = 0;    // the 32 bits of an int, pointer or long
  double d = 0;     // the value of a double
};

struct BuiltinResult {
  int32_t i = 0;
  double d = 0;
};

class BuiltinCall {
public:
  BuiltinCall(DataMemory& mem, std::span<const BuiltinArg> args, void* context)
      : mem_(mem), args_(args), context_(context) {}
  DataMemory& memory() { return mem_; }
  std::span<const BuiltinArg> args() const { return args_; }
  int32_t arg(size_t n) const { return n < args_.size() ? args_[n].i : 0; }
  double argDouble(size_t n) const { return n < args_.size() ? args_[n].d : 0; }
  // The context given in the run options (the program's own state).
  void* context() const { return context_; }
  // Ends the script with this exit code once the built-in returns.
  void exit(int code) { exitRequested_ = true; exitCode_ = code; }
  bool exitRequested() const { return exitRequested_; }
  int exitCode() const { return exitCode_; }
  // Reports an error of this id once the built-in returns (the first one counts); the
  // built-in then answers 0.
  void fail(int id) {
    if (!failure_) failure_ = id;
  }
  int failure() const { return failure_; }

private:
  DataMemory& mem_;
  std::span<const BuiltinArg> args_;
  void* context_;
  bool exitRequested_ = false;
  int exitCode_ = 0;
  int failure_ = 0;
};

using BuiltinAdapter = BuiltinResult (*)(BuiltinCall&);

struct BuiltinRow {
  const char* name;
  int result;        // kInt, kPointer, kLong or kDouble
  const char* args;  // the argument list ("pi", "d", "p." ...)
  BuiltinAdapter fn;
};

// A view of a sorted table. A table that is not sorted by bytes, or whose result or
// argument letters are unknown, is refused (std::invalid_argument).
class BuiltinTable {
public:
  BuiltinTable() = default;
  explicit BuiltinTable(std::span<const BuiltinRow> rows);
  // The row index of a name, or -1.
  int find(std::string_view name) const;
  const BuiltinRow& row(int index) const { return rows_[index]; }
  int resultType(int index) const { return rows_[index].result; }
  size_t size() const { return rows_.size(); }

private:
  std::span<const BuiltinRow> rows_;
};

}  // namespace cint
