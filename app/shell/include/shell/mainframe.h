// The main frame: the MDI frame window that holds the phonebook window and every session
// window, owns the status bar and the toolbar arrays, hosts the program-wide timers (its
// platform window "Telvane32" carries the timer host and the private and registered
// messages), saves and restores its placement, paints the MDI background and closes the
// program one window at a time.
#pragma once
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

class QLabel;
class QMenu;
class QAction;
class QMdiSubWindow;

namespace ztmutilc {
class CToolBarArray;
}

namespace shell {

class CAppToolBarArray;

// Command ids of the frame.
enum : uint32_t {
  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_APP_EXIT = 57665,
  ID_APP_ABOUT = 57664,
  ID_WINDOW_CASCADE = 33135,
  ID_WINDOW_TILE_HORZ = 33139,
  ID_WINDOW_TILE_VERT = 33140,
  ID_WINDOW_ARRANGE = 1421,
  ID_WINDOW_SPLIT_HORZ = 33255,  // Split Horizontal / Vertical: the active session window's terminal
  ID_WINDOW_SPLIT_VERT = 33262,
  ID_CLOSE_ALL = 33266,
  ID_HELP_CONTENTS = 33065,
  ID_HELP_INDEX = 57666,
  ID_HELP_USING = 57667,
  ID_CONTEXT_HELP = 57668,
  ID_ABOUT = 33063,
  ID_TIP_OF_DAY = 33269,
  ID_NEW_SESSION_WIZARD = 33282,
  ID_DIALING_WINDOWS = 33097,
  ID_DIALING_OWN = 33098,
  ID_GLOBAL_DEFAULTS = 33100,
  ID_MODEMS = 33102,
  ID_PROGRAM_PROPERTIES = 33105,
  ID_NETROAM_GUIDE = 33001,
  ID_FAX_MANAGER = 33031,
  ID_PICTURE_DESK = 33022,
  ID_ARCHIVE_DESK = 33032,
  ID_HELP_COMPANION = 33068,
  ID_TOOLBAR_SETUP = 33277,
  ID_WINDOW_ARRANGE_STD = 57649,  // the class library's numbers of the Window commands
  ID_WINDOW_CASCADE_STD = 57650,
  ID_WINDOW_TILE_STD = 57651,
  ID_WINDOW_LIST_FIRST = 0xFF00,  // the Window menu's list of open windows
};

// Private messages of the frame.
enum : uint32_t {
  WM_WININICHANGE = 0x001A,  // the system's settings changed
  WM_FRAME_STATUS = 1029,  // sent on to the active MDI child
  WM_FRAME_FORWARD = 1420,  // sent on to the active MDI child
  WM_FRAME_ARRANGE_ICONS = 1421,  // lines the minimised windows up (as ID_WINDOW_ARRANGE)
  WM_FRAME_HELP_KEY = 1424,  // F1 in a dialog or a menu
  WM_FRAME_SET_HELP_CONTEXT = 1426,  // lParam: the help context of what is in front
  WM_OM_OPEN_SESSION = 1725,
  WM_OM_FORWARD = 1733,
  WM_OM_CLOSE_SESSION = 1735,
  WM_OM_GET_WINDOW_BITS = 1736,
  WM_OM_SIZE_SESSION = 1737,
  WM_OM_SESSION_PROPERTIES = 1738,
  WM_OM_SIZE_MAIN = 1739,
  WM_OM_SIZE_PHONEBOOK = 1740,
  WM_OM_CREATE_SESSION = 1741,
  WM_OM_RELOAD_PHONEBOOK = 1742,
  WM_OM_START_SEND = 1743,
  WM_OM_GET_PHONEBOOK_VIEW = 1744,
  WM_OM_SET_PHONEBOOK_VIEW = 1745,
  WM_OM_GET_LOGON_VALUE = 1746,
};

// The rectangles of n windows tiled over an area: horizontally one strip above the other,
// vertically side by side; more than three windows make a grid.
std::vector<QRect> tileRects(int n, const QRect& area, bool horizontal);
// The positions of minimised windows of the given sizes arranged along the bottom of the
// area, left to right, in rows from the bottom up.
std::vector<QPoint> iconPositions(const std::vector<QSize>& sizes, const QRect& area);

// Placement: what was saved and what the frame shows.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0, show = 0;  // show: 1 normal, 2 minimised, 3 maximised
};
// The placement to apply for the saved values on a screen; false when the saved corner lies
// beyond the screen (nothing is applied).
bool computePlacement(const Placement& saved, int screenW, int screenH, int iconW, int iconH, Placement* out);

class MdiClient : public QMdiArea {
  Q_OBJECT
 public:
  explicit MdiClient(QWidget* parent);
  static QImage fillerImage();  // the wallpaper tile

 protected:
  void paintEvent(QPaintEvent* e) override;
};

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  CMainFrame();
  ~CMainFrame() override;
  plat::HWND hwnd() const { return hwnd_; }
  MdiClient* mdiClient() const { return mdi_; }
  QMdiSubWindow* phonebookWindow() const { return phonebook_; }
  void setPhonebookWindow(QMdiSubWindow* w) { phonebook_ = w; }
  QLabel* messagePane() const { return message_; }
  // The first and second toolbar arrays (tool tips ask the first, then the second): the
  // active window's array and the active session's own, else the frame's own bar.
  ztmutilc::CToolBarArray* toolbarArray(int i) const;
  // The toolbar arrays the frame holds for its children.
  enum BarSlot { BARS_PHONEBOOK, BARS_SHARED_SESSION, BARS_ACTIVE, BARS_ACTIVE_SESSION, BARS_SLOTS };
  ztmutilc::CToolBarArray* bars(BarSlot slot) const { return slots_[slot]; }
  void setBars(BarSlot slot, ztmutilc::CToolBarArray* array);
  // The phonebook's toolbars: made (loaded, or the default bar) when the phonebook window is
  // made, shown while it is active, saved and freed when it closes. Commands go to the handler.
  CAppToolBarArray* createPhonebookBars(std::function<void(uint32_t)> onCommand);
  void destroyPhonebookBars();
  bool phonebookBarsVisible() const { return pbBarsVisible_; }
  // The menus a child shows in the frame's menu bar while it is active (the phonebook's menu);
  // other children leave the frame's own menus.
  void setChildMenus(QMdiSubWindow* child, const QList<QMenu*>& menus);
  QList<QMenu*> shownMenus() const;
  // The frame's own menus (File, Options, Tools, Window, Help).
  const QList<QMenu*>& frameMenus() const { return frameMenus_; }
  // An MDI child became active (null: none): the menus and toolbars follow.
  void childActivated(QMdiSubWindow* child);
  bool closeSessionsOnly() const { return closeSessionsOnly_; }
  void clearCloseSessionsOnly() { closeSessionsOnly_ = false; }
  bool placementRestored() const { return placementRestored_; }
  // The application's start-up flag: a window-manager close is ignored while it is false.
  void setStartupDone(bool on) { startupDone_ = on; }

  int SavePlacement();
  int RestorePlacement();
  // Runs one pass of the close sequence; true when the frame may close now.
  bool closePass();
  void onCommand(uint32_t id);
  bool commandEnabled(uint32_t id) const;
  plat::LRESULT windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l);
  // Registered messages of the running instance (also reached through the local socket).
  static uint32_t msgFileNew();
  static uint32_t msgResetFileNew();
  static uint32_t msgReloadPhonebook();
  // Every MDI child but the phonebook window.
  QList<QMdiSubWindow*> sessionWindows() const;
  void postClose();
  // Tiling and icon arrangement of the MDI children (the commands of the Window menu).
  void tileChildren(bool horizontal);
  void arrangeIcons();
  // The Window menu with its list of the open windows.
  QMenu* windowMenu() const { return windowMenu_; }
  void refreshWindowList();
  // The lock indicators from the keyboard's states.
  void refreshLockPanes();
  // A change of the system's settings: the regional formats are read again.
  // The section name (or 0) goes on to the phonebook window.
  void onSettingsChange(plat::WPARAM w = 0, plat::LPARAM section = 0);
  // The platform window of an MDI child ("hwnd" property of the sub-window or its widget), or 0.
  static plat::HWND childHwnd(QMdiSubWindow* w);

 signals:
  void frameClosed();  // the last pass of the close sequence ran
  // The active MDI child changed (the first is null before any child was active).
  void mdiActivated(QMdiSubWindow* deactivated, QMdiSubWindow* activated);
  void minimisedChanged(bool minimised);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void buildMenus();
  void buildToolbar();
  void launchCompanion(uint32_t id);
  bool serveObjectModel(uint32_t msg, plat::WPARAM w, plat::LPARAM l, plat::LRESULT* r);
  void runToolbarSetup();
  QMenu* windowMenu_ = nullptr;
  QList<QAction*> windowListActions_;
  plat::HWND hwnd_ = 0;
  MdiClient* mdi_ = nullptr;
  QMdiSubWindow* phonebook_ = nullptr;
  QLabel* message_ = nullptr;
  ztmutilc::CToolBarArray* bars0_ = nullptr;  // the frame's own bar, while no phonebook bars exist
  ztmutilc::CToolBarArray* slots_[BARS_SLOTS] = {};
  bool pbBarsVisible_ = true;
  QPointer<QObject> activeChild_;  // the MDI child active last (compared, never used)
  QList<QMenu*> frameMenus_;
  std::vector<std::pair<QMdiSubWindow*, QList<QMenu*>>> childMenus_;
  void showMenus(const QList<QMenu*>& menus);
  bool placementRestored_ = false;
  bool closeSessionsOnly_ = false;
  bool startupDone_ = true;
  bool finalClose_ = false;
  bool wasMinimised_ = false;
  bool inPasswordCheck_ = false;
};

CMainFrame* mainFrame();  // the running frame, or null
// Shows an MDI child in front of every other one (the phonebook among them), restored when it
// was minimised, with the keyboard focus: also when it already was the active one.
void bringToFront(QMdiSubWindow* w);
// The tip and fly-by text of a command ("tip\nfly-by").
QString commandName(uint32_t id);

}  // namespace shell
