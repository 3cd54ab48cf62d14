// The API library bound by name at the first call.
#include "host/api.h"

#include <mutex>
#include <type_traits>

#include "platform/system.h"

namespace host {
namespace {

// name, result, parameters, arguments
#define HOST_API_CALLS(X)                                                                                  \
  X(tvInitialize, int32_t, (uint32_t a, uint32_t b, uint32_t c, const char* d), (a, b, c, d))              \
  X(tvTerminate, int16_t, (int32_t h, int16_t a), (h, a))                                                  \
  X(scrIdleProc, IdleProc, (int32_t h, IdleProc p), (h, p))                                                \
  X(tvGetVersion, int16_t, (int32_t h, int16_t s, char* b), (h, s, b))                                     \
  X(tvGetSession, int32_t, (int32_t h), (h))                                                               \
  X(tvOpenSession, int32_t, (int32_t h, const char* f), (h, f))                                            \
  X(tvSetSession, int16_t, (int32_t h, int32_t s), (h, s))                                                 \
  X(tvReleaseRemoteInput, int16_t, (int32_t h), (h))                                                       \
  X(tvBlockRemoteInput, int16_t, (int32_t h), (h))                                                         \
  X(tvSetMessageTimer, int16_t, (int32_t h, int16_t v), (h, v))                                            \
  X(tvSizeTelvane, int16_t, (int32_t h, int16_t v), (h, v))                                                \
  X(tvSetAsciiSettings, int16_t, (int32_t h, int16_t n, const int16_t* v), (h, n, v))                      \
  X(tvWaitForConnection, int16_t, (int32_t h, int16_t s, int32_t ms), (h, s, ms))                          \
  X(tvConnectSession, int16_t, (int32_t h, int16_t m), (h, m))                                             \
  X(tvTypeLocalText, int16_t, (int32_t h, int16_t i, const char* t), (h, i, t))                            \
  X(tvTypeText, int16_t, (int32_t h, int16_t i, const char* t), (h, i, t))                                 \
  X(tvTextSend, int16_t, (int32_t h, const char* f), (h, f))                                               \
  X(tvWaitForString, int16_t, (int32_t h, int16_t n, const char* s, int32_t ms), (h, n, s, ms))            \
  X(tvGetConnectionStatus, int16_t, (int32_t h), (h))                                                      \
  X(tvGetWindowStateBits, int16_t, (int32_t h), (h))                                                       \
  X(tvGetBaudRate, int32_t, (int32_t h), (h))                                                              \
  X(tvGetPortMode, int16_t, (int32_t h), (h))                                                              \
  X(tvGetPortPrefs, int16_t, (int32_t h, int16_t a, char* t, int16_t b, char* n, int16_t c, char* d),      \
    (h, a, t, b, n, c, d))                                                                                 \
  X(tvDisconnectSession, int16_t, (int32_t h), (h))                                                        \
  X(tvSleep, int16_t, (int32_t h, int32_t ms), (h, ms))                                                    \
  X(tvSkipConnection, int16_t, (int32_t h), (h))                                                           \
  X(tvCloseSession, int16_t, (int32_t h), (h))                                                             \
  X(tvGetInput, int16_t, (int32_t h, int16_t a, int16_t b, int32_t c, int32_t d, char* buf),               \
    (h, a, b, c, d, buf))                                                                                  \
  X(tvHideInput, int16_t, (int32_t h, int16_t on), (h, on))                                                \
  X(tvGetConnectTime, int32_t, (int32_t h), (h))                                                           \
  X(tvConnectAndDial, int16_t, (int32_t h, int16_t m, const char* n), (h, m, n))                           \
  X(tvWaitForLines, int16_t, (int32_t h, int16_t n, int32_t ms), (h, n, ms))                               \
  X(tvWaitForOutputDone, int16_t, (int32_t h, int32_t ms), (h, ms))                                        \
  X(tvClearOutputBuffer, int16_t, (int32_t h), (h))                                                        \
  X(tvSetAdlOverride, int16_t, (int32_t h, int16_t on), (h, on))                                           \
  X(tvGetSessionDataString, int16_t, (int32_t h, int16_t i, int16_t s, char* b), (h, i, s, b))             \
  X(tvSetSessionDataString, int16_t, (int32_t h, int16_t i, const char* t), (h, i, t))                     \
  X(tvSetRingsForAnswer, int16_t, (int32_t h, int16_t r), (h, r))                                          \
  X(tvWriteLogEntry, int16_t, (int32_t h, const char* t), (h, t))                                          \
  X(tvSetCaptureFileName, int16_t, (int32_t h, const char* f), (h, f))                                     \
  X(tvCaptureBegin, int16_t, (int32_t h, int16_t k, int16_t m), (h, k, m))                                 \
  X(tvCaptureControl, int16_t, (int32_t h, int16_t c), (h, c))                                             \
  X(tvGetCaptureFileName, int16_t, (int32_t h, int16_t s, char* b), (h, s, b))                             \
  X(tvSetXferProtocol, int16_t, (int32_t h, int16_t d, int16_t p), (h, d, p))                              \
  X(tvXferSendBatch, int16_t, (int32_t h, const char* f, int16_t w), (h, f, w))                            \
  X(tvXferReceive, int16_t, (int32_t h, const char* f, int16_t w), (h, f, w))                              \
  X(tvGetXferFinalStatus, int16_t, (int32_t h), (h))                                                       \
  X(tvWaitForLull, int16_t, (int32_t h, int32_t q, int32_t ms), (h, q, ms))                                \
  X(tvGetXferParameters, int32_t, (int32_t h), (h))                                                        \
  X(tvSetXferParameters, int16_t, (int32_t h, int32_t v), (h, v))                                          \
  X(tvGetXferDirectory, int16_t, (int32_t h, int16_t d, int16_t s, char* b), (h, d, s, b))                 \
  X(tvSetXferDirectory, int16_t, (int32_t h, int16_t d, const char* f), (h, d, f))

// One function pointer for each entry of HOST_API_CALLS. That one list is expanded four times:
// into these fields, the lookups by name, the overriding methods and the list of names, so a call
// added there reaches all four. Its signature must match the interface in host/api.h: a differing
// one fails to compile at "override", and an interface method without an entry leaves Library
// abstract.
struct Table {
#define HOST_FIELD(name, ret, params, args) ret(*name) params = nullptr;
  HOST_API_CALLS(HOST_FIELD)
#undef HOST_FIELD
};

// Guards the four variables below while the binding runs. They belong to the process, so every
// Library object and bindLibrary share one attempt and one result.
std::mutex g_mu;
// Set when the attempt starts, whatever comes of it; g_bound tells whether it succeeded. A failure
// is therefore final for the life of the process.
bool g_tried = false;
bool g_bound = false;
std::string g_problem;
// May be partly filled when some names were missing, so its pointers are to be used only after
// bindOnce has answered true. Nothing writes to it after the one attempt.
Table g_table;

// Binds at the first call and afterwards only repeats the stored result. The lock makes a second
// thread wait until the table is complete. The reason is copied out at every failed call, not just
// the first; problem may be null, and is left untouched on success.
bool bindOnce(std::string* problem) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_tried) {
    g_tried = true;
    plat::HMODULE m = plat::loadModule("ZT32AUTO.DLL");
    if (!m) {
      // The loader's error text is taken right after the failed load, before another module call
      // could replace it.
      g_problem = "ZT32AUTO.DLL could not be loaded: " + plat::lastModuleError();
    } else {
      // Collects every absent name rather than stopping at the first, so one message shows the
      // whole mismatch. With tvSleep and tvGetInput absent it ends as "tvSleep, tvGetInput".
      std::string missing;
// #name turns the list entry into the text that is looked up, so the spelling in the list must be
// exactly the exported one. The cast takes the signature from the list unchecked: the compiler
// cannot tell whether the library's function really has it.
#define HOST_BIND(name, ret, params, args)                                          \
  g_table.name = reinterpret_cast<ret(*) params>(plat::getProcAddress(m, #name)); \
  if (!g_table.name) missing += std::string(missing.empty() ? "" : ", ") + #name;
      HOST_API_CALLS(HOST_BIND)
#undef HOST_BIND
      if (!missing.empty()) g_problem = "ZT32AUTO.DLL does not export " + missing;
      // One missing name is enough to refuse the whole library; the calls that were found are not
      // used either.
      g_bound = missing.empty();
    }
  }
  if (!g_bound && problem) *problem = g_problem;
  return g_bound;
}

// Forwards each interface call to the bound table. It holds no pointers of its own, only the
// failure callback and whether that has run.
class Library final : public HostApi {
 public:
  explicit Library(void (*onFailure)(const std::string&)) : onFailure_(onFailure) {}
// Each method passes through ready() before it touches the table, so a null pointer is never
// called.
#define HOST_CALL(name, ret, params, args)            \
  ret name params override {                          \
    if (!ready()) return failed<ret>();               \
    return g_table.name args;                         \
  }
  HOST_API_CALLS(HOST_CALL)
#undef HOST_CALL

 private:
  // Runs after bindOnce has released the lock, so the callback may itself call bindLibrary without
  // a deadlock.
  bool ready() {
    std::string problem;
    if (bindOnce(&problem)) return true;
    if (onFailure_ && !reported_) {
      // Set before the callback runs: if the callback makes a call through this same object, that
      // call just fails instead of reporting again without end.
      reported_ = true;
      onFailure_(problem);
    }
    return false;
  }
  // The answer of a call that could not be made: -1 for the integer results, null for scrIdleProc,
  // whose result is a function pointer.
  template <typename R>
  static R failed() {
    // Must be decided at compile time, as returning nullptr would not compile for the integer
    // types.
    if constexpr (std::is_pointer_v<R>)
      return nullptr;
    else
      return R(-1);
  }
  void (*onFailure_)(const std::string&);
  bool reported_ = false;
};

}  // namespace

// Built once at first use, so the reference stays valid until the program ends. It comes from the
// list alone and does not load the library.
const std::vector<std::string>& hostApiNames() {
  static const std::vector<std::string> names = {
#define HOST_NAME(name, ret, params, args) #name,
      HOST_API_CALLS(HOST_NAME)
#undef HOST_NAME
  };
  return names;
}

// Loads nothing yet. onFailure may be null, and then a failure shows only in the results;
// otherwise it runs at most once per object made here.
std::unique_ptr<HostApi> makeLibraryApi(void (*onFailure)(const std::string& reason)) {
  return std::make_unique<Library>(onFailure);
}

// Calling this early makes the one attempt ahead of the first API call, and its outcome then holds
// for every Library object. A failure here does not run onFailure.
bool bindLibrary(std::string* problem) { return bindOnce(problem); }

}  // namespace host
