// The engine's interface: instances and their library, compiling, programs, contexts, the
// argument block and strings of member calls.
#include <cstdio>

#include "program.h"

namespace basic {

int runContext(BasContext* ctx);
void initContextSlot(Value& v, uint8_t type);

namespace {
// One context's stack: 65536 values of 16 bytes each, so basCreateContext allocates 1 MiB up
// front.
constexpr size_t STACK_VALUES = 1u << 16;

void setText(char text[256], const std::string& s) {
  if (!text) return;
  // The text goes through "%s" so that percent signs in a name are copied as they are; a longer
  // text is cut to 255 characters plus the NUL.
  std::snprintf(text, 256, "%s", s.c_str());
}
}  // namespace

BasInstance* basCreateInstance(uint16_t interfaceVersion, uint16_t flags, int* error) {
  (void)flags;
  // A caller built for another interface version gets null and error 1 instead of an instance.
  if (interfaceVersion != 7) {
    if (error) *error = 1;
    return nullptr;
  }
  if (error) *error = 0;
  return new BasInstance;
}

uintptr_t basSetOption(BasInstance* inst, int option, uintptr_t a, uintptr_t b) {
  if (!inst) return 0;
  switch (option) {
    case BAS_OPT_MAIN_WINDOW: inst->mainWindow = a; return 1;
    // Here a carries the function pointer and b the value handed to it as its first argument.
    case BAS_OPT_ERROR_CALLBACK:
      inst->errorCallback = reinterpret_cast<BasErrorCallback>(a);
      inst->errorValue = reinterpret_cast<void*>(b);
      return 1;
  }
  return 0;
}

void basSetUiHooks(BasInstance* inst, const BasUiHooks& hooks) {
  if (inst) inst->hooks = hooks;
}

void basVersionText(char buffer[20]) { std::snprintf(buffer, 20, "1.0.0"); }

// The library is built aside and put into the instance only at the end, so a failure leaves the
// previously registered one in place. Status 1 means a missing instance or callback, 2 an
// unreadable image or a class named twice.
int basRegisterLibraryImage(BasInstance* inst, const char* name, BasMemberCallback callback,
                            const uint8_t* image, size_t size) {
  if (!inst || !callback) return 1;
  auto lib = std::make_shared<Library>();
  std::string why;
  if (!biReadImage(image, size, &lib->model, &why)) {
    if (inst->errorCallback) inst->errorCallback(inst->errorValue, ("BUILTINS: " + why).c_str(), 2, 0, 0);
    return 2;
  }
  lib->name = name ? name : "";
  lib->callback = callback;
  for (size_t k = 0; k < lib->model.classes.size(); ++k) {
    // Names are compared in lower case, so classes "Form" and "FORM" in one image count as
    // duplicates and the image is refused.
    LibClass c{lib->model.classes[k], lower(lib->model.classes[k].name)};
    if (lib->classByName.count(c.lname)) return 2;
    // The index fits both model.classes and classes, because one entry is pushed per round; bound
    // members and the per-class arrays of a context use the same numbering.
    lib->classByName[c.lname] = int(k);
    lib->classes.push_back(std::move(c));
  }
  // Programs hold their own shared pointer, so those already loaded keep the library they were
  // bound to.
  inst->library = std::move(lib);
  return 0;
}

// Adds status 3, for a resource that cannot be loaded, to those of basRegisterLibraryImage.
int basRegisterLibrary(BasInstance* inst, const char* name, BasMemberCallback callback, ztutil::ResModule module) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (ztutil::utilLoadResource(module, "BUILTINS", &data, &size) != 0) return 3;
  int status = basRegisterLibraryImage(inst, name, callback, data, size);
  ztutil::utilFreeResource(module, data);
  return status;
}

// A null name removes whichever library is registered; otherwise the name has to match exactly,
// including case.
void basUnregisterLibrary(BasInstance* inst, const char* name) {
  if (inst && inst->library && (!name || inst->library->name == name)) inst->library.reset();
}

std::vector<std::string> basFunctionNames() {
  std::vector<std::string> out;
  for (const BuiltinInfo& b : kBuiltins) out.push_back(b.name);
  return out;
}

std::vector<std::string> basLibraryNames(const BasInstance* inst) {
  std::vector<std::string> out;
  std::shared_ptr<const Library> lib = inst ? inst->library : nullptr;
  if (!lib) return out;
  // Hidden members are left out; class and variable names are listed without such a filter.
  auto members = [&out](const std::vector<BiMember>& list) {
    for (const BiMember& m : list)
      if (!(m.kind & BI_HIDDEN)) out.push_back(m.name);
  };
  members(lib->model.functions);
  for (const BiClass& c : lib->model.classes) {
    out.push_back(c.name);
    members(c.members);
  }
  for (const BiVariable& v : lib->model.variables) out.push_back(v.name);
  return out;
}

// Programs and contexts keep this pointer without owning it, so they must not use it after this
// call.
void basDestroyInstance(BasInstance* inst) { delete inst; }

// ---- compile
uint16_t basCompile(ScriptCompileBlock* record) {
  if (!record || record->word1 != 1 || record->word2 != 2 || !record->source) return BAS_E_BAD_RECORD;
  // Cleared before compiling, so that after a compile error the record holds no stale block
  // pointers.
  record->module = ScriptModuleDesc{};
  std::shared_ptr<const Library> lib = record->instance ? record->instance->library : nullptr;
  std::vector<uint8_t> a, b, c;
  uint16_t status = compileSource(record->source, lib.get(), record->callback, record->callbackContext, &a, &b, &c);
  if (status != BAS_OK) return status;
  auto give = [](const std::vector<uint8_t>& v) {
    // malloc(0) may return null, which would look like a failed allocation below and like an
    // incomplete module in moduleUsable, so an empty block still gets one byte. Its recorded size
    // stays 0.
    auto* p = static_cast<uint8_t*>(std::malloc(v.empty() ? 1 : v.size()));
    if (p && !v.empty()) std::memcpy(p, v.data(), v.size());
    return p;
  };
  ScriptModuleDesc& m = record->module;
  m.kind = 1;
  m.blockA = give(a);
  m.blockB = give(b);
  m.blockC = give(c);
  m.sizeA = uint32_t(a.size());
  m.sizeB = uint32_t(b.size());
  m.sizeC = uint32_t(c.size());
  // The blocks are handed over together or not at all; free ignores null, so the ones that failed
  // need no separate test.
  if (!m.blockA || !m.blockB || !m.blockC) {
    basFreeBlock(m.blockA);
    basFreeBlock(m.blockB);
    basFreeBlock(m.blockC);
    m = ScriptModuleDesc{};
    return BAS_E_TOO_LARGE;
  }
  return BAS_OK;
}

void basFreeBlock(void* block) { std::free(block); }

// ---- programs
static bool moduleUsable(const ScriptModuleDesc* m) {
  return m && m->blockA && m->blockB && m->blockC && m->sizeA <= MAX_BLOCK && m->sizeB <= MAX_BLOCK &&
         m->sizeC <= MAX_BLOCK;
}

// Each stage has its own error code: 1 no instance, 2 missing or oversized blocks, 3 malformed
// tables, 4 failed verification, 5 failed binding. The unique_ptr discards the half-built program
// on the later exits.
BasProgram* basCreateProgram(BasInstance* inst, const ScriptModuleDesc* module, int* error, char text[256]) {
  auto failWith = [&](int code, const std::string& why) -> BasProgram* {
    if (error) *error = code;
    setText(text, why);
    return nullptr;
  };
  if (!inst) return failWith(1, "no engine instance");
  if (!moduleUsable(module)) return failWith(2, "the module is incomplete");
  auto p = std::make_unique<BasProgram>();
  p->inst = inst;
  p->lib = inst->library;
  std::string why;
  if (!decodeTables(module->blockB, module->sizeB, &p->t, &why)) return failWith(3, why);
  if (!decodeLines(module->blockC, module->sizeC, &p->lines)) return failWith(3, "the line table is malformed");
  // The code is copied and the tables are decoded into the program's own containers, so the caller
  // may free the module's blocks afterwards.
  p->code.assign(module->blockA, module->blockA + module->sizeA);
  if (!verifyProgram(p.get(), &why)) return failWith(4, why);
  if (!bindProgram(p.get(), &why)) return failWith(5, why);
  // lits keeps the order of t.literals, so a literal operand that verifyProgram checked against
  // that table also fits lits.
  for (auto& l : p->t.literals) {
    Value v;
    if (l.kind == VT_STR) {
      v.t = VT_STR;
      // The negative count makes strRetain and strRelease skip these strings, so contexts can
      // share them without counting; ~BasProgram frees them.
      v.s = strImmortal(l.s.data(), uint32_t(l.s.size()));
    } else {
      v = makeDouble(l.d);
    }
    p->lits.push_back(v);
  }
  if (error) *error = 0;
  setText(text, "");
  return p.release();
}

void basFreeProgram(BasProgram* program) { delete program; }

static bool entryName(const ScriptEntryDesc* entry, std::string* name) {
  if (!entry) { *name = "main"; return true; }
  // strnlen stops at the end of the field, so a name that fills it without a NUL is still read
  // within bounds. A missing or empty name stands for "main", and "Start" becomes "start" to match
  // the lower-case routine names.
  size_t n = strnlen(entry->name, sizeof entry->name);
  if (n > BAS_MAX_ENTRY_NAME) return false;
  *name = lower(std::string(entry->name, n));
  if (name->empty()) *name = "main";
  return true;
}

// Answers from the decoded tables alone, without verifying or binding; 0 means that a public
// routine without parameters has the name.
int basFindEntryPoint(const ScriptModuleDesc* module, const ScriptEntryDesc* entry) {
  std::string name;
  if (!entryName(entry, &name)) return BAS_ERR_ILLEGAL_CALL;
  if (!moduleUsable(module)) return BAS_ERR_ILLEGAL_CALL;
  ModuleTables t;
  if (!decodeTables(module->blockB, module->sizeB, &t, nullptr)) return BAS_ERR_ILLEGAL_CALL;
  for (auto& r : t.routines)
    if (r.name == name && (r.flags & RT_PUBLIC) && r.nParams == 0) return 0;
  return BAS_ERR_NOT_DEFINED;
}

// ---- contexts
static void addProgram(BasContext* ctx, BasProgram* p) {
  ProgState ps;
  ps.prog = p;
  ps.globals.resize(p->t.globalTypes.size());
  for (size_t k = 0; k < ps.globals.size(); ++k) initContextSlot(ps.globals[k], p->t.globalTypes[k]);
  ps.externs.assign(p->t.externs.size(), {-1, -1});
  ps.late.assign(p->t.members.size(), {-1, BoundMember{}});
  ctx->progs.push_back(std::move(ps));
}

BasContext* basCreateContext(BasProgram* program, const ScriptEntryDesc* entry, int mode, int* error) {
  (void)mode;
  std::string name;
  if (!program || !entryName(entry, &name)) { if (error) *error = BAS_ERR_ILLEGAL_CALL; return nullptr; }
  // Passing false accepts routines that are not public. The parameter count is tested afterwards
  // because nothing supplies arguments to the entry routine.
  int ri = program->findRoutine(name, false);
  if (ri < 0 || program->t.routines[size_t(ri)].nParams != 0) {
    if (error) *error = BAS_ERR_NOT_DEFINED;
    return nullptr;
  }
  auto* ctx = new BasContext;
  ctx->inst = program->inst;
  ctx->lib = program->lib;
  ctx->entry = ri;
  ctx->stackSize = STACK_VALUES;
  ctx->stack.reset(new Value[STACK_VALUES]);
  // Nothing is used yet; basDestroyContext releases the slots below this mark.
  ctx->high = ctx->stack.get();
  ctx->frames.reserve(10001);
  // These arrays are indexed by library class and stay empty when the program has no library.
  size_t classes = ctx->lib ? ctx->lib->classes.size() : 0;
  ctx->globalObjects.assign(classes, nullptr);
  ctx->globalMade.assign(classes, 0);
  ctx->varCache.assign(classes, Value{});
  ctx->varRead.assign(classes, 0);
  addProgram(ctx, program);
  if (error) *error = 0;
  return ctx;
}

uintptr_t basSetOption(BasContext* ctx, int option, uintptr_t a, uintptr_t b) {
  if (!ctx) return 0;
  switch (option) {
    case BAS_OPT_USER_DATA: ctx->userData = a; return 1;
    case BAS_OPT_ABORT: ctx->abort.store(true); return 1;
    case BAS_OPT_SCRIPT_ERROR:
      ctx->errorCb = reinterpret_cast<BasErrorCallback>(a);
      ctx->errorValue = reinterpret_cast<void*>(b);
      return 1;
    case BAS_OPT_FAILING_PROGRAM: return reinterpret_cast<uintptr_t>(ctx->failing);
    case BAS_OPT_LINK_PROGRAM: {
      auto* p = reinterpret_cast<BasProgram*>(a);
      // Linked programs share the per-class arrays of the context, whose indexes mean something
      // only within one library. Linking the same program again succeeds without resetting its
      // globals.
      if (!p || ctx->running || p->lib != ctx->lib) return 0;
      for (auto& ps : ctx->progs)
        if (ps.prog == p) return 1;
      addProgram(ctx, p);
      return 1;
    }
    // Setting a limit also restarts the count, so steps already taken do not use up the new limit.
    case BAS_OPT_STEP_LIMIT: ctx->stepLimit = a; ctx->steps = 0; return 1;
  }
  return 0;
}

uintptr_t basQueryOption(BasContext* ctx, int option, uintptr_t, uintptr_t) {
  if (!ctx) return 0;
  if (option == BAS_OPT_MAIN_WINDOW || option == BAS_OPT_USER_DATA) return ctx->userData;
  if (option == BAS_OPT_FAILING_PROGRAM) return reinterpret_cast<uintptr_t>(ctx->failing);
  return 0;
}

int basRunContext(BasContext* ctx) { return ctx ? runContext(ctx) : BAS_ERR_ILLEGAL_CALL; }

void basDestroyContext(BasContext* ctx) {
  if (!ctx) return;
  // The global objects go back to the object model.
  if (ctx->lib) {
    // This comes before the other releases and the delete because the callback receives the
    // context, which has to be whole at that point.
    for (size_t c = 0; c < ctx->globalObjects.size(); ++c) {
      if (!ctx->globalMade[c] || !ctx->globalObjects[c]) continue;
      Value obj;
      obj.t = VT_OBJ;
      obj.o = ctx->globalObjects[c];
      BasArgs args{ctx, &obj, 1, Value{}};
      ctx->lib->callback(ctx, ctx->lib->classes[c].def.globalId, 2, &args);
      valRelease(args.result);
    }
  }
  for (auto& v : ctx->varCache) valRelease(v);
  for (auto& ps : ctx->progs)
    for (auto& g : ps.globals) valRelease(g);
  for (Value* v = ctx->stack.get(); v < ctx->high; ++v) valRelease(*v);
  delete ctx;
}

void basMarkWaiting(BasContext* ctx, int waiting) {
  if (ctx) ctx->waiting = waiting != 0;
}
bool basIsWaiting(const BasContext* ctx) { return ctx && ctx->waiting; }

// ---- arguments
static const Value* arg(const BasArgs* args, int n) {
  // Arguments count from 1, so 0 and argc + 1 both give null; the getters turn that into 0 or
  // null.
  if (!args || n < 1 || n > args->argc) return nullptr;
  return &args->argv[n - 1];
}
int basArgCount(const BasArgs* args) { return args ? args->argc : 0; }
uint32_t basArg(const BasArgs* args, int n) {
  const Value* v = arg(args, n);
  if (!v) return 0;
  if (v->t == VT_OBJ) return uint32_t(reinterpret_cast<uintptr_t>(v->o));
  if (v->t == VT_STR) return uint32_t(reinterpret_cast<uintptr_t>(v->s));
  return uint32_t(v->i);
}
// Nothing is converted from text or doubles, which give 0. A Long keeps its low 16 bits without an
// overflow error: 65537 gives 1.
int16_t basArgInteger(const BasArgs* args, int n) {
  const Value* v = arg(args, n);
  return v && (v->t == VT_INT || v->t == VT_BOOL || v->t == VT_LONG) ? int16_t(v->i) : 0;
}
int16_t basArgBoolean(const BasArgs* args, int n) { return basArgInteger(args, n); }
int32_t basArgLong(const BasArgs* args, int n) {
  const Value* v = arg(args, n);
  return v && (v->t == VT_INT || v->t == VT_BOOL || v->t == VT_LONG) ? v->i : 0;
}
void* basArgObject(const BasArgs* args, int n) {
  const Value* v = arg(args, n);
  return v && v->t == VT_OBJ ? v->o : nullptr;
}
// The string is lent, not retained: it still belongs to the argument.
BasString basArgString(const BasArgs* args, int n) {
  const Value* v = arg(args, n);
  return v && v->t == VT_STR ? v->s : nullptr;
}

const char* basStringLock(BasContext*, BasString s) { return s ? s->data : ""; }
void basStringUnlock(BasContext*, BasString) {}
uint32_t basStringLength(BasContext*, BasString s) { return s ? s->len : 0; }
BasString basNewString(BasContext*, const char* bytes, uint32_t length) {
  if (length > MAX_STRING) return nullptr;
  // strNew reports failure by throwing BasicError; callers of this interface get null instead.
  try {
    return strNew(bytes, length);
  } catch (BasicError&) {
    return nullptr;
  }
}

void basSetResult(BasArgs* args, int, int32_t value) {
  if (!args) return;
  // Setting a result twice replaces the first one, whose string would otherwise leak.
  valRelease(args->result);
  args->result = makeLong(value);
}
void basSetResultObject(BasArgs* args, int, void* object) {
  if (!args) return;
  valRelease(args->result);
  args->result = Value{};
  args->result.t = VT_OBJ;
  args->result.o = object;
}
// The result takes over the caller's reference, as no retain happens here; a null string leaves an
// empty value.
void basSetResultString(BasArgs* args, int, BasString s) {
  if (!args) return;
  valRelease(args->result);
  args->result = Value{};
  if (!s) return;
  args->result.t = VT_STR;
  args->result.s = s;
}

}  // namespace basic
