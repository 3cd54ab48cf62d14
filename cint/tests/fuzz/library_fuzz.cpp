// Fuzz entry point of the run-time library's C rows (strings, memory, the formatter and the
// scanner, numbers, time): any script bytes run with them under a statement budget. Whatever
// the formats and pointers, no access outside the data memory and no crash.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../src/runtime/rt.h"
#include "cint/interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<cint::BuiltinRow> rows = [] {
    std::vector<cint::BuiltinRow> r;
    cint::rt::addClibRows(r);
    std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    return r;
  }();
  static const cint::BuiltinTable table(rows);
  std::string script(reinterpret_cast<const char*>(data), size);
  cint::Runtime state;
  cint::RunOptions o;
  o.statementBudget = 200000;
  o.builtins = &table;
  o.builtinContext = &state;
  int reports = 0;
  o.report = [&](const cint::Report&) {
    return ++reports > 2000 ? cint::Answer::Cancel : cint::Answer::Continue;
  };
  o.readFile = [&](const std::string& path, std::string& bytes) {
    if (path != "fuzz.c") return false;
    bytes = script;
    return true;
  };
  cint::runScript("fuzz.c", o);
  return 0;
}
