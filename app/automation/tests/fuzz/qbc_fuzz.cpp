// A compiled script from anywhere: read it as a file, then let the engine verify (and, with a
// step limit, run) whatever module it holds. Nothing may crash, leak or show a box but 4204.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "automation/scriptjob.h"
#include "platform/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    plat::setMessageBoxService([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    return true;
  }();
  (void)quiet;
  static std::string path = [] {
    char tmpl[] = "/tmp/tvqbcfuzzXXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  automation::CScriptJob job;
  job.compiledFileName = path;
  if (!job.OpenCompiled()) return 0;
  basic::ScriptModuleDesc m;
  bool ok = job.ReadCompiled(&m);
  job.CloseCompiled();
  if (ok) {
    job.CheckEngineVersion();
    basic::BasInstance* inst = basic::basCreateInstance(7, 0, nullptr);
    int err;
    char text[256];
    if (basic::BasProgram* p = basic::basCreateProgram(inst, &m, &err, text)) {
      if (basic::BasContext* ctx = basic::basCreateContext(p, nullptr, 4, &err)) {
        basic::basSetOption(ctx, basic::BAS_OPT_STEP_LIMIT, 10000, 0);
        basic::basRunContext(ctx);
        basic::basDestroyContext(ctx);
      }
      basic::basFreeProgram(p);
    }
    basic::basDestroyInstance(inst);
    std::free(m.blockA);
    std::free(m.blockB);
    std::free(m.blockC);
  }
  std::free(job.textBlock);
  return 0;
}
