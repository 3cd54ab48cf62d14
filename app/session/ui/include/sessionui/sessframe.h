// The session window: an MDI child with the hidden platform window "Session32" (word 0 the
// session handle) that takes the messages posted to the frame, the session status bar, a
// least view of the engine's screen (read-only text until the terminal window exists), and
// the session menu, whose commands are one table of id, action and enable rule.
#pragma once
#include <QIcon>
#include <QImage>
#include <QMdiSubWindow>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "shell/commands.h"
#include "session/context.h"
#include "shell/statbar.h"

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QDragEnterEvent;
class QDropEvent;

namespace shell {
class CAppToolBarArray;
}

namespace sessionui {

class CSessDoc;
class CSessFrame;

constexpr const char* kSessionFrameClass = "Session32";

enum : uint32_t {
  ID_SESS_NEW = 57600, ID_SESS_NEW2 = 33176, ID_SESS_OPEN = 33177, ID_SESS_CLOSE = 33171, ID_SESS_CLOSE2 = 57602,
  ID_SESS_SAVE = 33180, ID_SESS_SAVE_AS = 33181, ID_SESS_PRINT = 33178, ID_SESS_EXIT = 33172,
  ID_SESS_PROPERTIES = 33240, ID_CLEAR_SCREEN = 33211, ID_STATUS_BAR = 33259, ID_CONNECT = shell::ID_CONNECT,
  ID_TERMINAL_MODE = shell::ID_TERMINAL_MODE, ID_IGNORE_LOGON = shell::ID_IGNORE_LOGON,
  ID_RECORD_LOGON = shell::ID_RECORD_LOGON, ID_HANG_UP = 33192,
  ID_UPLOAD = 33210, ID_DOWNLOAD = 33209, ID_PRN_START = 33215, ID_PRN_STOP = 33216, ID_PRN_PAUSE = 33212,
  ID_PRN_RESUME = 33213, ID_SEND_BREAK = 33205, ID_RESET_TERMINAL = 33203, ID_DISPLAY_ERRORS = 33193,
  ID_DATA_STRINGS = 33226, ID_USAGE_LOG = 33182,
  ID_TOOLBAR = 33279, ID_SESSION_TOOLBAR = 33288, ID_TOOLBAR_SETUP_ALL = 33277, ID_TOOLBAR_SETUP_SESSION = 33289,
  ID_TOOL_SCRIPT = 33280, ID_SIZE_TO_FONT = 33241, ID_TOOL_MACRO = 33285, ID_COPY = 33148, ID_PASTE_TO_HOST = 33167, ID_PASTE = 33284,
  ID_SELECT_ALL = 33169, ID_SELECT_SCREEN = 33283, ID_FIND = 33164, ID_PROGRAM_PROPERTIES = 33238,
  ID_DIALING_WINDOWS = 33231, ID_DIALING_QUILLON = 33232, ID_MODEMS = 33236, ID_KEYBOARD_EDITOR = 33235,
  ID_SCRIPT_NEW_FILE = 33222, ID_SCRIPT_NEW_PROJECT = 33221, ID_SCRIPT_EDIT = 33220, ID_SCRIPT_RUN = 33225,
  ID_SCRIPT_COMPILE = 33219, ID_SCRIPT_STOP = 33218, ID_SCRIPT_RECORD = 33224, ID_RECORDING_OPTIONS = 33223,
  ID_NEXT_PANE = 33287, ID_PREVIOUS_PANE = 33286, ID_PAUSE_SCROLL = 33204, ID_SCRATCH_PAD = 33256,
  ID_FRAME = 33244, ID_UNDER_CONSTRUCTION = 33141, ID_UNDO = 33170, ID_CUT = 33157, ID_CUT_TO_HOST = 33159,
  ID_COPY_TO_HOST = 33150, ID_COPY_TO_HOST_RAW = 33151, ID_COPY_TO_HOST_ENTER = 33152, ID_COPY_TO_FILE = 33149,
  ID_COPY_TO_PRINTER = 33156, ID_COPY_TO_SCRATCH_PAD = 33153, ID_COPY_TO_MAIL = 33155, ID_COPY_LINK = 33154,
  ID_PASTE_FROM_FILE = 33166, ID_PASTE_TO_SCRATCH_PAD = 33168, ID_CLEAR_SCRATCH_PAD = 33147, ID_DELETE = 33268,
  ID_LOGON_NAME = 33208, ID_LOGON_USER_ID = 33207, ID_LOGON_PASSWORD = 33206, ID_CHAT_MODE = 33186,
  ID_PLAYBACK = 33201, ID_CAPT_START = 33145, ID_CAPT_STOP = 33146, ID_CAPT_PAUSE = 33142, ID_CAPT_RESUME = 33143, ID_CAPT_SNAPSHOT = 33144,
};
// The pop-up menus of the session window: the scratch pad, its selection, the terminal and
// the terminal's selection.
enum : uint32_t { MENU_SESSION = 1195, MENU_SCRATCH_PAD = 130, MENU_SCRATCH_SEL = 131, MENU_TERMINAL = 138,
                  MENU_TERMINAL_SEL = 139 };
enum : uint32_t { IN_SCRATCH_PAD = 0x1, IN_SCRATCH_SEL = 0x2, IN_TERMINAL = 0x4, IN_TERMINAL_SEL = 0x8 };
enum : uint32_t { MSG_FRAME_MOVE = 1427, MSG_FRAME_TO_VIEW = 1446, CONNECT_GUARD_TIMER = 333, MSG_PASTE = 0x0302 };
// The program's icon of a transfer that failed while its window was minimised.
constexpr uint32_t kTransferFailedIcon = 17109;

// The connection object's state: 0 idle, 1 connecting or hanging up, 2 connected.
int sessConnectionState(const session::SessionContext& c);

// One command of the session window: of menu 1195 (menu and text), of the pop-up menus
// (popups: IN_* bits), of the accelerators (key) or of the toolbars. A command without an
// action belongs to a part that is not built yet and shows disabled; so does one whose enable
// rule finds the neighbour it calls missing.
struct SessCommand {
  uint32_t id;
  const char* text;  // the menu text
  const char* menu;  // the menu it is in ("Menu/Pop-up" for a pop-up of a menu)
  void (*action)(CSessFrame& f);
  bool (*enabled)(CSessFrame& f);  // null: always
  bool (*checked)(CSessFrame& f) = nullptr;  // a check mark
  uint32_t popups = 0;                       // the pop-up menus (IN_*) that carry it too
  const char* key = nullptr;                 // its key in the accelerator table (QKeySequence text)
};
const std::vector<SessCommand>& sessionCommands();

// What the session window's commands call of the terminal window, the scratch pad and the
// script host. Null: that part is not built yet, and its commands show disabled.
struct SessionSeams {
  std::function<int(session::SessionContext&, int how)> temuClearScreen;
  std::function<int(session::SessionContext&)> temuReset;
  std::function<int(session::SessionContext&, QWidget* owner)> fontSetupDialog;
  std::function<bool(session::SessionContext&)> swIsScratchPadShown;
  std::function<void(session::SessionContext&, bool)> swShowScratchPad;
  std::function<bool(session::SessionContext&)> swIsFrameShown;
  std::function<void(session::SessionContext&, bool)> swShowFrame;
  std::function<bool(session::SessionContext&)> swIsScrollPaused;
  std::function<void(session::SessionContext&, bool)> swSetScrollPaused;
  std::function<void(session::SessionContext&, int next)> swSwitchPane;
  std::function<int(session::SessionContext&)> learnStartRecording;
  std::function<int(QWidget* owner)> recordingOptionsDialog;
  std::function<bool(session::SessionContext&)> scriptRunning;
  std::function<void(session::SessionContext&)> stopScripts;
  // The terminal window's edits of the scratch pad and its selections, by command id (Undo,
  // Cut, Cut to Host, Clear Scratch Pad, Delete, Select All, Select Terminal Screen): run, and
  // whether enabled. The copies and pastes are the text services'.
  std::function<void(session::SessionContext&, uint32_t command)> editCommand;
  std::function<bool(session::SessionContext&, uint32_t command)> editEnabled;
};
SessionSeams& sessionSeams();

// The right-click menu of a pane of the session window (MENU_SCRATCH_PAD, MENU_SCRATCH_SEL,
// MENU_TERMINAL, MENU_TERMINAL_SEL), its items enabled by their rules, shown at a point of the
// screen. False when the session has no window or the menu is unknown.
bool showPopupMenu(session::SessionContext& c, uint32_t menuId, const QPoint& globalPos);

// The transfer status dialog of a session, as the transfer display shows it: 0 none, 1 shown,
// 2 hidden; and hiding or showing it without activating it. Null: the window handle alone.
struct StatusDialogHooks {
  std::function<int(session::SessionContext&)> state;
  std::function<void(session::SessionContext&, bool show)> show;
};
StatusDialogHooks& statusDialogHooks();

// The text a minimised session window shows of a running transfer: the percentage when the
// total is known, else the kilobytes done (rounded up).
QString minimisedProgressText(const session::TransferState& t);
// The program's icon of a transfer that failed while the window was minimised.
QImage transferFailedIcon();

// The files dropped on a session window go to its drop program (item 416); without one the
// user is told (message 1073). Answers 1 when the program ran.
int sessTakeDroppedFiles(session::SessionContext& c, const std::vector<std::string>& files, bool run);
// The session files among dropped files open and connect; answers how many opened.
int sessOpenDroppedSessions(const std::vector<std::string>& files);
// The clipboard's text to the host through the session link (WM_PASTE of the window).
int sessPasteToHost(session::SessionContext& c);

// What the status bar shows of the session.
class ContextStatusSource : public shell::SessionStatusSource {
 public:
  explicit ContextStatusSource(session::SessionContext* c) : c_(c) {}
  int connState() override;
  long connectSeconds() override;  // since the call was answered
  bool captureOn() override;
  QString emulationName() override;
  bool portValues(unsigned long* speed, int* data, int* parity, int* stop) override;
  QString deviceName() override;
  // A double click on the emulation or port pane: the Session Properties sheet at that page.
  void openProperties(int page) override;
  void clear() { c_ = nullptr; }

 private:
  session::SessionContext* c_;
};

class CSessFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit CSessFrame(CSessDoc* doc);
  ~CSessFrame() override;
  plat::HWND hwnd() const { return hwnd_; }
  CSessDoc* document() const { return doc_; }
  session::SessionContext* context() const { return context_; }
  // Status bar and view, once the document stored the context.
  void SetUpWindow(session::SessionContext* c);
  void PlaceAndShow(int showMode);
  void refreshView();  // the engine's screen rows into the view
  // The size that shows the whole terminal at its font (the hosted terminal window's when there is one).
  QSize fittingFrameSize() const;
  // Sizes a frame that is neither maximised nor minimised to show the whole terminal at its font
  // (widthOnly: the width alone), within the frame's area.
  void snapToTerminal(bool widthOnly = false);
  void markClosed();   // the document is gone: the frame closes without asking
  QPlainTextEdit* view() const { return view_; }
  QWidget* terminalView() const { return hostedView_; }  // the terminal window, once installed
  shell::CSessStatusBar* sessStatusBar() const { return statusBar_; }
  QMenuBar* menuBar() const { return menuBar_; }
  QAction* action(uint32_t id) const;
  bool commandEnabled(uint32_t id);
  void onCommand(uint32_t id);
  void updateMenu(QMenu* menu);  // the enable rules of a menu's commands, before it shows
  bool connectGuard() const { return connectGuard_; }
  void clearConnectGuard();
  // Starts the two-second guard of Connect: false when it could not be started.
  bool armConnectGuard();
  plat::LRESULT windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l);
  // The cascade counters of new session windows.
  static void resetCascade();
  // The title of the window when it is not minimised.
  void setSessionTitle(const QString& title);
  QString sessionTitle() const { return title_; }
  // The minimised window's title and icon from the transfer state.
  void refreshMinimised();
  QIcon sessionIcon() const;

  // Toolbars: the shared ones (all session windows, held by the main frame) and this
  // session's own (stored under its GUID). Session bars are made at the first activation.
  void CreateSessionToolbars();
  void LoadSessionToolbars();
  shell::CAppToolBarArray* sessionBars() const { return sessionBars_; }
  bool sessionBarsVisible() const { return sessionBarsVisible_; }
  static int sharedBarsUsers();
  static bool sharedBarsLoaded();
  void mdiActivate(bool active);
  QMenu* popupMenu(uint32_t menuId);  // made on first use

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void buildMenus();
  void sizeChanged(bool minimised);
  void releaseBars();
  QString title_;
  bool wasMinimised_ = false;
  bool active_ = false;
  bool sessionBarsVisible_ = false;
  bool sessionBarsMade_ = false;
  bool barsReleased_ = false;
  bool sharedUse_ = false;  // this window counts among the shared bars' users
  shell::CAppToolBarArray* sessionBars_ = nullptr;
  std::map<uint32_t, QMenu*> popups_;
  CSessDoc* doc_;
  session::SessionContext* context_ = nullptr;
  plat::HWND hwnd_ = 0;
  bool setUp_ = false;
  bool closed_ = false;
  bool connectGuard_ = false;
  QWidget* body_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QPlainTextEdit* view_ = nullptr;
  QWidget* hostedView_ = nullptr;
  std::unique_ptr<ContextStatusSource> source_;
  shell::CSessStatusBar* statusBar_ = nullptr;
  std::vector<std::pair<uint32_t, QAction*>> actions_;
};

}  // namespace sessionui
