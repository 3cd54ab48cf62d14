// zt-basic: compiles and runs Basic scripts outside the program.
//   zt-basic compile FILE.qbs [--builtins IMAGE]       writes FILE.qbc
//   zt-basic run FILE [--builtins IMAGE] [--entry NAME] runs a source or a compiled script; a
//                                                       stub object model prints each member call
//   zt-basic sample-image OUT                           writes a small object model to try scripts with
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "automation/compilejob.h"
#include "basic/builtins.h"
#include "basic/engine.h"

using namespace basic;

namespace {

// Feeds scripts to the Basic compiler and runtime, with an object model whose members only print
// their calls. main fills this table from the image and registers the same image with the
// instance, naming printCall as the handler. The runtime then passes a member id, and printCall
// looks up here the name and argument types it needs to print the call. Running goes from a
// module, compiled in memory or read from a compiled file, to a program and then a context, which
// are torn down in reverse order.
std::map<uint16_t, BiMember> g_members;  // by id
int g_object = 1;                         // what every object is here

// An id that is not in g_members prints nothing. Object results all get the address of g_object,
// so chained member calls have something to work on.
void printCall(BasContext* ctx, uint16_t id, uint16_t op, BasArgs* args) {
  auto it = g_members.find(id);
  if (it == g_members.end()) {
    // A global object: made and dropped.
    if (op == 0) basSetResultObject(args, 0, &g_object);
    return;
  }
  const BiMember& m = it->second;
  std::string line = m.name + "(";
  // Declared arguments are the last ones passed. With two declared and three passed, first is 2
  // and the object in front is skipped; with two passed it is 1.
  int first = basArgCount(args) - int(m.args.size()) + 1;  // behind the object, if any
  for (size_t k = 0; k < m.args.size(); ++k) {
    if (k) line += ", ";
    int n = first + int(k);
    uint16_t t = m.args[k].type;
    if (t == BAS_T_STRING || t == BAS_T_STRING_LIST) {
      BasString s = basArgString(args, n);
      // The text may only be read between lock and unlock. It is walked by length, so a NUL inside
      // it is printed as \x00 and doesn't end it.
      const char* p = basStringLock(ctx, s);
      uint32_t len = basStringLength(ctx, s);
      line += '"';
      for (uint32_t c = 0; c < len; ++c) {
        unsigned char ch = static_cast<unsigned char>(p[c]);
        // Quotes and backslashes become hex as well (a quote is \x22), so the closing quote can't
        // be mistaken.
        if (ch < 32 || ch == '"' || ch == '\\' || ch > 126) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02X", ch);
          line += b;
        } else {
          line += char(ch);
        }
      }
      line += '"';
      basStringUnlock(ctx, s);
    } else if (t == BAS_T_OBJECT) {
      line += "object";
    } else {
      // Every other type is read and printed as a long.
      line += std::to_string(basArgLong(args, n));
    }
  }
  line += ")";
  std::printf("%s\n", line.c_str());
  // Flushed at each call, so the lines before a hang or crash are not lost in the buffer.
  std::fflush(stdout);
  // The low three bits hold the kind; flags such as BI_HIDDEN are masked off for the comparison.
  uint16_t kind = m.kind & 7;
  if ((kind == BI_FUNCTION || kind == BI_PROPERTY_GET) && m.result.type == BAS_T_OBJECT)
    basSetResultObject(args, 0, &g_object);
}

// Handed to the runtime as a plain integer, so the compiler can't check this signature: it has to
// match what the runtime calls.
void printError(void*, const char* text, uint16_t a, uint16_t b, uint16_t) {
  std::fprintf(stderr, "run-time error %u at line %u: %s\n", a, b, text);
}

// Replaces what bytes held. An empty file counts as read and gives no bytes.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

BuiltinsModel sampleModel() {
  BuiltinsModel m;
  auto mem = [](uint16_t kind, const char* name, uint16_t id, uint16_t result, std::vector<uint16_t> args,
                const char* cls = "") {
    BiMember b;
    b.kind = kind;
    b.name = name;
    b.id = id;
    b.result = {result, cls};
    for (uint16_t a : args) b.args.push_back({a, {}});
    // All arguments count as required, so the sample has no optional ones.
    b.minCount = uint16_t(args.size());
    return b;
  };
  m.functions.push_back(mem(BI_METHOD, "TelvaneSleep", 45, 0, {BAS_T_LONG}));
  BiClass session{"Session", 4, {}};
  session.members.push_back(mem(BI_METHOD, "Send", 10, 0, {BAS_T_STRING}));
  session.members.push_back(mem(BI_FUNCTION, "WaitForString", 11, BAS_T_INTEGER, {BAS_T_STRING_LIST, BAS_T_LONG}));
  session.members.push_back(mem(BI_PROPERTY_GET, "error", 12, BAS_T_INTEGER, {}));
  BiClass version{".telvaneVersion", BI_NO_GLOBAL, {}};
  version.members.push_back(mem(BI_PROPERTY_GET | BI_HIDDEN, "AppTelvaneVersion", 79, BAS_T_STRING, {}));
  BiClass err{".error", BI_NO_GLOBAL, {}};
  err.members.push_back(mem(BI_PROPERTY_GET | BI_HIDDEN, "AppError", 145, BAS_T_INTEGER, {}));
  m.classes = {session, version, err};
  // The third field names the variable's class and has to match a class name above, leading dot
  // included.
  m.variables = {{13, "telvaneVersion", ".telvaneVersion", 3}, {13, "error", ".error", 4},
                 {2, "TV_ERR_OK", "", 0}, {2, "TV_MB_OK", "", 1}};
  return m;
}

int usage() {
  std::fprintf(stderr,
               "usage: zt-basic compile FILE.qbs [--builtins IMAGE]\n"
               "       zt-basic run FILE [--builtins IMAGE] [--entry NAME]\n"
               "       zt-basic sample-image OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1], file = argv[2], image, entry = "Main";
  for (int k = 3; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--builtins" && k + 1 < argc) image = argv[++k];
    else if (a == "--entry" && k + 1 < argc) entry = argv[++k];
    else return usage();
  }
  // Needs no instance, so it is done before one is created.
  if (cmd == "sample-image") {
    auto bytes = biWriteImage(sampleModel());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? 0 : 1;
  }
  int err = 0;
  BasInstance* inst = basCreateInstance(7, 0, &err);
  if (!image.empty()) {
    std::vector<uint8_t> bytes;
    BuiltinsModel model;
    std::string why;
    if (!readFile(image, &bytes) || !biReadImage(bytes.data(), bytes.size(), &model, &why)) {
      std::fprintf(stderr, "zt-basic: %s: not an object model image %s\n", image.c_str(), why.c_str());
      return 1;
    }
    // Functions go in first, so a class member with the same id replaces one.
    for (auto& m : model.functions) g_members[m.id] = m;
    for (auto& c : model.classes)
      for (auto& m : c.members) g_members[m.id] = m;
    if (basRegisterLibraryImage(inst, "Telvane", printCall, bytes.data(), bytes.size()) != 0) return 1;
  }
  // Counts as failed until a compile or a run reports success.
  int status = 1;
  if (cmd == "compile") {
    automation::CScriptCompileJob job(inst);
    status = job.Compile(file, true);
    if (status == 0) std::printf("%s\n", job.compiledFileName.c_str());
  } else if (cmd == "run") {
    ScriptModuleDesc module;
    // Set when the module's blocks were read from a compiled file and must be freed here. A module
    // compiled in memory is a copy of the job's descriptor, and its blocks are not freed here.
    bool owned = false;
    automation::CScriptCompileJob job(inst);
    bool ok = false;
    if (automation::IsCompiledFile(file)) {
      job.SetFileNames(file);
      ok = job.OpenCompiled() && job.ReadCompiled(&module);
      job.CloseCompiled();
      // Not needed to run the script. The pointer is cleared so that the job is not left with a
      // freed block.
      std::free(job.textBlock);
      job.textBlock = nullptr;
      owned = true;
    } else {
      ok = job.CompileInMemory(file);
      module = job.compileBlock.module;
    }
    if (ok) {
      char text[256];
      ScriptEntryDesc ed;
      // Cuts an entry name that is too long for the field and always ends it with a NUL.
      std::snprintf(ed.name, sizeof ed.name, "%s", entry.c_str());
      BasProgram* prog = basCreateProgram(inst, &module, &err, text);
      if (!prog) {
        std::fprintf(stderr, "zt-basic: the script cannot be loaded (%d): %s\n", err, text);
      } else if (BasContext* ctx = basCreateContext(prog, &ed, 4, &err)) {
        // Set before the run, so that errors from the first statement on are printed.
        basSetOption(ctx, BAS_OPT_SCRIPT_ERROR, reinterpret_cast<uintptr_t>(&printError), 0);
        status = basRunContext(ctx) == 0 ? 0 : 1;
        basDestroyContext(ctx);
      } else {
        std::fprintf(stderr, "zt-basic: no entry routine %s\n", entry.c_str());
      }
      basFreeProgram(prog);
    }
    // Only after the context and the program made from the module are gone.
    if (owned) {
      std::free(module.blockA);
      std::free(module.blockB);
      std::free(module.blockC);
    }
  } else {
    status = usage();
  }
  basUnregisterLibrary(inst, "Telvane");
  basDestroyInstance(inst);
  return status;
}
