// A small object model for the engine's tests: a Session class with a global object and
// members of each kind, a Transfer class reached through it, members without an object,
// the hidden-class variables and a few constants. The member callback records every call.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "basic/builtins.h"
#include "basic/engine.h"

namespace fixture {

using namespace basic;

// Declares a scripting object model and answers the calls made on it. The two halves meet only in
// the numeric ids: model() gives each member an id with its argument and result types, and
// callback() picks its answer by that id, so a change on one side must be matched on the other.
// callback() writes the call as text, appends it to the one shared Recorder under its lock, then
// puts a result in slot 0.
inline BuiltinsModel model() {
  BuiltinsModel m;
  auto member = [](uint16_t kind, const char* name, uint16_t id, uint16_t result, std::vector<BiType> args,
                   const char* resultCls = "") {
    BiMember b;
    b.kind = kind;
    b.name = name;
    b.id = id;
    b.result.type = result;
    b.result.cls = resultCls;
    b.args = std::move(args);
    // Makes every listed argument required: {LIST, L} gives 2. The count is read from b.args
    // because args has already been moved from.
    b.minCount = uint16_t(b.args.size());
    return b;
  };
  BiType I{2, {}}, L{3, {}}, S{8, {}}, B{11, {}}, LIST{0x4008, {}};
  m.functions.push_back(member(BI_METHOD, "TelvaneSleep", 45, 0, {L}));
  m.functions.push_back(member(BI_FUNCTION, "Twice", 46, 3, {L}));
  BiClass transfer{"Transfer", BI_NO_GLOBAL, {}};
  transfer.members.push_back(member(BI_FUNCTION, "Send", 20, 2, {S}));
  BiClass session{"Session", 4, {}};
  session.members.push_back(member(BI_METHOD, "Send", 10, 0, {S}));
  session.members.push_back(member(BI_FUNCTION, "WaitForString", 11, 2, {LIST, L}));
  session.members.push_back(member(BI_PROPERTY_GET, "Name", 12, 8, {}));
  session.members.push_back(member(BI_PROPERTY_PUT, "Name", 13, 0, {S}));
  session.members.push_back(member(BI_PROPERTY_GET, "Transfer", 14, 13, {}, "Transfer"));
  session.members.push_back(member(BI_PROPERTY_GET, "Echo", 15, 11, {}));
  session.members.push_back(member(BI_PROPERTY_GET, "error", 16, 2, {}));
  BiClass version{".telvaneVersion", BI_NO_GLOBAL, {}};
  version.members.push_back(member(BI_PROPERTY_GET | BI_HIDDEN, "AppTelvaneVersion", 79, 8, {}));
  BiClass err{".error", BI_NO_GLOBAL, {}};
  err.members.push_back(member(BI_PROPERTY_GET | BI_HIDDEN, "AppError", 145, 2, {}));
  // Order matters: the 3 and 4 in the two object variables below match the one-based places of
  // version and err here.
  m.classes = {transfer, session, version, err};
  m.variables.push_back({13, "telvaneVersion", ".telvaneVersion", 3});
  m.variables.push_back({13, "error", ".error", 4});
  m.variables.push_back({2, "TV_MB_YN", "", 3});
  m.variables.push_back({2, "TV_ERR_NO_SESSION", "", -5});
  m.variables.push_back({3, "XF_DN_MASK", "", 0xF00});
  return m;
}

// What the callback saw, one line per call: "id(args)" with strings quoted and NULs as \0.
struct Recorder {
  std::mutex lock;
  std::vector<std::string> calls;
  std::string name = "host";
  int errorWord = 0;
  // The address of this field, not its number, identifies the object; callback() hands it out and
  // compares against it.
  int sessionObject = 0x5E55;
  int transferObject = 0x7F;
  int created = 0, dropped = 0;
};
inline Recorder& recorder() {
  // One instance for the whole process, so calls, counters and name carry over until something
  // resets them.
  static Recorder r;
  return r;
}

inline std::string quote(const char* p, uint32_t n) {
  std::string s = "\"";
  // Goes by length, so text after an embedded NUL is kept.
  for (uint32_t k = 0; k < n; ++k) s += p[k] ? std::string(1, p[k]) : std::string("\\0");
  return s + "\"";
}

inline void callback(BasContext* ctx, uint16_t id, uint16_t op, BasArgs* args) {
  Recorder& r = recorder();
  std::string line = std::to_string(id) + "(";
  int first = 1;
  // Creating and dropping the Session object is only counted; returning here keeps it out of
  // calls.
  if (id == 4) {
    std::lock_guard<std::mutex> g(r.lock);
    if (op == 0) { ++r.created; basSetResultObject(args, 0, &r.sessionObject); }
    if (op == 2) ++r.dropped;
    return;
  }
  if (id >= 10 && id < 20) {  // Session members: argument 1 is the object
    line += basArgObject(args, 1) == &r.sessionObject ? "session" : "?";
    first = 2;
  }
  if (id == 20) { line += basArgObject(args, 1) == &r.transferObject ? "transfer" : "?"; first = 2; }
  for (int k = first; k <= basArgCount(args); ++k) {
    // Members start at k = 2, so the comma follows the object: Session's Send with "a" gives
    // 10(session,"a"), while TelvaneSleep with 5 gives 45(5).
    if (k > 1) line += ",";
    BasString s = basArgString(args, k);
    if (s) line += quote(basStringLock(ctx, s), basStringLength(ctx, s));
    else line += std::to_string(basArgLong(args, k));
  }
  line += ")";
  std::lock_guard<std::mutex> g(r.lock);
  r.calls.push_back(line);
  switch (id) {
    case 46: basSetResult(args, 0, basArgLong(args, 1) * 2); break;
    case 11: basSetResult(args, 0, 2); break;
    case 12: basSetResultString(args, 0, basNewString(ctx, r.name.data(), uint32_t(r.name.size()))); break;
    // The new value is argument 2, as argument 1 is the object. A later read through id 12 returns
    // it.
    case 13: { BasString s = basArgString(args, 2); r.name.assign(basStringLock(ctx, s), basStringLength(ctx, s)); break; }
    case 14: basSetResultObject(args, 0, &r.transferObject); break;
    case 15: basSetResult(args, 0, -1); break;
    case 16: basSetResult(args, 0, -5); break;
    // 70000 - 65536 leaves 4464.
    case 20: basSetResult(args, 0, 70000); break;  // cut to 16 bits as an Integer result
    case 79: basSetResultString(args, 0, basNewString(ctx, "7.0", 3)); break;
    // Counts up before answering, so successive reads differ: 1, then 2.
    case 145: basSetResult(args, 0, ++r.errorWord); break;
  }
}

}  // namespace fixture
