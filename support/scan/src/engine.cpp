// The program's one scan engine: libclamav with the signature databases of the scanner folder,
// loaded on first use and shared by every scanning thread.
#include "engine.h"

#include <clamav.h>

#include <mutex>

namespace scan {
namespace {

std::mutex g_lock;
std::shared_ptr<ScanEngine> g_engine;
std::once_flag g_init;
cl_error_t g_initResult = CL_SUCCESS;

// The library's own messages go nowhere: every failure reaches the user through the prompt.
void quietMessages(enum cl_msg, const char*, const char*, void*) {}

}  // namespace

ScanEngine::~ScanEngine() {
  if (engine_) cl_engine_free(engine_);
}

std::shared_ptr<ScanEngine> acquireEngine(const std::string& databaseFolder, std::string* why) {
  std::call_once(g_init, [] {
    g_initResult = cl_init(CL_INIT_DEFAULT);
    cl_set_clcb_msg(quietMessages);
  });
  if (g_initResult != CL_SUCCESS) {
    if (why) *why = std::string("the virus scanner did not start: ") + cl_strerror(g_initResult);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  const std::string folder = databaseFolder.empty() ? std::string(cl_retdbdir()) : databaseFolder;
  if (g_engine && g_engine->folder() == folder) return g_engine;

  cl_engine* e = cl_engine_new();
  if (!e) {
    if (why) *why = "the virus scanner did not start: not enough memory";
    return nullptr;
  }
  auto made = std::shared_ptr<ScanEngine>(new ScanEngine(e, folder));
  unsigned int signatures = 0;
  cl_error_t rc = cl_load(folder.c_str(), e, &signatures, CL_DB_STDOPT);
  if (rc != CL_SUCCESS || signatures == 0) {
    // A scanner with no signatures would call every file clean: the user is told instead.
    if (why) {
      *why = "no virus signatures could be loaded from " + folder;
      if (rc != CL_SUCCESS) *why += std::string(" (") + cl_strerror(rc) + ")";
    }
    return nullptr;
  }
  rc = cl_engine_compile(e);
  if (rc != CL_SUCCESS) {
    if (why) *why = std::string("the virus signatures could not be prepared: ") + cl_strerror(rc);
    return nullptr;
  }
  g_engine = made;  // a worker still scanning with an older engine keeps it until it ends
  return g_engine;
}

ScanVerdict ScanEngine::scanDescriptor(int fd, const std::string& shownName) const {
  ScanVerdict v;
  cl_scan_options options{};
  options.parse = ~0u;
  // Files past the scanner's size limits are reported as not scanned rather than passed as clean.
  options.general = CL_SCAN_GENERAL_HEURISTICS;
  options.heuristic = CL_SCAN_HEURISTIC_EXCEEDS_MAX;
  const char* name = nullptr;
  unsigned long scanned = 0;
  cl_error_t rc = cl_scandesc(fd, shownName.c_str(), &name, &scanned, engine_, &options);
  if (rc == CL_CLEAN) {
    v.kind = ScanVerdict::Clean;
  } else if (rc == CL_VIRUS) {
    std::string found = name ? name : "";
    if (found.rfind("Heuristics.Limits.Exceeded", 0) == 0) {
      v.kind = ScanVerdict::NotScanned;
      v.why = "it is larger than the virus scanner's limits";
    } else {
      v.kind = ScanVerdict::Virus;
      v.virus = found.empty() ? "unknown virus" : found;
    }
  } else {
    v.kind = ScanVerdict::NotScanned;
    v.why = cl_strerror(rc);
  }
  return v;
}

void releaseEngine() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_engine.reset();
}

}  // namespace scan
