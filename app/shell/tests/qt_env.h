// Shared helpers of the shell tests: one QApplication on the offscreen platform, private
// settings and data folders, a recording message-box service, and a way to act on the next
// modal dialog.
#pragma once
#include <memory>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDeadlineTimer>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "ztmutili/settings.h"

// The system's font configuration library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace testenv {

inline QApplication* app() {
  static QApplication* a = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return a;
}

// A folder of its own for XDG_CONFIG_HOME / XDG_DATA_HOME / XDG_RUNTIME_DIR.
inline QString freshHome() {
  // The last test's folder goes when the program ends, like the ones before it.
  static std::unique_ptr<QTemporaryDir> dir;
  dir = std::make_unique<QTemporaryDir>();
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    QString p = dir->path() + "/" + v;
    QDir().mkpath(p);
    QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv(v, p.toUtf8().constData(), 1);
  }
  // The program store follows the new settings folder; no section routes are left over.
  duReleaseProfile();
  duSetProgramSettingsPath("");
  return dir->path();
}

struct Boxes {
  std::vector<plat::MessageBoxRequest> shown;
  std::vector<int> answers;  // taken in order; the default button when they run out
  void install() {
    plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      shown.push_back(r);
      if (!answers.empty()) {
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
      }
      return plat::defaultButton(r.style);
    });
  }
  ~Boxes() { plat::setMessageBoxService(nullptr); }
};

// Runs fn on the next modal widget once it shows (polling, generous time-out).
inline void onNextModal(std::function<void(QWidget*)> fn) {
  auto* t = new QTimer;
  int* tries = new int(0);
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, tries, fn] {
    QWidget* m = QApplication::activeModalWidget();
    if (m || ++*tries > 3000) {
      t->stop();
      t->deleteLater();
      delete tries;
      if (m) fn(m);
    }
  });
  t->start();
}

// Runs the event loop until the condition holds or the time-out passes; answers whether it
// held (QTRY_* report to QTest, not to GoogleTest, so tests wait with this).
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    // A real loop that waits, as the program's does (the platform bridge arms its timers
    // when the loop is about to wait).
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

inline QString screenshotDir() {
#ifdef TV_SCREENSHOT_DIR
  QString dir = TV_SCREENSHOT_DIR;
#else
  QString dir = "screenshots";
#endif
  QDir().mkpath(dir);
  return dir;
}

}  // namespace testenv
