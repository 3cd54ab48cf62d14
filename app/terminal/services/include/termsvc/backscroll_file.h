// The session's backscroll file: the backscroll and the screen written at close, in steps, and
// read back into the engine's backscroll at the next open, in steps, with a progress dialog
// for work that takes longer than 1500 ms.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "termsvc/textsource.h"

namespace session {
struct SessionContext;
}

namespace termsvc {

// The progress dialog of a save (1905, "Storing buffer...") or a restore (1864).
class ProgressUi {
 public:
  virtual ~ProgressUi() = default;
  virtual void setPosition(uint32_t position) = 0;
};

struct BackscrollHooks {
  std::function<uint64_t()> clock;  // milliseconds; null: the system's
  // Opens the progress dialog (template 1905 or 1864) with its range; null: none is shown.
  std::function<std::unique_ptr<ProgressUi>(int templateId, uint32_t range)> openProgress;
};
BackscrollHooks& backscrollHooks();

struct BackscrollFile {
  int state = 0;  // 0 start, 1 saving, 2 finishing, 3 writing the file
  bool saveOnClose = false;
  uint64_t startTick = 0;
  uint32_t total = 0;     // lines to save, or bytes of the file when restoring
  uint64_t restored = 0;  // bytes restored so far
  TermPos end, first, current;
  std::string path;
  std::string text;  // the new file, written once when the save ends
  std::future<bool> writing;  // the file being replaced, off the UI thread
  FILE* input = nullptr;
  std::unique_ptr<ProgressUi> progress;
  ~BackscrollFile();
};

constexpr uint64_t kProgressDelayMs = 1500;
constexpr int kSaveLinesPerStep = 20;
constexpr int kRestoreLinesPerStep = 30;
constexpr size_t kRestoreLineMax = 256;

void bscSetSaveOnClose(session::SessionContext& c, bool on);
bool bscGetSaveOnClose(session::SessionContext& c);
// The backscroll file's full path (item 408 against the session file's folder): 1, or 0 when
// none is named.
int bsfGetFileName(session::SessionContext& c, std::string* path);
// Whether the save may write there: inside the data folder or the session file's folder.
bool bsfMayWrite(session::SessionContext& c, const std::string& path);
// One step of the save at close: 1 while another step is needed, 0 when done or nothing to save.
int bsfSaveStep(session::SessionContext& c);
// Opens the file for the restore at open: 1 when a non-empty file is to be restored.
int bsfOpenRestore(session::SessionContext& c);
// One step of the restore: 1 while more is to be read, 0 at the end (file and dialog closed).
int bsfRestoreStep(session::SessionContext& c);
// TRUE while a restore is under way.
int bsfIsSaving(session::SessionContext& c);

}  // namespace termsvc
