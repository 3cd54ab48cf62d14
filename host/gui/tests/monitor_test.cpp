// The Host Monitor: its controls, keys and closes, and a whole call shown on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "host/folders.h"
#include "monitor.h"
#include "gui_test_support.h"
#include "scripted_api.h"

using namespace host;
using namespace hosttest;
using namespace hostguitest;

namespace {

// Members are built in this order, so the host can be given the api and the monitor, and it is
// destroyed before both. One temporary folder serves as host folder and private folder.
struct Rig {
  TempFolder dir;
  ScriptedApi api;
  Monitor monitor;
  std::unique_ptr<Host> host;
  Rig() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string error;
    EXPECT_TRUE(prepareHostFolder(dir.path, &error)) << error;
    HostEnvironment env;
    env.hostFolder = dir.path;
    env.privateFolder = dir.path;
    // The clock stands still at 12:00 UTC on 28 December 2026, which is local time too because TZ
    // is set to UTC above.
    env.now = [] { return std::time_t(1798459200); };
    env.steadyMs = [this] { return api.clockMs; };
    host = std::make_unique<Host>(api, monitor, env);
    monitor.attach(host.get());
  }
};

}  // namespace

TEST(HostMonitor, ControlsAsTheFormGivesThem) {
  app();
  Monitor m;
  EXPECT_EQ(m.objectName(), "frmMonitor");
  EXPECT_EQ(m.windowTitle(), "Host Monitor");
  // Form measures are divided by 15 as whole numbers, dropping the remainder: 5928 / 15 gives 395
  // and 3696 / 15 gives 246.
  EXPECT_EQ(m.size(), QSize(5928 / 15, 3696 / 15));
  EXPECT_EQ(child<QPushButton>(m, "btnHangup")->text(), "&Quit/Hangup");
  EXPECT_EQ(child<QPushButton>(m, "btnOption")->text(), "&Options...");
  EXPECT_TRUE(child<QPushButton>(m, "btnOption")->isDefault());
  EXPECT_EQ(child<QPushButton>(m, "btnPassword")->text(), "&Passwords...");
  EXPECT_EQ(child<QPushButton>(m, "btnPassword")->geometry(), QRect(4440 / 15, 3240 / 15, 1335 / 15, 375 / 15));
  EXPECT_EQ(child<QLabel>(m, "lblCallsReceived")->text(), "Calls received: 0");
  EXPECT_EQ(child<QLabel>(m, "lblCurrentStatus")->text(), "Please Wait");
  EXPECT_NE(m.platformWindow(), 0u);
  auto* history = child<QComboBox>(m, "cmbHistory");
  // Three calls leave two lines: the ones with 1 each add a line, and the one with 2 takes the
  // place of the newest, "second".
  m.addHistory(1, "first");
  m.addHistory(1, "second");
  m.addHistory(2, "second, 0:01:00");
  EXPECT_EQ(history->itemText(0), "second, 0:01:00");
  EXPECT_EQ(history->count(), 2);
  // Picking an older line puts the newest back.
  history->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, so the test emits it itself, as a user's pick would.
  emit history->activated(1);
  EXPECT_EQ(history->currentIndex(), 0);
}

TEST(HostMonitor, TabWalksTheButtonsBothWays) {
  app();
  Monitor m;
  m.show();
  QApplication::setActiveWindow(&m);
  // The fourth name shows that Tab goes round from the last button to the first.
  const char* forward[] = {"btnOption", "btnPassword", "btnHangup", "btnOption"};
  for (const char* name : forward) {
    QTest::keyClick(&m, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), name);
  }
  // Options has the focus; Shift+Tab walks back: Quit/Hangup, Passwords, Options.
  const char* backward[] = {"btnHangup", "btnPassword", "btnOption"};
  for (const char* name : backward) {
    QTest::keyClick(&m, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), name);
  }
}

TEST(HostMonitor, AWholeCallShownOnTheMonitor) {
  app();
  Rig r;
  bool shotWaiting = false, shotCaller = false, closeRefused = false;
  r.api.callers.push_back({"Ann Smith s3cret\rY\rHELP\rQUIT\r"});
  // hostMain does not return until the host ends, so the steps below run from its idle calls; the
  // flags let each picture be taken once.
  r.api.onIdle = [&] {
    auto* status = r.monitor.findChild<QLabel*>("lblCurrentStatus");
    const QString s = status->text();
    if (!shotWaiting && s.contains("waiting for calls")) {
      shotWaiting = true;
      r.monitor.setDateTime("Mon, Dec 28, 2026", "12:00 pm");
      shoot(r.monitor, "host-monitor-waiting.png");
    }
    if (!shotCaller && s == "A caller is now connected") {
      shotCaller = true;
      shoot(r.monitor, "host-monitor-caller.png");
      // Closing the window with a caller on line hangs up; the window stays.
      QCloseEvent e;
      // A close event starts out accepted, so a refusal can only come from the monitor's own
      // handling.
      QApplication::sendEvent(&r.monitor, &e);
      closeRefused = !e.isAccepted() && r.monitor.isVisible();
    }
    // The key is held back until the scripted caller has come and gone, and keepAnswering stops it
    // being pressed again once the host is ending.
    if (r.api.callers.empty() && !r.host->callerOnLine() && r.host->keepAnswering() && r.api.status == 5)
      QTest::keyClick(&r.monitor, Qt::Key_Q, Qt::AltModifier);  // Alt+Q with no caller stops the host
  };
  EXPECT_EQ(r.host->hostMain("[TELVANE:7 1]"), 0);
  EXPECT_TRUE(shotWaiting);
  EXPECT_TRUE(shotCaller);
  EXPECT_TRUE(closeRefused);
  EXPECT_EQ(r.monitor.findChild<QLabel*>("lblCallsReceived")->text(), "Calls received: 1");
  EXPECT_EQ(r.monitor.findChild<QLabel*>("lblSessionName")->text(), "Quillon Telvane MAX Host");
  EXPECT_TRUE(r.monitor.findChild<QComboBox*>("cmbHistory")->itemText(0).startsWith("Ann Smith connected "));
  EXPECT_FALSE(r.monitor.isVisible()) << "the monitor goes when the host ends";
  EXPECT_TRUE(r.api.transcript().find("Connection ended.") != std::string::npos)
      << "the close with a caller on line hung up";
}

TEST(HostMonitor, ACloseBeforeStartUpIsRefused) {
  app();
  Rig r;
  r.monitor.show();
  QCloseEvent e;
  QApplication::sendEvent(&r.monitor, &e);
  EXPECT_FALSE(e.isAccepted());
  // hostMain has not run, so the host is not answering yet, and the refused close leaves it that
  // way.
  EXPECT_TRUE(r.host->keepAnswering() == false);
}
