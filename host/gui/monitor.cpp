// The Host Monitor.
#include "monitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "platform/msgbox.h"
#include "platform/qt_bridge.h"
#include "platform/window.h"
#include "setup_dialogs.h"

namespace host {
namespace {

// Places are given in twips: 15 to a pixel.
QRect tw(int x, int y, int w, int h) { return QRect(x / 15, y / 15, w / 15, h / 15); }

// A null name leaves the object name unset; the "Date:" and "Time:" captions set theirs on the
// returned label. The place counts from the parent's corner, so a label in the group box is placed
// within that box.
QLabel* label(QWidget* parent, const char* name, const QString& text, QRect place) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(name);
  l->setGeometry(place);
  return l;
}

const char* kClass = "HostMonitorWindow";

}  // namespace

// Builds the controls as children of this widget, which deletes them with itself, and then the
// platform window that stands for it in plat calls. The host is not known yet: attach() gives it
// later.
Monitor::Monitor(QWidget* parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint |
                                                        Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmMonitor");
  setWindowTitle("Host Monitor");
  // Whole pixels, the remainder dropped as in tw(): 5928 / 15 gives 395 and 3696 / 15 gives 246.
  setFixedSize(5928 / 15, 3696 / 15);
  QFont bold = font();
  bold.setPointSizeF(7.8);
  bold.setBold(true);
  setFont(bold);
  lblWaiting_ = label(this, "lblWaiting", QString(), tw(120, 120, 972, 252));
  lblSessionName_ = label(this, "lblSessionName", QString(), tw(2160, 120, 3612, 252));
  lblSettings_ = label(this, "lblSettings", QString(), tw(2160, 360, 3612, 252));
  lblPortTypeName_ = label(this, "lblPortTypeName", QString(), tw(2160, 600, 3612, 252));
  lblModemName_ = label(this, "lblModemName", QString(), tw(2160, 840, 3612, 252));
  label(this, nullptr, "Date:", tw(120, 1080, 480, 252))->setObjectName("lblDateCaption");
  lblDate_ = label(this, "lblDate", QString(), tw(600, 1080, 2292, 252));
  label(this, nullptr, "Time:", tw(120, 1320, 480, 252))->setObjectName("lblTimeCaption");
  lblTime_ = label(this, "lblTime", QString(), tw(600, 1320, 852, 252));
  lblCallsReceived_ = label(this, "lblCallsReceived", "Calls received: 0", tw(120, 1560, 2295, 255));
  label(this, nullptr, "Call History", tw(120, 1920, 5655, 255));
  // Copied from the bold font set above, so the history, status line and buttons keep its 7.8
  // points and lose just the weight.
  QFont regular = font();
  regular.setBold(false);
  cmbHistory_ = new QComboBox(this);
  cmbHistory_->setObjectName("cmbHistory");
  cmbHistory_->setGeometry(tw(120, 2160, 5652, 288));
  cmbHistory_->setFont(regular);
  // activated comes from a choice by the user and not from setCurrentIndex(), so putting the index
  // back does not call this again.
  connect(cmbHistory_, &QComboBox::activated, this, [this](int) {
    if (cmbHistory_->count() > 0) cmbHistory_->setCurrentIndex(0);  // the newest line stays shown
  });
  auto* frame = new QGroupBox("Current Status", this);
  frame->setGeometry(tw(120, 2520, 5655, 615));
  lblCurrentStatus_ = label(frame, "lblCurrentStatus", "Please Wait", tw(120, 240, 5415, 255));
  lblCurrentStatus_->setAlignment(Qt::AlignCenter);
  lblCurrentStatus_->setFont(regular);
  btnHangup_ = new QPushButton("&Quit/Hangup", this);
  btnHangup_->setObjectName("btnHangup");
  btnHangup_->setGeometry(tw(120, 3240, 1335, 375));
  btnOption_ = new QPushButton("&Options...", this);
  btnOption_->setObjectName("btnOption");
  btnOption_->setGeometry(tw(2280, 3240, 1335, 375));
  btnOption_->setDefault(true);
  btnPassword_ = new QPushButton("&Passwords...", this);
  btnPassword_->setObjectName("btnPassword");
  btnPassword_->setGeometry(tw(4440, 3240, 1335, 375));
  for (QPushButton* b : {btnHangup_, btnOption_, btnPassword_}) {
    b->setFont(regular);
    b->setFocusPolicy(Qt::StrongFocus);
  }
  lstFiles_ = new QListWidget(this);
  lstFiles_->setObjectName("lstFiles");
  lstFiles_->setSortingEnabled(true);
  lstFiles_->setGeometry(tw(3960, 1320, 1452, 408));
  lstFiles_->hide();
  timClock_ = new QTimer(this);
  timClock_->setObjectName("timClock");
  // Two ticks a second once setClockRunning(true) has started the timer; building it does not
  // start it.
  timClock_->setInterval(500);
  connect(timClock_, &QTimer::timeout, this, [this] {
    if (host_) host_->onClockTick();
  });
  connect(btnHangup_, &QPushButton::clicked, this, [this] {
    if (host_) host_->onHangup();
  });
  connect(btnOption_, &QPushButton::clicked, this, [this] { openOptionsDialog(this, host_); });
  connect(btnPassword_, &QPushButton::clicked, this, [this] { openPasswordsDialog(this, host_); });

  // The class is registered once for the process; a second Monitor finds it there and goes
  // straight to its window.
  if (!plat::isClassRegistered(kClass)) plat::registerClass({kClass, plat::defWindowProc, 0});
  window_ = plat::createWindow(kClass, "Host Monitor");
}

Monitor::~Monitor() {
  // A zero handle means there is no platform window to destroy.
  if (window_) plat::destroyWindow(window_);
}

// Lets the window live while the host's flow is at work: up to 20 ms of waiting events, then what
// has been posted since. A button's handler can run inside this call, so the host may be
// re-entered through onHangup() before it returns.
void Monitor::processEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::sendPostedEvents();
}

int Monitor::messageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return plat::messageBox(window_, text, caption, style);
}

void Monitor::setStatus(const std::string& text) { lblCurrentStatus_->setText(QString::fromStdString(text)); }

void Monitor::setSessionInfo(const std::string& session, const std::string& settings, const std::string& port,
                             const std::string& device, const std::string& date) {
  lblSessionName_->setText(QString::fromStdString(session));
  lblSettings_->setText(QString::fromStdString(settings));
  lblPortTypeName_->setText(QString::fromStdString(port));
  lblModemName_->setText(QString::fromStdString(device));
  lblDate_->setText(QString::fromStdString(date));
}

void Monitor::setCallsReceived(const std::string& text) { lblCallsReceived_->setText(QString::fromStdString(text)); }

// Mode 1 puts a new line on top; another mode rewrites the newest line, or does nothing while the
// history is empty. Adding "A" and "B" with mode 1 and then "C" with mode 2 leaves "C", "A".
void Monitor::addHistory(int mode, const std::string& line) {
  const QString l = QString::fromStdString(line);
  if (mode == 1) {
    cmbHistory_->insertItem(0, l);
    cmbHistory_->setCurrentIndex(0);
  } else if (cmbHistory_->count() > 0) {
    cmbHistory_->setItemText(0, l);
  }
  cmbHistory_->update();
}

// Covers Options and Passwords; Quit/Hangup has its own switch, so a caller can still be hung up
// while these two are off.
void Monitor::setButtonsEnabled(bool on) {
  btnOption_->setEnabled(on);
  btnPassword_->setEnabled(on);
}

void Monitor::setHangupEnabled(bool on) { btnHangup_->setEnabled(on); }

void Monitor::setTopmost(bool on) {
  if (on == topmost_) return;
  topmost_ = on;
  // Read before the flag is changed, since afterwards the window is hidden and the answer would be
  // lost.
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (shown) show();  // a change of flags hides the window
  if (!on) {
    // The monitor was just shown again and may lie over the window in use, so that one is brought
    // back to the front.
    if (QWidget* active = QApplication::activeWindow(); active && active != this) active->raise();
  }
}

void Monitor::setMonitorVisible(bool on) {
  if (on)
    show();
  else
    hide();
}

void Monitor::setClockRunning(bool on) {
  if (on)
    timClock_->start();
  else
    timClock_->stop();
}

// Calls nest: after two with true, the first false brings busy_ to 1 and keeps the cursor, the
// second brings it to 0 and restores it. A false too many is ignored, so the application's cursor
// stack stays balanced.
void Monitor::setBusy(bool on) {
  if (on) {
    if (busy_++ == 0) QApplication::setOverrideCursor(Qt::BusyCursor);
  } else if (busy_ > 0 && --busy_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

void Monitor::setDateTime(const std::string& date, const std::string& time) {
  const QString d = QString::fromStdString(date), t = QString::fromStdString(time);
  if (lblDate_->text() != d) lblDate_->setText(d);
  if (lblTime_->text() != t) lblTime_->setText(t);
}

// The host's last word to the window. Setting ended_ lets closeEvent() accept from now on, and the
// busy count is run down so that no override cursor outlives the host.
void Monitor::ended() {
  ended_ = true;
  timClock_->stop();
  while (busy_ > 0) setBusy(false);
  hide();
}

void Monitor::tab(bool backwards) {
  // Tab walks the three buttons from Options; Shift+Tab walks them the other way.
  QPushButton* forward[3] = {btnOption_, btnPassword_, btnHangup_};
  // focusIndex_ is the place in forward of the next button for Tab; back holds, for the same
  // index, the button before the focused one. After Options the index is 1: Tab goes to
  // forward[1], Passwords, and Shift+Tab to back[1], Quit/Hangup. The next tables keep both
  // directions in step, so the four tables must change together.
  QPushButton* back[3] = {btnPassword_, btnHangup_, btnOption_};
  static const int nextForward[3] = {1, 2, 0};
  static const int nextBack[3] = {2, 0, 1};
  QPushButton* target = backwards ? back[focusIndex_] : forward[focusIndex_];
  focusIndex_ = backwards ? nextBack[focusIndex_] : nextForward[focusIndex_];
  target->setFocus(Qt::TabFocusReason);
}

// Qt asks here for Tab and Shift+Tab, also from the child controls. Answering true ends its own
// search, so Tab does not stop at the history box.
bool Monitor::focusNextPrevChild(bool next) {
  tab(!next);
  return true;
}

// Alt with a button's letter presses that button. click() does nothing on a disabled button, so
// the enabled states hold for the keys too.
void Monitor::keyPressEvent(QKeyEvent* e) {
  if (e->modifiers() & Qt::AltModifier) {
    switch (e->key()) {
      case Qt::Key_Q: btnHangup_->click(); return;
      case Qt::Key_O: btnOption_->click(); return;
      case Qt::Key_P: btnPassword_->click(); return;
      default: break;
    }
  }
  QWidget::keyPressEvent(e);
}

void Monitor::closeEvent(QCloseEvent* e) {
  if (ended_) {
    e->accept();
    return;
  }
  // The window goes with the host: a close before start-up is over is refused, a later one
  // hangs up (or, with no caller, stops the host).
  e->ignore();
  if (host_ && host_->closeAllowed()) host_->onCloseRequested();
}

void Monitor::showEvent(QShowEvent* e) {
  // Centred on the first showing only, so a window the user has moved keeps its place when it is
  // hidden and shown again. With 1920 by 1040 pixels available from 0,0 the 395 by 246 window goes
  // to 762,397.
  if (!centred_) {
    centred_ = true;
    if (QScreen* s = screen()) {
      const QRect r = s->availableGeometry();
      move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
  }
  QWidget::showEvent(e);
}

void Monitor::changeEvent(QEvent* e) {
  // On losing activation the monitor goes beneath the other windows instead of covering them.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) lower();
  QWidget::changeEvent(e);
}

}  // namespace host
