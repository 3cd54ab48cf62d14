// Helpers of the run-time rows: checked access to script texts and buffers, results.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cint/builtins.h"
#include "cint/report.h"
#include "cint/runtime.h"

namespace cint::rt {

inline BuiltinResult ok(int32_t v) { return {v, 0}; }
inline BuiltinResult okDouble(double d) { return {0, d}; }

inline Runtime& state(BuiltinCall& c) { return *static_cast<Runtime*>(c.context()); }

// The row's arguments with checked reads of script memory. A failed check raises 102 on
// the call; the row then answers without doing anything.
class Args {
public:
  explicit Args(BuiltinCall& c) : c_(c) {}
  int32_t i(size_t n) const { return c_.arg(n); }
  uint32_t u(size_t n) const { return uint32_t(c_.arg(n)); }
  double d(size_t n) const { return c_.argDouble(n); }
  DataMemory& mem() { return c_.memory(); }
  BuiltinCall& call() { return c_; }
  bool failed() const { return c_.failure() != 0; }
  void overflow() { c_.fail(err::MemoryOverflow); }

  // The text at argument n, ended inside the memory.
  std::optional<std::string> text(size_t n) { return textAt(u(n)); }
  std::optional<std::string> textAt(uint32_t addr) {
    auto s = c_.memory().readString(addr);
    if (!s) overflow();
    return s;
  }
  // The text at argument n, or nullopt without an error for the null pointer.
  std::optional<std::string> textOrNull(size_t n, bool& isNull) {
    isNull = u(n) == 0;
    if (isNull) return std::string();
    return text(n);
  }
  // True when [addr, addr + len) lies inside the memory (else 102); nothing at all always fits.
  bool fits(uint32_t addr, uint64_t len) {
    if (len == 0 || (len <= DataMemory::kSize && DataMemory::inside(addr, uint32_t(len)))) return true;
    overflow();
    return false;
  }
  // Writes the bytes (checked as one range).
  bool put(uint32_t addr, const void* bytes, uint64_t len) {
    if (!fits(addr, len)) return false;
    return len == 0 || c_.memory().writeBytes(addr, bytes, uint32_t(len));
  }
  // Writes a text and its zero.
  bool putText(uint32_t addr, const std::string& s) { return put(addr, s.c_str(), s.size() + 1); }
  std::optional<std::vector<uint8_t>> bytes(uint32_t addr, uint64_t len) {
    if (!fits(addr, len)) return std::nullopt;
    std::vector<uint8_t> b(static_cast<size_t>(len));
    if (len) c_.memory().readBytes(addr, b.data(), uint32_t(len));
    return b;
  }
  // The bytes from addr up to the memory's end (for a string of unknown room).
  static uint32_t roomFrom(uint32_t addr) {
    return DataMemory::inside(addr, 0) ? DataMemory::kSize - (addr - DataMemory::kBase) : 0;
  }

private:
  BuiltinCall& c_;
};

// The formatter and the scanner (format.cpp): the script's format read by our own code.
// format: false when an error was raised (102 for a bad %s text, 301 for %n).
bool formatText(Args& a, const std::string& fmt, size_t firstArg, std::string& out);
// The input of the scanner: a text or a file.
struct ScanInput {
  virtual ~ScanInput() = default;
  virtual int get() = 0;  // the next byte, or -1
  virtual void unget(int c) = 0;
};
// Answers the count of assigned conversions, -1 when input ended before the first one, or
// nullopt when an error was raised (nothing is then stored).
std::optional<int32_t> scanText(Args& a, ScanInput& in, const std::string& fmt, size_t firstArg);

// Row families defined apart.
void addClibRows(std::vector<BuiltinRow>& rows);
void addFileRows(std::vector<BuiltinRow>& rows);
void addTvRows(std::vector<BuiltinRow>& rows);

}  // namespace cint::rt
