// The Session Properties launcher and sheet, renaming, Save As and the session file name.
#include <QApplication>
#include <QComboBox>
#include <strings.h>
#include <QCursor>
#include <QLabel>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "pages.h"
#include "phonebook/document.h"
#include "session/connsettings.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "settings/props.h"
#include "settings/testing.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "platform/system.h"
#include "ztsf/ztsf.h"
#include "ztutil/list.h"
#include "ztutil/sessfile.h"

namespace settings {

// Runs the Session Properties sheet over a session context and handles renaming, Save As and the
// building of session file names. The sheet needs a connection object, so a temporary one is lent
// to a context that has none and taken back after the pages are gone. Changes are made under a
// hold on the connection, committed once the hold has ended, then captured into the session and
// saved if the caller asked for it. The protocol table and its lookups serve dialogs that choose a
// transfer protocol in a combo box. The variable here is 1 just while the sheet's modal loop runs.
int g_sessionPropsOpen = 0;

std::function<void(const std::string&)>& propsTraceSink() {
  // A local static exists from the first call on, so the sink can be set or read from other static
  // initialisers too.
  static std::function<void(const std::string&)> sink;
  return sink;
}
void setPropsTrace(std::function<void(const std::string&)> sink) { propsTraceSink() = std::move(sink); }

PortObject* sessionDevicePort(session::SessionContext* c) {
  PortObject* port = c && c->link ? ztutil::linkPort(c->link) : nullptr;
  // A port without a device gets one chance to have it prepared through the connection. The test
  // is repeated afterwards, so a returned port has a device and null covers the rest.
  if (port && !ztutil::portHasDevice(port) && c->connection) ztutil::cnctPrepareDevice(c->connection);
  return port && ztutil::portHasDevice(port) ? port : nullptr;
}

int holdDepth(ztutil::ConnectionObject* k) {
  if (!k) return 0;
  ztutil::cnctHold(k, 0);
  // The depth is what this second call returns; the two calls belong together and in this order.
  // Without a connection the answer is 0.
  return ztutil::cnctHold(k, 1);
}

// Gives each label with an "&" in its text the next focusable control as its buddy, because a
// QLabel acts on its shortcut key only through a buddy. It follows the focus chain, so a page has
// to create a label before its field.
void bindLabels(QWidget* page) {
  for (QLabel* l : page->findChildren<QLabel*>()) {
    if (l->buddy() || !l->text().contains('&')) continue;
    // The focus chain is a ring, so coming back to the label ends the search; leaving the page
    // ends it as well, which keeps a label from being tied to a control elsewhere.
    for (QWidget* w = l->nextInFocusChain(); w && w != l; w = w->nextInFocusChain()) {
      if (!page->isAncestorOf(w)) break;
      if (w->focusPolicy() != Qt::NoFocus && !qobject_cast<QLabel*>(w)) {
        l->setBuddy(w);
        break;
      }
    }
  }
}

namespace {

// Stands in for an empty typed name, so renameRecord does not store an empty one.
constexpr const char* kTempName = "PoliticallyCorrectTempName";

// A connection object for the time of the sheet when the session has none yet (no engine):
// the pages talk to the connection layer either way, and what they set is taken back into the
// session's settings afterwards. The line of its own (a port without an engine) lets the
// device's settings (speed, parity, data and stop bits, its advanced page, parity detection)
// be set before the session's line exists; keep() writes them into the session's file, where
// the line reads them when it opens.
class OfflineConnection {
 public:
  explicit OfflineConnection(session::SessionContext& c) : c_(c) {
    if (!c.terminal && !c.light) c.terminal = session::termCreate(c).release();  // kept with the context
    // A context with its own connection is left as it is. The members stay null then, and both
    // keep() and the destructor do nothing.
    if (c.connection) return;
    port_ = ztutil::portCreate(0);
    link_ = ztutil::linkCreate(port_, {});
    // On failure the context keeps its null connection, and the destructor still frees the link
    // and port made so far.
    if (!link_ || ztutil::cnctCreate(link_, &own_) != 0) return;
    c.connection = own_;
    if (!c.link) {
      c.link = link_;
      // Records that the context's link was lent from here. A link the context already had is
      // neither replaced nor cleared later.
      ownLink_ = true;
    }
    // The file is attached before the settings are loaded or set, so the connection already knows
    // it in both branches below.
    if (c.sessionFile) ztutil::cnctSetSessionFile(own_, c.sessionFile);
    // A session that never had its line linked has not read its line settings yet.
    if (c.connSettings == session::ConnectionSettings{} && c.sessionFile)
      session::sessLoadConnectionSettings(c);
    else
      session::sessSetConnectionSettings(c, c.connSettings);
  }
  ~OfflineConnection() {
    // The lent pointers are taken out of the context before the objects go, so it is not left
    // pointing at freed memory. The freeing runs from connection to link to port, the reverse of
    // their creation.
    if (ownLink_) c_.link = nullptr;
    if (own_) {
      c_.connection = nullptr;
      ztutil::cnctFree(own_);
    }
    if (link_) ztutil::linkFree(link_);
    if (port_) ztutil::portFree(port_);
  }
  // What the device's pages changed goes into the session's file.
  void keep() {
    // Only a line that was lent from here is written back. For a link the session already had,
    // port is null and nothing happens.
    PortObject* port = ownLink_ ? ztutil::linkPort(link_) : nullptr;
    if (port && c_.sessionFile && ztutil::portHasDevice(port) && ztutil::portCheckSysFile(port) &&
        ztutil::portUpdateSysFile(port, c_.sessionFile) == 0)
      ztutil::portClearSysFile(port);
  }

 private:
  session::SessionContext& c_;
  PortObject* port_ = nullptr;
  ztutil::LinkObject* link_ = nullptr;
  ztutil::ConnectionObject* own_ = nullptr;
  bool ownLink_ = false;
};

std::string sessionPath(const session::SessionContext& c) {
  // A path set on the context wins over the record's folder and name. Without a file name the
  // result is empty, which callers read as not stored yet.
  if (!c.path.empty()) return c.path;
  if (!c.record || c.record->fileName.empty()) return {};
  // The root folder is dropped before the slash is added, so the file "a" in "/" gives "/a" and
  // not "//a".
  return (c.record->folder == "/" ? "" : c.record->folder) + "/" + c.record->fileName;
}

void saveAndReload(session::SessionContext& c) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string path = sessionPath(c);
  session::sessSave(c, session::SAVE_NO_ASK);
  // A session without a path has no entry to reload, so only the save is done for it.
  if (phonebook::thePhonebook && !path.empty()) phonebook::thePhonebook->ReloadEntry(path);
  QApplication::restoreOverrideCursor();
}

void setDocumentTitle(session::SessionContext& c, const std::string& name) {
  if (documentHooks().setTitle) documentHooks().setTitle(c, name);
}
}  // namespace

// ---- naming ---------------------------------------------------------------------------------

bool renameRecord(session::SessionContext& c, const std::string& typed, int newSession, bool* refused) {
  std::string name = typed.empty() ? kTempName : typed;
  *refused = false;
  // An unchanged name succeeds without setting a change bit. It is tested before the default
  // session is refused, so the default session passes as long as its name is kept.
  if (name == session::srecGetSessionName(*c.record)) return true;
  if (session::srecIsDefaultSession(*c.record)) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 584, (std::string(ztutil::utilText(585)) + "\n" + ztutil::utilText(586)).c_str());
    *refused = true;
    return false;
  }
  // The name goes to the record and to the connection, and the change bit marks it for the save. A
  // new session leaves the document title alone.
  session::srecSetSessionName(*c.record, name);
  ztutil::cnctSetConnectionName(c.connection, name);
  c.record->changeBits |= session::SREC_NAME;
  if (!newSession) setDocumentTitle(c, name);
  return true;
}

int propRenameSession(int save, session::SessionContext* c, int newSession, const std::string& name,
                      const std::string&) {
  if (!c || !c->record) return 0;
  trace("rename");
  {
    // Holds the connection until the end of this block; the early return gives the hold back as
    // well.
    HoldScope hold(c->connection);
    bool refused = false;
    if (!renameRecord(*c, name, newSession, &refused)) return 0;
    const std::string notes = session::srecGetNotes(*c->record);
    if (!notes.empty()) session::srecSetNotes(*c->record, notes);
  }
  // Stands outside the block so that the hold is over before the changes are committed.
  ztutil::cnctCommit(c->connection);
  if (save) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string path = sessionPath(*c);
    const int rc = session::sessSave(*c, session::SAVE_NO_ASK);
    if (phonebook::thePhonebook && !path.empty()) phonebook::thePhonebook->ReloadEntry(path);
    QApplication::restoreOverrideCursor();
    // A failed save is a failed rename for the caller: the name is not on disk.
    if (rc != 0) return 0;
  }
  return 1;
}

// Turns a session name into a usable file name: characters that are reserved or unprintable become
// "_", then outer spaces go. "Work: a/b " gives "Work_ a_b". The result is never empty.
std::string sessionFileNameFrom(const std::string& sessionName) {
  std::string s = sessionName.substr(0, 256);
  // The cast keeps bytes of 0x80 and above from counting as negative where char is signed, so
  // UTF-8 letters are not taken for control characters.
  for (char& ch : s)
    if (std::strchr("\"*/:<>?\\|", ch) || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '_';
  const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  // "." and ".." name folders, and an empty name names nothing: the plain name instead.
  if (s.empty() || s == "." || s == "..") s = "Session";
  return s;
}

// Returns the first name not yet in the folder, without the folder itself. With "Host" and
// extension "x" it tries "Host.x", then "Host (2).x", and so on up to 9999; if all are taken the
// result is empty and the caller has to give up.
std::string freeSessionFileName(const std::string& folder, const std::string& name, const std::string& ext) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  const std::string dotExt = ext.empty() ? std::string() : "." + ext;
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = n == 1 ? name + dotExt : name + " (" + std::to_string(n) + ")" + dotExt;
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    if (::lstat((dir + candidate).c_str(), &st) != 0) return candidate;
  }
  return {};
}

namespace {

std::string firstPhonebookFolder() {
  std::vector<uint8_t> b;
  if (shell::g_pbFolders && ztutil::listItem(shell::g_pbFolders, 0, &b) && !b.empty()) {
    std::string s(reinterpret_cast<const char*>(b.data()), b.size());
    // The list item is raw bytes, so the text is cut at the first zero byte; without one, all of
    // it is used.
    s = s.substr(0, s.find('\0'));
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  return {};
}

// A dot at the start or the end does not count: "a.b" has an extension, ".b" and "a." have none.
bool hasExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && dot + 1 < name.size();
}

}  // namespace

int propSaveSessionAs(session::SessionContext* c, int ask) {
  if (!c || !c->record) return 0;
  trace("saveas");
  session::SessionRecord& r = *c->record;
  const std::string ext = ztutil::utilText(583);
  // A session that already has a file name proposes it again; otherwise one is made from the
  // session name.
  std::string proposed = !r.fileName.empty() ? r.fileName : sessionFileNameFrom(session::srecGetSessionName(r));
  // The first phonebook folder comes first, then the record's own folder, then the data folder.
  std::string folder = firstPhonebookFolder();
  if (folder.empty()) folder = r.folder;
  if (folder.empty()) folder = plat::dataFolder();
  std::string path, title;
  if (!ask) {
    // Without asking, a name that another file already has gets a free number: a session is
    // never written over someone else's file unasked.
    std::string base = proposed;
    std::string e = ext;
    // The extension is split off so that a number lands before it: "Host.x" becomes "Host (2).x"
    // and not "Host.x (2)".
    if (hasExtension(base)) {
      e = base.substr(base.rfind('.') + 1);
      base = base.substr(0, base.rfind('.'));
    }
    const std::string own = sessionPath(*c);
    title = base + "." + e;
    // The session's own file is not treated as someone else's, so saving to the place it already
    // has keeps its name.
    if (own != folder + "/" + title) title = freeSessionFileName(folder, base, e);
    if (title.empty()) return 0;
    path = folder + "/" + title;
  } else {
    for (;;) {
      shell::FileDialogRequest q;
      q.title = QString();
      q.folder = QString::fromStdString(folder + "/" + proposed);
      q.filter = shell::fdlgQtFilter(tx(574));
      q.defaultExt = QString::fromStdString(ext);
      q.save = true;
      const QStringList got = shell::fdlgRun(q);
      // Cancelling leaves here before the record, the path or the open file has been touched.
      if (got.isEmpty()) return 0;
      path = got.front().toStdString();
      QFileInfo fi(got.front());
      title = fi.fileName().toStdString();
      const std::string typedExt = fi.suffix().toStdString();
      // Compared without regard to case, and a name without an extension passes. Any other
      // extension has to be confirmed, and No opens the file dialog again.
      if (!typedExt.empty() && strcasecmp(typedExt.c_str(), ext.c_str()) != 0) {
        if (ztutil::utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONQUESTION, 1035, title.c_str()) != plat::IDYES) continue;
      }
      break;
    }
  }
  const auto slash = path.rfind('/');
  // For a file directly in the root the slash is at position 0 and the folder is "/", which an
  // ordinary cut would leave empty.
  const std::string dir = slash == std::string::npos ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
  if (dir.empty() || title.empty()) {
    QApplication::beep();
    return 0;
  }
  // Record and context take the new place before the save, which has to write there. These values
  // stay even if the save then fails.
  r.folder = dir;
  r.fileName = title;
  c->path = (dir == "/" ? "" : dir) + "/" + title;
  // The open file moves to the new name: the next flush writes every item there, so a file
  // that was replaced is replaced whole.
  if (c->sessionFile) {
    sfSetSessionFileName(c->sessionFile, c->path.c_str());
  } else {
    ztutil::SessionFileHandle h = 0;
    // A session without an open file gets one at the new path. If the opening fails the handle
    // stays unset, and the save below decides the result.
    if (ztutil::utilOpenSessionFile(c, 0, c->path.c_str(), &h) == 0) c->sessionFile = h;
  }
  shell::prefsOfferPbFolder(dir);
  if (r.backscrollFile.text().empty()) {
    // Only the last extension is removed, so "a.b.x" gives "a.b.ZTB". This happens only when the
    // record has no backscroll file yet; a chosen one is kept.
    std::string stem = title.substr(0, title.rfind('.') == std::string::npos ? title.size() : title.rfind('.'));
    r.backscrollFile.setText(stem + ".ZTB");
    session::srecMarkBackscrollFileChanged(r);
  }
  // Brings the connection's current settings into the context first, so that the full save below
  // includes them.
  session::sessCaptureConnectionSettings(*c);
  const int rc = session::sessSave(*c, session::SAVE_EVERYTHING);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The whole phonebook is refreshed, not one entry, as the file may be new to it or in another
  // folder.
  if (phonebook::thePhonebook) phonebook::thePhonebook->Refresh();
  QApplication::restoreOverrideCursor();
  return rc == 0 ? 1 : 0;
}

// ---- the sheet ------------------------------------------------------------------------------

CSessPropertySheet::CSessPropertySheet(const QString& caption, QWidget* parent, int startPage)
    : CTvcPropertySheet(caption, parent, startPage) {
  setObjectName("CSessPropertySheet");
}

// Finds the general page by its type, so a sheet without one passes. On an empty name it brings
// page 0 forward, which works because the launcher adds the general page first.
bool CSessPropertySheet::nameCheck() {
  for (int i = 0; i < GetPageCount(); ++i)
    if (auto* g = dynamic_cast<CSetupSessionGeneralPage*>(GetPage(i)); g && !g->NameCheck()) {
      SetActivePage(0);
      return false;
    }
  return true;
}

bool CSessPropertySheet::OnOK() {
  trace("sheet.ok");
  // With an empty name the base class is not called at all, so nothing is written and false is
  // returned.
  return nameCheck() && CTvcPropertySheet::OnOK();
}

bool CSessPropertySheet::OnApplyNow() {
  trace("sheet.apply");
  return nameCheck() && CTvcPropertySheet::OnApplyNow();
}

void CSessPropertySheet::OnCancel() {
  trace("sheet.cancel");
  CTvcPropertySheet::OnCancel();
}

int propShowSessionProperties(int saveOnOk, session::SessionContext* c, int startPage, int newSession) {
  if (!c || !c->record) return 2;
  // Pages set the global help context while they are shown, as the Terminal page does, so the
  // caller's value is put back at the end.
  const uint32_t savedHelp = shell::g_helpContext;
  const std::string name = session::srecGetSessionName(*c->record);
  const QString caption =
      QString("Session Properties - %1").arg(name.empty() ? tx(5381) : QString::fromStdString(name));
  // The same value is returned when there is no session to show; 1 means OK.
  int result = 2;
  bool applied = false;
  {
    // Declared outside the sheet's block, so the pages are destroyed while the connection they
    // point to still exists.
    OfflineConnection offline(*c);
    {
      CSessPropertySheet sheet(caption, nullptr, int16_t(startPage));
      sheet.AddPage(new CSetupSessionGeneralPage(c, newSession));
      sheet.AddPage(new CSetupConnectionPage(c));
      sheet.AddPage(new CSetupTerminalPage(c));
      sheet.AddPage(new CSetupDownloadPage(c));
      sheet.AddPage(new CSetupUploadPage(c));
      sheet.AddPage(new CSetupFileUsagePage(c));
      sheet.AddPage(new CSetupMousePage(c));
      {
        // Ends right after the modal loop, so neither the commit nor the capture further down runs
        // under this hold.
        HoldScope hold(c->connection);
        g_sessionPropsOpen = 1;
        result = sheet.DoModal();
        g_sessionPropsOpen = 0;
      }
      // Has to be read here, as the sheet is gone at the end of this block.
      applied = sheet.wasApplied();
      trace(result == 1 ? "launcher.ok" : "launcher.cancel");
    }
    // Every hold of the sheet is given back by now: the changes go to an open port.
    ztutil::cnctCommit(c->connection);
    // Must happen while the lent connection is still in the context; the end of the outer block
    // frees it.
    if (applied) session::sessCaptureConnectionSettings(*c);
    if (result == 1 || applied) offline.keep();
  }
  // With save-on-OK what Apply Now wrote is saved after Cancel as well, so it is not lost when
  // the temporary context of the phonebook goes.
  if (saveOnOk && (result == 1 || applied)) {
    trace("launcher.save");
    // Runs after the lent objects are gone and keep() has written the device settings to the
    // session's file.
    saveAndReload(*c);
  }
  shell::g_helpContext = savedHelp;
  return result;
}

int propEditSession(int saveOnOk, session::SessionContext* c, int newSession) {
  return propShowSessionProperties(saveOnOk, c, 0, newSession);
}

// ---- protocols ------------------------------------------------------------------------------

const ProtocolRow* propProtocolTable() {
  // A row pairs a text number with a protocol code. The row with text 0 ends the table and has to
  // stay last, because selectedCode walks until it meets it.
  static const ProtocolRow rows[] = {{528, 1}, {525, 3}, {526, 4}, {527, 5}, {529, 6},
                                     {530, 7}, {531, 8}, {3368, 9}, {0, 0}};
  return rows;
}

int protocolIsNameless(uint32_t code) { return code == 1 || code == 5; }
int protocolIsDateless(uint32_t code) { return code == 6 || code == 7; }

namespace {
int selectedCode(QWidget* dialog, int comboId) {
  auto* combo = dialog ? dialog->findChild<QComboBox*>(QString::number(comboId)) : nullptr;
  if (!combo || combo->currentIndex() < 0) return -1;
  QVariant v = combo->currentData();
  // A code stored with the item wins over its position, so a combo box that shows only some
  // protocols, or another order, has to store codes.
  if (v.isValid()) return v.toInt();
  const ProtocolRow* t = propProtocolTable();
  int i = combo->currentIndex();
  // Items without a code are taken to be in table order: index 2 gives the third row and so code
  // 4. An index past the last row ends at the closing row and gives -1.
  for (int k = 0; t[k].text; ++k)
    if (k == i) return t[k].code;
  return -1;
}
}  // namespace

int propIsNamelessProtocol(QWidget* dialog, int comboId) {
  int code = selectedCode(dialog, comboId);
  // A missing combo box or selection comes back as -1 and answers no, before the cast could turn
  // it into a large code.
  return code >= 0 && protocolIsNameless(uint32_t(code));
}
int propIsDatelessProtocol(QWidget* dialog, int comboId) {
  int code = selectedCode(dialog, comboId);
  return code >= 0 && protocolIsDateless(uint32_t(code));
}

std::string sessionFolderOf(const session::SessionContext& c) {
  std::string f = c.record && !c.record->folder.empty() ? c.record->folder : plat::dataFolder();
  // The slash is added only if it is not there yet, so "/a" and "/a/" both give "/a/" and a
  // relative name can be appended directly.
  if (f.back() != '/') f += '/';
  return f;
}

}  // namespace settings
