#include "sessionui/sessframe.h"

#include "usagelogui/usagelogsheet.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <map>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "session/connect.h"
#include "session/msgwindow.h"
#include "session/printecho.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "sessionui/download.h"
#include "sessionui/sessdoc.h"
#include "sessionui/session_dialogs.h"
#include "shell/dialogs.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/statbar.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace sessionui {

int sessConnectionState(const session::SessionContext& c) {
  return c.connection ? int(ztutil::cnctState(c.connection)) : 0;
}

int ContextStatusSource::connState() { return c_ ? sessConnectionState(*c_) : 0; }
QString ContextStatusSource::emulationName() { return shell::SessionStatusSource::emulationName(); }
QString ContextStatusSource::deviceName() { return {}; }
void ContextStatusSource::openProperties(int page) {
  if (c_) shell::neighbours().propShowSessionProperties(0, c_, page, 0);
}

namespace {

int cascadeX = 0, cascadeY = 0;

// ---- enable rules

int state(CSessFrame& f) { return f.context() ? sessConnectionState(*f.context()) : 0; }
bool connected(CSessFrame& f) { return state(f) == 2; }
bool idle(CSessFrame& f) { return state(f) == 0; }
bool lineInUse(CSessFrame& f) { return state(f) == 1 || state(f) == 2; }
bool transferBusy(const session::SessionContext& c) {
  const session::TransferState* t = c.transfer.get();
  return t && (t->uploadDialog || t->downloadDialog || t->state == 1);
}
uint32_t printerState(CSessFrame& f) {
  uint32_t s = 0;
  if (!f.context() || session::engPrinterQuery(*f.context(), &s) != 1) return 0;
  return s;
}
bool printerIdle(CSessFrame& f) { return !(printerState(f) & session::PRN_STATE_RUNNING); }
bool printerRunning(CSessFrame& f) { return (printerState(f) & session::PRN_STATE_RUNNING) != 0; }
bool printerPausable(CSessFrame& f) {
  uint32_t s = printerState(f);
  return (s & session::PRN_STATE_RUNNING) && !(s & session::PRN_STATE_PAUSED);
}
bool printerPaused(CSessFrame& f) { return (printerState(f) & session::PRN_STATE_PAUSED) != 0; }
bool transferFree(CSessFrame& f) { return connected(f) && !transferBusy(*f.context()); }
bool canSaveAs(CSessFrame&) { return bool(sessDocHooks().saveAs); }

// ---- actions

void post(CSessFrame& f, plat::HWND to, uint32_t msg, plat::WPARAM w = 0) {
  (void)f;
  if (to) plat::postMessage(to, msg, w, 0);
}

void fileNew(CSessFrame&) {
  // The new-session wizard is a program of its own that has no form here: the untitled
  // session opens in either case.
  sessOpen(shell::g_hwndMainFrame, {}, {}, false, 1, 1);
}
void fileOpen(CSessFrame& f) { shell::fdlgOpenSession(&f); }
void fileClose(CSessFrame& f) { post(f, f.hwnd(), plat::WM_CLOSE); }
void fileSaveAs(CSessFrame& f) {
  if (f.context() && sessDocHooks().saveAs) sessDocHooks().saveAs(*f.context(), f.document()->interactive());
}
void fileSave(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c) return;
  if (c->record && !c->record->fileName.empty() && !c->record->folder.empty() && !c->record->sessionName.empty())
    session::sessSave(*c, session::SAVE_EVERYTHING);
  else
    fileSaveAs(f);
}
void fileProperties(CSessFrame& f) {
  if (f.context()) shell::neighbours().propShowSessionProperties(0, f.context(), 0, 0);
}
void fileExit(CSessFrame& f) { post(f, shell::g_hwndMainFrame, plat::WM_CLOSE); }

void statusBarSetup(CSessFrame& f) {
  shell::ConfigureStatusBarDialog d(&f, shell::statusIniFile());
  if (shell::uiDoDialog(&d, "1850", &f) == QDialog::Accepted && f.sessStatusBar()) f.sessStatusBar()->ReapplyConfig();
}

void connect(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c || f.connectGuard()) return;  // a second Connect inside two seconds starts nothing more
  f.armConnectGuard();
  if (f.view()) f.view()->setFocus();
  // No pre-connection program runs yet: the call starts at once.
  post(f, c->msgWindow, session::MSG_CONNECT, 0);
}
void connectTerminalMode(CSessFrame& f) {
  if (f.context()) post(f, f.context()->msgWindow, session::MSG_CONNECT_WITH, 1);
}
void connectIgnoreLogon(CSessFrame& f) {
  if (f.context()) post(f, f.context()->msgWindow, session::MSG_CONNECT_WITH, 4);
}
void connectRecordLogon(CSessFrame& f) {
  if (f.context()) post(f, f.context()->msgWindow, session::MSG_CONNECT_WITH, 2);
}

void hangUp(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c) return;
  if (transferBusy(*c)) {
    ztutil::utilErrorReport(c->ownerWindow, plat::MB_ICONEXCLAMATION, 2275);
    shell::g_appClosing = 0;
    return;
  }
  if (c->connection) ztutil::cnctHangUp(c->connection, 0);
  if (c->record) c->record->status &= ~uint32_t(session::SSTAT_RECORD_LOGON | session::SSTAT_CONNECT_BY_SCRIPT);
  if (f.sessStatusBar()) f.sessStatusBar()->refreshConnect();
}

void printerStart(CSessFrame& f) {
  if (f.context() && shell::g_helpContext != 53257) sessRunCaptureToPrinterDialog(*f.context(), &f);
}
void refreshStatus(CSessFrame& f) {
  if (f.sessStatusBar()) f.sessStatusBar()->refreshAll();
}
void printerStop(CSessFrame& f) {
  if (f.context()) session::engPrinterStop(*f.context(), [&] { refreshStatus(f); });
}
void printerPause(CSessFrame& f) {
  if (f.context()) session::engPrinterPause(*f.context(), [&] { refreshStatus(f); });
}
void printerResume(CSessFrame& f) {
  if (f.context()) session::engPrinterResume(*f.context(), [&] { refreshStatus(f); });
}

void sendBreak(CSessFrame& f) {
  char answer[256] = {};
  if (f.context() && f.context()->link) ztutil::linkDeviceCommand(f.context()->link, "SEND BREAK", answer, sizeof answer);
}

void displayErrors(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c || !c->link) return;
  char answer[256] = {};
  if (ztutil::linkDeviceCommand(c->link, "QUERY ERRORS", answer, sizeof answer) != 0) {
    plat::messageBox(c->ownerWindow, ztutil::utilText(5343), "", plat::MB_OK);
    return;
  }
  answer[sizeof answer - 1] = 0;
  int a = plat::messageBox(c->ownerWindow, answer, ztutil::utilText(5342),
                           plat::MB_YESNO | plat::MB_DEFBUTTON2 | plat::MB_ICONINFORMATION);
  char reply[256] = {};
  if (a == plat::IDYES) ztutil::linkDeviceCommand(c->link, "SET ERRORS=0", reply, sizeof reply);
}

void downloadFile(CSessFrame& f) {
  if (f.context()) sessOpenDownloadDialog(*f.context(), &f);
}

void dataStrings(CSessFrame& f) {
  if (f.context()) sessRunDataStringsDialog(*f.context(), &f);
}

void usageLog(CSessFrame& f) {
  if (f.context() && !f.context()->path.empty()) usagelogui::openUsageLogForSession(f.window(), f.context()->path);
}

const std::vector<SessCommand> kCommands = {
    {ID_SESS_NEW, "&New...", "&File", fileNew, nullptr},
    {ID_SESS_NEW2, nullptr, nullptr, fileNew, nullptr},
    {ID_SESS_OPEN, "&Open...", "&File", fileOpen, nullptr},
    {ID_SESS_CLOSE, "&Close", "&File", fileClose, nullptr},
    {ID_SESS_CLOSE2, nullptr, nullptr, fileClose, nullptr},
    {ID_SESS_SAVE, "&Save", "&File", fileSave, nullptr},
    {ID_SESS_SAVE_AS, "Save &As...", "&File", fileSaveAs, canSaveAs},
    {ID_SESS_PRINT, "Prin&t...", "&File", nullptr, nullptr},
    {ID_SESS_PROPERTIES, "&Properties", "&File", fileProperties, nullptr},
    {ID_SESS_EXIT, "E&xit", "&File", fileExit, nullptr},
    {ID_CLEAR_SCREEN, "Cl&ear Terminal Screen", "&Edit", nullptr, nullptr},
    {ID_STATUS_BAR, "&Status Bar...", "&View", statusBarSetup, nullptr},
    {ID_USAGE_LOG, "&Usage Log...", "&View", usageLog, nullptr},
    {ID_CONNECT, "&Connect", "&On-Line", connect, idle},
    {ID_TERMINAL_MODE, "&Terminal (AT) Mode", "&On-Line", connectTerminalMode, idle},
    {ID_IGNORE_LOGON, "&Ignore Logon Script", "&On-Line", connectIgnoreLogon, nullptr},
    {ID_RECORD_LOGON, nullptr, nullptr, connectRecordLogon, nullptr},
    {ID_HANG_UP, "&Hang Up", "&On-Line", hangUp, lineInUse},
    {ID_UPLOAD, "&Upload File (Send)...", "&On-Line", nullptr, nullptr},
    {ID_DOWNLOAD, "&Download File (Receive)...", "&On-Line", downloadFile, transferFree},
    {ID_PRN_START, "S&tart", "&On-Line/Capture to &Printer", printerStart, printerIdle},
    {ID_PRN_STOP, "&Stop", "&On-Line/Capture to &Printer", printerStop, printerRunning},
    {ID_PRN_PAUSE, "&Pause", "&On-Line/Capture to &Printer", printerPause, printerPausable},
    {ID_PRN_RESUME, "&Resume", "&On-Line/Capture to &Printer", printerResume, printerPaused},
    {ID_SEND_BREAK, "S&end Break", "&On-Line", sendBreak, connected},
    {ID_RESET_TERMINAL, "&Reset Terminal", "&On-Line", nullptr, nullptr},
    {ID_DISPLAY_ERRORS, "D&isplay Errors", "&On-Line", displayErrors, connected},
    {ID_DATA_STRINGS, "Runtime &Data Strings...", "&Script", dataStrings, nullptr},
};

const SessCommand* findCommand(uint32_t id) {
  for (const SessCommand& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

plat::LRESULT framePlatformProc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto* f = static_cast<CSessFrame*>(plat::getWindowUserPtr(h));
  if (!f) return plat::defWindowProc(h, msg, w, l);
  return f->windowProc(msg, w, l);
}

}  // namespace

const std::vector<SessCommand>& sessionCommands() { return kCommands; }

CSessFrame::CSessFrame(CSessDoc* doc) : doc_(doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("Session32");
  if (!plat::isClassRegistered(kSessionFrameClass)) {
    plat::WindowClass cls;
    cls.name = kSessionFrameClass;
    cls.proc = framePlatformProc;
    cls.extraBytes = 4;
    plat::registerClass(cls);
  }
  hwnd_ = plat::createWindow(kSessionFrameClass, {}, shell::g_hwndMDIClient);
  if (hwnd_) plat::setWindowUserPtr(hwnd_, this);
  setProperty("hwnd", uint32_t(hwnd_));
  body_ = new QWidget;
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(body_);
  menuBar_->setNativeMenuBar(false);
  layout->addWidget(menuBar_);
  view_ = new QPlainTextEdit(body_);
  view_->setObjectName("view");
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(view_, 1);
  setWidget(body_);
  buildMenus();
}

CSessFrame::~CSessFrame() {
  if (hwnd_) {
    plat::killTimer(hwnd_, CONNECT_GUARD_TIMER);
    plat::setWindowUserPtr(hwnd_, nullptr);
    plat::destroyWindow(hwnd_);
  }
}

void CSessFrame::resetCascade() { cascadeX = cascadeY = 0; }

void CSessFrame::buildMenus() {
  std::map<std::string, QMenu*> menus;
  for (const char* name : {"&File", "&Edit", "&View", "&On-Line", "&Script"}) {
    QMenu* m = menuBar_->addMenu(name);
    menus[name] = m;
    connect(m, &QMenu::aboutToShow, this, [this, m] { updateMenu(m); });
  }
  for (const SessCommand& c : kCommands) {
    if (!c.text) continue;
    // "Menu/Pop-up": a pop-up of the menu, made when its first item comes.
    auto& menu = menus[c.menu];
    if (!menu) {
      std::string path = c.menu;
      size_t slash = path.find('/');
      QMenu* parent = slash == std::string::npos ? nullptr : menus[path.substr(0, slash)];
      menu = parent ? parent->addMenu(QString::fromStdString(path.substr(slash + 1))) : menuBar_->addMenu(c.menu);
      QMenu* m = menu;
      connect(m, &QMenu::aboutToShow, this, [this, m] { updateMenu(m); });
    }
    QAction* a = menu->addAction(c.text);
    a->setObjectName(QString::number(c.id));
    a->setEnabled(c.action != nullptr);
    const uint32_t id = c.id;
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    actions_.emplace_back(c.id, a);
  }
}

QAction* CSessFrame::action(uint32_t id) const {
  for (auto& [i, a] : actions_)
    if (i == id) return a;
  return nullptr;
}

bool CSessFrame::commandEnabled(uint32_t id) {
  const SessCommand* c = findCommand(id);
  if (!c || !c->action || !context_ || closed_) return false;
  return !c->enabled || c->enabled(*this);
}

void CSessFrame::updateMenu(QMenu* menu) {
  for (QAction* a : menu->actions())
    if (!a->objectName().isEmpty()) a->setEnabled(commandEnabled(a->objectName().toUInt()));
}

void CSessFrame::onCommand(uint32_t id) {
  const SessCommand* c = findCommand(id);
  if (c && c->action && commandEnabled(id)) c->action(*this);
}

void CSessFrame::clearConnectGuard() { connectGuard_ = false; }

bool CSessFrame::armConnectGuard() {
  connectGuard_ = hwnd_ && plat::setTimer(hwnd_, CONNECT_GUARD_TIMER, 2000) != 0;
  return connectGuard_;
}

plat::LRESULT CSessFrame::windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  switch (msg) {
    case plat::WM_CLOSE: close(); return 0;
    case plat::WM_COMMAND: onCommand(uint32_t(w & 0xFFFF)); return 0;
    case plat::WM_TIMER:
      clearConnectGuard();
      plat::killTimer(hwnd_, w);
      return 0;
    case MSG_FRAME_MOVE: {
      // lParam: a QRect made with new (left, top, width, height); the frame frees it.
      std::unique_ptr<QRect> r(reinterpret_cast<QRect*>(l));
      if (r) setGeometry(*r);
      return 0;
    }
    case MSG_FRAME_TO_VIEW: return 0;  // the terminal view takes these once it exists
    default: return plat::defWindowProc(hwnd_, msg, w, l);
  }
}

void CSessFrame::SetUpWindow(session::SessionContext* c) {
  context_ = c;
  setUp_ = true;
  if (hwnd_) plat::setWindowLong(hwnd_, 0, int32_t(c->handle));
  source_ = std::make_unique<ContextStatusSource>(c);
  statusBar_ = new shell::CSessStatusBar(body_, source_.get(), shell::statusIniFile());
  statusBar_->setObjectName("statusbar");
  body_->layout()->addWidget(statusBar_);
  statusBar_->ApplyConfig();
  statusBar_->refreshAll();
  refreshView();
}

void CSessFrame::PlaceAndShow(int showMode) {
  QMdiArea* area = sessDocHooks().mdiArea ? sessDocHooks().mdiArea() : nullptr;
  if (area) area->addSubWindow(this);
  if (showMode != 0) {
    int rows = 24, cols = 80;
    if (context_) session::termScreenSize(*context_, &rows, &cols);
    QFontMetrics fm(view_->font());
    int w = fm.horizontalAdvance(QLatin1Char('M')) * cols + 40;
    int h = fm.lineSpacing() * rows + menuBar_->sizeHint().height() + 70;
    QRect client = area ? area->viewport()->rect() : QRect(0, 0, 1600, 1200);
    w = std::min(w, client.width());
    h = std::min(h, client.height());
    const int stepX = 16, stepY = 24;  // a scroll bar's width; a caption and its border
    int x = stepX * cascadeX++, y = stepY * cascadeY++;
    if (x + w > client.right()) {
      cascadeX = cascadeY = 1;
      x = y = 0;
    } else if (y + h > client.bottom()) {
      cascadeY = 1;
      y = 0;
    }
    setGeometry(x, y, w, h);
  }
  show();
  if (area) area->setActiveSubWindow(this);
  if (view_) view_->setFocus();
}

void CSessFrame::refreshView() {
  if (!context_ || closed_ || !view_) return;
  int origin = 0;
  std::vector<std::string> rows = session::termScreenRows(*context_, &origin);
  QString text;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) text += '\n';
    // The engine keeps its rows as a ring: the screen's top row is the one at the origin.
    const std::string& row = rows[(i + size_t(origin)) % rows.size()];
    // Screen bytes are the terminal's character set; Latin-1 shows them until the terminal
    // window paints its own.
    text += QString::fromLatin1(row.data(), qsizetype(row.size()));
  }
  if (text != view_->toPlainText()) view_->setPlainText(text);
}

void CSessFrame::markClosed() {
  closed_ = true;
  context_ = nullptr;
  if (source_) source_->clear();
}

void CSessFrame::closeEvent(QCloseEvent* e) {
  if (closed_ || !doc_ || !doc_->context()) {
    e->accept();
    return;
  }
  // Not while a connection is being made or dropped (unless the close gave up waiting).
  int st = sessConnectionState(*doc_->context());
  if (st != 0 && st != 2 && !doc_->closePollGaveUp()) {
    e->ignore();
    return;
  }
  if (!doc_->CloseSession()) {
    e->ignore();
    return;
  }
  doc_->FinishClose();
  e->accept();
}

}  // namespace sessionui
