// The Host Monitor: the host program's window (session, port, date and time, calls, the call
// history and the current status, and the Quit/Hangup, Options and Passwords buttons), and the
// HostUi the host's flow reaches it through.
#pragma once
#include <QWidget>
#include <functional>

#include "host/host.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace host {

class Monitor : public QWidget, public HostUi {
  Q_OBJECT
 public:
  explicit Monitor(QWidget* parent = nullptr);
  ~Monitor() override;

  // The handlers of the host behind the window.
  void attach(Host* host) { host_ = host; }

  // HostUi
  uint32_t platformWindow() override { return window_; }
  void processEvents() override;
  int messageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  void setStatus(const std::string& text) override;
  void setSessionInfo(const std::string& session, const std::string& settings, const std::string& port,
                      const std::string& device, const std::string& date) override;
  void setCallsReceived(const std::string& text) override;
  void addHistory(int mode, const std::string& line) override;
  void setButtonsEnabled(bool on) override;
  void setHangupEnabled(bool on) override;
  void setTopmost(bool on) override;
  void setMonitorVisible(bool on) override;
  void setClockRunning(bool on) override;
  void setBusy(bool on) override;
  void setDateTime(const std::string& date, const std::string& time) override;
  void ended() override;

  bool topmost() const { return topmost_; }
  int focusIndex() const { return focusIndex_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void tab(bool backwards);
  Host* host_ = nullptr;
  uint32_t window_ = 0;
  bool ended_ = false;
  bool topmost_ = false;
  bool centred_ = false;
  int focusIndex_ = 0;
  int busy_ = 0;
  QLabel *lblWaiting_, *lblSessionName_, *lblSettings_, *lblPortTypeName_, *lblModemName_, *lblDate_, *lblTime_,
      *lblCallsReceived_, *lblCurrentStatus_;
  QComboBox* cmbHistory_;
  QPushButton *btnHangup_, *btnOption_, *btnPassword_;
  QListWidget* lstFiles_;
  QTimer* timClock_;
};

}  // namespace host
