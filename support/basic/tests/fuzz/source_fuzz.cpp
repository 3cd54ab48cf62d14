// Any source text: compiled against the fixture model; what compiles is loaded and run with a
// step limit.
#include <string>

#include "fuzz/run_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string src(reinterpret_cast<const char*>(data), size);
  basic::ScriptCompileBlock rec;
  rec.source = src.c_str();
  rec.instance = fuzzrun::engine();
  rec.callback = [](void*, const char*, uint16_t, uint16_t, uint16_t) {};
  if (basic::basCompile(&rec) == 0) fuzzrun::runModule(rec.module);
  basic::basFreeBlock(rec.module.blockA);
  basic::basFreeBlock(rec.module.blockB);
  basic::basFreeBlock(rec.module.blockC);
  return 0;
}
