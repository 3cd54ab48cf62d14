#include "shell/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>

#include "platform/window.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "shell/neighbours.h"
#include "shell/phonebook_window.h"
#include "shell/prefs.h"
#include "ztmutili/settings.h"
#include "shell/startup.h"
#include "ztmutilc/tips.h"
#include "ztmutilc/toolbar.h"
#include "ztutil/texts.h"
#include "ztutil/timers.h"

namespace shell {
namespace {

CMainFrame* g_frame = nullptr;

plat::LRESULT frameProc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto* f = static_cast<CMainFrame*>(plat::getWindowUserPtr(h));
  if (f && msg != plat::WM_NCCREATE && msg != plat::WM_CREATE && msg != plat::WM_DESTROY && msg != plat::WM_NCDESTROY)
    return f->windowProc(msg, w, l);
  return plat::defWindowProc(h, msg, w, l);
}

void ensureFrameClass() {
  if (!plat::isClassRegistered("Telvane32")) plat::registerClass({"Telvane32", frameProc, 4});
}

constexpr uint32_t S5000 = 5000;

}  // namespace

CMainFrame* mainFrame() { return g_frame; }

uint32_t CMainFrame::msgFileNew() { return plat::registerWindowMessage("TelvaneFileNew"); }
uint32_t CMainFrame::msgResetFileNew() { return plat::registerWindowMessage("TelvaneResetFileNew"); }
uint32_t CMainFrame::msgReloadPhonebook() { return plat::registerWindowMessage("ZT Reload Phonebook"); }

// ---- MDI client background

MdiClient::MdiClient(QWidget* parent) : QMdiArea(parent) { setObjectName("MDIClient"); }

QImage MdiClient::fillerImage() {
  QImage img(64, 64, QImage::Format_RGB32);
  img.fill(QColor(0, 96, 128));
  QPainter p(&img);
  p.setPen(QColor(0, 112, 150));
  for (int i = 0; i < 64; i += 8) {
    p.drawLine(i, 0, 0, i);
    p.drawLine(63, i, i, 63);
  }
  return img;
}

void MdiClient::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  QRect area = e->rect();
  if (prefsGetWallpaper()) {
    static const QImage tile = fillerImage();
    // Only the tiles that meet the area to paint are drawn.
    for (int y = (area.top() / tile.height()) * tile.height(); y <= area.bottom(); y += tile.height())
      for (int x = (area.left() / tile.width()) * tile.width(); x <= area.right(); x += tile.width())
        p.drawImage(x, y, tile);
  } else {
    p.fillRect(area, palette().color(QPalette::Dark));
  }
}

// ---- placement

bool computePlacement(const Placement& s, int sw, int sh, int iconW, int iconH, Placement* out) {
  Placement p = s;
  if (s.x == 0 && s.y == 0 && s.width == 0 && s.height == 0) {
    p.width = std::min(sw, 800);
    p.height = std::min(sh, 600);
    p.x = (sw - p.width) / 3;
    p.y = (sh - p.height) / 3;
    p.show = (p.width < sw || p.height < sh) ? 1 : 3;
  }
  if (p.x > sw - iconW || p.y > sh - iconH) return false;
  *out = p;
  return true;
}

// ---- the frame

CMainFrame::CMainFrame() {
  g_frame = this;
  setObjectName("Telvane32");
  setWindowTitle(QString::fromUtf8(ztutil::utilText(276)));
  setAcceptDrops(false);  // dropped files are not opened here
  ensureFrameClass();
  hwnd_ = plat::createWindow("Telvane32", "Telvane");
  if (hwnd_) plat::setWindowUserPtr(hwnd_, this);
  g_hwndMainFrame = hwnd_;
  intlLoadSettings();
  if (!g_timerHost && hwnd_) g_timerHost = ztutil::timerHostCreate(hwnd_);
  mdi_ = new MdiClient(this);
  setCentralWidget(mdi_);
  // The status bar: the message pane and the lock indicators.
  auto* sb = statusBar();
  sb->setObjectName("59393");
  message_ = new QLabel(this);
  message_->setObjectName("pane0");
  sb->addWidget(message_, 1);
  const char* ind[] = {"CAP", "NUM", "SCRL"};
  int ids[] = {59137, 59138, 59139};
  for (int i = 0; i < 3; ++i) {
    auto* l = new QLabel(ind[i], this);
    l->setObjectName(QString::number(ids[i]));
    l->setEnabled(false);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sb->addPermanentWidget(l);
  }
  message_->setText("Ready");
  buildMenus();
  buildToolbar();
}

CMainFrame::~CMainFrame() {
  delete bars0_;
  delete bars1_;
  if (g_timerHost) {
    ztutil::timerHostFree(g_timerHost);
    g_timerHost = nullptr;
  }
  if (hwnd_) {
    plat::setWindowUserPtr(hwnd_, nullptr);
    plat::destroyWindow(hwnd_);
  }
  if (g_hwndMainFrame == hwnd_) g_hwndMainFrame = 0;
  if (g_frame == this) g_frame = nullptr;
}

void CMainFrame::buildMenus() {
  auto add = [this](QMenu* m, const QString& text, uint32_t id, QKeySequence key = {}) {
    QAction* a = m->addAction(text);
    a->setObjectName(QString::number(id));
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    connect(m, &QMenu::aboutToShow, a, [this, a, id] {
      a->setEnabled(commandEnabled(id));
      if (id == ID_NEW_SESSION_WIZARD) {
        a->setCheckable(true);
        a->setChecked(g_useNewSessionWizard == 1);
      }
    });
    return a;
  };
  QMenu* file = menuBar()->addMenu("&File");
  add(file, "&New Session...", ID_FILE_NEW, QKeySequence::New);
  add(file, "&Open Session...", ID_FILE_OPEN, QKeySequence::Open);
  add(file, "Close &All", ID_CLOSE_ALL);
  file->addSeparator();
  add(file, "E&xit", ID_APP_EXIT);
  QMenu* opts = menuBar()->addMenu("&Options");
  add(opts, "Use New Session &Wizard", ID_NEW_SESSION_WIZARD);
  QMenu* win = menuBar()->addMenu("&Window");
  add(win, "&Cascade", ID_WINDOW_CASCADE, QKeySequence(Qt::SHIFT | Qt::Key_F5));
  add(win, "Tile &Horizontally", ID_WINDOW_TILE_HORZ, QKeySequence(Qt::SHIFT | Qt::Key_F4));
  add(win, "Tile &Vertically", ID_WINDOW_TILE_VERT);
  add(win, "&Arrange Icons", ID_WINDOW_ARRANGE);
  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "&Contents", ID_HELP_CONTENTS, QKeySequence(Qt::Key_F1));
  add(help, "&Index", ID_HELP_INDEX);
  add(help, "&Using Help", ID_HELP_USING);
  add(help, "What's &This?", ID_CONTEXT_HELP, QKeySequence(Qt::SHIFT | Qt::Key_F1));
  add(help, "&Tip of the Day...", ID_TIP_OF_DAY);
  help->addSeparator();
  add(help, "&About Telvane...", ID_ABOUT);
}

QString commandName(uint32_t id) {
  switch (id) {
    case ID_FILE_NEW: return "New\nCreate a new session";
    case ID_FILE_OPEN: return "Open\nOpen a session file";
    case ID_CLOSE_ALL: return "Close All\nClose every session window";
    case ID_WINDOW_CASCADE: return "Cascade\nArrange the windows so they overlap";
    case ID_WINDOW_TILE_HORZ: return "Tile\nArrange the windows side by side";
    case ID_CONTEXT_HELP: return "Help\nShow help for the next item you click";
    case ID_ABOUT: return "About\nShow the program's version";
    case 33188: return "Connect\nConnect to the host";
    case 33192: return "Hang Up\nEnd the connection";
    case 33176: return "New\nCreate a new session";
    case 33177: return "Open\nOpen a session file";
    case 33178: return "Properties\nChange the session's settings";
    case 33157: return "Cut\nCut the selection";
    case 33148: return "Copy\nCopy the selection";
    case 33167: return "Paste to Host\nSend the clipboard to the host";
    case 33240: return "Record\nRecord a script";
    case 33210: return "Upload\nSend files";
    case 33209: return "Download\nReceive files";
    case 33145: return "Capture\nCapture to a file";
    case 33224: return "Run Script\nRun a script";
    case 33204: return "Print\nPrint the selection";
    case 33217: return "Pause Text Scroll\nHold the screen";
    default: return QString::number(id);
  }
}

void CMainFrame::buildToolbar() {
  ztmutilc::setCommandTextProvider(commandName);
  bars0_ = new ztmutilc::CToolBarArray("Telvane/Main Toolbar");
  std::vector<uint32_t> cmds = {ID_FILE_NEW, ID_FILE_OPEN, 0, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, 0,
                                ID_CONTEXT_HELP, ID_ABOUT};
  bars0_->setButtonTable(cmds);
  ztmutilc::TVToolBar* bar = bars0_->AddToolBar(this, "Main", cmds);
  if (bar) addToolBar(bar);
  connect(bars0_, &ztmutilc::CToolBarArray::command, this, [this](uint32_t c) { onCommand(c); });
}

QList<QMdiSubWindow*> CMainFrame::sessionWindows() const {
  QList<QMdiSubWindow*> out;
  for (auto* w : mdi_->subWindowList())
    if (w != phonebook_ && !w->isHidden()) out << w;  // a closed child waits for its deletion
  return out;
}

bool CMainFrame::commandEnabled(uint32_t id) const {
  switch (id) {
    case ID_CLOSE_ALL: return !sessionWindows().isEmpty();
    default: return true;
  }
}

void CMainFrame::postClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void CMainFrame::onCommand(uint32_t id) {
  switch (id) {
    case ID_WINDOW_CASCADE: mdi_->cascadeSubWindows(); break;
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_TILE_VERT: mdi_->tileSubWindows(); break;
    case ID_WINDOW_ARRANGE: break;  // minimised MDI children arrange themselves
    case ID_CLOSE_ALL:
      closeSessionsOnly_ = true;
      postClose();
      break;
    case ID_APP_EXIT: postClose(); break;
    case ID_HELP_CONTENTS:
      if (uiLocateHelpFile(this)) uiShowHelp(g_helpContext ? g_helpContext : 600);
      break;
    case ID_HELP_INDEX:
    case 57670:
      if (uiLocateHelpFile(this)) uiShowHelp(0);
      break;
    case ID_HELP_USING: uiShowHelp(57667); break;
    case ID_CONTEXT_HELP: {
      CZT32App* app = CZT32App::instance();
      if (app) ++app->contextHelpDepth;
      QWhatsThis::enterWhatsThisMode();
      if (app) --app->contextHelpDepth;
      break;
    }
    case ID_ABOUT: {
      auto* dlg = new AboutDialog(this);
      uiDoDialog(dlg, "1833", this);
      delete dlg;
      break;
    }
    case ID_APP_ABOUT: {
      QDialog* d = makePlainAboutDialog(this);
      uiDoDialog(d, "1834", this);
      delete d;
      break;
    }
    case ID_TIP_OF_DAY: runTipsDialog(this, appReadNumber(S5000, 5215, 0) != 0); break;
    case ID_NEW_SESSION_WIZARD: g_useNewSessionWizard = !g_useNewSessionWizard; break;
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
      // Sessions come with the session layer; until then the commands only report it.
      message_->setText(id == ID_FILE_NEW ? "New session: not available in this build" : "Open session: not available in this build");
      break;
    default: break;
  }
}

plat::LRESULT CMainFrame::windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (msg == plat::WM_TIMER) {
    if (g_timerHost) ztutil::timerHostOnTimer(g_timerHost, w);
    return 0;
  }
  if (msg == plat::WM_COMMAND) {
    onCommand(uint32_t(w & 0xFFFF));
    return 0;
  }
  if (msg == plat::WM_CLOSE) {
    postClose();
    return 0;
  }
  if (msg == msgFileNew()) {
    plat::postMessage(hwnd_, plat::WM_COMMAND, ID_FILE_NEW, 0);
    return 1;
  }
  if (msg == msgResetFileNew()) {
    g_useNewSessionWizard = appReadNumber(5375, 5376, 0) != 0 ? 1 : 0;
    return 1;
  }
  if (msg == msgReloadPhonebook()) {
    plat::replyMessage(0);
    if (phonebook_ && neighbours().phonebookRefresh) neighbours().phonebookRefresh();
    return 1;
  }
  switch (msg) {
    case 1029:
    case 1420: return 0;  // sent on to the active session window (none here yet)
    case 1421: onCommand(ID_WINDOW_ARRANGE); return 0;
    case 1424: return 0;  // F1 in dialogs and menus: no effect
    case 1426: g_helpContext = uint32_t(l); return 0;
    case 1725: return reinterpret_cast<plat::LRESULT>(neighbours().sessOpen(std::to_string(l), std::to_string(l), true));
    case 1741: return reinterpret_cast<plat::LRESULT>(neighbours().sessOpen(std::to_string(l), std::to_string(w), false));
    default: break;
  }
  return plat::defWindowProc(hwnd_, msg, w, l);
}

int CMainFrame::SavePlacement() {
  int show = isMaximized() ? 3 : isMinimized() ? 2 : 1;
  QRect n = normalGeometry().isValid() ? normalGeometry() : geometry();
  std::string at = std::to_string(n.x()) + "," + std::to_string(n.y());
  std::string size = std::to_string(n.width()) + "," + std::to_string(n.height());
  bool ok = duWriteInt(show, 4, S5000, 5146) != 0;
  ok = duWriteString(DU_TEXT_TYPE, S5000, 5144, at.c_str()) && ok;
  ok = duWriteString(DU_TEXT_TYPE, S5000, 5145, size.c_str()) && ok;
  return ok ? 1 : 0;
}

int CMainFrame::RestorePlacement() {
  Placement p;
  auto pair = [](uint32_t key, int* a, int* b) {
    DString t;
    if (duReadString(t, DU_TEXT_TYPE, S5000, key) && std::sscanf(t.c_str(), "%d,%d", a, b) != 2) *a = *b = 0;
  };
  pair(5144, &p.x, &p.y);
  pair(5145, &p.width, &p.height);
  p.show = int(appReadNumber(S5000, 5146, 0));
  QRect scr = screen() ? screen()->geometry() : QRect(0, 0, 800, 600);
  int icon = style()->pixelMetric(QStyle::PM_LargeIconSize);
  Placement out;
  if (!computePlacement(p, scr.width(), scr.height(), icon, icon, &out)) return 0;
  if (out.width <= 0 || out.height <= 0) return 0;
  setGeometry(out.x, out.y, out.width, out.height);
  if (out.show == 3) setWindowState(windowState() | Qt::WindowMaximized);
  return 1;
}

void CMainFrame::showEvent(QShowEvent* e) {
  if (!placementRestored_) {
    placementRestored_ = true;
    RestorePlacement();
  }
  QMainWindow::showEvent(e);
}

void CMainFrame::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  bool minimised = isMinimized();
  if (wasMinimised_ && !minimised && !inPasswordCheck_ && g_prefs && g_prefs->protectOnMinimise && prefsHasPassword(g_prefs)) {
    inPasswordCheck_ = true;
    bool failed = appAskPassword(this, 1) != 0;
    inPasswordCheck_ = false;
    if (failed) {
      QTimer::singleShot(0, this, [this] { showMinimized(); });
      return;
    }
  }
  wasMinimised_ = minimised;
}

bool CMainFrame::closePass() {
  // 2. The first pass saves the list of open sessions and marks the program closing.
  if (g_prefs && g_appClosing != 1) neighbours().saveOpenSessions();
  g_appClosing = 1;
  // 3. The active child, not the phonebook window when another is there.
  QList<QMdiSubWindow*> sessions = sessionWindows();
  QMdiSubWindow* child = mdi_->activeSubWindow();
  if (!child || child == phonebook_ || !sessions.contains(child)) child = sessions.isEmpty() ? phonebook_ : sessions.last();
  if (child && (child->isHidden() || !mdi_->subWindowList().contains(child))) child = nullptr;
  // 4. Close it; its close runs the next pass.
  if (child) {
    if (child == phonebook_ && closeSessionsOnly_) {
      g_appClosing = 0;
      closeSessionsOnly_ = false;
      return false;
    }
    QMetaObject::invokeMethod(child, &QWidget::close, Qt::QueuedConnection);
    return false;
  }
  // 5. Nothing left: the frame goes.
  neighbours().ddeCloseAllConversations();
  HelpWindow::destroyInstance();
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  if (finalClose_) {
    e->accept();
    return;
  }
  if (e->spontaneous() && !startupDone_) {
    e->ignore();  // the window manager's Close waits for the end of start-up
    return;
  }
  if (closePass()) {
    finalClose_ = true;
    SavePlacement();
    e->accept();
    emit frameClosed();
  } else {
    e->ignore();
  }
}

}  // namespace shell
