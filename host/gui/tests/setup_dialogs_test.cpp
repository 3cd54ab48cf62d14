// The host's set-up dialogs offscreen: Options, Manage Passwords, Privileges, Lock, Verify and the
// folder dialog over a host started on a scripted main program, the settings as the session's data
// strings hold them and the password file as the host reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <deque>
#include <filesystem>

#include "folder_dialog.h"
#include "host/folders.h"
#include "monitor.h"
#include "options_dialog.h"
#include "passwords_dialog.h"
#include "platform/msgbox.h"
#include "scripted_api.h"
#include "setup_common.h"
#include "setup_dialogs.h"

using namespace host;
using namespace hosttest;

// The system's font configuration library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "host_setup_dialogs_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

void shoot(QWidget& w, const char* file) {
  QDir().mkpath(TV_SCREENSHOT_DIR);
  ASSERT_TRUE(w.grab().save(QString(TV_SCREENSHOT_DIR) + "/" + file)) << file;
}

template <typename T>
T* child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// The main program, with the show command of tvSizeTelvane kept.
class Api : public ScriptedApi {
 public:
  std::vector<int> sizes;
  int16_t tvSizeTelvane(int32_t h, int16_t show) override {
    sizes.push_back(show);
    return ScriptedApi::tvSizeTelvane(h, show);
  }
};

// The operator's answers to the boxes, and the boxes seen.
struct Boxes {
  std::vector<plat::MessageBoxRequest> seen;
  std::deque<int> answers;  // the button pressed for each box; OK when none is left
  plat::MessageBoxService old;
  Boxes() {
    old = plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      seen.push_back(r);
      if (answers.empty()) return int(plat::IDOK);
      int a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  ~Boxes() { plat::setMessageBoxService(old); }
  bool saw(const std::string& caption) const {
    for (const auto& b : seen)
      if (b.caption == caption) return true;
    return false;
  }
  std::string captions() const {
    std::string all;
    for (const auto& b : seen) all += "[" + b.caption + ": " + b.text + "]";
    return all;
  }
};

// The file dialog answers a path given by the test.
struct FileChoice {
  QString path;
  std::vector<FileDialogRequest> asked;
  FileChoice() {
    setFileDialogRunner([this](const FileDialogRequest& r) {
      asked.push_back(r);
      return path;
    });
  }
  ~FileChoice() { setFileDialogRunner(nullptr); }
};

struct Rig {
  std::string folder;
  Api api;
  Monitor monitor;
  std::unique_ptr<Host> host;
  // A host started on the folder, with the session's data strings as given.
  explicit Rig(const std::string& f, std::map<int, std::string> data = {}, bool cabled = false) : folder(f) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string error;
    EXPECT_TRUE(prepareHostFolder(folder, &error)) << error;
    api.data = std::move(data);
    api.cabled = cabled;
    HostEnvironment env;
    env.hostFolder = folder;
    env.privateFolder = folder;
    env.now = [] { return std::time_t(1798459200); };
    env.steadyMs = [this] { return api.clockMs; };
    host = std::make_unique<Host>(api, monitor, env);
    monitor.attach(host.get());
  }
  void start() {
    host->hostStartup("[TELVANE:7 1]");
    host->hostEnableButtons();  // as while the host waits for calls
    api.sizes.clear();
  }
  OptionsDialog& options() { return optionsDialogOf(&monitor, *host); }
  ManageDialog& manage() { return manageDialogOf(&monitor, *host); }
  PrivilegesDialog& privileges() { return manage().privileges(); }
  // Runs fn once the next modal dialog runs its loop.
  static void inModal(std::function<void()> fn) {
    QTimer::singleShot(0, [fn] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      fn();
    });
  }
};

PasswordEntry entry(const std::string& first, const std::string& last, const std::string& password) {
  PasswordEntry e;
  e.FirstName = first;
  e.LastName = last;
  e.Password = hashPassword(password);
  e.Privileges = PRIV_READ;
  return e;
}

void writeUsers(const std::string& path, const std::vector<PasswordEntry>& entries) {
  UserList l;
  for (const auto& e : entries) l.insert(e);
  ASSERT_TRUE(saveUserFile(path, defaultScrambleKey(), l, nullptr));
}

UserList readUsers(const std::string& path) {
  UserList l;
  EXPECT_EQ(loadUserFile(path, defaultScrambleKey(), &l, nullptr), LoadResult::Ok) << path;
  return l;
}

std::vector<std::string> lines(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

void type(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  box->del();
  QTest::keyClicks(box, text);
}

}  // namespace

// ---- Options ----

TEST(HostOptions, TheFormAndTheSettingsItShows) {
  app();
  TempFolder dir;
  Rig r(dir.path, {{11, "1:1,2:T,3:F,4:T,5:3,6:60,7:1,8:F"}});
  r.start();
  OptionsDialog& d = r.options();
  d.load();
  EXPECT_EQ(d.objectName(), "frmOptions");
  EXPECT_EQ(d.windowTitle(), "Options");
  EXPECT_EQ(d.size(), QSize(5100 / 15, 4620 / 15));
  EXPECT_TRUE(child<QRadioButton>(d, "optMonOnly")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(d, "chkHideMonitor")->isEnabled());
  EXPECT_FALSE(child<QCheckBox>(d, "chkQuitOnClose")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(d, "chkOneCallOnly")->isChecked());
  EXPECT_EQ(child<QLineEdit>(d, "txtAnswerRings")->text(), "3");
  EXPECT_EQ(child<QLineEdit>(d, "txtInactivityTime")->text(), "60");
  EXPECT_EQ(child<QLineEdit>(d, "txtWelcomeFile")->text(), "welcome.txt");
  EXPECT_EQ(child<QPushButton>(d, "btnBrowse")->text(), "&Browse...");
  EXPECT_TRUE(child<QPushButton>(d, "btnOK")->isDefault());
  EXPECT_EQ(child<QPushButton>(d, "btnCancel")->geometry(), QRect(3600 / 15, 4080 / 15, 1215 / 15, 375 / 15));
  EXPECT_TRUE(child<QLineEdit>(d, "txtInactivityTime")->isEnabled());
  // Made once: the monitor has one, found again.
  EXPECT_EQ(&r.options(), &d);
  d.show();
  shoot(d, "host-options.png");
  d.hide();
}

TEST(HostOptions, ChecksOfOk) {
  app();
  struct Case {
    const char* rings;
    const char* inactivity;
    bool closes;
    const char* box;  // the caption of the first box
  };
  const Case cases[] = {
      {"0", "900", true, "Rings to answer error"},  // warned, kept as "0", saved
      {"2", "0", false, "Inactivity timeout error"},
      {"2", "abc", false, "Inactivity timeout error"},
      {"x", "900", false, "Rings to answer error"},
      {"2", "600", true, "Rings to answer"},  // takes effect at the next start
  };
  for (const Case& c : cases) {
    TempFolder dir;
    Rig r(dir.path);
    r.start();
    Boxes boxes;
    const std::string before = r.api.data[11];
    OptionsDialog& d = r.options();
    d.load();
    d.show();
    type(child<QLineEdit>(d, "txtAnswerRings"), c.rings);
    type(child<QLineEdit>(d, "txtInactivityTime"), c.inactivity);
    QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    ASSERT_FALSE(boxes.seen.empty()) << c.rings << "/" << c.inactivity;
    EXPECT_EQ(boxes.seen[0].caption, c.box) << boxes.captions();
    EXPECT_EQ(d.isVisible(), !c.closes) << c.rings << "/" << c.inactivity;
    if (c.closes) {
      EXPECT_EQ(r.api.data[11], std::string("1:3,2:F,3:T,4:F,5:") + c.rings + ",6:" + c.inactivity + ",7:27,8:T");
      EXPECT_EQ(child<QLineEdit>(d, "txtAnswerRings")->text(), c.rings);
    } else {
      EXPECT_EQ(r.api.data[11], before) << "nothing stored";
    }
    d.hide();
  }
}

TEST(HostOptions, WelcomeFileMustBeAnExistingTextFileInTheHostFolder) {
  app();
  TempFolder dir;
  Rig r(dir.path);
  r.start();
  Boxes boxes;
  {
    std::ofstream(dir.path + "/Notes.DOC") << "x";
    std::ofstream(dir.path + "/Hello.TXT") << "Hello";
  }
  OptionsDialog& d = r.options();
  d.load();
  d.show();
  auto* box = child<QLineEdit>(d, "txtWelcomeFile");
  // A name ending in DOC: the dialog stays open and no welcome file is kept.
  type(box, "Notes.DOC");
  QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
  EXPECT_TRUE(boxes.saw("Welcome file name error")) << boxes.captions();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.welcomePath(), "<none>");
  // A file that is not there.
  boxes.seen.clear();
  type(box, "gone.txt");
  emit box->editingFinished();
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "File does not exist");
  EXPECT_TRUE(box->text().isEmpty());
  // A name found in the host folder, with its case, whatever the working folder is.
  type(box, "Hello.TXT");
  QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(r.api.data[12], dir.path + "/Hello.TXT");
  // Browse takes the file dialog's choice.
  FileChoice choice;
  choice.path = QString::fromStdString(dir.path + "/welcome.txt");
  d.load();
  d.show();
  QTest::mouseClick(child<QPushButton>(d, "btnBrowse"), Qt::LeftButton);
  ASSERT_EQ(choice.asked.size(), 1u);
  EXPECT_EQ(choice.asked[0].title, "Specify Welcome File");
  EXPECT_EQ(box->text(), "welcome.txt");
  QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
  EXPECT_EQ(r.api.data[12], dir.path + "/welcome.txt");
}

TEST(HostOptions, APathTooLongToReadBackIsRefused) {
  app();
  TempFolder dir;
  Rig r(dir.path);
  r.start();
  Boxes boxes;
  // A file whose full path is 127 characters.
  std::string name(127 - dir.path.size() - 1 - 4, 'w');
  name += ".txt";
  std::ofstream(dir.path + "/" + name) << "hi";
  ASSERT_EQ((dir.path + "/" + name).size(), 127u);
  OptionsDialog& d = r.options();
  d.load();
  d.show();
  auto* box = child<QLineEdit>(d, "txtWelcomeFile");
  type(box, QString::fromStdString(name));
  emit box->editingFinished();
  ASSERT_EQ(boxes.seen.size(), 1u) << boxes.captions();
  EXPECT_NE(boxes.seen[0].text.find("too long"), std::string::npos);
  EXPECT_EQ(box->text(), "welcome.txt") << "the file held before stays";
  QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
  EXPECT_EQ(r.api.data[12], dir.path + "/welcome.txt");
  // The stored settings read back at the next start.
  Rig again(dir.path, r.api.data);
  again.start();
  EXPECT_EQ(again.host->settings().welcomeFile, dir.path + "/welcome.txt");
}

TEST(HostOptions, DisplayChoiceSizesTheMainProgram) {
  app();
  TempFolder dir;
  Rig r(dir.path);
  r.start();
  Boxes boxes;
  OptionsDialog& d = r.options();
  auto ok = [&] { QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton); };
  d.load();
  d.show();
  QTest::mouseClick(child<QRadioButton>(d, "optDisplayBoth"), Qt::LeftButton);
  ok();
  EXPECT_EQ(r.api.sizes, std::vector<int>{3}) << "restored once";
  d.load();
  d.show();
  ok();
  EXPECT_EQ(r.api.sizes, std::vector<int>{3}) << "not again";
  d.load();
  d.show();
  QTest::mouseClick(child<QRadioButton>(d, "optMonOnly"), Qt::LeftButton);
  EXPECT_FALSE(child<QCheckBox>(d, "chkHideMonitor")->isEnabled());
  ok();
  EXPECT_EQ(r.api.sizes, (std::vector<int>{3, 2})) << "minimised";
  EXPECT_EQ(r.api.data[11].substr(0, 4), "1:1,");
}

TEST(HostOptions, CableModeHasNoInactivityTimeout) {
  app();
  TempFolder dir;
  Rig r(dir.path, {}, true);
  r.start();
  ASSERT_TRUE(r.host->cableMode());
  OptionsDialog& d = r.options();
  d.load();
  d.show();
  EXPECT_FALSE(child<QLineEdit>(d, "txtInactivityTime")->isEnabled());
  d.hide();
}

TEST(HostOptions, CancelLeavesTheSettingsAsTheyWere) {
  app();
  TempFolder dir;
  Rig r(dir.path);
  r.start();
  Boxes boxes;
  const std::string stored = r.api.data[11];
  OptionsDialog& d = r.options();
  d.load();
  d.show();
  type(child<QLineEdit>(d, "txtAnswerRings"), "5");
  type(child<QLineEdit>(d, "txtInactivityTime"), "abc");
  QTest::mouseClick(child<QCheckBox>(d, "chkOneCallOnly"), Qt::LeftButton);
  QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  // A save from Manage Passwords (the closed system changed) stores the old options.
  ManageDialog& m = r.manage();
  m.load();
  m.show();
  QTest::mouseClick(child<QCheckBox>(m, "chkClosedSystem"), Qt::LeftButton);
  QTest::mouseClick(child<QPushButton>(m, "btnClose"), Qt::LeftButton);
  EXPECT_EQ(r.api.data[11], "1:3,2:T,3:T,4:F,5:1,6:900,7:27,8:T") << "was " << stored;
  d.load();
  EXPECT_EQ(child<QLineEdit>(d, "txtAnswerRings")->text(), "1");
  EXPECT_EQ(child<QLineEdit>(d, "txtInactivityTime")->text(), "900");
  EXPECT_FALSE(child<QCheckBox>(d, "chkOneCallOnly")->isChecked());
}

TEST(HostOptions, TheMonitorButtonOpensItModalWithTheClockStopped) {
  app();
  TempFolder dir;
  Rig r(dir.path);
  r.start();
  r.monitor.show();
  bool clockStopped = false, buttonsOff = false, modal = false;
  Rig::inModal([&] {
    OptionsDialog& d = r.options();
    modal = QApplication::activeModalWidget() == &d;
    clockStopped = !r.monitor.findChild<QTimer*>("timClock")->isActive();
    buttonsOff = !r.monitor.findChild<QPushButton*>("btnPassword")->isEnabled();
    QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
  });
  QTest::mouseClick(r.monitor.findChild<QPushButton*>("btnOption"), Qt::LeftButton);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(clockStopped);
  EXPECT_TRUE(buttonsOff);
  EXPECT_TRUE(r.monitor.findChild<QTimer*>("timClock")->isActive());
  EXPECT_TRUE(r.monitor.findChild<QPushButton*>("btnPassword")->isEnabled());
  r.monitor.hide();
}
