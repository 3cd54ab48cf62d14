// What the fuzz entries share: an engine with the fixture object model whose member callback
// does nothing, and a bounded run of a module.
#pragma once
#include "fixture.h"

namespace fuzzrun {

inline void quietCallback(basic::BasContext*, uint16_t id, uint16_t op, basic::BasArgs* args) {
  static int object;
  if (id == 4 && op == 0) basic::basSetResultObject(args, 0, &object);
  if (id == 14) basic::basSetResultObject(args, 0, &object);
}

inline basic::BasInstance* engine() {
  static basic::BasInstance* inst = [] {
    basic::BasInstance* i = basic::basCreateInstance(7, 0, nullptr);
    auto image = basic::biWriteImage(fixture::model());
    basic::basRegisterLibraryImage(i, "Telvane", quietCallback, image.data(), image.size());
    return i;
  }();
  return inst;
}

inline void runModule(const basic::ScriptModuleDesc& m) {
  int err;
  char text[256];
  basic::BasProgram* p = basic::basCreateProgram(engine(), &m, &err, text);
  if (!p) return;
  if (basic::BasContext* ctx = basic::basCreateContext(p, nullptr, 4, &err)) {
    basic::basSetOption(ctx, basic::BAS_OPT_STEP_LIMIT, 20000, 0);
    basic::basRunContext(ctx);
    basic::basDestroyContext(ctx);
  }
  basic::basFreeProgram(p);
}

}  // namespace fuzzrun
