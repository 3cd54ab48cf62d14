// Runs scripts for the tests: the source is written to a file of its own (folder per
// test), the debug output and the reports are collected, and a small built-in table
// (putd, puts, strlen, malloc, exit) stands in for the run-time library.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cint/interp.h"

namespace cint_test {

struct Result {
  cint::Outcome outcome;
  std::string out;                  // the debug output, concatenated
  std::vector<cint::Report> reports;
  std::vector<int> ids() const {
    std::vector<int> v;
    for (const auto& r : reports) v.push_back(r.id);
    return v;
  }
};

inline cint::BuiltinResult putd(cint::BuiltinCall& c) {
  auto* r = static_cast<Result*>(c.context());
  r->out += std::to_string(c.arg(0)) + "\n";
  return {};
}
inline cint::BuiltinResult putsRow(cint::BuiltinCall& c) {
  auto* r = static_cast<Result*>(c.context());
  auto s = c.memory().readString(uint32_t(c.arg(0)));
  r->out += (s ? *s : std::string("(bad)")) + "\n";
  return {};
}
inline cint::BuiltinResult strlenRow(cint::BuiltinCall& c) {
  auto s = c.memory().readString(uint32_t(c.arg(0)));
  return {s ? int32_t(s->size()) : 0, 0};
}
inline cint::BuiltinResult mallocRow(cint::BuiltinCall& c) {
  auto off = c.memory().allocateStatic(uint32_t(c.arg(0)));
  return {off ? int32_t(cint::DataMemory::address(*off)) : 0, 0};
}
inline cint::BuiltinResult exitRow(cint::BuiltinCall& c) {
  c.exit(c.arg(0));
  return {};
}
inline cint::BuiltinResult halfRow(cint::BuiltinCall& c) { return {0, c.argDouble(0) / 2}; }

inline const cint::BuiltinTable& testTable() {
  static const cint::BuiltinRow rows[] = {
      {"exit", cint::kInt, "i", exitRow},     {"half", cint::kDouble, "d", halfRow},
      {"malloc", cint::kPointer, "i", mallocRow}, {"putd", cint::kInt, "i", putd},
      {"puts", cint::kInt, "p", putsRow},     {"strlen", cint::kInt, "p", strlenRow},
  };
  static const cint::BuiltinTable table(rows);
  return table;
}

// A fresh folder under the build tree for one test's files (one per process: ctest runs
// the tests of a file in parallel).
inline std::filesystem::path scratch(const std::string& name) {
  static const struct Root {
    std::filesystem::path path =
        std::filesystem::current_path() / "cint-scratch" / std::to_string(getpid());
    ~Root() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } root;
  auto dir = root.path / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline Result runPath(const std::string& path, cint::RunOptions o = {}) {
  Result r;
  o.builtins = &testTable();
  o.builtinContext = &r;
  o.debugOutput = [&](std::string_view t) { r.out += t; };
  if (!o.report) {
    o.report = [&](const cint::Report& rep) {
      r.reports.push_back(rep);
      return cint::Answer::Continue;
    };
  }
  if (!o.statementBudget) o.statementBudget = 50'000'000;
  r.outcome = cint::runScript(path, o);
  return r;
}

// Runs a script text saved as "t.c" in a scratch folder.
inline Result runText(const std::string& text, const std::string& folder = "text") {
  auto dir = scratch(folder);
  writeFile(dir / "t.c", text);
  return runPath((dir / "t.c").string());
}

// Top-level lines of a script that has an empty main (so no 903 is reported).
inline Result runLines(const std::string& text, const std::string& folder = "lines") {
  return runText(text + "int main() {}\n", folder);
}

}  // namespace cint_test
