// The session status bar (modem lights, connection status and connect time, emulation,
// port settings, time and date) and the Configure Status Bar dialog. Which panes show, in
// which order, and whether the bar shows is kept in "statbar.ini", section "SESSION".
#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "shell/dialogs.h"
#include "ztmutilc/statusbar.h"

class QTimer;

class QPainter;

class QListWidget;
class QCheckBox;
class QPushButton;

namespace shell {

enum StatusKind { SK_LIGHTS = 0, SK_STATUS = 1, SK_EMULATION = 2, SK_PORT = 3, SK_TIME = 4 };
constexpr uint32_t kPaneIds[5] = {2054, 2062, 2063, 2064, 2065};
constexpr int kPaneWidths[5] = {154, 100, 80, 80, 120};
const char* statusKindName(int kind);  // the name in the dialog

struct StatusLayout {
  bool isDefault = false;
  int shown = 1;
  std::vector<int> panes;          // the kinds, in pane order
  std::array<int, 5> panePos{};    // pane index of each kind, -1 when not shown
};
StatusLayout readStatusLayout(const QString& iniFile, const QString& section = "SESSION");
QString statusIniFile();  // "statbar.ini" in the settings folder

// What the bar shows of its session (the session layer fills it in).
struct SessionStatusSource {
  virtual ~SessionStatusSource() = default;
  virtual int connState() { return 0; }
  virtual long connectSeconds() { return 0; }
  virtual QString linkText() { return {}; }
  virtual QString emulationName() { return "TTY"; }
  virtual bool scriptRunning() { return false; }
  virtual QString scriptFile() { return {}; }
  virtual bool captureOn() { return false; }
  virtual bool printEchoActive() { return false; }
  virtual bool printJobRunning() { return false; }
  virtual bool markMode() { return false; }
  // Port values: speed, data bits, parity 0-4, stop bits 0-2; false when the device has none.
  virtual bool portValues(unsigned long* speed, int* data, int* parity, int* stop) {
    (void)speed, (void)data, (void)parity, (void)stop;
    return false;
  }
  virtual QString deviceName() { return {}; }
  virtual void openProperties(int page) { (void)page; }
  virtual bool frameOpen() { return true; }
};

QString statusConnectionText(int state, bool forTimeRefresh);
QString statusConnectTimeText(long seconds);
QString statusPortText(unsigned long speed, int data, int parity, int stop);
QString statusClockText();

class CSessStatusBar : public ztmutilc::CTVStatusBar {
  Q_OBJECT
 public:
  CSessStatusBar(QWidget* frame, SessionStatusSource* source, const QString& iniFile, const QString& section = "SESSION");
  ~CSessStatusBar() override;
  void ApplyConfig();     // rebuild the panes, then show or hide by ShowStatus
  void ReapplyConfig();
  void refreshAll();      // 1029
  bool refreshConnect();  // 1030; true while a call is under way (connecting, up, hanging up)
  void setLamp(int lamp, bool on);  // 1031
  bool lamp(int i) const { return lamps_[size_t(i)]; }
  int shownValue() const { return shown_; }
  int panePos(int kind) const { return panePos_[size_t(kind)]; }
  void refreshClock();
  int ToolHitTest(const QPoint& p, QRect* toolRect) override;
  QString ToolTipText(int toolId) override;
  void PaintPane(QPainter& painter, int index, const QRect& rect) override;
  void OnPaneDoubleClick(int index) override;
  static int ledWidth() { return 22; }

 private:
  void rebuild();
  void refreshPort();
  SessionStatusSource* src_;
  QString ini_, section_;
  int shown_ = 1;
  std::array<int, 5> panePos_{};
  std::array<bool, 7> lamps_{};
  int lastState_ = -1;
  int ledLeft_ = 0, ledTop_ = 0;
};

class ConfigureStatusBarDialog : public ZTDialog {
  Q_OBJECT
 public:
  ConfigureStatusBarDialog(QWidget* parent, const QString& iniFile, const QString& section = "SESSION");
  QListWidget* list() const { return list_; }
  QCheckBox* showBox() const { return show_; }
  QPushButton* upButton() const { return up_; }
  QPushButton* downButton() const { return down_; }
  void moveSelected(int delta);
  void writeConfig();  // OK

 private:
  void updateButtons();
  QString ini_, section_;
  QListWidget* list_;
  QCheckBox* show_;
  QPushButton *up_, *down_;
};

}  // namespace shell
