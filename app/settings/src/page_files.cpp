// The Download, Upload, Files and Mouse pages.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "pages.h"
#include "settings/props.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "ztmutili/program.h"

namespace settings {
namespace {

// Builds the Download, Upload, Files and Mouse pages and writes their values back to the session.
// On each page OnInitDialog fills the controls and UpdatePageData stores them; on all but Mouse,
// OnKillActive checks folders or files first and can keep the user on the page. The first three
// work on the session record, while Mouse goes through the terminal hooks. Controls are found
// again by their numeric ids, so an id must be the same wherever it is used. Relative names belong
// to the session's folder, in the checks as well as in storing.
template <typename W>
W* make(QWidget* parent, int id) {
  auto* w = new W(parent);
  w->setObjectName(QString::number(id));
  return w;
}

// NoInsert keeps text confirmed with Enter from being added to the drop-down list.
QComboBox* folderCombo(QWidget* parent, int id) {
  auto* c = make<QComboBox>(parent, id);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}

// The two parts are simply joined, so folder must end with a slash: "/home/a/" and "in" give
// "/home/a/in". An empty name stays empty and does not turn into the folder itself.
std::string absoluteIn(const std::string& folder, const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return folder + name;
}

void browseFolder(QWidget* page, session::SessionContext* c, QComboBox* field) {
  const std::string start = absoluteIn(sessionFolderOf(*c), field->currentText().toStdString());
  // The returned text belongs to this function and is released with std::free. A null result
  // leaves the field as it was.
  if (char* got = shell::fdlgChooseFolder(page, c, start.c_str())) {
    field->setEditText(QString::fromUtf8(got));
    std::free(got);
  }
  field->setFocus();
}

// The two rows the transfer pages open with: the default protocol with its Settings button
// (1128, 1135) and the default folder (showing folderText) with its Browse button. Editing the
// folder afterwards marks the page changed, Browse chooses a folder, Settings shows the chosen
// protocol's settings (and leaves helpAfter, if not 0, as the help context).
struct TransferRows {
  QComboBox* proto;
  QComboBox* folder;
};

// Takes rows 0 and 1 of the grid, so a page puts its own controls from row 2 on. The protocol box
// is returned empty: the page fills it and connects its change signal afterwards.
TransferRows transferRows(ztmutilc::CTvcPropertyPage* page, session::SessionContext* c, QGridLayout* g, int folderId,
                          int browseId, const std::string& folderText, uint32_t helpAfter) {
  g->addWidget(new QLabel("Default &protocol:", page), 0, 0);
  auto* proto = make<QComboBox>(page, 1128);
  g->addWidget(proto, 0, 1);
  auto* settingsBtn = make<QPushButton>(page, 1135);
  settingsBtn->setText("&Settings...");
  g->addWidget(settingsBtn, 0, 2);
  g->addWidget(new QLabel("De&fault folder:", page), 1, 0);
  auto* folder = folderCombo(page, folderId);
  g->addWidget(folder, 1, 1);
  auto* browse = make<QPushButton>(page, browseId);
  browse->setText("&Browse...");
  g->addWidget(browse, 1, 2);
  // Set before the change signal is connected, so showing the stored folder does not mark the page
  // as changed.
  folder->setEditText(QString::fromStdString(folderText));
  QObject::connect(folder, &QComboBox::editTextChanged, page, [page] { page->SetModified(); });
  QObject::connect(browse, &QPushButton::clicked, page, [page, c, folder] { browseFolder(page, c, folder); });
  // The protocol is read at the click and not when the button is made, so the settings shown are
  // those of the current choice.
  QObject::connect(settingsBtn, &QPushButton::clicked, page, [page, c, proto, helpAfter] {
    if (proto->currentIndex() >= 0 && shell::neighbours().xferShowProtocolSettings)
      shell::neighbours().xferShowProtocolSettings(page, c, 0, proto->currentData().toInt());
    if (helpAfter) shell::g_helpContext = helpAfter;
  });
  return {proto, folder};
}

// The table ends at a row without text. Each item carries its protocol code as data, because a
// skipped row makes the position in the box differ from the place in the table.
void fillProtocols(QComboBox* combo, bool withCode9, uint32_t current) {
  for (const ProtocolRow* r = propProtocolTable(); r->text; ++r) {
    if (r->code == 9 && !withCode9) continue;
    combo->addItem(tx(r->text), int(r->code));
  }
  // A code that is not in the box gives index -1, so nothing is selected. UpdatePageData then
  // leaves the stored protocol alone.
  combo->setCurrentIndex(combo->findData(int(current)));
}

}  // namespace

// False keeps the user on the page. That happens when the path exists but is not a folder, or when
// the user agreed to create it and that failed. An empty field passes.
bool folderUsable(const session::SessionContext& c, const std::string& text) {
  if (text.empty()) return true;
  std::string path = absoluteIn(sessionFolderOf(c), text);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (ztutil::utilShowText(0, 36, "The folder " + path + " does not exist. Create it?") != 6)
    return true;  // declined: the field stays as typed
  // mkpath also creates missing parent folders.
  return QDir().mkpath(QString::fromStdString(path));
}

// ---- Download ----

CSetupDownloadPage::CSetupDownloadPage(session::SessionContext* c) : CTvcPropertyPage(1878, "Download"), c_(c) {}

bool CSetupDownloadPage::OnInitDialog() {
  trace("download.init");
  setHelpContext(53263);
  shell::g_helpContext = 53263;
  session::SessionRecord& r = *c_->record;
  auto* g = new QGridLayout(this);
  QComboBox* proto = transferRows(this, c_, g, 1179, 1178, session::srecGetReceiveFolder(r).text(), 0).proto;
  const std::pair<int, const char*> checks[] = {{1062, "&Use downloaded file names"},
                                                {1050, "Use downloaded file &time/date"},
                                                {1059, "Us&e downloaded folders"},
                                                {1132, "Save partial files if &interrupted"},
                                                {1147, "&View image files"},
                                                {1133, "S&can for viruses"}};
  int row = 2;
  for (auto [id, text] : checks) {
    auto* b = make<QCheckBox>(this, id);
    b->setText(text);
    g->addWidget(b, row++, 0, 1, 3);
    connect(b, &QCheckBox::toggled, this, [this] { SetModified(); });
  }
  g->addWidget(new QLabel("If the destination file already e&xists:", this), row, 0);
  auto* exists = make<QComboBox>(this, 1058);
  g->addWidget(exists, row, 1, 1, 2);
  g->setRowStretch(row + 1, 1);

  fillProtocols(proto, false, session::srecGetReceiveProtocol(r));
  // The six texts stand for actions 1 to 6 in this order, so an action is the item's index plus
  // one.
  for (uint32_t t = 5359; t <= 5364; ++t) exists->addItem(tx(t));
  const uint32_t a = session::srecGetExistingFileAction(r);
  // The action is taken from bits 8 to 11 if they are set, otherwise from the value itself, and 0
  // becomes 6. So 0x300 gives 3 and selects index 2, 2 gives index 1, and 0 gives index 5. The
  // clamp below keeps other values inside the list.
  const uint32_t action = (a & 0xF00) ? (a & 0xF00) >> 8 : (a ? a : 6);
  exists->setCurrentIndex(int(std::clamp<uint32_t>(action, 1, 6)) - 1);
  ctl<QCheckBox>(this, 1062)->setChecked(session::srecGetUseReceivedNames(r));
  ctl<QCheckBox>(this, 1050)->setChecked(session::srecGetUseReceivedTimes(r));
  ctl<QCheckBox>(this, 1059)->setChecked(session::srecGetUseReceivedFolders(r));
  ctl<QCheckBox>(this, 1132)->setChecked(session::srecGetKeepPartialFiles(r));
  ctl<QCheckBox>(this, 1147)->setChecked(session::srecGetDownloadFlag(r, 2));
  ctl<QCheckBox>(this, 1133)->setChecked(session::srecGetDownloadFlag(r, 1));
  // Called by hand because the protocol was chosen before its change signal is connected.
  enableByProtocol();
  connect(proto, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
    enableByProtocol();
    SetModified();
  });
  connect(ctl<QCheckBox>(this, 1062), &QCheckBox::clicked, this, [this](bool on) {
    ctl<QWidget>(this, 1059)->setEnabled(on);
    ctl<QWidget>(this, 1050)->setEnabled(on);
  });
  connect(exists, qOverload<int>(&QComboBox::activated), this, [this] { SetModified(); });
  bindLabels(this);
  return true;
}

// A protocol without file names disables all three name options, and one without dates disables
// just the time option. With no protocol selected the code is -1 and only the box for names
// decides. Only the enabling changes: the check marks stay and are stored even while a box is
// disabled.
void CSetupDownloadPage::enableByProtocol() {
  const int code = ctl<QComboBox>(this, 1128)->currentData().isValid() ? ctl<QComboBox>(this, 1128)->currentData().toInt() : -1;
  const bool names = ctl<QCheckBox>(this, 1062)->isChecked();
  if (code >= 0 && protocolIsNameless(uint32_t(code))) {
    for (int id : {1062, 1059, 1050}) ctl<QWidget>(this, id)->setEnabled(false);
  } else {
    ctl<QWidget>(this, 1062)->setEnabled(true);
    ctl<QWidget>(this, 1059)->setEnabled(names);
    ctl<QWidget>(this, 1050)->setEnabled(names && !(code >= 0 && protocolIsDateless(uint32_t(code))));
  }
}

// Returning false keeps the page open, with the focus in the folder field that has to be
// corrected.
bool CSetupDownloadPage::OnKillActive() {
  if (folderUsable(*c_, ctl<QComboBox>(this, 1179)->currentText().toStdString())) return true;
  report(plat::MB_ICONSTOP, 5303);
  ctl<QWidget>(this, 1179)->setFocus();
  return false;
}

void CSetupDownloadPage::UpdatePageData() {
  trace("download.update");
  session::SessionRecord& r = *c_->record;
  auto* proto = ctl<QComboBox>(this, 1128);
  // The setter is called only for a different code, so an unchanged choice does not touch the
  // record. With nothing selected there is no code to store.
  if (proto->currentIndex() >= 0 && uint32_t(proto->currentData().toInt()) != session::srecGetReceiveProtocol(r))
    session::srecSetReceiveProtocol(r, uint32_t(proto->currentData().toInt()));
  const std::string folder = ctl<QComboBox>(this, 1179)->currentText().toStdString();
  if (folder != session::srecGetReceiveFolder(r).text()) {
    // The name object is changed in place through its reference, so the record has to be told
    // separately that the folder changed.
    session::srecGetReceiveFolder(r).setText(folder);
    session::srecMarkReceiveFolderChanged(r);
  }
  if (terminalHooks().applySettings) terminalHooks().applySettings(*c_);
  const uint32_t action = uint32_t(ctl<QComboBox>(this, 1058)->currentIndex() + 1);
  // The comparison uses bits 8 to 11 alone. If they are empty, the setter runs even when the user
  // chose nothing new: a stored 0 is shown as action 6 and then written as 6.
  if ((action << 8) != (session::srecGetTransferOptions(r) & 0xF00)) session::srecSetExistingFileAction(r, action);
  // Both sides are brought to 0 or 1 before they are compared, so a getter that returns another
  // non-zero value is not mistaken for a change.
  auto set = [&](int id, uint32_t cur, void (*fn)(session::SessionRecord&, uint32_t)) {
    const uint32_t on = ctl<QCheckBox>(this, id)->isChecked() ? 1 : 0;
    if (on != (cur ? 1u : 0u)) fn(r, on);
  };
  set(1062, session::srecGetUseReceivedNames(r), session::srecSetUseReceivedNames);
  set(1050, session::srecGetUseReceivedTimes(r), session::srecSetUseReceivedTimes);
  set(1059, session::srecGetUseReceivedFolders(r), session::srecSetUseReceivedFolders);
  set(1132, session::srecGetKeepPartialFiles(r), session::srecSetKeepPartialFiles);
  // These two share one getter and setter that take the flag's bit, so they do not fit the
  // function type that set() expects.
  for (auto [id, bit] : {std::pair<int, uint32_t>{1133, 1}, {1147, 2}}) {
    const uint32_t on = ctl<QCheckBox>(this, id)->isChecked() ? 1 : 0;
    if (on != (session::srecGetDownloadFlag(r, bit) ? 1u : 0u)) session::srecSetDownloadFlag(r, bit, on);
  }
}

// ---- Upload ----

CSetupUploadPage::CSetupUploadPage(session::SessionContext* c) : CTvcPropertyPage(1883, "Upload"), c_(c) {}

bool CSetupUploadPage::OnInitDialog() {
  trace("upload.init");
  setHelpContext(53263);
  shell::g_helpContext = 53263;
  session::SessionRecord& r = *c_->record;
  auto* g = new QGridLayout(this);
  QComboBox* proto = transferRows(this, c_, g, 1995, 1994, session::srecGetSendFolder(r).text(), 53312).proto;
  auto* sub = make<QCheckBox>(this, 1145);
  sub->setText("Include &matching files from subfolders");
  g->addWidget(sub, 2, 0, 1, 3);
  auto* paths = make<QCheckBox>(this, 1123);
  paths->setText("&Include paths when sending file names");
  g->addWidget(paths, 3, 0, 1, 3);
  g->setRowStretch(4, 1);
  // Unlike the Download page, this one also offers the protocol with code 9.
  fillProtocols(proto, true, session::srecGetSendProtocol(r));
  sub->setChecked(session::srecGetSendSubfolders(r));
  paths->setChecked(session::srecGetSendPaths(r));
  enableSettings();
  connect(proto, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
    enableSettings();
    SetModified();
  });
  // Connected after the stored states are set, so filling the boxes does not mark the page as
  // changed.
  for (auto* b : {sub, paths}) connect(b, &QCheckBox::toggled, this, [this] { SetModified(); });
  bindLabels(this);
  return true;
}

// Code 9 has no settings to show, so the button is off for it and when nothing is selected. This
// runs again at each change of protocol.
void CSetupUploadPage::enableSettings() {
  auto* proto = ctl<QComboBox>(this, 1128);
  ctl<QWidget>(this, 1135)->setEnabled(proto->currentIndex() >= 0 && proto->currentData().toInt() != 9);
}

bool CSetupUploadPage::OnKillActive() {
  if (folderUsable(*c_, ctl<QComboBox>(this, 1995)->currentText().toStdString())) return true;
  report(plat::MB_ICONSTOP, 5305);
  ctl<QWidget>(this, 1995)->setFocus();
  return false;
}

// Stores only what differs from the record, by the same rules as the Download page.
void CSetupUploadPage::UpdatePageData() {
  trace("upload.update");
  session::SessionRecord& r = *c_->record;
  auto* proto = ctl<QComboBox>(this, 1128);
  if (proto->currentIndex() >= 0 && uint32_t(proto->currentData().toInt()) != session::srecGetSendProtocol(r))
    session::srecSetSendProtocol(r, uint32_t(proto->currentData().toInt()));
  const std::string folder = ctl<QComboBox>(this, 1995)->currentText().toStdString();
  if (folder != session::srecGetSendFolder(r).text()) {
    session::srecGetSendFolder(r).setText(folder);
    session::srecMarkSendFolderChanged(r);
  }
  const uint32_t sub = ctl<QCheckBox>(this, 1145)->isChecked(), paths = ctl<QCheckBox>(this, 1123)->isChecked();
  if (sub != (session::srecGetSendSubfolders(r) ? 1u : 0u)) session::srecSetSendSubfolders(r, sub);
  if (paths != (session::srecGetSendPaths(r) ? 1u : 0u)) session::srecSetSendPaths(r, paths);
  // Called last, so the hook finds the new values in the record.
  if (terminalHooks().applySettings) terminalHooks().applySettings(*c_);
}

// ---- Files ----

namespace {

using NameGetter = ztutil::NameObject& (*)(session::SessionRecord&);

// Describes one row of the Files page. Whether ext is 0 decides more than the extension: such a
// field holds a program, whose arguments are split off for the path test, which needs only read
// access and whose file the Clear button never deletes. A non-zero ext means a data file, which
// must be writable too.
struct FileField {
  int id, browse;
  const char* label;
  NameGetter get;
  void (*mark)(session::SessionRecord&);
  uint32_t ext;       // default extension text; 0 for programs
  uint32_t message;   // when the path test fails
  uint32_t title, filter;
};

// The rows appear on the page in this order. OnKillActive and UpdatePageData each have their own
// list of ids, so a new field must be added there too or it is shown but neither checked nor
// stored.
const FileField kFields[] = {
    {1566, 1565, "R&un on connection:", session::srecGetLogonScript, session::srecMarkLogonScriptChanged, 0, 5353, 568, 609},
    {1559, 1558, "Run for &dropped files:", session::srecGetDropProgram, session::srecMarkDropProgramChanged, 0, 5354, 569, 609},
    {1562, 1561, "Ru&n before connection:", session::srecGetPreConnectProgram, session::srecMarkPreConnectProgramChanged, 0, 5355, 589, 609},
    {1554, 1553, "Session bac&kscroll file:", session::srecGetBackscrollFile, session::srecMarkBackscrollFileChanged, 588, 5356, 590, 591},
    {1564, 1563, "Session &log file:", session::srecGetLogFile, session::srecMarkLogFileChanged, 779, 5357, 570, 571},
    {1556, 1555, "Default &capture file:", session::srecGetDefaultCaptureFile, session::srecMarkCaptureFileChanged, 780, 5358, 560, 561},
};

// Returns null for an id that is not in the table. The focus handler relies on that to pass over
// other controls; OnKillActive and UpdatePageData do not test for it, so their lists may hold only
// ids from the table.
const FileField* fieldOf(int id) {
  for (const auto& f : kFields)
    if (f.id == id) return &f;
  return nullptr;
}

// Adds the default extension when the last part of the name has no dot. With ".log", "run" becomes
// "run.log" and "/a.b/run" becomes "/a.b/run.log", because dots in folder names do not count,
// while "notes.txt" stays as it is.
std::string withExtension(const std::string& name, uint32_t extText) {
  if (!extText) return name;
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('.') != std::string::npos) return name;
  std::string ext = ztutil::utilText(extText);
  // The extension text may come with or without its dot.
  if (!ext.empty() && ext[0] != '.') ext = "." + ext;
  // If the result would be longer than 260 bytes, the name is left without an extension and is not
  // cut.
  return name.size() + ext.size() <= 260 ? name + ext : name;
}

}  // namespace

// The file a field's text stores, as the write-back makes it: a program's own file (without its
// arguments), a data file with its default extension; relative names in the session's folder.
std::string storedFileOf(const session::SessionContext& c, const std::string& text, bool program, uint32_t extText) {
  std::string name = text.substr(0, 260);
  if (program) {
    const auto args = duProgramArguments(name.c_str());
    // Only the first part, the program itself, is kept. If there is none the name is empty, and
    // pathUsable then refuses the field.
    name = args.empty() ? std::string() : args.front();
  } else {
    name = withExtension(name, extText);
  }
  return absoluteIn(sessionFolderOf(c), name);
}

// The path test on what will be stored: a folder fails; an existing file passes when it has
// the access; a missing one passes when it can be made, and only a file this test made is
// removed again (never one that appeared meanwhile or a link).
bool pathUsable(const std::string& path, bool write) {
  if (path.empty()) return false;
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone counts as existing. access then
  // follows it and fails, and no file is created through it.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    return ::access(path.c_str(), write ? (R_OK | W_OK) : R_OK) == 0;
  }
  // Any other error, such as a folder that may not be searched, does not prove that the file is
  // missing, so the path fails.
  if (errno != ENOENT) return false;
  // O_EXCL makes the open fail if something has appeared at the path since lstat. Getting past
  // this line therefore means the file is new and made here, which is what allows it to be removed
  // again.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

CSetupFileUsagePage::CSetupFileUsagePage(session::SessionContext* c) : CTvcPropertyPage(1879, "Files"), c_(c) {}

bool CSetupFileUsagePage::OnInitDialog() {
  trace("files.init");
  setHelpContext(53273);
  shell::g_helpContext = 53273;
  auto* g = new QGridLayout(this);
  int row = 0;
  session::SessionRecord& r = *c_->record;
  for (const auto& f : kFields) {
    g->addWidget(new QLabel(f.label, this), row, 0);
    auto* combo = folderCombo(this, f.id);
    combo->setEditText(QString::fromStdString(f.get(r).text()));
    g->addWidget(combo, row, 1);
    auto* b = make<QPushButton>(this, f.browse);
    b->setText("Br&owse...");
    g->addWidget(b, row, 2);
    connect(combo, &QComboBox::editTextChanged, this, [this] { SetModified(); });
    // combo and f are captured by value because both are loop variables that are gone by the time
    // the button is clicked.
    connect(b, &QPushButton::clicked, this, [this, combo, f] {
      const std::string folder = sessionFolderOf(*c_);
      if (char* got = shell::fdlgChooseFile(this, ztutil::utilText(f.title), folder.c_str(), ztutil::utilText(f.filter))) {
        combo->setEditText(QString::fromUtf8(got));
        std::free(got);
      }
      combo->setFocus();
    });
    ++row;
  }
  auto* edit = make<QPushButton>(this, 1560);
  edit->setText("Edi&t...");
  auto* clear = make<QPushButton>(this, 1557);
  clear->setText("Cle&ar");
  clear->setEnabled(false);
  g->addWidget(edit, row, 1);
  g->addWidget(clear, row, 2);
  g->setRowStretch(row + 1, 1);
  // Opens the file of the field that had the focus last. Clicking the button moves the focus away,
  // which is why the target is remembered in editTarget_ instead of being looked up here.
  connect(edit, &QPushButton::clicked, this, [this] {
    auto* w = ctl<QComboBox>(this, editTarget_);
    if (!w || w->currentText().trimmed().isEmpty()) return;
    const std::string path = absoluteIn(sessionFolderOf(*c_), w->currentText().trimmed().toStdString());
    if (shell::neighbours().sessEditFile) shell::neighbours().sessEditFile(c_, path);
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    auto* w = ctl<QComboBox>(this, clearTarget_);
    if (!w || w->currentText().trimmed().isEmpty()) return;
    const std::string path = absoluteIn(sessionFolderOf(*c_), w->currentText().trimmed().toStdString());
    struct stat st;
    // Clear deletes the file itself after a confirmation and leaves the name in the field. Only a
    // regular file qualifies: a folder, a link or a missing file gets the message below.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (report(plat::MB_OKCANCEL | plat::MB_ICONQUESTION, 605, path) == plat::IDOK) ::unlink(path.c_str());
    } else {
      report(plat::MB_ICONSTOP, 1037, path);
    }
  });
  // Set by hand, because the handler that follows the focus is connected only after this.
  editTarget_ = 1566;
  ctl<QWidget>(this, 1566)->setFocus();
  // Edit and Clear follow the field that has the focus.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The focus may be on a part inside the combo box, such as its edit line, so the search climbs
    // until a parent has a field's id. If it reaches the page or runs out of parents first, both
    // targets stay as they were, which lets Edit and Clear be clicked without losing their field.
    for (QWidget* w = now; w && w != this; w = w->parentWidget()) {
      const int id = w->objectName().toInt();
      const FileField* f = fieldOf(id);
      if (!f) continue;
      const bool text = !ctl<QComboBox>(this, id)->currentText().trimmed().isEmpty();
      editTarget_ = text ? id : 0;
      ctl<QWidget>(this, 1560)->setEnabled(text);
      // While either of these bits is set in the capture state, the capture file may not be
      // cleared.
      const bool capturing = id == 1556 && (session::srecGetCaptureState(*c_->record) & 0xC000);
      // Programs have ext 0 and so are never a target for Clear. A target of 0 also disables the
      // button.
      clearTarget_ = f->ext && text && !capturing ? id : 0;
      ctl<QWidget>(this, 1557)->setEnabled(clearTarget_ != 0);
      return;
    }
  });
  bindLabels(this);
  return true;
}

// Tests the fields one by one and stops at the first that fails, showing that field's own message
// and giving it the focus. Fields after it are not looked at until the next attempt.
bool CSetupFileUsagePage::OnKillActive() {
  trace("files.kill");
  const int order[] = {1566, 1559, 1562, 1554, 1564, 1556};
  for (int id : order) {
    const FileField* f = fieldOf(id);
    const std::string text = ctl<QComboBox>(this, id)->currentText().trimmed().toStdString();
    // An empty field means that no file is wanted, so it passes; pathUsable would refuse it.
    if (text.empty()) continue;
    // The test runs on the full path with its extension, not on the typed text. For a log field
    // holding "run" that is "run.log" in the session's folder.
    if (!pathUsable(storedFileOf(*c_, text, f->ext == 0, f->ext), f->ext != 0)) {
      report(plat::MB_ICONSTOP, f->message);
      ctl<QWidget>(this, id)->setFocus();
      return false;
    }
  }
  return true;
}

void CSetupFileUsagePage::UpdatePageData() {
  trace("files.update");
  session::SessionRecord& r = *c_->record;
  const std::string folder = sessionFolderOf(*c_);
  for (int id : {1566, 1562, 1554, 1559, 1564, 1556}) {
    const FileField* f = fieldOf(id);
    auto* combo = ctl<QComboBox>(this, id);
    std::string text = combo->currentText().left(259).trimmed().toStdString();
    // Program fields are stored as typed, so their arguments survive. Only data files get an
    // extension and a shortened path.
    if (!text.empty() && f->ext) {
      // With the folder "/home/a/s/" and the extension ".log", "run" becomes "/home/a/s/run.log"
      // and is stored as "run.log". "sub/run" has a further slash after the folder, so it is
      // stored in full as "/home/a/s/sub/run.log".
      std::string full = absoluteIn(folder, withExtension(text, f->ext));
      // A file in the session's folder is kept without its folder.
      if (full.rfind(folder, 0) == 0 && full.find('/', folder.size()) == std::string::npos) full = full.substr(folder.size());
      text = full;
      // The field then shows the name as it is stored, so a second save finds no difference.
      combo->setEditText(QString::fromStdString(text));
    }
    if (text != f->get(r).text()) {
      // As with the folders, the name is changed through a reference and the record needs its own
      // mark for this field.
      f->get(r).setText(text);
      f->mark(r);
    }
  }
}

// ---- Mouse ----

CSetupMousePage::CSetupMousePage(session::SessionContext* c) : CTvcPropertyPage(1881, "Mouse"), c_(c) {}

bool CSetupMousePage::OnInitDialog() {
  trace("mouse.init");
  setHelpContext(53295);
  shell::g_helpContext = 53295;
  auto* lay = new QVBoxLayout(this);
  auto* dbl = new QGroupBox("Left mouse button double click", this);
  auto* dl = new QVBoxLayout(dbl);
  const std::pair<int, const char*> dbls[] = {{1594, "&Selects word"},
                                              {1590, "Copies &word or selected text to host"},
                                              {1591, "Copies word or selected text to host with <&ENTER>"}};
  for (auto [id, text] : dbls) {
    // The group box is the parent because Qt makes radio buttons exclusive among those with the
    // same parent. With the page as parent, the two groups would be one choice.
    auto* b = make<QRadioButton>(dbl, id);
    b->setText(text);
    dl->addWidget(b);
    connect(b, &QRadioButton::toggled, this, [this] { SetModified(); });
  }
  auto* right = new QGroupBox("Right mouse button click", this);
  auto* rl = new QVBoxLayout(right);
  const std::pair<int, const char*> rights[] = {{1589, "Displays context sensitive &menu"},
                                                {1593, "&Positions host cursor"},
                                                {1595, "Copies single &letter to host"},
                                                {1592, "Does &nothing"}};
  for (auto [id, text] : rights) {
    auto* b = make<QRadioButton>(right, id);
    b->setText(text);
    rl->addWidget(b);
    connect(b, &QRadioButton::toggled, this, [this] { SetModified(); });
  }
  lay->addWidget(dbl);
  lay->addWidget(right);
  lay->addStretch();
  TerminalHooks& h = terminalHooks();
  // Without a hook the action is 0, which selects the first button of the group.
  const int d = h.dblClickAction ? h.dblClickAction(*c_) : 0;
  const int r = h.rightClickAction ? h.rightClickAction(*c_) : 0;
  // Values outside the known ones also fall back to the first button. UpdatePageData holds the
  // same mapping in reverse, so the two must be changed together: action 2 selects 1591, and 1591
  // is stored as 2.
  ctl<QRadioButton>(this, d == 1 ? 1590 : d == 2 ? 1591 : 1594)->setChecked(true);
  ctl<QRadioButton>(this, r == 1 ? 1593 : r == 2 ? 1595 : r == 3 ? 1592 : 1589)->setChecked(true);
  return true;
}

// Passes both actions to the hooks each time, without comparing them with the old ones. A hook
// that is not set is skipped, and its choice is then not stored anywhere.
void CSetupMousePage::UpdatePageData() {
  trace("mouse.update");
  TerminalHooks& h = terminalHooks();
  const int d = ctl<QRadioButton>(this, 1591)->isChecked() ? 2 : ctl<QRadioButton>(this, 1590)->isChecked() ? 1 : 0;
  // Button 1589 has no test of its own: if none of the other three is checked, the action is 0.
  const int r = ctl<QRadioButton>(this, 1592)->isChecked()   ? 3
                : ctl<QRadioButton>(this, 1595)->isChecked() ? 2
                : ctl<QRadioButton>(this, 1593)->isChecked() ? 1
                                                             : 0;
  if (h.setDblClickAction) h.setDblClickAction(*c_, d);
  if (h.setRightClickAction) h.setRightClickAction(*c_, r);
}

}  // namespace settings
