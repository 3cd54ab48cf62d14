/*
 * Keeps the table of phone entries read from session files and announces its changes through
 * hint(). A listing passes through pending_ in a fixed order: listFiles gathers paths and stamps,
 * addListed reads and places entries, finishListing keeps the paths and trims the cache. cache_
 * holds parsed entries by path and stamp, so Refresh need not parse an unchanged file again and
 * Refilter needs no folder scan. An index is a slot: freeing one leaves a hole for placeEntry to
 * fill, so other indexes stay put. Links to open sessions live in the entries and are set again by
 * RelinkOpenSessions after a refill.
 */
#include "phonebook/document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileSystemWatcher>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <set>
#include <unordered_set>
#include <thread>

#include "phonebook/calls.h"
#include "phonebook/filter.h"
#include "phonebook/findsession.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "shell/commands.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "utility/filesys.h"
#include "ztutil/errorreport.h"
#include "ztutil/list.h"
#include "ztutil/texts.h"

namespace phonebook {

ZTPhonebook* thePhonebook = nullptr;

namespace {

constexpr int kCommandExit = 33020;
constexpr int kDisplayFilter = 33126;
constexpr char kDefaultSessionName[] = "Default Session";

std::string withSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// Item 408 of a session file: the session layer knows the name's stored form; without it
// the first name of the item is taken, bounded.
std::string backscrollNameOf(const std::string& sessionPath) {
  if (auto& f = shell::sessionChooserHooks().backscrollFileOf) return f(sessionPath);
  SFHANDLE h = sfOpenSessionFileEx(sessionPath.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
  if (!h) return {};
  char buf[utility::FL_MAX_PATH] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends a name that fills
  // the rest.
  uint32_t size = sizeof buf - 1;
  std::string name;
  if (sfGetSessionItem(h, ITEM_BACKSCROLL_FILE, &size, buf) == SF_OK)
    name.assign(buf, strnlen(buf, std::min<size_t>(size, sizeof buf - 1)));
  sfCloseSessionFile(h);
  return name;
}

}  // namespace

// With inSteps false the whole table is built before the constructor returns. With it true a long
// listing is read in portions of kLoadStep by the zero-interval timer, so the event loop runs
// between portions; a short one is added at once.
ZTPhonebook::ZTPhonebook(QObject* parent, bool inSteps) : QObject(parent) {
  thePhonebook = this;
  exitProgram = [] {
    if (shell::g_hwndMainFrame) plat::postMessage(shell::g_hwndMainFrame, plat::WM_COMMAND, kCommandExit, 0);
  };
  // The active filter is looked up for each entry tested, not captured here, so a changed filter
  // applies at the next listing.
  filter_ = [](const PhoneEntry& e) { return pbfMatchEntry(e, pbfActive(shell::g_prefs)) == 1; };
  // Starting a running single-shot timer restarts it, so a burst of folder changes ends in one
  // Refresh. With a 500 ms interval, changes at 0, 200 and 400 ms give one Refresh at about 900
  // ms.
  debounce_.setSingleShot(true);
  connect(&debounce_, &QTimer::timeout, this, [this] { Refresh(); });
  // Opening the profile comes before the view mode is read and before any listing, as activeFilter
  // consults g_prefs.
  OpenProfile(nullptr);
  viewMode_ = uint16_t(shell::prefsGetPbViewMode());
  queue_ = std::make_unique<CallQueue>(this);
  auto& q = queue_->hooks;
  q.sessOpen = [](const std::string&, const std::string& path) -> void* {
    auto& open = shell::sessionChooserHooks().openSession;
    return open ? open(path, false) : nullptr;
  };
  q.findOpenSession = pbFindOpenSession;
  q.connect = [](void* ctx) {
    if (auto& post = shell::sessionChooserHooks().postCommand) post(ctx, shell::ID_CONNECT);
  };
  q.post = [this](int w, void* l) {
    // The queue's events go through the phonebook window's queue, in order with the sessions'.
    if (shell::g_hwndPhonebook) {
      plat::postMessage(shell::g_hwndPhonebook, ZTM_CALLQUEUE, plat::WPARAM(w), reinterpret_cast<plat::LPARAM>(l));
      return;
    }
    // With no window to post to, the event waits for the event loop instead of running inside the
    // caller. The timer is bound to this object, so it does not fire after destruction, and queue_
    // is tested because it may have been reset.
    QTimer::singleShot(0, this, [this, w, l] {
      if (queue_) queue_->onEvent(w, l);
    });
  };
  q.askStop = [] {
    return ztutil::utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONEXCLAMATION, 3141) == plat::IDYES;
  };
  // This must precede the first listing: listFiles reports an error and asks the program to exit
  // when the default session file is missing.
  EnsureDefaultSession();
  if (!inSteps) {
    Rebuild(0);
    return;
  }
  loadStep_.setSingleShot(true);
  loadStep_.setInterval(0);
  connect(&loadStep_, &QTimer::timeout, this, [this] { loadNextStep(); });
  if (listFiles() && pending_.paths.size() > kLoadStep) {
    loadStep_.start();
    return;
  }
  // active is false here when listFiles gave up; then there is nothing to add and the table stays
  // empty.
  if (pending_.active) {
    addListed(pending_.paths.size());
    finishListing();
  }
  hint(PB_HINT_REBUILT);
}

// Adds one portion of the first listing and starts the timer again until every path has been
// handled. The rebuilt hint goes out after each portion, so the table is announced while it is
// still partial.
void ZTPhonebook::loadNextStep() {
  if (!pending_.active) return;  // a rebuild came first and read everything
  addListed(kLoadStep);
  const bool done = pending_.next >= pending_.paths.size();
  if (done) {
    finishListing();
    // Sessions opened meanwhile find their entries now.
    if (shell::sessionChooserHooks().openSessions) RelinkOpenSessions(shell::sessionChooserHooks().openSessions());
  }
  hint(PB_HINT_REBUILT);
  if (!done) loadStep_.start();
}

// The queue goes first, while the entries and preferences still exist. The preferences are saved
// by CloseProfile before the table is emptied.
ZTPhonebook::~ZTPhonebook() {
  blockSignals(true);  // the views may be gone already
  queue_.reset();
  CloseProfile(nullptr);
  Clear();
  // Another phonebook may have taken the global pointer since, and it must keep it.
  if (thePhonebook == this) thePhonebook = nullptr;
}

// Returns 0 when preferences are already loaded, in which case ownsProfile_ is not set here and
// CloseProfile will leave them to their owner. Otherwise this object opens the profile and must
// close it.
int ZTPhonebook::OpenProfile(void*) {
  if (!shell::g_pbFolders) shell::g_pbFolders = ztutil::listCreate();
  if (shell::g_prefs) return 0;  // the shell opened the profile before the password
  std::string path = withSlash(shell::g_dataFolder) + ztutil::utilText(514);
  profile_ = sfOpenSessionFile(path.c_str());
  ownsProfile_ = true;
  if (!profile_) return sfLastStatus();
  shell::ProgramPrefs* p = nullptr;
  if (shell::prefsLoad(profile_, &p) == 0) shell::g_prefs = p;
  return 0;
}

// Acts for a profile this object opened, and once: the flag is dropped first, so a second call
// returns at once. Saving has to come before prefsFree and before the file is closed.
void ZTPhonebook::CloseProfile(void*) {
  if (!ownsProfile_) return;
  ownsProfile_ = false;
  if (shell::g_prefs && profile_) shell::prefsSave(shell::g_prefs, profile_);
  shell::prefsFree(shell::g_prefs);
  shell::g_prefs = nullptr;
  if (profile_ && sfCloseSessionFile(profile_) != 0) {
    std::string path = withSlash(shell::g_dataFolder) + ztutil::utilText(514);
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 598, path.c_str());
  }
  profile_ = 0;
}

std::string ZTPhonebook::RequiredFile() {
  return withSlash(shell::g_dataFolder) + lower(ztutil::utilText(515));
}

// Returns true if the default session file exists at the end, whether it was there before, was
// made here, or was made by someone else meanwhile.
bool ZTPhonebook::EnsureDefaultSession() {
  if (shell::g_dataFolder.empty()) return false;
  std::string target = RequiredFile();
  if (exists(target)) return true;
  // Written under a private name and then linked into place: link() never replaces a file,
  // so a default session file that appears meanwhile is kept as it is.
  std::string temp = withSlash(shell::g_dataFolder) + ".default-XXXXXX";
  // mkstemp picks an unused name by creating an empty file. That file is removed again below, so
  // the session layer starts from a name with no file behind it.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(temp.c_str());
  bool ok = false;
  if (SFHANDLE h = sfOpenSessionFile(temp.c_str())) {
    // sizeof counts the closing NUL, so 16 bytes are stored for the 15 letters of the name.
    ok = sfPutSessionItem(h, ITEM_SESSION_NAME, sizeof kDefaultSessionName, kDefaultSessionName) == SF_OK;
    // The close is evaluated first so that the handle is released even when storing the name
    // failed; both must succeed before the file is linked into place.
    ok = sfCloseSessionFile(h) == SF_OK && ok;
  }
  if (ok) ok = ::link(temp.c_str(), target.c_str()) == 0 || errno == EEXIST;
  ::unlink(temp.c_str());
  return ok && exists(target);
}

// Answers from the cache when the path's stamp is unchanged, and otherwise parses the file and
// caches the result. A known stamp from the folder scan saves a stat call. Null means the file
// could not be opened, or was found damaged at this same stamp before.
std::shared_ptr<PhoneEntry> ZTPhonebook::buildEntry(const std::string& path, const FileStamp* known) {
  FileStamp stamp;
  bool stamped = known ? (stamp = *known, true) : fileStamp(path, &stamp);
  if (stamped) {
    auto it = cache_.find(path);
    if (it != cache_.end() && it->second.stamp == stamp) return reuse(it->second.entry);
  }
  ++filesRead_;
  SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
  if (!h) {
    if (sfLastStatus() == SF_ERR_DAMAGED) {
      ztutil::utilErrorReport(0, plat::MB_ICONQUESTION, 1071, path.c_str());
      // Told once per version of the file, not at every refresh the watcher makes.
      if (stamped) cache_[path] = Cached{stamp, nullptr};
    }
    // A failure other than damage is not cached, so the next listing tries the file again.
    return nullptr;
  }
  auto e = std::make_shared<PhoneEntry>(entryFromSessionFile(h, path));
  sfCloseSessionFile(h);
  // The stamp was taken before the file was read. If the file changes during the read, the next
  // stamp differs and the file is parsed again.
  e->stamp = stamp;
  if (stamped) cache_[path] = Cached{stamp, e};
  return e;
}

// The cache and the table share one object. A count of 1 means that just the cache holds it, so it
// can be handed out as it is; a higher count means another holder has it, and a copy keeps two
// slots from sharing one link.
std::shared_ptr<PhoneEntry> ZTPhonebook::reuse(std::shared_ptr<PhoneEntry>& kept) {
  if (!kept) return nullptr;
  if (kept.use_count() > 1) return std::make_shared<PhoneEntry>(*kept);  // listed already
  kept->link = nullptr;  // what a link says is set again by the table's owner
  return kept;
}

// Gives the caller a copy of its own, so changing it touches neither the table nor the cache.
std::unique_ptr<PhoneEntry> ZTPhonebook::BuildEntry(const std::string& path) {
  std::shared_ptr<PhoneEntry> e = buildEntry(path, nullptr);
  return e ? std::make_unique<PhoneEntry>(*e) : nullptr;
}

int ZTPhonebook::AddEntry(const std::string& path) { return addEntry(path, nullptr); }

// Parses new or changed files on several threads and leaves the results in cache_, where
// buildEntry then finds them. It places nothing itself, so the table order does not depend on
// which thread finishes first. The range must lie within stamps.
void ZTPhonebook::readAhead(const std::vector<std::string>& paths, const std::vector<FileStamp>& stamps, size_t from,
                            size_t to) {
  std::vector<size_t> todo;
  for (size_t i = from; i < to; ++i) {
    auto it = cache_.find(paths[i]);
    if (it == cache_.end() || !(it->second.stamp == stamps[i])) todo.push_back(i);
  }
  constexpr size_t kPerWorker = 256;
  if (todo.size() < kPerWorker) return;  // a few: read one by one as they are listed
  // Each worker should have at least 256 files, with eight workers at most: 600 files on a machine
  // with 16 threads give 600 / 256 = 2 workers, one of them the calling thread.
  // hardware_concurrency may return 0, hence the lower bound of 1.
  const size_t workers = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, todo.size() / kPerWorker});
  std::vector<std::shared_ptr<PhoneEntry>> read(todo.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic counter hands each index to a single worker, which writes to read[k] alone. The
    // workers only fill that vector; cache_ and filesRead_ have no lock and are changed after the
    // joins.
    for (size_t k; (k = next++) < todo.size();) {
      const std::string& path = paths[todo[k]];
      SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
      if (!h) continue;  // read again in order, where a damaged file is reported
      auto e = std::make_shared<PhoneEntry>(entryFromSessionFile(h, path));
      sfCloseSessionFile(h);
      e->stamp = stamps[todo[k]];
      read[k] = std::move(e);
    }
  };
  std::vector<std::thread> pool;
  try {
    for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads: the ones there (and this one) read the rest.
  }
  // The calling thread takes part, so the work gets done even if no extra thread could be started.
  work();
  for (std::thread& t : pool) t.join();
  for (size_t k = 0; k < todo.size(); ++k) {
    if (!read[k]) continue;
    ++filesRead_;
    cache_[paths[todo[k]]] = Cached{stamps[todo[k]], std::move(read[k])};
  }
}

// Returns the slot index, or -1 when the file gave no entry or the filter refused it. A refused
// entry stays in cache_, so a later Refilter can list it without reading the file.
int ZTPhonebook::addEntry(const std::string& path, const EntryFilter* filter, const FileStamp* known) {
  std::shared_ptr<PhoneEntry> e = buildEntry(path, known);
  if (!e) return -1;
  if (filter && *filter && !(*filter)(*e)) return -1;
  return placeEntry(std::move(e));
}

// Fills the lowest hole or appends. No hole lies below firstFree_, so the search can start there.
// With slots 2 and 5 empty and firstFree_ 2, the entry goes to 2 and the next search starts at 3.
int ZTPhonebook::placeEntry(std::shared_ptr<PhoneEntry> e) {
  int index = -1;
  if (freeCount_ > 0) {
    auto it = std::find(entries_.begin() + std::ptrdiff_t(std::min(firstFree_, entries_.size())), entries_.end(), nullptr);
    if (it != entries_.end()) {
      *it = std::move(e);
      index = int(it - entries_.begin());
      firstFree_ = size_t(index) + 1;
      --freeCount_;
    } else {
      freeCount_ = 0;
    }
  }
  if (index < 0) {
    entries_.push_back(std::move(e));
    index = int(entries_.size()) - 1;
  }
  ++liveCount_;
  return index;
}

// Leaves the slot in the table as null, as erasing it would shift the indexes behind it. An index
// out of range or an empty slot is ignored, which keeps the two counts right.
void ZTPhonebook::freeSlot(int index) {
  if (index < 0 || index >= tableSize() || !entries_[size_t(index)]) return;
  entries_[size_t(index)].reset();
  firstFree_ = std::min(firstFree_, size_t(index));
  ++freeCount_;
  --liveCount_;
}

// Empties the slots but keeps the table's length, so a refill starts again at index 0. It also
// drops the table's share in the cached entries, which lets reuse hand them out without copying.
void ZTPhonebook::Clear() {
  ++busyDepth_;
  for (auto& e : entries_) e.reset();
  liveCount_ = 0;
  freeCount_ = tableSize();
  firstFree_ = 0;
  --busyDepth_;
  hint(PB_HINT_CLEARED);
}

std::vector<std::string> ZTPhonebook::scannedFolders() const {
  std::vector<std::string> folders = ztutil::listTexts(shell::g_pbFolders);
  if (folders.empty()) folders.push_back(shell::g_dataFolder);
  return folders;
}

// Starts a new listing and discards an unfinished one. False means the default session file is
// missing; pending_ then stays inactive and must not go to addListed.
bool ZTPhonebook::listFiles() {
  pending_ = Listing{};
  std::string required = RequiredFile();
  if (utility::flFileExists(nullptr, required) != 1) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1033);
    if (exitProgram) exitProgram();
    return false;
  }
  Listing& l = pending_;
  l.active = true;
  ztutil::UtilList* folders = ztutil::listCreate();
  for (const auto& f : scannedFolders()) ztutil::listAppendText(folders, f.c_str());
  // The scan's own stat gives each file's stamp: one stat a file.
  l.result = utility::flScanFoldersVisit(folders, ztutil::utilText(513), [&](const std::string& path, const utility::FileFindData& fd) {
    // setText cuts a path at kEntryTextMax, and a cut path would no longer name its file, so
    // longer ones are left out.
    if (path.size() > kEntryTextMax) return 1;
    // A folder named twice lists its files twice; each file is one entry.
    if (l.listed.insert(path).second) {
      l.paths.push_back(path);
      l.stamps.push_back(FileStamp{fd.device, fd.inode, fd.fullSize, fd.writeTimeNs});
    }
    return 1;
  });
  ztutil::listFree(folders);
  // The default session file is told by its device and inode, as flSamePath would tell it,
  // without two more stat calls for every file before it.
  FileStamp req;
  const bool reqStamped = fileStamp(required, &req);
  // paths.size() stands for not found. The index stays right after the append below: with 10 paths
  // and no match it is 10, the very place push_back fills.
  l.required = l.paths.size();
  for (size_t i = 0; i < l.paths.size() && l.required == l.paths.size(); ++i)
    if (reqStamped ? l.stamps[i].device == req.device && l.stamps[i].inode == req.inode
                   : utility::flSamePath(nullptr, l.paths[i], required) == 1)
      l.required = i;
  if (l.required == l.paths.size()) {
    l.listed.insert(required);
    l.paths.push_back(required);  // no stamp: taken when it is added
  }
  return true;
}

// Adds up to count paths from l.next on and moves l.next past them, so repeated calls continue
// where the last one stopped.
void ZTPhonebook::addListed(size_t count) {
  Listing& l = pending_;
  const size_t end = std::min(l.paths.size(), l.next + count);
  // stamps is one shorter than paths when the default session file was appended without a stamp.
  // That path is kept out of readAhead and gets a null stamp below, so buildEntry takes it itself.
  const size_t stamped = l.stamps.size();
  readAhead(l.paths, l.stamps, l.next, std::min(end, stamped));
  // With the Filter display the filter decides; the default session file is listed whatever
  // it says.
  const EntryFilter* filter = activeFilter();
  for (; l.next < end; ++l.next)
    addEntry(l.paths[l.next], l.next == l.required ? nullptr : filter, l.next < stamped ? &l.stamps[l.next] : nullptr);
}

// Must run after the last addListed, since it moves the paths away. scanned_ and the cache are
// what Refilter works from, including files the filter refused.
void ZTPhonebook::finishListing() {
  Listing& l = pending_;
  scanned_ = std::move(l.paths);
  scannedRequired_ = l.required;
  // Files no longer listed leave the cache.
  for (auto it = cache_.begin(); it != cache_.end();)
    it = l.listed.count(it->first) ? std::next(it) : cache_.erase(it);
  pending_ = Listing{};
}

int ZTPhonebook::ScanFolders() {
  ++busyDepth_;
  int result = 0;
  if (listFiles()) {
    result = pending_.result;
    addListed(pending_.paths.size());
    finishListing();
  }
  --busyDepth_;
  return result;
}

// Null means that no filter applies, and addEntry and Refilter then list everything.
const ZTPhonebook::EntryFilter* ZTPhonebook::activeFilter() {
  return shell::prefsGetPbDisplay(shell::g_prefs) == kDisplayFilter ? &filter_ : nullptr;
}

// Applies a changed filter or display to the files of the last scan, mostly from the cache. Files
// added or removed since then are not noticed here; that takes a Refresh.
void ZTPhonebook::Refilter() {
  if (pending_.active) {
    Refresh();  // the first reading is not done: nothing is kept yet to filter
    return;
  }
  hint(PB_HINT_REFRESH_BEGIN);
  // Clearing first leaves the cache as the table entries' holder, so reuse returns the kept
  // objects with their links reset rather than copies.
  if (liveCount_ > 0) Clear();
  ++busyDepth_;
  const EntryFilter* filter = activeFilter();
  for (size_t i = 0; i < scanned_.size(); ++i) {
    auto it = cache_.find(scanned_[i]);
    // A file the last scan could not stamp has no kept entry: it is built as a scan would.
    std::shared_ptr<PhoneEntry> e = it != cache_.end() ? reuse(it->second.entry) : buildEntry(scanned_[i], nullptr);
    if (!e) continue;
    if (i != scannedRequired_ && filter && *filter && !(*filter)(*e)) continue;
    placeEntry(std::move(e));
  }
  if (shell::sessionChooserHooks().openSessions) RelinkOpenSessions(shell::sessionChooserHooks().openSessions());
  --busyDepth_;
  hint(PB_HINT_REBUILT);
  hint(PB_HINT_REFRESH_END);
}

int ZTPhonebook::Rebuild(int relink) {
  if (liveCount_ > 0) Clear();
  // busyDepth_ is a counter because these calls nest: ScanFolders raises it to 2 from here and
  // brings it back to 1, so the table still counts as busy until this method is done.
  ++busyDepth_;
  int r = ScanFolders();
  if (relink == 1 && shell::sessionChooserHooks().openSessions)
    RelinkOpenSessions(shell::sessionChooserHooks().openSessions());
  --busyDepth_;
  hint(PB_HINT_REBUILT);
  return r;
}

int ZTPhonebook::Refresh() {
  hint(PB_HINT_REFRESH_BEGIN);
  int r = Rebuild(1);
  hint(PB_HINT_REFRESH_END);
  // The folder list may have changed, and Qt stops watching a directory that was removed, so the
  // watched set is brought up to date after each refresh.
  if (watcher_) rewatch();
  return r;
}

int ZTPhonebook::FindEntry(const std::string& path) const {
  // Exactly as the file system names it: "Home.zts" and "home.zts" are two files.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i] && entries_[i]->path() == path) return int(i);
  return -1;
}

PhoneEntry* ZTPhonebook::entry(int index) const {
  return index >= 0 && index < tableSize() ? entries_[size_t(index)].get() : nullptr;
}

// Reads one file again without a folder scan. It returns 0 if the path is not listed and 1
// otherwise, even when the file no longer gives an entry. The filter is not applied, and the entry
// may move: with slot 2 empty, reloading slot 5 puts it in 2.
int ZTPhonebook::ReloadEntry(const std::string& pathIn) {
  // The caller's path may be the entry's own, which the entry takes with it when it goes.
  const std::string path = pathIn;
  int index = FindEntry(path);
  if (index < 0) return 0;
  hint(PB_HINT_SELECT + (index & 0xFFFF), 0);
  if (entry(index)) {
    // This hint goes out before freeSlot, while entry(index) still answers for the listener.
    // DeleteEntry keeps the same order.
    hint(PB_HINT_REMOVED + (index & 0xFFFF));
    freeSlot(index);
  }
  int r = AddEntry(path);
  if (r != -1) {
    hint(PB_HINT_ADDED + (r & 0xFFFF));
    hint(PB_HINT_SELECT + (r & 0xFFFF), 1);
  }
  return 1;
}

// Returns 0 once the session file is deleted and 1 when nothing was removed from the table. The
// default session file is refused, also under another path to the same file.
int ZTPhonebook::DeleteEntry(int index, bool alsoBackscroll, bool refresh) {
  PhoneEntry* e = entry(index);
  if (!e) return 1;
  std::string path = e->path();
  if (utility::flSamePath(nullptr, path, RequiredFile()) == 1) return 1;
  if (alsoBackscroll) {
    // The name is stored inside the session file, so it has to be read before that file is
    // deleted.
    std::string real = shell::fdlgBackscrollTarget(path, backscrollNameOf(path));
    if (!real.empty()) utility::flDeleteFile(real);
  }
  if (utility::flDeleteFile(path) != 0) {
    // A session file that could not be deleted is reported and keeps its entry.
    std::string text = path + ": " + std::strerror(errno);
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, ztutil::ERR_TEXT_ALONE, text.c_str());
    return 1;
  }
  cache_.erase(path);
  hint(PB_HINT_REMOVED + (index & 0xFFFF));
  freeSlot(index);
  if (refresh) Refresh();
  return 0;
}

void* ZTPhonebook::GetLink(int index) const {
  PhoneEntry* e = entry(index);
  return e ? e->link : nullptr;
}

void ZTPhonebook::SetLink(int index, void* link) {
  if (PhoneEntry* e = entry(index)) e->link = link;
  hint(PB_HINT_LINK + (index & 0xFFFF));
}

std::string ZTPhonebook::GetSessionPath(void* context) {
  auto& f = shell::sessionChooserHooks().sessionPath;
  return context && f ? f(context) : std::string();
}

void ZTPhonebook::LinkSession(void* context) {
  std::string path = GetSessionPath(context);
  if (path.empty()) return;
  int index = FindEntry(path);
  if (index >= 0) SetLink(index, context);
}

void ZTPhonebook::UnlinkSession(void* context) {
  for (int i = 0; i < tableSize(); ++i)
    if (entries_[size_t(i)] && entries_[size_t(i)]->link == context) {
      SetLink(i, nullptr);
      return;
    }
}

void ZTPhonebook::UnlinkPath(const std::string& path) {
  int index = FindEntry(path);
  if (index >= 0 && GetLink(index)) SetLink(index, nullptr);
}

// Looks up each session's path once, then compares it exactly with the entries. If two sessions
// share a path, the first in the list gets the link. Links without a match are left alone, so the
// callers refill the table first.
void ZTPhonebook::RelinkOpenSessions(const std::vector<void*>& sessions) {
  std::vector<std::string> paths;
  for (void* s : sessions) paths.push_back(GetSessionPath(s));
  for (int i = 0; i < tableSize(); ++i) {
    PhoneEntry* e = entry(i);
    if (!e) continue;
    for (size_t k = 0; k < sessions.size(); ++k)
      if (!paths[k].empty() && paths[k] == e->path()) {
        SetLink(i, sessions[k]);
        break;
      }
  }
}

void ZTPhonebook::SetMode(uint16_t mode) {
  viewMode_ = mode;
  hint(PB_HINT_MODE);
}

void* ZTPhonebook::OpenAsNew(int index) {
  PhoneEntry* e = entry(index);
  auto& open = shell::sessionChooserHooks().openSession;
  return e && open ? open(e->path(), true) : nullptr;
}

// May be called again to change the delay; the watcher and its connection are made just once, so
// one change does not start the timer twice.
void ZTPhonebook::watchFolders(int debounceMs) {
  debounce_.setInterval(debounceMs);
  if (!watcher_) {
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { debounce_.start(); });
  }
  rewatch();
}

// Applies just the difference between the wanted and the watched folders, leaving unchanged ones
// watched throughout. watcher_ must exist.
void ZTPhonebook::rewatch() {
  QStringList want;
  for (const auto& f : scannedFolders()) want << QString::fromStdString(f);
  QStringList have = watcher_->directories();
  for (const QString& d : have)
    if (!want.contains(d)) watcher_->removePath(d);
  for (const QString& d : want)
    if (!have.contains(d)) watcher_->addPath(d);
}

}  // namespace phonebook
