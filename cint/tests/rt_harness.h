// Runs scripts with the run-time library for the tests: the program's table of rows, plus
// "putd" and "puts" that write a number or a text and a line end to the test's output.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cint/interp.h"
#include "cint/runtime.h"
#include "harness.h"

namespace cint_rt_test {

struct Run {
  cint::Outcome outcome;
  std::string out;
  std::vector<int> ids;
  std::vector<cint::Report> reports;
};

inline Run*& currentRun() {
  static Run* r = nullptr;  // the tests of a program run one after another
  return r;
}
inline cint::BuiltinResult putdRow(cint::BuiltinCall& c) {
  currentRun()->out += std::to_string(c.arg(0)) + "\n";
  return {};
}
inline cint::BuiltinResult putsRow(cint::BuiltinCall& c) {
  auto s = c.memory().readString(uint32_t(c.arg(0)));
  currentRun()->out += (s ? *s : std::string("(null)")) + "\n";
  return {};
}

inline const cint::BuiltinTable& table() {
  static const std::vector<cint::BuiltinRow> rows = [] {
    const cint::BuiltinTable& rt = cint::runtimeTable();
    std::vector<cint::BuiltinRow> r;
    for (size_t k = 0; k < rt.size(); ++k) r.push_back(rt.row(int(k)));
    r.push_back({"putd", cint::kInt, "i", putdRow});
    r.push_back({"puts", cint::kInt, "p", putsRow});
    std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    return r;
  }();
  static const cint::BuiltinTable t(rows);
  return t;
}

// Runs a script text (saved as t.c in a scratch folder) with a fresh run-time state.
inline Run run(const std::string& text, const std::string& folder = "rt", cint::Runtime* state = nullptr) {
  Run r;
  auto dir = cint_test::scratch(folder);
  cint_test::writeFile(dir / "t.c", text);
  cint::Runtime own;
  cint::Runtime& rt = state ? *state : own;
  cint::RunOptions o;
  o.builtins = &table();
  o.builtinContext = &rt;
  o.statementBudget = 50'000'000;
  o.debugOutput = [&](std::string_view t) { r.out += t; };
  o.report = [&](const cint::Report& rep) {
    r.ids.push_back(rep.id);
    r.reports.push_back(rep);
    return cint::Answer::Continue;
  };
  o.atEnd = [&] { rt.finish(); };
  currentRun() = &r;
  r.outcome = cint::runScript((dir / "t.c").string(), o);
  currentRun() = nullptr;
  return r;
}

}  // namespace cint_rt_test
