// The phonebook document: one entry per session file of the phonebook folders (or of the
// data folder when no folder is set), the default session file of the data folder always
// among them. Entries are kept by (device, inode, size, modification time) so a refresh
// reads only the files that changed; a watcher on each folder refreshes after files are
// added, changed or removed. Views learn of every change through viewHint.
#pragma once
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "phonebook/entry.h"

class QFileSystemWatcher;

namespace phonebook {

// View modes.
enum : uint16_t {
  PB_MODE_LARGE_ICONS = 0x1000,
  PB_MODE_SMALL_ICONS = 0x2000,
  PB_MODE_LIST = 0x3000,
  PB_MODE_DETAILS = 0x4000,
  PB_MODE_STATISTICS = 0x5000,
};

// View hints (the index in the low 16 bits).
enum : int {
  PB_HINT_REMOVED = 0x10000,
  PB_HINT_CLEARED = 0x20000,
  PB_HINT_ADDED = 0x30000,
  PB_HINT_REBUILT = 0x40000,
  PB_HINT_LINK = 0x50000,
  PB_HINT_MODE = 0x60000,
  PB_HINT_FOCUS = 0x70000,
  PB_HINT_NO_FOCUS = 0x7FFFF,
  PB_HINT_REFRESH_END = 0x80000,
  PB_HINT_REFRESH_BEGIN = 0x80001,
  PB_HINT_SELECT = 0x90000,
};

class ZTPhonebook;
class CallQueue;
extern ZTPhonebook* thePhonebook;

class ZTPhonebook : public QObject {
  Q_OBJECT
 public:
  // Builds the table (without linking: no session is open yet). A missing default session
  // file is written first, when the data folder has none. IN_STEPS (the program's start):
  // the folders are listed at once, but the files of a large phonebook are read a step at a
  // time from the event loop, the table growing as entries arrive (a rebuilt hint a step),
  // so the program's window shows before the phonebook is read; loading() until the last.
  explicit ZTPhonebook(QObject* parent = nullptr, bool inSteps = false);
  bool loading() const { return pending_.active; }
  static constexpr size_t kLoadStep = 1024;  // files a step; a phonebook this small is read at once
  ~ZTPhonebook() override;

  // The program profile and preferences: taken from the shell when it has loaded them,
  // else opened here (and then closed here).
  int OpenProfile(void* context);
  void CloseProfile(void* context);

  // Writes "default.zts" (the session name only) into the data folder unless a file of
  // that name is there; never replaces a file. true when the file exists afterwards.
  static bool EnsureDefaultSession();
  static std::string RequiredFile();  // the default session file of the data folder

  // A new entry for a session file, or null (not a session file: message 1071).
  std::unique_ptr<PhoneEntry> BuildEntry(const std::string& path);
  int AddEntry(const std::string& path);
  void Clear();
  int ScanFolders();
  int Rebuild(int relink);
  int Refresh();
  // The table anew from the entries the last scan kept, under the display and filter now set:
  // no folder is scanned and no file read (what a change of the filter or display needs).
  // The views see a refresh.
  void Refilter();
  int ReloadEntry(const std::string& path);
  int FindEntry(const std::string& path) const;
  // 0 deleted; 1 refused (the default session file) or failed (reported; the entry stays).
  int DeleteEntry(int index, bool alsoBackscroll, bool refresh);

  static size_t GetEntryField(const PhoneEntry* e, int slot, void* buffer, size_t size) {
    return phonebook::GetEntryField(e, slot, buffer, size);
  }
  static void FormatEntryField(char* buffer, const PhoneEntry* e, int slot) {
    phonebook::FormatEntryField(buffer, e, slot);
  }
  static int CompareEntries(const PhoneEntry* a, const PhoneEntry* b, int slot) {
    return phonebook::CompareEntries(a, b, slot);
  }

  void* GetLink(int index) const;
  void SetLink(int index, void* link);
  void LinkSession(void* context);
  void UnlinkSession(void* context);
  void UnlinkPath(const std::string& path);
  void RelinkOpenSessions(const std::vector<void*>& sessions);
  static std::string GetSessionPath(void* context);
  void SetMode(uint16_t mode);
  uint16_t mode() const { return viewMode_; }
  void* OpenAsNew(int index);
  // The multiple-call queue of the program (null when it could not be made).
  CallQueue* callQueue() const { return queue_.get(); }

  // The table: entry(i) is null for a free slot.
  int tableSize() const { return int(entries_.size()); }
  PhoneEntry* entry(int index) const;
  int liveCount() const { return liveCount_; }
  int freeCount() const { return freeCount_; }
  int busyDepth() const { return busyDepth_; }
  int& selectedCount() { return selectedCount_; }

  // Which listed files the Filter display keeps (the default session file is kept always).
  using EntryFilter = std::function<bool(const PhoneEntry&)>;
  void setEntryFilter(EntryFilter filter) { filter_ = std::move(filter); }
  // The program's exit when the default session file is missing (posts Exit to the frame).
  std::function<void()> exitProgram;
  // Session files actually opened by the scans so far (cache misses).
  int filesRead() const { return filesRead_; }
  // Watches the phonebook folders; a change refreshes after the given quiet time.
  void watchFolders(int debounceMs = 300);
  std::vector<std::string> scannedFolders() const;

 signals:
  void viewHint(int hint, int pHint);

 private:
  void hint(int h, int p = 0) { emit viewHint(h, p); }
  // KNOWN: the file's stamp as just taken (null: taken here). The entry of an unchanged file
  // is the cached one itself, shared by the table and the cache (a copy when the table holds
  // it already).
  std::shared_ptr<PhoneEntry> buildEntry(const std::string& path, const FileStamp* known);
  int addEntry(const std::string& path, const EntryFilter* filter, const FileStamp* known = nullptr);
  int placeEntry(std::shared_ptr<PhoneEntry> e);  // into the first free slot
  const EntryFilter* activeFilter();              // null: every file is listed
  void freeSlot(int index);
  void rewatch();

  std::vector<std::shared_ptr<PhoneEntry>> entries_;
  int liveCount_ = 0, freeCount_ = 0, selectedCount_ = 0, busyDepth_ = 0;
  size_t firstFree_ = 0;  // no free slot lies before it (a rebuild fills the table in one pass)
  uint16_t viewMode_ = PB_MODE_DETAILS;
  bool ownsProfile_ = false;
  SFHANDLE profile_ = 0;
  EntryFilter filter_;
  struct Cached {
    FileStamp stamp;
    std::shared_ptr<PhoneEntry> entry;  // null: the file was not a session file
  };
  std::unordered_map<std::string, Cached> cache_;
  static std::shared_ptr<PhoneEntry> reuse(std::shared_ptr<PhoneEntry>& kept);
  std::vector<std::string> scanned_;  // the last scan's files in its order
  size_t scannedRequired_ = 0;        // which of them is the default session file
  // Reads the files of PATHS [FROM, TO) not cached (or changed since STAMPS, as the scan took
  // them) in parallel into the cache.
  void readAhead(const std::vector<std::string>& paths, const std::vector<FileStamp>& stamps, size_t from, size_t to);
  // A scan in three steps: the folders listed (false: no default session file, reported),
  // the next COUNT listed files added to the table, the cache kept to the files listed.
  struct Listing {
    bool active = false;
    int result = 0;
    std::vector<std::string> paths;
    std::vector<FileStamp> stamps;  // one a path, but for the default session file put last
    std::unordered_set<std::string> listed;
    size_t required = 0, next = 0;
  };
  bool listFiles();
  void addListed(size_t count);
  void finishListing();
  Listing pending_;
  int filesRead_ = 0;
  QFileSystemWatcher* watcher_ = nullptr;
  std::unique_ptr<CallQueue> queue_;
  QTimer debounce_;
  QTimer loadStep_;
  void loadNextStep();
};

}  // namespace phonebook
