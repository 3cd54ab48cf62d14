/*
 * Searches folders for session files in a worker thread and opens or connects the ones the user
 * picks. FindSessionDialog::search() collects the criteria and the chosen places and starts
 * findSessions(), whose result comes back as a queued call to finished() in the dialog's own
 * thread. While it runs, both threads share the atomic cancel_ flag. A non-null worker_ means a
 * search is under way and makes the Search button a Stop button. finished() clears it and hands
 * the results to showResults().
 */
#include "phonebook/findsession.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "phonebook/document.h"
#include "phonebook/entry.h"
#include "shell/commands.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "utility/filesys.h"
#include "ztsf/ztsf.h"
#include "ztutil/list.h"
#include "ztutil/texts.h"

namespace phonebook {

namespace {

// Bounds the recursion of walk(): a folder at depth 64 is still read, its subfolders are not.
constexpr int kMaxDepth = 64;

bool isSessionFileName(const char* name) {
  size_t n = strlen(name);
  // Something must stand before the ending: "a.zts" with 5 characters passes, ".zts" with 4 does
  // not.
  return n > 4 && strcasecmp(name + n - 4, ".zts") == 0;
}

// A whole file system: every folder below the root that is on the same device; links to
// folders are not followed, so nothing is searched twice or outside it.
void walk(const std::string& folder, dev_t device, int depth, std::vector<std::string>& out,
          const std::atomic<bool>& cancel) {
  if (cancel || depth > kMaxDepth) return;
  DIR* d = ::opendir(folder.c_str());
  // A folder that cannot be opened, for want of rights for example, is passed over and the search
  // goes on.
  if (!d) return;
  std::vector<std::string> subs;
  while (dirent* e = ::readdir(d)) {
    if (cancel) break;
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    // The root already ends in a slash: "/" and "etc" give "/etc", while "/home" and "x" need one
    // put between them.
    std::string p = folder + (folder.back() == '/' ? "" : "/") + e->d_name;
    struct stat st;
    // lstat() describes a link and not its target, so links to session files are passed over as
    // well as links to folders.
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A mount point carries another device number, which is how the walk notices that it would
      // leave the file system.
      if (st.st_dev == device) subs.push_back(p);
    } else if (S_ISREG(st.st_mode) && isSessionFileName(e->d_name)) {
      out.push_back(p);
    }
  }
  ::closedir(d);
  // The subfolders are visited after this folder is closed, so the walk holds one directory open
  // at a time however deep it goes. Sorting makes their order independent of how the file system
  // lists them.
  std::sort(subs.begin(), subs.end());
  for (const auto& s : subs) walk(s, device, depth + 1, out, cancel);
}

}  // namespace

// The phonebook's own folders are put in first, without a condition. The dialog relies on this
// when it selects row 0 without checking that there is one.
std::vector<SearchPlace> findSearchPlaces() {
  std::vector<SearchPlace> places;
  SearchPlace pb;
  pb.label = ztutil::utilText(3116);
  pb.folders = ztutil::listTexts(shell::g_pbFolders);
  if (pb.folders.empty()) pb.folders.push_back(shell::g_dataFolder);
  places.push_back(pb);
  SearchPlace home;
  home.label = QDir::homePath().toStdString();
  home.folders = {home.label};
  home.subfolders = true;
  places.push_back(home);
  // File system types to leave out of the places, such as proc and sysfs, where the kernel shows
  // its own state and not stored files.
  static const std::set<QByteArray> kernel = {"proc",     "sysfs",   "devpts",  "devtmpfs", "cgroup",  "cgroup2",
                                              "securityfs", "pstore", "debugfs", "tracefs",  "mqueue",  "hugetlbfs",
                                              "fusectl",  "configfs", "bpf",     "binfmt_misc", "autofs", "nsfs",
                                              "efivarfs", "rpc_pipefs", "ramfs"};
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    if (!s.isValid() || !s.isReady() || kernel.count(s.fileSystemType())) continue;
    SearchPlace p;
    p.label = s.rootPath().toStdString();
    p.folders = {p.label};
    p.subfolders = true;
    places.push_back(p);
  }
  return places;
}

// Works in two passes: first all paths are collected, then each file is opened and tested. A
// cancel in the first pass therefore gives an empty list, one in the second the sessions found so
// far. Null criteria let every session through, and count may be null.
std::vector<FoundSession> findSessions(const std::vector<SearchPlace>& places, const PhoneFilter* criteria,
                                       const std::atomic<bool>& cancel, int* count) {
  std::vector<std::string> paths;
  for (const SearchPlace& place : places) {
    for (const std::string& f : place.folders) {
      if (cancel) break;
      if (place.subfolders) {
        struct stat st;
        // stat() follows a link here, unlike the walk, so a place that is itself a link to a
        // folder is searched. Its device number becomes the limit for the whole walk.
        if (::stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk(f, st.st_dev, 0, paths, cancel);
      } else {
        ztutil::UtilList* list = ztutil::listCreate();
        utility::flScanFolder(list, f, false, ztutil::utilText(513), 0, nullptr, nullptr);
        for (auto& p : ztutil::listTexts(list)) paths.push_back(p);
        // Freed only after the paths have been copied out of it.
        ztutil::listFree(list);
      }
    }
  }
  std::vector<FoundSession> found;
  int n = 0;
  for (const std::string& p : paths) {
    if (cancel) break;
    SFHANDLE h = sfOpenSessionFileEx(p.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
    if (!h) {
      // Counted even when it cannot be read for its name (and so not listed): only the
      // file-name tests apply to it.
      PhoneEntry e;
      e.fields[PE_PATH].present = true;
      e.fields[PE_PATH].kind = FK_TEXT;
      e.fields[PE_PATH].text = p;
      PhoneFilter fileOnly = criteria ? *criteria : PhoneFilter();
      // Done on a copy, as the criteria belong to the caller. With "name begins A" and "file
      // contains home", an unreadable home.zts is counted and work.zts is not; with the name test
      // alone, no flag is left and both are counted. The count can thus exceed the number of
      // sessions listed.
      fileOnly.flags &= uint16_t(PBF_FILE_BEGINS | PBF_FILE_CONTAINS);
      if (pbfMatchEntry(e, &fileOnly)) ++n;
      continue;
    }
    PhoneEntry e = entryFromSessionFile(h, p);
    // Closed before the test, so the early continue below cannot leave the file open.
    sfCloseSessionFile(h);
    if (!pbfMatchEntry(e, criteria)) continue;
    ++n;
    std::string name = e.text(PE_NAME);
    // Only the listed name is cut; the criteria have already seen the whole one.
    if (name.size() > 255) name.resize(255);
    found.push_back({p, name});
  }
  if (count) *count = n;
  return found;
}

void* pbFindOpenSession(const std::string& path) {
  auto& h = shell::sessionChooserHooks();
  // Until the shell has set both hooks, no session counts as open.
  if (!h.openSessions || !h.sessionPath) return nullptr;
  // The path exactly as the file system names it: "Home.zts" is not "home.zts".
  for (void* s : h.openSessions())
    if (h.sessionPath(s) == path) return s;
  return nullptr;
}

FindSessionDialog::FindSessionDialog(QWidget* parent) : shell::ZTDialog(1852, parent) {
  setWindowTitle("Find Session");
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = 53275;
  auto& h = shell::sessionChooserHooks();
  // openSession and connectSession look up the shell's hook at each call, while activateSession is
  // a copy of the hook as it is now. An unset openSession hook gives a null session.
  openSession = [](const std::string& title, const std::string& path) -> void* {
    auto& o = shell::sessionChooserHooks().openSession;
    (void)title;
    return o ? o(path, false) : nullptr;
  };
  activateSession = h.activateSession;
  connectSession = [](void* ctx) {
    if (auto& p = shell::sessionChooserHooks().postCommand) p(ctx, shell::ID_CONNECT);
  };

  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  top->addLayout(grid);
  // The order of these rows is fixed by search(), which pairs row i with its i-th flag bit and
  // with text slot i of the filter.
  struct {
    int check, edit;
    const char* label;
  } defs[] = {{1446, 1447, "S&ession name starts with:"},
              {1444, 1445, "Session name con&tains:"},
              {1437, 1438, "&File name starts with:"},
              {1435, 1436, "File &name contains:"}};
  int r = 0;
  for (auto& d : defs) {
    auto* c = new QCheckBox(d.label);
    c->setObjectName(QString::number(d.check));
    auto* e = new QLineEdit;
    e->setObjectName(QString::number(d.edit));
    e->setMaxLength(int(kEntryTextMax));
    grid->addWidget(c, r, 0);
    grid->addWidget(e, r++, 1);
    criteria_.push_back({c, e});
  }
  auto* whereLabel = new QLabel("Sea&rch:");
  top->addWidget(whereLabel);
  where_ = new QListWidget;
  whereLabel->setBuddy(where_);
  where_->setObjectName("1440");
  where_->setSelectionMode(QAbstractItemView::MultiSelection);
  where_->setMaximumHeight(90);
  places_ = findSearchPlaces();
  // Row i stands for places_[i], and search() picks the places by row number, so this list must
  // not be sorted.
  for (auto& p : places_) where_->addItem(QString::fromStdString(p.label));
  where_->item(0)->setSelected(true);
  top->addWidget(where_);
  count_ = new QLabel(QString::fromStdString(ztutil::utilFormatText(3117, 0)));
  count_->setObjectName("1443");
  top->addWidget(count_);
  list_ = new QListWidget;
  list_->setObjectName("1442");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSortingEnabled(true);
  top->addWidget(list_);
  byName_ = new QRadioButton("&Display as session names");
  byName_->setObjectName("1434");
  byName_->setChecked(true);
  auto* byFile = new QRadioButton("Dis&play as file names");
  byFile->setObjectName("1433");
  top->addWidget(byName_);
  top->addWidget(byFile);
  auto* box = new QDialogButtonBox;
  open_ = box->addButton("&Open", QDialogButtonBox::ActionRole);
  open_->setObjectName("1439");
  connect_ = box->addButton("&Connect", QDialogButtonBox::ActionRole);
  connect_->setObjectName("1432");
  update_ = box->addButton("&Update ", QDialogButtonBox::ActionRole);
  update_->setObjectName("1448");
  search_ = box->addButton("&Search", QDialogButtonBox::ActionRole);
  search_->setObjectName("1441");
  search_->setDefault(true);
  box->addButton(QDialogButtonBox::Cancel)->setObjectName("2");
  top->addWidget(box);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(search_, &QPushButton::clicked, this, &FindSessionDialog::search);
  connect(open_, &QPushButton::clicked, this, [this] { openSelected(false); });
  connect(connect_, &QPushButton::clicked, this, [this] { openSelected(true); });
  connect(update_, &QPushButton::clicked, this, &FindSessionDialog::addFolders);
  // During a search the button means Stop and has to stay usable even when no place is selected.
  connect(where_, &QListWidget::itemSelectionChanged, this,
          [this] { search_->setEnabled(searching() || !where_->selectedItems().isEmpty()); });
  connect(list_, &QListWidget::itemSelectionChanged, this, &FindSessionDialog::updateButtons);
  // One connection is enough: radio buttons under one parent exclude each other, so choosing
  // either one toggles byName_.
  connect(byName_, &QRadioButton::toggled, this, &FindSessionDialog::showResults);
  updateButtons();
  resize(460, 520);
}

// The worker uses cancel_ and this, so it must have ended before the members go. A finished() call
// still in the queue is dropped by Qt along with the dialog.
FindSessionDialog::~FindSessionDialog() {
  cancel_ = true;
  if (worker_) {
    worker_->wait();
    delete worker_;
  }
  shell::g_helpContext = savedHelp_;
}

void FindSessionDialog::search() {
  // A press during a search only asks the worker to stop. worker_ stays set until finished() has
  // run, so a new search cannot start beside the old one.
  if (worker_) {  // Stop
    cancel_ = true;
    return;
  }
  open_->setEnabled(false);
  connect_->setEnabled(false);
  update_->setEnabled(false);
  count_->setText(QString::fromStdString(ztutil::utilFormatText(3117, 0)));
  auto criteria = std::make_shared<PhoneFilter>();
  static const uint16_t bits[] = {PBF_NAME_BEGINS, PBF_NAME_CONTAINS, PBF_FILE_BEGINS, PBF_FILE_CONTAINS};
  bool any = false;
  for (size_t i = 0; i < criteria_.size(); ++i) {
    std::string t = criteria_[i].second->text().toStdString();
    // A ticked box without text sets no flag. If no row is left, the search runs without criteria
    // and finds every session.
    if (criteria_[i].first->isChecked() && !t.empty()) {
      criteria->flags |= bits[i];
      criteria->texts[i] = t;
      any = true;
    }
  }
  std::vector<SearchPlace> places;
  for (int i = 0; i < where_->count(); ++i)
    if (where_->item(i)->isSelected()) places.push_back(places_[size_t(i)]);
  // Cleared before the thread starts, or an earlier Stop would end this search at once.
  cancel_ = false;
  search_->setText("S&top");
  // The thread gets its own copy of the places and a share in the criteria, so it need not read
  // the dialog's controls.
  worker_ = QThread::create([this, places, criteria, any] {
    int n = 0;
    auto found = findSessions(places, any ? criteria.get() : nullptr, cancel_, &n);
    // Queued because widgets may be touched only from the thread they live in, and finished()
    // changes several of them.
    QMetaObject::invokeMethod(this, [this, found = std::move(found), n]() mutable { finished(std::move(found), n); },
                              Qt::QueuedConnection);
  });
  worker_->start();
}

void FindSessionDialog::finished(std::vector<FoundSession> found, int count) {
  if (worker_) {
    // The call was posted from inside the thread's function, which may still be returning.
    // Deleting a QThread that is still running would end the program.
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
  }
  search_->setText("&Search");
  count_->setText(QString::fromStdString(ztutil::utilFormatText(3117, count)));
  results_ = std::move(found);
  showResults();
  emit searchDone();
}

void FindSessionDialog::showResults() {
  list_->clear();
  for (size_t i = 0; i < results_.size(); ++i) {
    const FoundSession& f = results_[i];
    auto* item = new QListWidgetItem(QString::fromStdString(byName_->isChecked() ? f.name : f.path));
    item->setData(Qt::UserRole, int(i));  // each shown line keeps its own result
    item->setToolTip(QString::fromStdString(f.path));
    list_->addItem(item);
  }
  // The list sorts itself, so this is the first line in display order and not necessarily
  // results_[0].
  if (list_->count() > 0) list_->item(0)->setSelected(true);
  // Called directly, so that the buttons are right even when the list is empty and nothing gets
  // selected.
  updateButtons();
}

void FindSessionDialog::updateButtons() {
  int n = int(list_->selectedItems().size());
  open_->setEnabled(n == 1);
  connect_->setEnabled(n == 1);
  update_->setEnabled(n >= 1);
}

std::vector<std::string> FindSessionDialog::selectedPaths() const {
  std::vector<std::string> out;
  for (QListWidgetItem* item : list_->selectedItems()) {
    // The result's own path, so two sessions of one name each open their own file.
    int i = item->data(Qt::UserRole).toInt();
    if (i >= 0 && i < int(results_.size())) out.push_back(results_[size_t(i)].path);
  }
  return out;
}

void FindSessionDialog::addFolders() {
  for (const std::string& p : selectedPaths()) shell::prefsAddPbFolder(p);
}

// A session that is already open is brought forward instead of being opened twice. With connect
// set, the command goes to the open session as well as to a newly opened one.
void FindSessionDialog::openSelected(bool connect) {
  for (const std::string& p : selectedPaths()) {
    void* ctx = pbFindOpenSession(p);
    if (ctx && activateSession) activateSession(ctx);
    if (!ctx && openSession) {
      std::string title;
      utility::flShortenPath(nullptr, p, title, 30);
      ctx = openSession(title, p);
    }
    // ctx is null when the session could not be opened, and then there is nothing to connect.
    if (connect && ctx && connectSession) connectSession(ctx);
  }
  accept();
}

}  // namespace phonebook
