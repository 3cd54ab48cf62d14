// The C Interpreter Error dialog offscreen, through the program's own report path (the
// plug-in loaded by name at the error): its texts and controls, Continue and Cancel, and
// Edit starting the text viewer of the program settings with the failing source's path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "cint/program.h"
#include "platform/system.h"
#include "ztsf/ztsf.h"

// The system's font configuration library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::filesystem::path scratch(const std::string& name) {
  auto dir = std::filesystem::current_path() / "cint-ui-scratch" / std::to_string(getpid()) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs `act` on the modal dialog once it shows.
void whenShown(std::function<void(QDialog*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d || !d->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(d);
  });
  timer->start(10);
}

template <typename T>
T* child(QDialog* d, const char* name) {
  return d->findChild<T*>(name);
}

cint::Report report(const std::string& path) {
  cint::Report r;
  r.id = 102;
  r.file = std::filesystem::path(path).filename().string();
  r.path = path;
  r.line = 4;
  r.text = r.file + " (4) : error 102 : Memory overflow";
  return r;
}

class ErrorDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "errordialog_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};

TEST_F(ErrorDialogTest, ShowsTheErrorAndContinues) {
  ASSERT_TRUE(cint::displayAvailable());
  bool checked = false;
  whenShown([&](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "C Interpreter Error");
    ASSERT_TRUE(child<QGroupBox>(d, "102"));
    EXPECT_EQ(child<QGroupBox>(d, "102")->title(), "Error Message");
    ASSERT_TRUE(child<QLabel>(d, "106"));
    EXPECT_EQ(child<QLabel>(d, "106")->text(), "lib.h (4) : error 102 : Memory overflow");
    ASSERT_TRUE(child<QLabel>(d, "101"));
    EXPECT_EQ(child<QLabel>(d, "101")->text(), "File : /scripts/Logon.c");
    auto* cont = child<QPushButton>(d, "1");
    auto* cancel = child<QPushButton>(d, "2");
    auto* edit = child<QPushButton>(d, "105");
    ASSERT_TRUE(cont && cancel && edit);
    EXPECT_EQ(cont->text(), "&Continue");
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(edit->text(), "&Edit");
    EXPECT_TRUE(cancel->isDefault());
    QString dir = TV_SCREENSHOT_DIR;
    QDir().mkpath(dir);
    d->grab().save(dir + "/cint-error-dialog.png");
    checked = true;
    QTest::mouseClick(cont, Qt::LeftButton);
  });
  EXPECT_EQ(cint::reportError(report("/scripts/lib.h"), "/scripts/Logon.c"), cint::Answer::Continue);
  EXPECT_TRUE(checked);
}

TEST_F(ErrorDialogTest, CancelAndTheDefaultButtonCancel) {
  whenShown([](QDialog* d) { QTest::mouseClick(child<QPushButton>(d, "2"), Qt::LeftButton); });
  EXPECT_EQ(cint::reportError(report("/s/a.c"), "/s/a.c"), cint::Answer::Cancel);
  whenShown([](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); });
  EXPECT_EQ(cint::reportError(report("/s/a.c"), "/s/a.c"), cint::Answer::Cancel);
}

// The viewer of the program settings (TELVANE.PRF of the data folder, 5000/5022) gets the
// source's path as its one argument, blanks and capitals kept; the run then ends (Cancel).
TEST_F(ErrorDialogTest, EditOpensTheSourceInTheSettingsViewer) {
  auto dir = scratch("edit");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  std::filesystem::create_directories(plat::dataFolder());
  std::string viewer = (dir / "viewer.sh").string();
  std::string log = (dir / "argv.log").string();
  {
    std::ofstream v(viewer);
    v << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log << ".part'\nmv '" << log
      << ".part' '" << log << "'\n";
  }
  std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
  SFHANDLE prf = sfOpenSessionFile((plat::dataFolder() + "/TELVANE.PRF").c_str());
  ASSERT_TRUE(prf);
  std::string item = std::string(1, char(viewer.size())) + std::string(1, char(viewer.size() >> 8)) + viewer;
  ASSERT_EQ(sfPutSessionItem(prf, (5000u << 16) | 5022u, uint32_t(item.size()), item.data()), 0);
  ASSERT_EQ(sfFlushSessionFile(prf), 0);
  sfCloseSessionFile(prf);

  std::string source = (dir / "Inc Dir" / "My Include.H").string();
  whenShown([](QDialog* d) { QTest::mouseClick(child<QPushButton>(d, "105"), Qt::LeftButton); });
  EXPECT_EQ(cint::reportError(report(source), "/s/Main.c"), cint::Answer::Cancel);
  // The viewer runs on its own; its log appears whole once it has run.
  for (int i = 0; i < 3000 && !std::filesystem::exists(log); ++i) QTest::qWait(10);
  std::ifstream in(log);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, source + "\n");
}

// The whole program in this process (its dialog on this, the main, thread): Continue goes on
// where the error was; a script without main still ends with exit code 1 after Continue.
TEST_F(ErrorDialogTest, ContinueGoesOnAndNoMainStillFails) {
  auto dir = scratch("program");
  struct Case {
    const char* name;
    const char* script;
    int code;
  } cases[] = {
      {"an error, then Continue", "int main() {\n  strlen(0);\n  exit(5);\n}\n", 5},
      {"no main, then Continue", "int x;\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir / "Run Me.c").string();
    std::ofstream(path) << c.script;
    int shown = 0;
    whenShown([&](QDialog* d) {
      ++shown;
      QTest::mouseClick(child<QPushButton>(d, "1"), Qt::LeftButton);
    });
    std::string a0 = "ZTCINT", a1 = "[]", a2 = path;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    EXPECT_EQ(cint::programMain(3, argv), c.code);
    EXPECT_EQ(shown, 1);
  }
}

}  // namespace
