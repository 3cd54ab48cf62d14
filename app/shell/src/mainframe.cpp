/*
 * Runs the program's main window: menus, toolbars, status bar, the area of child windows, and
 * closing. Menu actions, toolbar buttons and posted WM_COMMAND messages meet in onCommand; the
 * hidden platform window passes its other messages to windowProc, which also serves the
 * object-model requests. Activating a child swaps the menu bar's contents and shows or hides the
 * phonebook's toolbars. Closing takes several passes, each asking one child to close, until
 * closePass finds none left. Placement is restored on the first show and saved on the final close.
 */
#include "shell/mainframe.h"
#include "shell/filedlg.h"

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
#include <QFileSystemWatcher>
#include <QDateTime>
#include <QFileInfo>
#include <QMenu>
#include <cmath>


#include "platform/system.h"
#include "platform/window.h"
#include "shell/apptoolbar.h"
#include "shell/lockkeys.h"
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

// Set at the start of the constructor and cleared by the destructor, so mainFrame() gives null
// outside the frame's life.
CMainFrame* g_frame = nullptr;

// The frame is found through the window's user pointer. It is still null while the window is being
// created and is cleared before destruction, so such messages take the default path.
plat::LRESULT frameProc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto* f = static_cast<CMainFrame*>(plat::getWindowUserPtr(h));
  if (f && msg != plat::WM_NCCREATE && msg != plat::WM_CREATE && msg != plat::WM_DESTROY && msg != plat::WM_NCDESTROY)
    return f->windowProc(msg, w, l);
  return plat::defWindowProc(h, msg, w, l);
}

void ensureFrameClass() {
  if (!plat::isClassRegistered("Telvane32")) plat::registerClass({"Telvane32", frameProc, 4});
}

// The group number under which the window placement and the tip setting are stored.
constexpr uint32_t S5000 = 5000;

}  // namespace

CMainFrame* mainFrame() { return g_frame; }

// These three numbers are obtained by name at run time, so windowProc compares them with if tests;
// they cannot be case labels.
uint32_t CMainFrame::msgFileNew() { return plat::registerWindowMessage("TelvaneFileNew"); }
uint32_t CMainFrame::msgResetFileNew() { return plat::registerWindowMessage("TelvaneResetFileNew"); }
uint32_t CMainFrame::msgReloadPhonebook() { return plat::registerWindowMessage("ZT Reload Phonebook"); }

// ---- MDI client background

MdiClient::MdiClient(QWidget* parent) : QMdiArea(parent) { setObjectName("MDIClient"); }

// The diagonals in both corners slant the same way, so tiles laid side by side look like running
// stripes.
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
  // A QMdiArea is a scroll area, so the painting goes to its viewport and not to the widget
  // itself.
  QPainter p(viewport());
  QRect area = e->rect();
  if (prefsGetWallpaper()) {
    // The tile is made once and kept. The loops start at the tile edge at or before the area: a
    // top of 100 starts at 64, so the pattern stays fixed whichever part is repainted.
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
  // Four zeros mean no saved placement. A 1024 by 768 screen then gives 800 by 600 at (74, 56),
  // shown normally; a 640 by 480 screen is filled and shown maximised.
  Placement p = s;
  if (s.x == 0 && s.y == 0 && s.width == 0 && s.height == 0) {
    p.width = std::min(sw, 800);
    p.height = std::min(sh, 600);
    p.x = (sw - p.width) / 3;
    p.y = (sh - p.height) / 3;
    p.show = (p.width < sw || p.height < sh) ? 1 : 3;
  }
  // At least an icon's size must remain between the origin and the far screen edges. With a width
  // of 1024 and an icon of 32, x = 992 passes and 993 is refused. On refusal *out is left as it
  // was.
  if (p.x > sw - iconW || p.y > sh - iconH) return false;
  *out = p;
  return true;
}

// ---- tiling and icons

std::vector<QRect> tileRects(int n, const QRect& area, bool horizontal) {
  std::vector<QRect> out;
  if (n <= 0 || area.isEmpty()) return out;
  // Up to three windows share the area in strips; more make a grid of about square cells,
  // the last line taking the windows left over.
  int lines = n <= 3 ? 1 : int(std::sqrt(double(n)));
  // Seven windows give int(sqrt(7)) = 2 lines of 3 with 1 over, so the first line takes 3 and the
  // last 4.
  int perLine = n / lines;
  int extra = n % lines;  // the last lines take one more
  int along = horizontal ? area.width() : area.height();
  int across = horizontal ? area.height() : area.width();
  int at = 0;
  for (int line = 0; line < lines; ++line) {
    int count = perLine + (line >= lines - extra ? 1 : 0);
    // Each edge is computed from the whole length, so one line ends exactly where the next begins
    // and rounding never adds up. Three shares of 100 start at 0, 33 and 66 and end at 100.
    int l0 = along * line / lines, l1 = along * (line + 1) / lines;
    for (int i = 0; i < count; ++i, ++at) {
      int c0 = across * i / count, c1 = across * (i + 1) / count;
      if (horizontal)
        out.emplace_back(area.left() + l0, area.top() + c0, l1 - l0, c1 - c0);
      else
        out.emplace_back(area.left() + c0, area.top() + l0, c1 - c0, l1 - l0);
    }
  }
  return out;
}

// Rows fill from the bottom left and stack upwards. In an area 250 wide and 100 high, three icons
// of 100 by 30 land at (0, 70), (100, 70) and (0, 40).
std::vector<QPoint> iconPositions(const std::vector<QSize>& sizes, const QRect& area) {
  std::vector<QPoint> out;
  int x = area.left(), rowBottom = area.bottom() + 1, rowHeight = 0;
  for (const QSize& s : sizes) {
    // The first test keeps an icon wider than the area at the start of its row; without it an
    // empty row could be opened for it.
    if (x > area.left() && x + s.width() > area.right() + 1) {
      rowBottom -= rowHeight;
      x = area.left();
      rowHeight = 0;
    }
    // Icons of different heights in a row share its bottom edge.
    out.emplace_back(x, rowBottom - s.height());
    x += s.width();
    rowHeight = std::max(rowHeight, s.height());
  }
  return out;
}

// ---- the frame

CMainFrame::CMainFrame() {
  // Set before anything else is built, so code called from here on can already find the frame.
  g_frame = this;
  setObjectName("Telvane32");
  setWindowTitle(QString::fromUtf8(ztutil::utilText(276)));
  setAcceptDrops(false);  // dropped files are not opened here
  // The class must exist before the window is created from it.
  ensureFrameClass();
  hwnd_ = plat::createWindow("Telvane32", "Telvane");
  if (hwnd_) plat::setWindowUserPtr(hwnd_, this);
  g_hwndMainFrame = hwnd_;
  intlLoadSettings();
  // The timer host needs the window just created, and its ticks come back as WM_TIMER in
  // windowProc. An existing host is kept.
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
  // These numbers become the labels' object names, by which refreshLockPanes finds them; both
  // places must keep the same numbers in the same order.
  int ids[] = {59137, 59138, 59139};
  for (int i = 0; i < 3; ++i) {
    auto* l = new QLabel(ind[i], this);
    l->setObjectName(QString::number(ids[i]));
    l->setEnabled(false);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sb->addPermanentWidget(l);
  }
  message_->setText("Ready");
  QIcon icon(QString::fromStdString(plat::programFolder()) + "/icons/telvane.png");
  setWindowIcon(icon);
  // Windows without an icon of their own (dialogs, sessions) show the program's.
  QApplication::setWindowIcon(icon);
  buildMenus();
  buildToolbar();
  connect(mdi_, &QMdiArea::subWindowActivated, this, &CMainFrame::childActivated);
  refreshLockPanes();
  // The lock states change with keys the program may never see: they are read again on
  // every key and whenever a window of the program gains the focus.
  qApp->installEventFilter(this);
  // A change of the regional formats in the settings file is a change of the system's settings.
  // Other files of the folder change all the time: only a change of "telvane.ini" counts.
  auto* watcher = new QFileSystemWatcher(this);
  QString settings = QString::fromStdString(plat::configFolder());
  if (QFileInfo(settings).isDir()) watcher->addPath(settings);
  // Combines the file's time and size into one value to compare. A missing file gives -1, so
  // creating or deleting it counts as a change too.
  auto stamp = [settings] {
    QFileInfo ini(settings + "/telvane.ini");
    return ini.exists() ? ini.lastModified().toMSecsSinceEpoch() ^ (ini.size() << 40) : -1;
  };
  // The lambda keeps the last stamp between calls, starting from the value at connection time.
  // Directory events that leave the stamp equal are ignored.
  connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this, stamp, last = stamp()]() mutable {
    qint64 now = stamp();
    if (now == last) return;
    last = now;
    onSettingsChange();
  });
}

// Teardown runs against the order of use: signals are cut first, then the toolbars, the timer host
// and the window go, and the global pointers are cleared last.
CMainFrame::~CMainFrame() {
  qApp->removeEventFilter(this);
  // The MDI area goes with the frame's children: its last activations find no frame.
  disconnect(mdi_, nullptr, this, nullptr);
  // The children outlive this body, and their destroyed handlers would otherwise reach into
  // childMenus_ after it is gone.
  for (auto& [child, menus] : childMenus_) disconnect(child, nullptr, this, nullptr);
  // Runs while the slots are still filled, because it finds and saves the phonebook's array
  // through them.
  destroyPhonebookBars();
  delete bars0_;
  // Of the session arrays the frame deletes just the shared one; the other slots are only set to
  // null.
  delete slots_[BARS_SHARED_SESSION];
  for (auto*& slot : slots_) slot = nullptr;  // windows that go after the frame find no arrays
  // The timer host was created on hwnd_, so it is freed before that window is destroyed.
  if (g_timerHost) {
    ztutil::timerHostFree(g_timerHost);
    g_timerHost = nullptr;
  }
  if (hwnd_) {
    // With the pointer cleared, messages sent during destruction go to the default handler and not
    // to a half-destroyed frame.
    plat::setWindowUserPtr(hwnd_, nullptr);
    plat::destroyWindow(hwnd_);
  }
  if (g_hwndMainFrame == hwnd_) g_hwndMainFrame = 0;
  if (g_frame == this) g_frame = nullptr;
}

// Builds each menu once; showMenus later chooses which ones the bar shows.
void CMainFrame::buildMenus() {
  // The command number serves as the action's object name and is passed to onCommand when it is
  // triggered. The enabled state is asked again each time the menu is about to open.
  auto add = [this](QMenu* m, const QString& text, uint32_t id, QKeySequence key = {}) {
    QAction* a = m->addAction(text);
    a->setObjectName(QString::number(id));
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    connect(m, &QMenu::aboutToShow, a, [this, a, id] {
      a->setEnabled(commandEnabled(id));
      // The check mark is refreshed on opening too, so changes of the setting made elsewhere also
      // show.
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
  add(file, "Start &Faxwell MAX", ID_FAX_MANAGER);
  add(file, "Start &Netroam", ID_NETROAM_GUIDE);
  file->addSeparator();
  add(file, "E&xit", ID_APP_EXIT);
  QMenu* opts = menuBar()->addMenu("&Options");
  add(opts, "Use New Session &Wizard", ID_NEW_SESSION_WIZARD);
  add(opts, "&Toolbar...", ID_TOOLBAR_SETUP);
  QMenu* setup = menuBar()->addMenu("&Setup");
  setup->setObjectName("SetupMenu");
  QMenu* dialing = setup->addMenu("&Dialing");
  add(dialing, "Win&dows...", ID_DIALING_WINDOWS);
  add(dialing, "&Quillon...", ID_DIALING_OWN);
  add(setup, "&Modems...", ID_MODEMS);
  add(setup, "&Program...", ID_PROGRAM_PROPERTIES);
  add(setup, "&Global Defaults...", ID_GLOBAL_DEFAULTS);
  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->setObjectName("ToolsMenu");
  add(tools, "&Picture Desk...", ID_PICTURE_DESK);
  add(tools, "&Archive Desk...", ID_ARCHIVE_DESK);
  QMenu* win = menuBar()->addMenu("&Window");
  windowMenu_ = win;
  win->setObjectName("WindowMenu");
  add(win, "&Cascade", ID_WINDOW_CASCADE, QKeySequence(Qt::SHIFT | Qt::Key_F5));
  add(win, "Tile &Horizontally", ID_WINDOW_TILE_HORZ, QKeySequence(Qt::SHIFT | Qt::Key_F4));
  add(win, "Tile &Vertically", ID_WINDOW_TILE_VERT);
  add(win, "&Arrange Icons", ID_WINDOW_ARRANGE);
  QMenu* split = win->addMenu("S&plit");
  split->setObjectName("SplitMenu");
  add(split, "H&orizontal", ID_WINDOW_SPLIT_HORZ);
  add(split, "V&ertical ", ID_WINDOW_SPLIT_VERT);
  // The submenu's own entry is updated when its parent opens, since a disabled submenu could not
  // be opened to refresh itself.
  connect(win, &QMenu::aboutToShow, split, [this, split] {
    split->menuAction()->setEnabled(commandEnabled(ID_WINDOW_SPLIT_HORZ));
  });
  connect(win, &QMenu::aboutToShow, this, &CMainFrame::refreshWindowList);
  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "&Contents", ID_HELP_CONTENTS, QKeySequence(Qt::Key_F1));
  add(help, "&Index", ID_HELP_INDEX);
  add(help, "&Using Help", ID_HELP_USING);
  add(help, "What's &This?", ID_CONTEXT_HELP, QKeySequence(Qt::SHIFT | Qt::Key_F1));
  add(help, "&Tip of the Day...", ID_TIP_OF_DAY);
  help->addSeparator();
  add(help, "&About Telvane...", ID_ABOUT);
  // Setup is not in this list, so it leaves the bar once showMenus puts these menus up. They are
  // the fallback for a child without menus of its own.
  frameMenus_ = {file, opts, tools, win, help};
}

// ---- menus and toolbars of the active child

ztmutilc::CToolBarArray* CMainFrame::toolbarArray(int i) const {
  // Index 0 prefers the active array. When none is active but the phonebook's exists the result is
  // null; the frame's own bars count only while there are no phonebook bars. Any other index means
  // the active session's array.
  if (i == 0) return slots_[BARS_ACTIVE] ? slots_[BARS_ACTIVE] : slots_[BARS_PHONEBOOK] ? nullptr : bars0_;
  return slots_[BARS_ACTIVE_SESSION];
}

// Only stores the pointer: the array that was in the slot is not deleted. One left in
// BARS_SHARED_SESSION is deleted by the frame's destructor.
void CMainFrame::setBars(BarSlot slot, ztmutilc::CToolBarArray* array) { slots_[slot] = array; }

CAppToolBarArray* CMainFrame::createPhonebookBars(std::function<void(uint32_t)> onCommand) {
  // A second call returns the existing array and ignores its new callback.
  if (slots_[BARS_PHONEBOOK]) return static_cast<CAppToolBarArray*>(slots_[BARS_PHONEBOOK]);
  auto* array = new CAppToolBarArray(QString::fromUtf8(ztutil::utilText(5368)));
  array->setButtonTable(phonebookButtonTable());
  // The default bar is added only when no saved layout could be loaded.
  if (!array->Load(this)) {
    if (ztmutilc::TVToolBar* bar = array->AddToolBar(this, QString::fromUtf8(ztutil::utilText(5370)), defaultPhonebookToolbar()))
      bar->setFloatable(true);
  }
  connect(array, &ztmutilc::CToolBarArray::command, this, [onCommand](uint32_t c) {
    if (onCommand) onCommand(c);
  });
  slots_[BARS_PHONEBOOK] = array;
  slots_[BARS_ACTIVE] = array;
  // The phonebook's visibility is remembered apart from the bars, because they are hidden whenever
  // another child is active.
  pbBarsVisible_ = array->AreBarsVisible();
  // The frame's own bar stood in for the phonebook's.
  if (bars0_)
    for (int i = 0; i < bars0_->count(); ++i) bars0_->bar(i)->hide();
  return array;
}

void CMainFrame::destroyPhonebookBars() {
  auto* array = slots_[BARS_PHONEBOOK];
  if (!array) return;
  // The bars may be hidden just because a session is active. Bringing the remembered visibility
  // back before Save stores the user's choice and not that temporary state.
  if (array->AreBarsVisible() != pbBarsVisible_) {
    array->activated = 0;
    array->ShowActiveBars(pbBarsVisible_ ? 1 : 0);
  }
  array->Save();
  array->Destroy();
  // The active slot may hold the same array, so it is cleared too before the delete leaves it
  // dangling.
  if (slots_[BARS_ACTIVE] == array) slots_[BARS_ACTIVE] = nullptr;
  slots_[BARS_PHONEBOOK] = nullptr;
  delete array;
}

void CMainFrame::setChildMenus(QMdiSubWindow* child, const QList<QMenu*>& menus) {
  // Dropping the old entry first keeps one entry per child, so a repeated call replaces the menus.
  std::erase_if(childMenus_, [child](auto& p) { return p.first == child; });
  if (!child) return;
  // An empty list removes the child's own menus; if it is the active child, the bar goes back to
  // the frame's.
  if (menus.isEmpty()) {
    if (activeChild_.data() == static_cast<QObject*>(child)) showMenus(frameMenus_);
    return;
  }
  childMenus_.emplace_back(child, menus);
  // By the time destroyed is emitted the window part of the child is gone, so the pointer is used
  // for comparison only.
  connect(child, &QObject::destroyed, this, [this, child] {
    std::erase_if(childMenus_, [child](auto& p) { return p.first == child; });
    if (activeChild_.data() == static_cast<QObject*>(child)) {
      activeChild_ = nullptr;
      showMenus(frameMenus_);
    }
  });
  if (activeChild_.data() == static_cast<QObject*>(child)) showMenus(menus);
}

QList<QMenu*> CMainFrame::shownMenus() const {
  QList<QMenu*> out;
  for (QAction* a : menuBar()->actions())
    if (a->menu()) out << a->menu();
  return out;
}

void CMainFrame::showMenus(const QList<QMenu*>& menus) {
  // Leaves the bar alone when it already shows these menus in this order, which avoids needless
  // rebuilding when activation moves between similar children.
  if (shownMenus() == menus) return;
  menuBar()->clear();  // the menus belong to their owners, the bar only shows them
  for (QMenu* m : menus) menuBar()->addAction(m->menuAction());
}

void CMainFrame::childActivated(QMdiSubWindow* child) {
  // Null: the frame itself lost the activation (a dialog, another program); the child stays
  // active among the frame's children.
  if (!child || static_cast<QObject*>(child) == activeChild_.data()) return;
  // The previous child is read before the member is overwritten, as both the toolbar switch and
  // the signal need it.
  auto* was = qobject_cast<QMdiSubWindow*>(activeChild_.data());
  activeChild_ = child;
  if (auto* pb = slots_[BARS_PHONEBOOK]) {
    if (was && was == phonebook_) {
      pb->activated = 1;
      // Visibility is noted and saved before the bars are hidden; in the other order they would be
      // stored as hidden each time a session is activated.
      pbBarsVisible_ = pb->AreBarsVisible();
      pb->Save();
      pb->ShowActiveBars(0);
      if (slots_[BARS_ACTIVE] == pb) slots_[BARS_ACTIVE] = nullptr;
    }
    // Coming back to the phonebook shows its bars only if they were visible when it was left.
    if (child == phonebook_) {
      pb->activated = 1;
      pb->ShowActiveBars(pbBarsVisible_ ? 1 : 0);
      slots_[BARS_ACTIVE] = pb;
    }
  }
  QList<QMenu*> menus = frameMenus_;
  for (auto& [w, m] : childMenus_)
    if (w == child) menus = m;
  showMenus(menus);
  // Emitted after the menus and toolbar slots are switched, so receivers see the state of the new
  // child.
  emit mdiActivated(was, child);
  menuBar()->update();
}

// Each text has a short name, a line break and a sentence of description. A command without a text
// gives its number, so 40000 becomes "40000".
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
    case 33240: return "Properties\nChange the session's settings";
    case 33224: return "Record\nRecord a script";
    case 33178: return "Print\nPrint the selection";
    case 33157: return "Cut\nCut the selection";
    case 33148: return "Copy\nCopy the selection";
    case 33167: return "Paste to Host\nSend the clipboard to the host";
    case 33210: return "Upload\nSend files";
    case 33209: return "Download\nReceive files";
    case 33145: return "Capture\nCapture to a file";
    case 33217: return "Run Script\nRun a script";
    case 33204: return "Pause Text Scroll\nHold the screen";
    // The phonebook's.
    case 33078: return "Connect\nConnect the chosen sessions";
    case 33025: return "New\nCreate a new session";
    case 33026: return "Open\nOpen the chosen sessions";
    case 33275: return "Delete\nDelete the chosen session files";
    case 33107: return "Properties\nChange the chosen session's settings";
    case 33083: return "Record Logon\nRecord a logon script";
    case 33121: return "Large Icons\nShow the sessions as large icons";
    case 33125: return "Small Icons\nShow the sessions as small icons";
    case 33124: return "List\nShow the sessions as a list";
    case 33118: return "Details\nShow the sessions' details";
    case 33127: return "Call Statistics\nShow the sessions' calls";
    case 33105: return "Program\nChange the program's settings";
    case 33120: return "Find\nFind session files";
    default: return QString::number(id);
  }
}

void CMainFrame::buildToolbar() {
  ztmutilc::setCommandTextProvider(commandName);
  auto* array = new CAppToolBarArray("Telvane/Main Toolbar");
  bars0_ = array;
  std::vector<uint32_t> cmds = {ID_FILE_NEW, ID_FILE_OPEN, 0, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, 0,
                                ID_CONTEXT_HELP, ID_ABOUT};
  // The program's button table, then the frame's own commands.
  std::vector<uint32_t> table = appButtonTable();
  // The zeros in cmds stay in the bar's layout but are kept out of the button table, which lists
  // real commands.
  for (uint32_t c : cmds)
    if (c) table.push_back(c);
  bars0_->setButtonTable(table);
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

namespace {
// The companion program a command starts, or null.
const std::string* companionPath(uint32_t id) {
  // The returned pointer refers to a string inside the application object and is not owned by the
  // caller. Without an application the result is null, which disables the command.
  CZT32App* app = CZT32App::instance();
  if (!app) return nullptr;
  switch (id) {
    case ID_NETROAM_GUIDE: return &app->companions.netroamGuide;
    case ID_FAX_MANAGER: return &app->companions.faxManager;
    case ID_PICTURE_DESK: return &app->companions.pictureDesk;
    case ID_ARCHIVE_DESK: return &app->companions.archiveDesk;
    default: return nullptr;
  }
}
}  // namespace

// Asked when a menu opens and again by onCommand for the split commands. Commands not listed here
// are enabled.
bool CMainFrame::commandEnabled(uint32_t id) const {
  switch (id) {
    case ID_CLOSE_ALL: return !sessionWindows().isEmpty();
    case ID_NETROAM_GUIDE:
    case ID_FAX_MANAGER:
    case ID_PICTURE_DESK:
    case ID_ARCHIVE_DESK: {
      const std::string* p = companionPath(id);
      return p && !p->empty();
    }
    case ID_TOOLBAR_SETUP: return bars0_ != nullptr || slots_[BARS_PHONEBOOK] != nullptr;
    case ID_WINDOW_SPLIT_HORZ:
    case ID_WINDOW_SPLIT_VERT: {
      // Splitting needs an active session that has a platform window, since the command is posted
      // there; the phonebook window does not qualify.
      QMdiSubWindow* w = mdi_->activeSubWindow();
      return w && w != phonebook_ && childHwnd(w) != 0;
    }
    default: return true;
  }
}

void CMainFrame::launchCompanion(uint32_t id) {
  const std::string* path = companionPath(id);
  // The path is tested again because a WM_COMMAND message can arrive without a menu having checked
  // it.
  if (!path || path->empty()) return;
  // This hook may be unset; when present it runs before the fax program is started.
  if (id == ID_FAX_MANAGER && neighbours().faxResumeIfWaiting) neighbours().faxResumeIfWaiting();
  // The program alone, no arguments and no shell; a failed start is not reported.
  plat::SpawnOptions opts;
  opts.detach = true;
  plat::spawnProcess({*path}, opts);
}

void CMainFrame::runToolbarSetup() {
  // The phonebook's bars are set up when they exist, even while a session is active; otherwise the
  // frame's own are.
  auto* array = slots_[BARS_PHONEBOOK] ? slots_[BARS_PHONEBOOK] : bars0_;
  appRunToolbarSetup(this, dynamic_cast<CAppToolBarArray*>(array));
}

// Looks for the "hwnd" property on the child window first and then on the widget inside it. A
// result of 0 means there is no platform window to send to.
plat::HWND CMainFrame::childHwnd(QMdiSubWindow* w) {
  if (!w) return 0;
  QVariant v = w->property("hwnd");
  if (!v.isValid() && w->widget()) v = w->widget()->property("hwnd");
  return v.isValid() ? plat::HWND(v.toUInt()) : 0;
}

void CMainFrame::tileChildren(bool horizontal) {
  QList<QMdiSubWindow*> tiled;
  for (auto* w : mdi_->subWindowList())
    if (!w->isHidden() && !w->isMinimized()) tiled << w;
  QRect area = mdi_->viewport()->rect();
  std::vector<QRect> rects = tileRects(int(tiled.size()), area, horizontal);
  for (int i = 0; i < tiled.size(); ++i) {
    // A maximised child is returned to normal first, as its maximised state would otherwise
    // conflict with the tile's geometry.
    if (tiled[i]->isMaximized()) tiled[i]->showNormal();
    tiled[i]->setGeometry(rects[size_t(i)]);
  }
  // Minimised children took no part in the tiling and are lined up along the bottom afterwards.
  arrangeIcons();
}

// icons and sizes grow together and iconPositions returns one point per size, so one index fits
// all three lists.
void CMainFrame::arrangeIcons() {
  QList<QMdiSubWindow*> icons;
  std::vector<QSize> sizes;
  for (auto* w : mdi_->subWindowList())
    if (!w->isHidden() && w->isMinimized()) {
      icons << w;
      sizes.push_back(w->size());
    }
  std::vector<QPoint> at = iconPositions(sizes, mdi_->viewport()->rect());
  for (int i = 0; i < icons.size(); ++i) icons[i]->move(at[size_t(i)]);
}

void bringToFront(QMdiSubWindow* w) {
  if (!w) return;
  if (w->isMinimized()) w->showNormal();
  // The active child is not raised again by the area: a window raised over it (the phonebook)
  // would stay in front.
  w->raise();
  if (QMdiArea* area = w->mdiArea()) area->setActiveSubWindow(w);
  if (QWidget* body = w->widget()) body->setFocus();
}

// Rebuilt each time the Window menu is about to open, so new titles and closed windows need no
// tracking in between.
void CMainFrame::refreshWindowList() {
  for (QAction* a : windowListActions_) {
    windowMenu_->removeAction(a);
    // The action leaves the menu at once but is deleted from the event loop, after any signal it
    // may be involved in has finished.
    a->deleteLater();
  }
  windowListActions_.clear();
  QList<QMdiSubWindow*> list;
  for (auto* w : mdi_->subWindowList())
    if (!w->isHidden()) list << w;
  if (list.isEmpty()) return;
  windowListActions_ << windowMenu_->addSeparator();
  for (int i = 0; i < list.size(); ++i) {
    QMdiSubWindow* w = list[i];
    QString title = w->windowTitle();
    if (title.isEmpty() && w->widget()) title = w->widget()->windowTitle();
    // A single '&' would mark a shortcut letter, so a title "A&B" is written "A&&B" to show as
    // typed.
    title.replace('&', "&&");
    // The first nine entries get their digit as a shortcut; from the tenth on the number is plain.
    // The title is filled in last, so a "%1" inside it is not taken for a placeholder.
    QString text = i < 9 ? QString("&%1 %2").arg(i + 1).arg(title) : QString("%1 %2").arg(i + 1).arg(title);
    QAction* a = windowMenu_->addAction(text);
    a->setObjectName(QString::number(ID_WINDOW_LIST_FIRST + uint32_t(i)));
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    // The window can be deleted while its entry still exists; the guarded pointer is then null and
    // the click does nothing.
    QPointer<QMdiSubWindow> target(w);
    connect(a, &QAction::triggered, this, [target] {
      if (target) bringToFront(target);
    });
    windowListActions_ << a;
  }
}

void CMainFrame::refreshLockPanes() {
  // One reading serves all three indicators, so they show the same moment.
  LockStates s = readLockStates();
  const bool on[] = {s.caps, s.num, s.scroll};
  const char* text[] = {"CAP", "NUM", "SCRL"};
  const int ids[] = {59137, 59138, 59139};
  for (int i = 0; i < 3; ++i) {
    auto* l = statusBar()->findChild<QLabel*>(QString::number(ids[i]));
    if (!l) continue;
    // An indicator shows its text while the lock is on and stays blank, at its width, while off.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(text[i]) + 8);
    l->setEnabled(on[i]);
    l->setText(on[i] ? text[i] : "");
  }
}

bool CMainFrame::eventFilter(QObject* o, QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // A key travels from the focus widget up to its window: the states are read where it
      // starts and where it ends, not at every parent on the way.
      auto* w = qobject_cast<QWidget*>(o);
      if (w && (w == QApplication::focusWidget() || w->isWindow())) refreshLockPanes();
      break;
    }
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
    case QEvent::ApplicationActivate: refreshLockPanes(); break;
    default: break;
  }
  // The event is only observed here; it goes on to the base class whether or not the indicators
  // were refreshed.
  return QMainWindow::eventFilter(o, e);
}

// Reached from the settings-file watcher and from WM_WININICHANGE. The formats are reloaded before
// the phonebook is told, so it can redraw with the new ones.
void CMainFrame::onSettingsChange(plat::WPARAM w, plat::LPARAM section) {
  if (intlLoadSettings()) update();
  if (g_hwndPhonebook) plat::sendMessage(g_hwndPhonebook, WM_WININICHANGE, w, section);
}

// Queued, so the close starts only after the current command or message handler has returned. Each
// route to closing the frame from this code goes through here.
void CMainFrame::postClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

// Handles a command whether it came from a menu, a toolbar or a message. Unknown numbers are
// ignored.
void CMainFrame::onCommand(uint32_t id) {
  switch (id) {
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_CASCADE_STD: mdi_->cascadeSubWindows(); break;
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_TILE_STD: tileChildren(true); break;
    case ID_WINDOW_TILE_VERT: tileChildren(false); break;
    case ID_WINDOW_ARRANGE:
    case ID_WINDOW_ARRANGE_STD: arrangeIcons(); break;
    case ID_NETROAM_GUIDE:
    case ID_FAX_MANAGER:
    case ID_PICTURE_DESK:
    case ID_ARCHIVE_DESK: launchCompanion(id); break;
    case ID_TOOLBAR_SETUP: runToolbarSetup(); break;
    case ID_HELP_COMPANION: uiShowHelp(0); break;  // the contents of the program's help
    case ID_CLOSE_ALL:
      // Makes closePass stop once only the phonebook is left, where Exit would go on to close that
      // too.
      closeSessionsOnly_ = true;
      postClose();
      break;
    case ID_APP_EXIT: postClose(); break;
    case ID_HELP_CONTENTS:
      // Help opens only if its file is found.
      if (uiLocateHelpFile(this)) uiShowHelp(0);  // the contents page
      break;
    case ID_HELP_INDEX:
    case 57670:
      if (uiLocateHelpFile(this)) HelpWindow::instance()->showIndex();
      break;
    case ID_HELP_USING: uiShowHelp(57667); break;
    case ID_CONTEXT_HELP: {
      CZT32App* app = CZT32App::instance();
      if (app) ++app->contextHelpDepth;
      // The next click names the control or command whose help shows.
      installContextHelp();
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
    // Negation keeps the value at 0 or 1, which the menu's check for exactly 1 relies on.
    case ID_NEW_SESSION_WIZARD: g_useNewSessionWizard = !g_useNewSessionWizard; break;
    // The Setup menu of the phonebook: the settings dialogs of the program.
    case ID_DIALING_WINDOWS: neighbours().propShowDialingProperties(1); break;
    case ID_DIALING_OWN: neighbours().propShowDialingProperties(0); break;
    case ID_MODEMS: neighbours().propShowModemSetup(0); break;
    case ID_PROGRAM_PROPERTIES: neighbours().propShowProgramProperties(1); break;
    case ID_GLOBAL_DEFAULTS: neighbours().gdefRunWizard(0); break;
    case ID_WINDOW_SPLIT_HORZ:
    case ID_WINDOW_SPLIT_VERT:
      // The session window passes them to its terminal, which splits its active pane.
      if (commandEnabled(id)) plat::postMessage(childHwnd(mdi_->activeSubWindow()), plat::WM_COMMAND, id, 0);
      break;
    case ID_FILE_OPEN:
      if (sessionChooserHooks().openSession) {
        fdlgOpenSession(this);
        break;
      }
      // Without the hook Open shares the report below with New. The test of id there keeps Open
      // from starting a new session and picks the matching message.
      [[fallthrough]];
    case ID_FILE_NEW:
      // A new, untitled session in its window (the session layer reports a failure itself).
      if (id == ID_FILE_NEW && sessionChooserHooks().openSession) {
        neighbours().sessOpen({}, {}, false);
        break;
      }
      // Sessions come with the session layer; until then the commands only report it.
      message_->setText(id == ID_FILE_NEW ? "New session: not available in this build" : "Open session: not available in this build");
      break;
    default: break;
  }
}

namespace {
// A text a sender passed by address: at most 260 characters, empty for a null address.
std::string passedText(intptr_t address) {
  const char* p = reinterpret_cast<const char*>(address);
  if (!p) return {};
  // Counting stops at 260 even without a terminator, so a text of 300 characters yields its first
  // 260.
  size_t n = 0;
  while (n < 260 && p[n]) ++n;
  return std::string(p, n);
}

void showAs(QWidget* w, plat::WPARAM how, bool allowHide) {
  if (!w) return;
  // 1 maximises, 2 minimises, 3 restores and 4 hides; other values do nothing. Hiding works only
  // where the caller allows it, which here is the main window alone.
  switch (how) {
    case 1: w->showMaximized(); break;
    case 2:
      // The attribute is set just around this call, so minimising does not take the focus while
      // later shows activate as usual.
      w->setAttribute(Qt::WA_ShowWithoutActivating, true);
      w->showMinimized();
      w->setAttribute(Qt::WA_ShowWithoutActivating, false);
      break;
    case 3: w->showNormal(); break;
    case 4:
      if (allowHide) w->hide();
      break;
    default: break;
  }
}
}  // namespace

// Returns whether the message was served and puts the answer in *r. The two are separate because 0
// is also a valid answer, for instance when a session has no frame.
bool CMainFrame::serveObjectModel(uint32_t msg, plat::WPARAM w, plat::LPARAM l, plat::LRESULT* r) {
  auto& n = neighbours();
  *r = 0;
  switch (msg) {
    // The second parameter (and for a create the first) is the address of the text to open,
    // not a number: the texts themselves are handed on.
    case WM_OM_OPEN_SESSION: {
      std::string name = passedText(l);
      *r = reinterpret_cast<plat::LRESULT>(n.sessOpen(name, name, true));
      return true;
    }
    case WM_OM_CREATE_SESSION:
      *r = reinterpret_cast<plat::LRESULT>(n.sessOpen(passedText(intptr_t(w)), passedText(l), false));
      return true;
    case WM_OM_FORWARD: *r = n.omForwardToSession(w, l); return true;
    case WM_OM_CLOSE_SESSION:
      if (QMdiSubWindow* f = n.omSessionFrame(reinterpret_cast<void*>(l)))
        if (plat::HWND h = childHwnd(f)) plat::sendMessage(h, plat::WM_COMMAND, 33171, 0);
      return true;
    case WM_OM_GET_WINDOW_BITS: {
      QMdiSubWindow* f = n.omSessionFrame(reinterpret_cast<void*>(l));
      if (!f) return true;
      QWidget* focus = QApplication::focusWidget();
      // The answer is a sum: 1 for an active program, 2 for a minimised frame, 4 when the session
      // is the active child and 8 when it is minimised. An active program whose active session is
      // minimised gives 1 + 4 + 8 = 13.
      int bits = 0;
      // The focus test also counts as active a moment when the focus is inside the frame though
      // its window is not marked active.
      if (isActiveWindow() || (focus && (focus == this || isAncestorOf(focus)))) bits |= 1;
      if (isMinimized()) bits |= 2;
      if (mdi_->activeSubWindow() == f) bits |= 4;
      if (f->isMinimized()) bits |= 8;
      *r = bits;
      return true;
    }
    case WM_OM_SIZE_SESSION: showAs(n.omSessionFrame(reinterpret_cast<void*>(l)), w, false); return true;
    case WM_OM_SESSION_PROPERTIES: {
      std::string entry = passedText(l);
      *r = n.omSessionProperties(entry.c_str());
      return true;
    }
    case WM_OM_SIZE_MAIN: showAs(this, w, true); return true;
    case WM_OM_SIZE_PHONEBOOK: showAs(phonebook_, w, false); return true;
    case WM_OM_RELOAD_PHONEBOOK: n.omReloadPhonebook(reinterpret_cast<void*>(l)); return true;
    case WM_OM_START_SEND: *r = n.omStartSend(reinterpret_cast<void*>(l)); return true;
    case WM_OM_GET_PHONEBOOK_VIEW: *r = int16_t(prefsGetPbViewMode()); return true;
    case WM_OM_SET_PHONEBOOK_VIEW:
      // The mode is stored first, because applying it takes no argument and works from the stored
      // value.
      prefsSetPbViewMode(int(w));
      prefsApplyPbViewMode();
      return true;
    case WM_OM_GET_LOGON_VALUE: {
      auto* q = reinterpret_cast<OmLogonRequest*>(l);
      // Without a request, a buffer or a size nothing is read and the answer stays 0.
      if (q && q->buffer && q->size) *r = n.learnGetLogonValue(q->session, q->kind, q->prompt != 0, q->buffer, q->size);
      return true;
    }
    default: return false;  // 1726-1732 and 1734 are not served here
  }
}

// Timer, command and close messages are tested first, then the registered ones, then the
// object-model range, then the frame's fixed messages. What none of them handles gets the default
// treatment.
plat::LRESULT CMainFrame::windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (msg == plat::WM_TIMER) {
    if (g_timerHost) ztutil::timerHostOnTimer(g_timerHost, w);
    return 0;
  }
  if (msg == plat::WM_COMMAND) {
    // The command number is in the low 16 bits; the upper bits are dropped.
    onCommand(uint32_t(w & 0xFFFF));
    return 0;
  }
  if (msg == plat::WM_CLOSE) {
    postClose();
    return 0;
  }
  if (msg == msgFileNew()) {
    // Posted to the frame itself, so the sender gets its answer of 1 without waiting for the new
    // session to open.
    plat::postMessage(hwnd_, plat::WM_COMMAND, ID_FILE_NEW, 0);
    return 1;
  }
  if (msg == msgResetFileNew()) {
    g_useNewSessionWizard = appReadNumber(5375, 5376, 0) != 0 ? 1 : 0;
    return 1;
  }
  if (msg == msgReloadPhonebook()) {
    // The sender is answered before the refresh, so it is not held up while the phonebook reloads.
    plat::replyMessage(0);
    if (phonebook_ && neighbours().phonebookRefresh) neighbours().phonebookRefresh();
    return 1;
  }
  if (msg >= WM_OM_OPEN_SESSION && msg <= WM_OM_GET_LOGON_VALUE) {
    plat::LRESULT r = 0;
    // Numbers in the range that are not served fall through to the handling below.
    if (serveObjectModel(msg, w, l, &r)) return r;
  }
  switch (msg) {
    case WM_FRAME_STATUS:
    case WM_FRAME_FORWARD:
      // Passed to the active child's platform window, whose answer becomes the frame's; without
      // such a window the answer is 0.
      if (plat::HWND child = childHwnd(mdi_->activeSubWindow())) return plat::sendMessage(child, msg, w, l);
      return 0;
    case WM_FRAME_ARRANGE_ICONS: onCommand(ID_WINDOW_ARRANGE); return 0;
    case WM_FRAME_HELP_KEY: return 0;  // F1 in dialogs and menus: no effect
    case WM_FRAME_SET_HELP_CONTEXT: g_helpContext = uint32_t(l); return 0;
    case WM_WININICHANGE: onSettingsChange(w, l); return 0;
    default: break;
  }
  return plat::defWindowProc(hwnd_, msg, w, l);
}

int CMainFrame::SavePlacement() {
  int show = isMaximized() ? 3 : isMinimized() ? 2 : 1;
  // The normal geometry is stored even while the frame is maximised or minimised, so un-maximising
  // after the next start returns to the former size.
  QRect n = normalGeometry().isValid() ? normalGeometry() : geometry();
  std::string at = std::to_string(n.x()) + "," + std::to_string(n.y());
  std::string size = std::to_string(n.width()) + "," + std::to_string(n.height());
  bool ok = duWriteInt(show, 4, S5000, 5146) != 0;
  // The write stands before "&& ok", so a failed earlier write does not keep this one from being
  // tried. The result is 1 only if all three succeed.
  ok = duWriteString(DU_TEXT_TYPE, S5000, 5144, at.c_str()) && ok;
  ok = duWriteString(DU_TEXT_TYPE, S5000, 5145, size.c_str()) && ok;
  return ok ? 1 : 0;
}

int CMainFrame::RestorePlacement() {
  Placement p;
  auto pair = [](uint32_t key, int* a, int* b) {
    DString t;
    // Text that does not hold two numbers sets both to 0, so a damaged position and size together
    // lead to the default placement.
    if (duReadString(t, DU_TEXT_TYPE, S5000, key) && std::sscanf(t.c_str(), "%d,%d", a, b) != 2) *a = *b = 0;
  };
  pair(5144, &p.x, &p.y);
  pair(5145, &p.width, &p.height);
  p.show = int(appReadNumber(S5000, 5146, 0));
  QRect scr = screen() ? screen()->geometry() : QRect(0, 0, 800, 600);
  int icon = style()->pixelMetric(QStyle::PM_LargeIconSize);
  Placement out;
  if (!computePlacement(p, scr.width(), scr.height(), icon, icon, &out)) return 0;
  // A zero size combined with a nonzero position gets past computePlacement, for example "10,10"
  // with "0,0", and is refused here.
  if (out.width <= 0 || out.height <= 0) return 0;
  setGeometry(out.x, out.y, out.width, out.height);
  // Only the maximised state is brought back; a frame closed while minimised (2) starts at its
  // normal size.
  if (out.show == 3) setWindowState(windowState() | Qt::WindowMaximized);
  return 1;
}

void CMainFrame::showEvent(QShowEvent* e) {
  if (!placementRestored_) {
    // Set before the restore, because changing the geometry or state can bring further events.
    // Later shows keep whatever placement the user has given the frame.
    placementRestored_ = true;
    RestorePlacement();
  }
  QMainWindow::showEvent(e);
}

void CMainFrame::resizeEvent(QResizeEvent* e) {
  // The base class handles the new size first. The icon arrangement is posted, so it runs after
  // this event is finished.
  QMainWindow::resizeEvent(e);
  // A restored or maximised frame lines its minimised windows up again.
  if (!isMinimized() && hwnd_) plat::postMessage(hwnd_, WM_FRAME_ARRANGE_ICONS, 0, 0);
}

void CMainFrame::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  bool minimised = isMinimized();
  if (minimised != wasMinimised_) emit minimisedChanged(minimised);
  // The password is asked on the way back from minimised, if the user chose that protection and a
  // password exists. inPasswordCheck_ stops state changes during the prompt from opening a second
  // one.
  if (wasMinimised_ && !minimised && !inPasswordCheck_ && g_prefs && g_prefs->protectOnMinimise && prefsHasPassword(g_prefs)) {
    inPasswordCheck_ = true;
    bool failed = appAskPassword(this, 1) != 0;
    inPasswordCheck_ = false;
    if (failed) {
      // Minimised again from the event loop, once this state change is over. The early return
      // leaves wasMinimised_ true, so the next attempt to restore asks again.
      QTimer::singleShot(0, this, [this] { showMinimized(); });
      return;
    }
  }
  wasMinimised_ = minimised;
}

// Runs once for each attempt to close the frame and asks at most one child to close. True means no
// child is left and the frame itself may go.
bool CMainFrame::closePass() {
  // 2. The first pass saves the list of open sessions and marks the program closing.
  if (g_prefs && g_appClosing != 1) neighbours().saveOpenSessions();
  g_appClosing = 1;
  // 3. The active child, not the phonebook window when another is there.
  QList<QMdiSubWindow*> sessions = sessionWindows();
  QMdiSubWindow* child = mdi_->activeSubWindow();
  // An active session goes first, then the last session in the list, and the phonebook only when
  // no session remains. With two sessions and the phonebook open, that takes three passes before
  // the frame closes.
  if (!child || child == phonebook_ || !sessions.contains(child)) child = sessions.isEmpty() ? phonebook_ : sessions.last();
  if (child && (child->isHidden() || !mdi_->subWindowList().contains(child))) child = nullptr;
  // 4. Close it; its close runs the next pass.
  if (child) {
    // Close All ends here: the closing mark is taken back and the phonebook stays open, so the
    // program carries on.
    if (child == phonebook_ && closeSessionsOnly_) {
      g_appClosing = 0;
      closeSessionsOnly_ = false;
      return false;
    }
    // Queued, so the child's close begins after the frame's own close event has been answered.
    QMetaObject::invokeMethod(child, &QWidget::close, Qt::QueuedConnection);
    return false;
  }
  // 5. Nothing left: the frame goes.
  neighbours().ddeCloseAllConversations();
  HelpWindow::destroyInstance();
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // Once the last pass has succeeded, further close events are accepted without repeating the save
  // or the signal.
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
    // The placement is saved while the window still has its final geometry and state.
    SavePlacement();
    e->accept();
    emit frameClosed();
  } else {
    // The frame stays open while a child closes.
    e->ignore();
  }
}

}  // namespace shell
