// Fuzz entry point of the interpreter: any source bytes run through both passes (the
// script read, then main run) under a statement budget, with no file but the script
// readable. Whatever the bytes, the run ends with an outcome: no crash, no access
// outside the data memory, no hang.
#include <cstdint>
#include <string>

#include "cint/interp.h"

namespace {
cint::BuiltinResult putd(cint::BuiltinCall& c) {
  (void)c.arg(0);
  return {};
}
cint::BuiltinResult strlenRow(cint::BuiltinCall& c) {
  auto s = c.memory().readString(uint32_t(c.arg(0)));
  return {s ? int32_t(s->size()) : 0, 0};
}
cint::BuiltinResult mallocRow(cint::BuiltinCall& c) {
  auto off = c.memory().allocateStatic(uint32_t(c.arg(0)));
  return {off ? int32_t(cint::DataMemory::address(*off)) : 0, 0};
}
const cint::BuiltinRow kRows[] = {
    {"malloc", cint::kPointer, "i", mallocRow},
    {"putd", cint::kInt, "i.", putd},
    {"strlen", cint::kInt, "p", strlenRow},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cint::BuiltinTable table(kRows);
  std::string script(reinterpret_cast<const char*>(data), size);
  cint::RunOptions o;
  o.statementBudget = 200000;
  o.builtins = &table;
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
