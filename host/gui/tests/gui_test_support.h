// What the host's window tests share: one application for the process, screenshots and
// controls found by their object names.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>

// The system's font configuration library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace hostguitest {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "host_gui_test";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: Qt's own objects go with the process.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

inline void shoot(QWidget& w, const char* file) {
  QDir().mkpath(TV_SCREENSHOT_DIR);
  ASSERT_TRUE(w.grab().save(QString(TV_SCREENSHOT_DIR) + "/" + file)) << file;
}

template <typename T>
T* child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

}  // namespace hostguitest
