// The shared libclamav engine (internal to the scan library).
#pragma once
#include <memory>
#include <string>

struct cl_engine;

namespace scan {

struct ScanVerdict {
  enum Kind { Clean, Virus, NotScanned } kind = NotScanned;
  std::string virus;  // Virus: the signature's name
  std::string why;    // NotScanned: the reason in words
};

class ScanEngine {
 public:
  ScanEngine(cl_engine* e, std::string folder) : engine_(e), folder_(std::move(folder)) {}
  ~ScanEngine();
  ScanEngine(const ScanEngine&) = delete;
  ScanEngine& operator=(const ScanEngine&) = delete;
  const std::string& folder() const { return folder_; }
  // Scans the open file FD (read from its start); SHOWN_NAME only names it in the scanner's records.
  ScanVerdict scanDescriptor(int fd, const std::string& shownName) const;

 private:
  cl_engine* engine_;
  std::string folder_;
};

// The engine for DATABASE_FOLDER ("" = the scanner's default), loaded when needed; null and WHY
// when it cannot scan.
std::shared_ptr<ScanEngine> acquireEngine(const std::string& databaseFolder, std::string* why);
void releaseEngine();

}  // namespace scan
