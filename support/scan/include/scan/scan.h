// Virus scan of received files. A received ".zip" archive is opened member by member, each
// member copied into a private unnamed file and scanned there; anything else is scanned as one
// file. The scan engine (libclamav) is loaded once, on first use, from the scanner folder's
// signature databases, and kept until scanShutdown.
#pragma once
#include <string>

namespace scan {

// What a scan asks of the person at the desk. The calls come from the scanning thread.
class ScanPrompt {
 public:
  virtual ~ScanPrompt() = default;
  // VIRUS was found in PATH (a file, or an archive one of whose members holds it). True: delete
  // PATH now (for an archive, the rest of its members are then not scanned).
  virtual bool askDelete(const std::string& virus, const std::string& path) = 0;
  // PATH, or its member MEMBER (empty for the file itself), could not be scanned; WHY in words.
  virtual void tellNotScanned(const std::string& path, const std::string& member, const std::string& why) = 0;
  // The user asked for PATH to be deleted and it could not be.
  virtual void tellNotDeleted(const std::string& path, const std::string& why);
};

struct ScanResult {
  bool engineReady = false;  // false: nothing was scanned (the prompt was told why)
  bool virusFound = false;
  bool deleted = false;      // the file was deleted on the user's word
  bool asArchive = false;    // the file was read as an archive, member by member
  int scanned = 0;           // files or members scanned
  int notScanned = 0;        // files or members that could not be scanned
};

// True for a name that is scanned member by member: longer than ".zip" and ending in it, in any case.
bool isArchiveName(const std::string& path);

// Scans the received file PATH with the signatures of DATABASE_FOLDER ("" for the scanner's
// default folder). Blocks; callers run it on a worker thread.
ScanResult scanReceivedFile(const std::string& path, const std::string& databaseFolder, ScanPrompt& prompt);

// Whether the engine can scan with DATABASE_FOLDER (loading it if needed); WHY tells why not.
bool scanEngineReady(const std::string& databaseFolder, std::string* why);

// Unloads the engine (program exit). A later scan loads it again.
void scanShutdown();

}  // namespace scan
