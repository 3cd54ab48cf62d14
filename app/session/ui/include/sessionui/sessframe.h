// The session window: an MDI child with the hidden platform window "Session32" (word 0 the
// session handle) that takes the messages posted to the frame, the session status bar, a
// least view of the engine's screen (read-only text until the terminal window exists), and
// the session menu, whose commands are one table of id, action and enable rule.
#pragma once
#include <QMdiSubWindow>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/types.h"
#include "session/context.h"
#include "shell/statbar.h"

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;

namespace sessionui {

class CSessDoc;
class CSessFrame;

constexpr const char* kSessionFrameClass = "Session32";

enum : uint32_t {
  ID_SESS_NEW = 57600, ID_SESS_NEW2 = 33176, ID_SESS_OPEN = 33177, ID_SESS_CLOSE = 33171, ID_SESS_CLOSE2 = 57602,
  ID_SESS_SAVE = 33180, ID_SESS_SAVE_AS = 33181, ID_SESS_PRINT = 33178, ID_SESS_EXIT = 33172,
  ID_SESS_PROPERTIES = 33240, ID_CLEAR_SCREEN = 33211, ID_STATUS_BAR = 33259, ID_CONNECT = 33188,
  ID_TERMINAL_MODE = 33185, ID_IGNORE_LOGON = 33189, ID_RECORD_LOGON = 33190, ID_HANG_UP = 33192,
  ID_UPLOAD = 33210, ID_DOWNLOAD = 33209, ID_PRN_START = 33215, ID_PRN_STOP = 33216, ID_PRN_PAUSE = 33212,
  ID_PRN_RESUME = 33213, ID_SEND_BREAK = 33205, ID_RESET_TERMINAL = 33203, ID_DISPLAY_ERRORS = 33193,
  ID_DATA_STRINGS = 33226, ID_USAGE_LOG = 33182,
};
enum : uint32_t { MSG_FRAME_MOVE = 1427, MSG_FRAME_TO_VIEW = 1446, CONNECT_GUARD_TIMER = 333 };

// The connection object's state: 0 idle, 1 connecting or hanging up, 2 connected.
int sessConnectionState(const session::SessionContext& c);

// One command of the session menu. A command without an action belongs to a part that is not
// built yet and shows disabled.
struct SessCommand {
  uint32_t id;
  const char* text;  // the menu text
  const char* menu;  // the menu it is in
  void (*action)(CSessFrame& f);
  bool (*enabled)(CSessFrame& f);  // null: always
};
const std::vector<SessCommand>& sessionCommands();

// What the status bar shows of the session.
class ContextStatusSource : public shell::SessionStatusSource {
 public:
  explicit ContextStatusSource(session::SessionContext* c) : c_(c) {}
  int connState() override;
  QString emulationName() override;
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
  void markClosed();   // the document is gone: the frame closes without asking
  QPlainTextEdit* view() const { return view_; }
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

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildMenus();
  CSessDoc* doc_;
  session::SessionContext* context_ = nullptr;
  plat::HWND hwnd_ = 0;
  bool setUp_ = false;
  bool closed_ = false;
  bool connectGuard_ = false;
  QWidget* body_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QPlainTextEdit* view_ = nullptr;
  std::unique_ptr<ContextStatusSource> source_;
  shell::CSessStatusBar* statusBar_ = nullptr;
  std::vector<std::pair<uint32_t, QAction*>> actions_;
};

}  // namespace sessionui
