// The interpreter object: error reporting, debug output, nesting guards, shared helpers
// and the public entry points.
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <fstream>
#include <iterator>

#include "interp_impl.h"

namespace cint {
namespace {
// Runs a script through an Interp and turns every ending it handles into an Outcome. runScript
// builds a command line for runDriver, which starts runOnThread on a large stack and waits for it;
// that function owns the Interp and calls its driver. Errors go through error() to the report
// callback, and a Stop exception unwinds the run when the callback cancels, an error is fatal or
// the statement budget is spent. The nesting guard relies on stackBase, so that must be set before
// the driver starts.
constexpr size_t kThreadStack = size_t(512) << 20;  // reserved, touched only as deep as used
}
namespace detail {

// Wraps instead of saturating: 4294967295.0 gives -1, and -1.0 becomes 4294967295.0 and then -1
// again. Reducing by fmod first matters because casting an out-of-range double to an integer is
// undefined.
int32_t toInt32(double d) {
  if (!std::isfinite(d)) return 0;
  double t = std::fmod(std::trunc(d), 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return int32_t(uint32_t(t));
}


std::string_view typeName(int32_t kind) {
  switch (kind) {
    case T_VOID: return "VOID";
    case T_CHAR: return "char";
    case T_SHORT: return "short";
    case T_UCHAR: return "UINT char";
    case T_USHORT: return "UINT short";
    case T_UINT: return "UINT int";
    case T_ULONG: return "UINT LONG";
    case T_INT: return "int";
    case T_PTR: return "*";
    case T_LONG: return "LONG";
    case T_ENUM: return "enum";
    case T_FLOAT: return "float";
    case T_DOUBLE: return "double";
    case T_ARRAY: return "[]";
    case T_STRUCT: return "struct";
    case T_UNION: return "union";
    case T_STRUCTTAG: return "<sTag>";
    case T_UNIONTAG: return "<uTag>";
    default: return "??";
  }
}

const TokenText kTokenTable[] = {
    {"@edit", 160}, {"@list", 158}, {"break", 156}, {"case", 129}, {"char", 134},
    {"continue", 157}, {"default", 165}, {"double", 138}, {"int", 136}, {"else", 6},
    {"enum", 164}, {"extern", 132}, {"float", 139}, {"for", 7}, {"goto", 130}, {"if", 5},
    {"long", 137}, {"return", 4}, {"run", 159}, {"short", 135}, {"signed", 140},
    {"sizeof", 155}, {"static", 131}, {"struct", 162}, {"switch", 8}, {"typedef", 161},
    {"union", 163}, {"unsigned", 141}, {"void", 133}, {"while", 128}, {"LEX_NULL", 0},
    {">>", 143}, {"<<", 142}, {"==", 144}, {"!=", 145}, {">=", 146}, {"<=", 147},
    {"++", 148}, {"--", 149}, {"Symbol", 1}, {"Constant", 2}, {"Builtin_function", 3},
    {"&", 150}, {"*", 151}, {"&&", 152}, {"||", 153}, {"->", 154}};
const size_t kTokenTableSize = sizeof kTokenTable / sizeof kTokenTable[0];

std::string Interp::tokenName(int code) const {
  // A code without a row is taken as its own character, so 43 gives "+".
  for (size_t k = 0; k < kTokenTableSize; ++k)
    if (kTokenTable[k].code == code) return kTokenTable[k].text;
  return std::string(1, char(code));
}

static bool readWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// opt is a reference, so the options must outlive the interpreter. All scope levels exist from the
// start, with level k+1 at index k.
Interp::Interp(const RunOptions& o) : opt(o), builtins(o.builtins) {
  scopes.resize(kScopesMax);
  tokens.reserve(4096);
}

// Returns true once the report is answered with anything but Cancel, or when no callback is set;
// Cancel leaves by throwing Stop. Arguments are copied into the report as strings.
bool Interp::error(int id, std::initializer_list<std::string_view> args) {
  Report r;
  r.id = id;
  for (auto a : args) r.args.emplace_back(a);
  r.file = curSrc < srcNames.size() ? srcNames[curSrc] : scriptPath;
  r.path = curSrc < srcPaths.size() ? srcPaths[curSrc] : scriptPath;
  r.line = curLine;
  r.text = formatReport(id, r.args, r.file, r.line);
  Answer a = opt.report ? opt.report(r) : Answer::Continue;
  if (a == Answer::Cancel) throw Stop{{Outcome::Failed, 1, false}};
  return true;
}

void Interp::fatal(int id, std::initializer_list<std::string_view> args) {
  error(id, args);
  // Reached when the callback chose to continue: a fatal error ends the run regardless.
  throw Stop{{Outcome::Failed, 1, false}};
}

void Interp::debug(std::string_view text) {
  if (!opt.debugOutput) return;
  if (text.size() > 255) text = text.substr(0, 255);
  opt.debugOutput(text);
}


// One level deeper; false (905 reported) when the counter or the native stack is spent.
bool Interp::enterNesting(int& counter) {
  // A counter of 255 may still rise to 256; at 256 entry is refused. On refusal the counter is
  // unchanged, so only a successful entry needs undoing.
  if (counter >= kNestMax || nativeStackLow()) {
    error(err::NestingTooDeep);
    return false;
  }
  ++counter;
  return true;
}

void Interp::budgetSpent() { throw Stop{{Outcome::Failed, 1, true}}; }

}  // namespace detail

namespace {
// Borrows the words and options from runDriver, whose frame stays alive until the run is over.
struct ThreadRun {
  const std::vector<std::string>* words;
  const RunOptions* options;
  Outcome outcome;
  bool failed = false;
};

void* runOnThread(void* arg) {
  auto* t = static_cast<ThreadRun*>(arg);
  try {
    detail::Interp in(*t->options);
    // nativeStackLow measures depth down from this address and reports false while it is null.
    in.stackBase = static_cast<const char*>(__builtin_frame_address(0));
    try {
      t->outcome = in.driver(*t->words);
    } catch (const detail::Stop& s) {
      t->outcome = s.outcome;
    }
  } catch (const std::bad_alloc&) {
    // Also covers memory running out while the Interp is being constructed.
    t->outcome = Outcome{Outcome::Failed, 1, false};
  }
  // The Interp is already destroyed here, and the callback runs on the interpreter's thread.
  if (t->options->atEnd) t->options->atEnd();
  return nullptr;
}
}  // namespace

Outcome runDriver(const std::vector<std::string>& words, const RunOptions& options) {
  RunOptions o = options;
  if (!o.readFile) o.readFile = detail::readWholeFile;
  // The interpreter recurses once per nesting level of the script; it runs on a thread
  // of its own whose stack holds every level the limits allow, even in sanitized builds.
  ThreadRun t{&words, &o, {}, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kThreadStack);
  pthread_t th;
  if (pthread_create(&th, &attr, runOnThread, &t) != 0) {
    pthread_attr_destroy(&attr);
    // The caller's stack is of unknown size, so the budget is capped at 1 MiB; a smaller
    // configured budget is kept.
    o.nativeStackBudget = std::min<size_t>(o.nativeStackBudget, 1u << 20);
    runOnThread(&t);
    return t.outcome;
  }
  pthread_attr_destroy(&attr);
  // The thread uses t and o, both locals here, so returning before it ends would leave it with
  // dangling pointers.
  pthread_join(th, nullptr);
  return t.outcome;
}

Outcome runScript(const std::string& path, const RunOptions& options) {
  return runDriver({"cint", "-run", path}, options);
}

}  // namespace cint
