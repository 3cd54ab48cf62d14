// The host's set-up dialogs offscreen: Options, Manage Passwords, Privileges, Lock, Verify and the
// folder dialog over a host started on a scripted main program, the settings as the session's data
// strings hold them and the password file as the host reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <deque>
#include <filesystem>

#include "folder_dialog.h"
#include "help_window.h"
#include "ztmutilc/help.h"
#include "host/folders.h"
#include "monitor.h"
#include "options_dialog.h"
#include "passwords_dialog.h"
#include "platform/msgbox.h"
#include "gui_test_support.h"
#include "scripted_api.h"
#include "setup_common.h"
#include "setup_dialogs.h"

using namespace host;
using namespace hosttest;
using namespace hostguitest;

namespace {

// The main program, with the show command of tvSizeTelvane kept.
class Api : public ScriptedApi {
 public:
  std::vector<int> sizes;
  // Notes the command and then hands it on to the scripted version, so the host still gets the
  // scripted result.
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
    // The installed service keeps a pointer to this object, so a Boxes must stay where it was made
    // while it is in use. The destructor puts the earlier service back, which lets each test have
    // its own.
    old = plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      seen.push_back(r);
      // Answers are used up from the front, one for each box. With {IDCANCEL} the first box is
      // cancelled and a second one would get OK.
      if (answers.empty()) return int(plat::IDOK);
      int a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  ~Boxes() { plat::setMessageBoxService(old); }
  bool saw(const std::string& caption) const {
    // Only the caption is compared, and it must match in full; the text of the box plays no part.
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
  // As with Boxes, the runner points at this object. The path is read when the dialog is asked
  // for, so a test can change it between two clicks on Browse. The destructor clears the runner
  // and does not bring back an earlier one, so two of these must not overlap.
  FileChoice() {
    setFileDialogRunner([this](const FileDialogRequest& r) {
      asked.push_back(r);
      return path;
    });
  }
  ~FileChoice() { setFileDialogRunner(nullptr); }
};

// The folder belongs to the test and not to the rig. A second rig can therefore be made on the
// same folder with the first one's api.data, which is how the tests play a later start of the
// host. Making a rig does not start the host; that is left to start, so that files can be put in
// the folder first.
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
    // The session's data strings and the cable flag are in place before the host is made, because
    // start-up works from them.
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
  // Leaves the host as it stands between calls, without running hostMain. Size commands sent
  // during start-up are dropped at the end, so a test sees only those its own actions cause.
  void start() {
    host->hostStartup("[TELVANE:7 1]");
    host->hostEnableButtons();  // as while the host waits for calls
    api.sizes.clear();
  }
  OptionsDialog& options() { return optionsDialogOf(&monitor, *host); }
  ManageDialog& manage() { return manageDialogOf(&monitor, *host); }
  // The Privileges dialog is reached through Manage Passwords, so asking for it also makes that
  // dialog if it is not there yet.
  PrivilegesDialog& privileges() { return manage().privileges(); }
  void click(QWidget& w, const char* button) { QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton); }
  // Runs fn once the next modal dialog runs its loop.
  static void inModal(std::function<void()> fn) {
    // A zero timer fires only when an event loop runs. It has to be set before the click that
    // opens the dialog, since that click does not return until the dialog closes. For the same
    // reason fn may hold references to the caller's local variables.
    QTimer::singleShot(0, [fn] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      fn();
    });
  }
};

// The password is hashed here because the list holds hashes. The entry gets the read privilege
// alone, which the tests of the Read and Write boxes count on.
PasswordEntry entry(const std::string& first, const std::string& last, const std::string& password) {
  PasswordEntry e;
  e.FirstName = first;
  e.LastName = last;
  e.Password = hashPassword(password);
  e.Privileges = PRIV_READ;
  return e;
}

// Entries go through UserList::insert, so the file gets them in the list's own order whatever
// order the test names them in.
void writeUsers(const std::string& path, const std::vector<PasswordEntry>& entries) {
  UserList l;
  for (const auto& e : entries) l.insert(e);
  ASSERT_TRUE(saveUserFile(path, defaultScrambleKey(), l, nullptr));
}

// A failed load is reported with EXPECT and not ASSERT, because ASSERT can only be used in a
// function that returns nothing. The caller then gets whatever the list holds.
UserList readUsers(const std::string& path) {
  UserList l;
  EXPECT_EQ(loadUserFile(path, defaultScrambleKey(), &l, nullptr), LoadResult::Ok) << path;
  return l;
}

// Index and row agree, so in Manage Passwords item 0 is the defaults line and callers begin at 1.
std::vector<std::string> lines(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// Clears the box and then sends real key presses, so the box reacts as it does to an operator,
// which setText would not bring about. An empty text just leaves the box cleared.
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
  // Settings are stored as numbered fields in string 11. Here 1:1 selects Monitor only, 4:T ticks
  // one call only, 5:3 gives 3 rings and 6:60 an inactivity time of 60, as the checks below read
  // them back from the controls.
  Rig r(dir.path, {{11, "1:1,2:T,3:F,4:T,5:3,6:60,7:1,8:F"}});
  r.start();
  OptionsDialog& d = r.options();
  // The dialog object is reused, so load must run before each showing; it replaces any edits left
  // in the controls with the host's settings.
  d.load();
  EXPECT_EQ(d.objectName(), "frmOptions");
  EXPECT_EQ(d.windowTitle(), "Options");
  // The same scale as for the monitor: 5100 / 15 by 4620 / 15 is 340 by 308 pixels.
  EXPECT_EQ(d.size(), QSize(5100 / 15, 4620 / 15));
  EXPECT_TRUE(child<QRadioButton>(d, "optMonOnly")->isChecked());
  // Hiding the monitor is not on offer while the monitor is the only thing displayed.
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
  // A box does not by itself mean a refusal: rings of "0" bring a warning and the dialog still
  // closes, while "x" keeps it open. The last case is valid and still brings a box, so each case
  // expects at least one.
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
    // Each case has a new folder and host, so this is the string of a first start and not what the
    // case before it stored.
    const std::string before = r.api.data[11];
    OptionsDialog& d = r.options();
    d.load();
    d.show();
    type(child<QLineEdit>(d, "txtAnswerRings"), c.rings);
    type(child<QLineEdit>(d, "txtInactivityTime"), c.inactivity);
    QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    // ASSERT is needed here because the next line reads the first box, which must exist.
    ASSERT_FALSE(boxes.seen.empty()) << c.rings << "/" << c.inactivity;
    EXPECT_EQ(boxes.seen[0].caption, c.box) << boxes.captions();
    EXPECT_EQ(d.isVisible(), !c.closes) << c.rings << "/" << c.inactivity;
    if (c.closes) {
      // Only fields 5 and 6 differ from the defaults. For rings "2" and inactivity "600" the whole
      // string is 1:3,2:F,3:T,4:F,5:2,6:600,7:27,8:T.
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
    // Each stream is a temporary that closes at the end of its own statement, so both files are
    // complete on disk before the dialog looks for them.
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
  // Nothing has taken the focus from the box, so the signal is sent by hand. It runs the check on
  // the name without pressing OK.
  emit box->editingFinished();
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "File does not exist");
  EXPECT_TRUE(box->text().isEmpty());
  // A name found in the host folder, with its case, whatever the working folder is.
  type(box, "Hello.TXT");
  QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  // The box holds just a name, but the full path is what gets stored in string 12.
  EXPECT_EQ(r.api.data[12], dir.path + "/Hello.TXT");
  // Browse takes the file dialog's choice.
  FileChoice choice;
  choice.path = QString::fromStdString(dir.path + "/welcome.txt");
  d.load();
  d.show();
  QTest::mouseClick(child<QPushButton>(d, "btnBrowse"), Qt::LeftButton);
  ASSERT_EQ(choice.asked.size(), 1u);
  EXPECT_EQ(choice.asked[0].title, "Specify Welcome File");
  // For a file in the host folder the box shows the name alone, although the file dialog answered
  // with a full path; OK stores the full path again.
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
  // The name is made to fit the temporary folder: with a folder path of 20 characters it has 102
  // letters, and 20 + 1 for the slash + 102 + 4 for ".txt" is 127. This stops the test if the sum
  // is ever off.
  ASSERT_EQ((dir.path + "/" + name).size(), 127u);
  OptionsDialog& d = r.options();
  d.load();
  d.show();
  auto* box = child<QLineEdit>(d, "txtWelcomeFile");
  type(box, QString::fromStdString(name));
  emit box->editingFinished();
  ASSERT_EQ(boxes.seen.size(), 1u) << boxes.captions();
  EXPECT_NE(boxes.seen[0].text.find("too long"), std::string::npos);
  // Refusing the long path puts the earlier name back in the box, so the OK that follows stores a
  // path that can be read again.
  EXPECT_EQ(box->text(), "welcome.txt") << "the file held before stays";
  QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
  EXPECT_EQ(r.api.data[12], dir.path + "/welcome.txt");
  // The stored settings read back at the next start.
  Rig again(dir.path, r.api.data);
  // This host starts on the strings the first one stored, so the check shows that what was written
  // can also be read.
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
  // OK is pressed three times in this test, with load and show before each press because OK closes
  // the dialog.
  auto ok = [&] { QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton); };
  d.load();
  d.show();
  QTest::mouseClick(child<QRadioButton>(d, "optDisplayBoth"), Qt::LeftButton);
  ok();
  EXPECT_EQ(r.api.sizes, std::vector<int>{3}) << "restored once";
  d.load();
  d.show();
  ok();
  // The list of commands is not cleared between steps, so finding the same single entry proves
  // that the second OK sent nothing.
  EXPECT_EQ(r.api.sizes, std::vector<int>{3}) << "not again";
  d.load();
  d.show();
  QTest::mouseClick(child<QRadioButton>(d, "optMonOnly"), Qt::LeftButton);
  EXPECT_FALSE(child<QCheckBox>(d, "chkHideMonitor")->isEnabled());
  ok();
  // Moving from both displays to the monitor alone adds one command, 2, after the earlier 3.
  EXPECT_EQ(r.api.sizes, (std::vector<int>{3, 2})) << "minimised";
  EXPECT_EQ(r.api.data[11].substr(0, 4), "1:1,");
}

TEST(HostOptions, CableModeHasNoInactivityTimeout) {
  app();
  TempFolder dir;
  // The third argument marks the scripted program as cabled before start-up, and the host takes
  // its cable mode from that.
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
  // OK refuses this text, so the test also shows that Cancel closes the dialog without demanding
  // valid entries.
  type(child<QLineEdit>(d, "txtInactivityTime"), "abc");
  QTest::mouseClick(child<QCheckBox>(d, "chkOneCallOnly"), Qt::LeftButton);
  QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  // A save from Manage Passwords (the closed system changed) stores the old options.
  ManageDialog& m = r.manage();
  m.load();
  m.show();
  // All options share one stored string, so a save from this dialog writes the fields of the
  // Options dialog too. Had the cancelled edits reached the settings, the string would now show
  // 4:T and 5:5; only field 2, the closed system, may change.
  QTest::mouseClick(child<QCheckBox>(m, "chkClosedSystem"), Qt::LeftButton);
  QTest::mouseClick(child<QPushButton>(m, "btnClose"), Qt::LeftButton);
  EXPECT_EQ(r.api.data[11], "1:3,2:T,3:T,4:F,5:1,6:900,7:27,8:T") << "was " << stored;
  // The dialog still exists with its old edits, and load is what brings the stored values back
  // into view.
  d.load();
  EXPECT_EQ(child<QLineEdit>(d, "txtAnswerRings")->text(), "1");
  EXPECT_EQ(child<QLineEdit>(d, "txtInactivityTime")->text(), "900");
  EXPECT_FALSE(child<QCheckBox>(d, "chkOneCallOnly")->isChecked());
}

TEST(HostOptions, ASaveThatFailsEndsTheHostAtItsNextCheckNotInTheDialog) {
  app();
  TempFolder dir;
  Rig r(dir.path);
  r.start();
  Boxes boxes;
  // Set after start, so that start-up can store its strings and the failure strikes only when OK
  // saves.
  r.api.fail["tvSetSessionDataString"] = -14;
  OptionsDialog& d = r.options();
  d.load();
  d.show();
  // A failing save ends the host; it must not unwind through the dialog's event loop.
  QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(r.host->endsAtNextCheck());
}

TEST(HostOptions, TheMonitorButtonOpensItModalWithTheClockStopped) {
  app();
  TempFolder dir;
  Rig r(dir.path);
  r.start();
  r.monitor.show();
  bool clockStopped = false, buttonsOff = false, modal = false;
  // The three flags are filled in while the dialog is open and checked after it has closed. The
  // clock and the Passwords button are looked at again then, since both must come back.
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

// ---- Manage Passwords and Privileges ----

namespace {

// Runs fn inside the modal loop of the dialog named `name` once it is the active modal widget.
void whenModal(const char* name, std::function<void()> fn, int tries = 100000) {
  // Looks again on each turn of the event loop until the wanted dialog is up, so unlike inModal it
  // can be set long before the dialog opens, and several waits can be pending at once. Call it
  // before the click that opens the dialog. An empty name accepts any visible QDialog. Each retry
  // takes one off tries, and at 0 the wait ends as a test failure.
  QTimer::singleShot(0, [name, fn, tries] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible() && (w->objectName() == name || (!*name && qobject_cast<QDialog*>(w)))) {
      fn();
    } else {
      ASSERT_GT(tries, 0) << "no modal " << name;
      whenModal(name, fn, tries - 1);
    }
  });
}

// Reads the raw bytes, so two results are equal only if the file did not change at all. A file
// that cannot be opened gives an empty string.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ListRig : Rig {
  explicit ListRig(const std::string& f, std::map<int, std::string> data = {}) : Rig(f, std::move(data)) {
    writeUsers(pwd(), {entry("Ann", "Smith", "pw-ann"), entry("bob", "adams", "pw-bob"), entry("Cy", "Ray", "pw-cy")});
    start();
  }
  // This is the host's default password file, used because no other path is given in the session's
  // data.
  std::string pwd() const { return folder + "/zthost.pwd"; }
  QListWidget* list() { return child<QListWidget>(manage(), "lstPasswords"); }
  void openManage() {
    manage().load();
    manage().show();
  }
  void select(int line) { list()->setCurrentRow(line); }
  QLineEdit* box(const char* name) { return child<QLineEdit>(privileges(), name); }
};

}  // namespace

TEST(HostPasswords, TheListIsTheUserListInItsOrder) {
  app();
  TempFolder dir;
  ListRig r(dir.path);
  r.openManage();
  ManageDialog& m = r.manage();
  EXPECT_EQ(m.windowTitle(), "Manage Passwords");
  EXPECT_EQ(child<QLineEdit>(m, "txtPasswordFile")->text().toStdString(), r.pwd());
  EXPECT_FALSE(child<QPushButton>(m, "btnModify")->isEnabled()) << "no line selected";
  EXPECT_FALSE(child<QPushButton>(m, "btnDelete")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(m, "btnCancel")->isVisible());
  EXPECT_EQ(child<QPushButton>(m, "btnLockList")->text(), "&Lock List...");
  std::vector<std::string> want{"{New password defaults}"};
  // The wanted lines are built from the host's own list with listLine, so this checks that the
  // dialog neither sorts again nor leaves anyone out.
  for (const auto& e : r.host->users().entries) want.push_back(listLine(e));
  EXPECT_EQ(lines(r.list()), want);
  EXPECT_EQ(want[1], "adams, bob") << "the core's order, ignoring case";
  r.select(2);
  EXPECT_TRUE(child<QPushButton>(m, "btnModify")->isEnabled());
  shoot(m, "host-manage-passwords.png");
  // Privileges under its three uses.
  PrivilegesDialog& p = r.privileges();
  // The same dialog object serves all three uses; the prepare call sets its title, buttons and
  // boxes, so it comes before each show.
  p.prepareAdd();
  p.show();
  EXPECT_EQ(p.windowTitle(), "Add");
  EXPECT_FALSE(child<QPushButton>(p, "btnNext")->isVisible());
  EXPECT_TRUE(r.box("txtFirstName")->text().isEmpty());
  EXPECT_EQ(r.box("txtPassword")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(child<QCheckBox>(p, "chkLimited")->isChecked()) << "the defaults: limited to the file area";
  EXPECT_EQ(r.box("txtLimitedTo")->text().toStdString(), dir.path + "/files");
  shoot(p, "host-privileges-add.png");
  p.hide();
  p.prepareModify(3);
  p.show();
  EXPECT_EQ(p.windowTitle(), "Modify");
  EXPECT_TRUE(child<QPushButton>(p, "btnNext")->isVisible());
  EXPECT_EQ(r.box("txtFirstName")->text(), "Ann");
  EXPECT_EQ(r.box("txtLastName")->text(), "Smith");
  EXPECT_TRUE(r.box("txtPassword")->text().isEmpty()) << "a stored password is never shown";
  EXPECT_TRUE(child<QCheckBox>(p, "chkRead")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(p, "chkWrite")->isChecked());
  shoot(p, "host-privileges-modify.png");
  p.hide();
  p.prepareModify(0);
  p.show();
  EXPECT_EQ(r.box("txtFirstName")->text(), "{New password defaults}");
  EXPECT_FALSE(r.box("txtFirstName")->isEnabled());
  EXPECT_FALSE(r.box("txtPassword")->isEnabled());
  shoot(p, "host-privileges-defaults.png");
  p.hide();
  m.hide();
}

TEST(HostPasswords, DeleteAndTheEndsOfTheList) {
  app();
  TempFolder dir;
  ListRig r(dir.path);
  Boxes boxes;
  r.openManage();
  // The defaults line can be selected like the others, but Delete turns it down with an error box
  // and no question.
  r.select(0);
  r.click(r.manage(), "btnDelete");
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].caption, "Error");
  EXPECT_EQ(boxes.seen[0].text, "This item cannot be removed from the password list.");
  EXPECT_EQ(r.host->users().entries.size(), 3u);
  // Cancel keeps the caller; OK removes it and selects the defaults line.
  for (int answer : {plat::IDCANCEL, plat::IDOK}) {
    boxes.seen.clear();
    boxes.answers = {answer};
    r.select(3);
    r.click(r.manage(), "btnDelete");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "Are you sure you want to remove Ann Smith from the password list?");
    EXPECT_EQ(r.host->users().entries.size(), answer == plat::IDOK ? 2u : 3u);
  }
  EXPECT_EQ(r.list()->currentRow(), 0);
  // The defaults line and the two callers left, bob adams and Cy Ray.
  EXPECT_EQ(r.list()->count(), 3);
  // Previous on the defaults line and Next on the last caller only beep.
  PrivilegesDialog& p = r.privileges();
  for (auto [line, button] : {std::pair{0, "btnPrevious"}, std::pair{2, "btnNext"}}) {
    p.prepareModify(line);
    p.show();
    // The count runs on from whatever came before, so the test compares it with its value just
    // before the click.
    const int beeps = hostBeepCount();
    boxes.seen.clear();
    r.click(p, button);
    EXPECT_EQ(hostBeepCount(), beeps + 1) << button;
    EXPECT_EQ(p.line(), line);
    EXPECT_TRUE(boxes.seen.empty());
    p.hide();
  }
}

TEST(HostPasswords, NamesAreCleanedAsAddAndModifyClean) {
  app();
  struct Case {
    bool add;
    const char* first;
    const char* last;
    const char* storedFirst;  // nullptr: refused
    const char* storedLast;
  };
  // Adding and modifying do not clean alike. Both drop the apostrophe, turning O'Brien into
  // OBrien, but only Add drops the question mark: "Who?" is stored as "Who" when added and stays
  // "Who?" when modified.
  const Case cases[] = {
      {true, "Dan", "O'Brien", "Dan", "OBrien"},
      {false, "Dan", "O'Brien", "Dan", "OBrien"},
      {true, "Who?", "Knows", "Who", "Knows"},
      {false, "Who?", "Knows", "Who?", "Knows"},
      {true, "   ", "Blank", nullptr, nullptr},  // a first name of blanks could never log on
      {false, "   ", "Blank", nullptr, nullptr},
      {true, "Eve", "''", nullptr, nullptr},  // nothing left once cleaned
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ListRig r(dir.path);
    Boxes boxes;
    r.openManage();
    PrivilegesDialog& p = r.privileges();
    if (c.add)
      p.prepareAdd();
    else
      p.prepareModify(3);  // Ann Smith
    p.show();
    type(r.box("txtFirstName"), c.first);
    type(r.box("txtLastName"), c.last);
    // Modify leaves the password box empty, which means the stored password is kept; the check
    // further down expects Ann Smith's "pw-ann" to work still.
    if (c.add) type(r.box("txtPassword"), "secret");
    r.click(p, "btnOK");
    const std::string label = std::string(c.add ? "Add " : "Modify ") + c.first + " " + c.last;
    if (!c.storedFirst) {
      EXPECT_TRUE(p.isVisible()) << label;
      EXPECT_TRUE(boxes.saw("Error")) << label;
      // A refused entry must leave the list in memory as it was, with the three callers it started
      // with.
      EXPECT_EQ(r.host->users().entries.size(), 3u) << label;
      p.hide();
      continue;
    }
    EXPECT_FALSE(p.isVisible()) << label << boxes.captions();
    // OK of Manage Passwords writes the file; the core's reader finds the entry.
    r.click(r.manage(), "btnClose");
    UserList l = readUsers(r.pwd());
    // Adding makes four callers of the three, while modifying must replace Ann Smith and not leave
    // her beside the new name.
    ASSERT_EQ(l.entries.size(), c.add ? 4u : 3u) << label;
    bool found = false;
    for (const auto& e : l.entries)
      if (e.FirstName == c.storedFirst && e.LastName == c.storedLast) {
        found = true;
        EXPECT_TRUE(isPasswordHash(e.Password)) << label;
        EXPECT_TRUE(checkPassword(e.Password, c.add ? "secret" : "pw-ann")) << label;
      }
    EXPECT_TRUE(found) << label;
  }
}

TEST(HostPasswords, TheSaveQuestionOfPreviousAndNext) {
  app();
  for (int answer : {plat::IDOK, plat::IDCANCEL}) {
    TempFolder dir;
    ListRig r(dir.path);
    Boxes boxes;
    r.openManage();
    PrivilegesDialog& p = r.privileges();
    p.prepareModify(2);  // Cy Ray
    p.show();
    QTest::mouseClick(child<QCheckBox>(p, "chkWrite"), Qt::LeftButton);
    boxes.answers = {answer};
    r.click(p, "btnNext");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption, "Save Changes");
    EXPECT_EQ(boxes.seen[0].text, "Do you want to save the changes made for Cy Ray?");
    const PasswordEntry& cy = r.host->users().entries[1];
    if (answer == plat::IDOK) {
      EXPECT_EQ(cy.Privileges, PRIV_READ | PRIV_WRITE);
      EXPECT_EQ(p.line(), 3);
      EXPECT_EQ(r.box("txtFirstName")->text(), "Ann");
      EXPECT_EQ(r.list()->currentRow(), 3) << "the list follows";
    } else {
      EXPECT_EQ(cy.Privileges, PRIV_READ) << "Cancel changes nothing";
      // Cancel also calls off the move: the dialog stays on Cy Ray and the operator can go on
      // editing.
      EXPECT_EQ(p.line(), 2);
      EXPECT_TRUE(child<QCheckBox>(p, "chkWrite")->isChecked()) << "the edit is still there";
    }
    p.hide();
  }
}

TEST(HostPasswords, ANewLastNameMovesTheEntryAndTheSelectionFollows) {
  app();
  TempFolder dir;
  ListRig r(dir.path);
  Boxes boxes;
  r.openManage();
  PrivilegesDialog& p = r.privileges();
  r.select(2);  // Cy Ray
  // The edit is queued before the click on Modify, because that click runs the dialog's own loop
  // and returns only when it has closed.
  whenModal("frmPrivileges", [&] {
    type(r.box("txtLastName"), "Aaron");
    r.click(p, "btnOK");
  });
  r.click(r.manage(), "btnModify");
  EXPECT_EQ(lines(r.list()),
            (std::vector<std::string>{"{New password defaults}", "Aaron, Cy", "adams, bob", "Smith, Ann"}));
  EXPECT_EQ(r.list()->currentRow(), 1);
  EXPECT_EQ(r.host->users().entries[0].LastName, "Aaron");
  EXPECT_TRUE(checkPassword(r.host->users().entries[0].Password, "pw-cy")) << "the password kept";
  // Next after a change of names goes on from the entry's new place.
  p.prepareModify(1);
  p.show();
  type(r.box("txtLastName"), "Zed");
  r.click(p, "btnNext");
  EXPECT_EQ(r.host->users().entries[2].LastName, "Zed");
  EXPECT_EQ(p.line(), 3);
  EXPECT_EQ(r.list()->currentRow(), 3);
  EXPECT_EQ(r.box("txtLastName")->text(), "Zed");
  p.hide();
}

TEST(HostPasswords, AddThroughTheButtonAndTheDefaultsLine) {
  app();
  TempFolder dir;
  ListRig r(dir.path);
  Boxes boxes;
  r.openManage();
  // The first OK is refused and leaves the dialog open, so the password can be typed and OK
  // pressed again within the same modal loop.
  whenModal("frmPrivileges", [&] {
    type(r.box("txtFirstName"), "Dee");
    type(r.box("txtLastName"), "Burns");
    r.click(r.privileges(), "btnOK");
    EXPECT_TRUE(boxes.saw("Error")) << "a password is required";
    type(r.box("txtPassword"), "dee-pw");
    r.click(r.privileges(), "btnOK");
  });
  r.click(r.manage(), "btnAdd");
  EXPECT_EQ(lines(r.list())[2], "Burns, Dee");
  EXPECT_EQ(r.list()->currentRow(), 2);
  // The defaults line: an empty folder gives the file area; the settings are saved.
  PrivilegesDialog& p = r.privileges();
  p.prepareModify(0);
  p.show();
  type(r.box("txtLimitedTo"), "");
  child<QCheckBox>(p, "chkOverWrite")->click();
  EXPECT_TRUE(child<QCheckBox>(p, "chkOverWrite")->isChecked());
  type(r.box("txtCallback"), "555-0100");
  r.click(p, "btnOK");
  EXPECT_EQ(r.api.data[15], dir.path + "/files");
  EXPECT_EQ(r.api.data[16], "555-0100");
  // Field 7 holds the default rights as one number. Ticking Overwrite takes it from the usual 27
  // to 31.
  EXPECT_NE(r.api.data[11].find(",7:31,"), std::string::npos) << r.api.data[11];
}

TEST(HostPasswords, ModifiedPasswordLogsOnAtTheNextStart) {
  app();
  // Runs once with the password box left empty and once with a new password. Both runs change the
  // File Management box, so the entry is saved either way and only the password differs.
  for (bool typed : {false, true}) {
    TempFolder dir;
    std::map<int, std::string> data;
    {
      ListRig r(dir.path, {{11, "1:2,2:T,3:T,4:F,5:1,6:900,7:27,8:F"}});
      Boxes boxes;
      r.openManage();
      PrivilegesDialog& p = r.privileges();
      p.prepareModify(2);  // Cy Ray
      p.show();
      if (typed) type(r.box("txtPassword"), "new-cy");
      QTest::mouseClick(child<QCheckBox>(p, "chkFileMgt"), Qt::LeftButton);
      r.click(p, "btnOK");
      r.click(r.manage(), "btnClose");
      // The strings are copied out before the block ends, because the first host and its scripted
      // program are gone before the second host starts on the folder.
      data = r.api.data;
    }
    // A new host on the same folder and session: Cy calls with the old password, then the new one.
    Rig again(dir.path, data);
    // hostMain goes on waiting for calls, so the test hangs up itself once both callers have been
    // served and neither is on line.
    again.api.onIdle = [&] {
      if (again.api.callers.empty() && !again.host->callerOnLine() && again.host->keepAnswering() &&
          again.api.status != 1)
        again.host->onHangup();
    };
    again.api.callers.push_back({"Cy Ray pw-cy\rQUIT\r"});
    again.api.callers.push_back({"Cy Ray new-cy\rQUIT\r"});
    again.host->hostMain("[TELVANE:7 1]");
    ASSERT_EQ(again.api.transcripts.size(), 2u);
    // The two checks are opposites. With nothing typed only pw-cy gets the greeting; with new-cy
    // typed only the second call does, so the old password must have stopped working.
    EXPECT_EQ(again.api.transcripts[0].find("Hello Cy.") != std::string::npos, !typed) << "old password";
    EXPECT_EQ(again.api.transcripts[1].find("Hello Cy.") != std::string::npos, typed) << "new password";
  }
}

TEST(HostPasswords, ThePasswordFileSwitchedByBrowseOrRefused) {
  app();
  TempFolder dir;
  ListRig r(dir.path);
  Boxes boxes;
  FileChoice choice;
  const std::string other = dir.path + "/Other.PWD";
  writeUsers(other, {entry("Zoe", "Quinn", "zq")});
  r.openManage();
  // A text file is refused; the file stays.
  choice.path = QString::fromStdString(dir.path + "/welcome.TXT");
  r.click(r.manage(), "btnBrowse");
  ASSERT_EQ(choice.asked.size(), 1u);
  EXPECT_EQ(choice.asked[0].title, "Specify Password File");
  EXPECT_TRUE(boxes.saw("Password file name error"));
  EXPECT_EQ(r.host->settings().passwordFile, r.pwd());
  // A path too long to be read back is refused.
  boxes.seen.clear();
  choice.path = QString::fromStdString(dir.path + "/" + std::string(127 - dir.path.size() - 5, 'p') + ".pwd");
  // The letters fill what the folder leaves: with a folder path of 20 characters there are 102,
  // and 20 + 1 + 102 + 4 for ".pwd" makes 127.
  ASSERT_EQ(choice.path.size(), 127);
  r.click(r.manage(), "btnBrowse");
  EXPECT_TRUE(boxes.saw("Password file name error"));
  EXPECT_EQ(r.host->settings().passwordFile, r.pwd());
  // Another .pwd: the list (with a change) goes to the old file, the new one is loaded.
  r.host->users().remove(0);  // bob adams
  choice.path = QString::fromStdString(other);
  r.click(r.manage(), "btnBrowse");
  // The removal above was made only in memory. Finding two callers here and not three shows that
  // the list was saved to its old file before the new one replaced it.
  EXPECT_EQ(readUsers(r.pwd()).entries.size(), 2u) << "the old file written";
  EXPECT_EQ(r.api.data[13], other);
  EXPECT_EQ(lines(r.list()), (std::vector<std::string>{"{New password defaults}", "Quinn, Zoe"}));
  EXPECT_EQ(child<QLineEdit>(r.manage(), "txtPasswordFile")->text().toStdString(), other);
}

TEST(HostPasswords, WhileACallerIsOnLineOkWritesNothing) {
  app();
  TempFolder dir;
  ListRig r(dir.path);
  Boxes boxes;
  // Taken after start-up, so any later difference would come from what the dialog does during the
  // call.
  const std::string before = fileText(r.pwd());
  bool checked = false;
  r.api.onIdle = [&] {
    if (r.api.callers.empty() && !r.host->callerOnLine() && r.host->keepAnswering() && r.api.status != 1)
      r.host->onHangup();
  };
  // The caller's third member is a function run in the middle of the call, so the dialog is worked
  // while hostMain is busy with Cy Ray. Changing and deleting are blocked then, but adding is
  // still allowed.
  r.api.callers.push_back({"Cy Ray pw-cy\r", false, [&] {
                             ASSERT_TRUE(r.host->callerOnLine());
                             r.openManage();
                             ManageDialog& m = r.manage();
                             EXPECT_FALSE(child<QLineEdit>(m, "txtPasswordFile")->isEnabled());
                             EXPECT_FALSE(child<QPushButton>(m, "btnBrowse")->isEnabled());
                             EXPECT_FALSE(child<QCheckBox>(m, "chkClosedSystem")->isEnabled());
                             r.select(1);
                             EXPECT_FALSE(child<QPushButton>(m, "btnModify")->isEnabled());
                             EXPECT_FALSE(child<QPushButton>(m, "btnDelete")->isEnabled());
                             whenModal("frmPrivileges", [&] {
                               type(r.box("txtFirstName"), "Gil");
                               type(r.box("txtLastName"), "Orr");
                               type(r.box("txtPassword"), "gil-pw");
                               r.click(r.privileges(), "btnOK");
                             });
                             r.click(m, "btnAdd");
                             // The defaults line, the three callers and Gil Orr: the new caller is
                             // in the list in memory, though OK must not write the file yet.
                             EXPECT_EQ(r.list()->count(), 5);
                             r.click(m, "btnClose");
                             EXPECT_FALSE(m.isVisible());
                             EXPECT_EQ(fileText(r.pwd()), before);
                             checked = true;
                           }});
  r.host->hostMain("[TELVANE:7 1]");
  // An ASSERT inside the callback would leave only the callback, so this flag proves that its
  // checks ran through to the end.
  EXPECT_TRUE(checked);
}

// ---- Lock and Verify ----

TEST(HostPasswords, ALockedListStaysLockedAcrossStarts) {
  app();
  TempFolder dir;
  // Declared outside the block so that the strings outlive the first host and can be given to the
  // next one.
  std::map<int, std::string> data;
  {
    ListRig r(dir.path);
    Boxes boxes;
    r.openManage();
    whenModal("frmLock", [&] {
      QWidget* lock = QApplication::activeModalWidget();
      auto* ok = child<QPushButton>(*lock, "btnOK");
      EXPECT_FALSE(ok->isEnabled()) << "nothing typed yet";
      shoot(*lock, "host-lock.png");
      QTest::keyClicks(child<QLineEdit>(*lock, "txtLockWord"), "Master-Key");
      EXPECT_TRUE(ok->isEnabled());
      QTest::mouseClick(ok, Qt::LeftButton);
    });
    r.click(r.manage(), "btnLockList");
    EXPECT_EQ(child<QPushButton>(r.manage(), "btnLockList")->text(), "&Unlock List...");
    // String 14 holds the lock. The search below makes sure that the typed word appears nowhere in
    // it.
    EXPECT_TRUE(isPasswordHash(r.api.data[14])) << "the hash, never the password";
    EXPECT_EQ(r.api.data[14].find("Master-Key"), std::string::npos);
    r.click(r.manage(), "btnClose");
    data = r.api.data;
  }
  // A new start: the Passwords button asks for the master password, exactly as typed.
  Rig r(dir.path, data);
  r.start();
  Boxes boxes;
  int refused = 0;
  bool managed = false;
  std::function<void()> verify;
  // The second try differs from the right one only in its capitals, so it shows that case counts.
  const char* tries[] = {"wrong", "master-key", "Master-Key"};
  int attempt = 0;
  // Calls itself for the next try, because a wrong password leaves the same dialog open with its
  // box emptied. Tries 0 and 1 are refused, which makes refused 2; try 2 is right, closes the
  // dialog and ends the chain.
  verify = [&] {
    QWidget* v = QApplication::activeModalWidget();
    auto* box = child<QLineEdit>(*v, "txtPassword");
    auto* ok = child<QPushButton>(*v, "btnOK");
    if (attempt == 0) {
      EXPECT_FALSE(ok->isEnabled());
      shoot(*v, "host-verify.png");
    }
    QTest::keyClicks(box, tries[attempt]);
    const size_t seen = boxes.seen.size();
    QTest::mouseClick(ok, Qt::LeftButton);
    if (attempt < 2) {
      EXPECT_EQ(boxes.seen.size(), seen + 1);
      EXPECT_EQ(boxes.seen.back().caption, "Invalid Password");
      EXPECT_EQ(boxes.seen.back().text, "Incorrect password");
      EXPECT_TRUE(box->text().isEmpty());
      EXPECT_FALSE(ok->isEnabled());
      ++refused;
      ++attempt;
      verify();
    }
  };
  // Both waits are set before the one click that opens both dialogs in turn. The wait for
  // frmManage keeps looking while the password is being asked for, and runs once that dialog has
  // taken its place.
  whenModal("frmVerifyPass", verify);
  whenModal("frmManage", [&] {
    managed = true;
    // Unlock: the hash goes.
    r.click(r.manage(), "btnLockList");
    EXPECT_TRUE(boxes.saw("Password List Unlocked"));
    r.click(r.manage(), "btnClose");
  });
  QTest::mouseClick(r.monitor.findChild<QPushButton*>("btnPassword"), Qt::LeftButton);
  EXPECT_EQ(refused, 2);
  EXPECT_TRUE(managed);
  EXPECT_TRUE(r.api.data[14].empty());
  // And after the next start the list opens straight away.
  Rig after(dir.path, r.api.data);
  after.start();
  bool straight = false;
  // Only Manage Passwords is waited for. Nothing here would answer a password question, so the
  // list must open without one.
  whenModal("frmManage", [&] {
    straight = true;
    after.click(after.manage(), "btnClose");
  });
  QTest::mouseClick(after.monitor.findChild<QPushButton*>("btnPassword"), Qt::LeftButton);
  EXPECT_TRUE(straight);
}

TEST(HostPasswords, LockingWithAnEmptyBoxSavesNothing) {
  app();
  TempFolder dir;
  ListRig r(dir.path);
  Boxes boxes;
  const std::string before = r.api.data[14];
  // Shown directly and not as a modal dialog, so the test can type and click without queuing its
  // steps.
  LockDialog lock(*r.host, &r.manage());
  lock.show();
  auto* box = child<QLineEdit>(lock, "txtLockWord");
  // Typing a letter and taking it out again leaves the box empty after it had text, which is not
  // the same case as a box nobody has touched.
  QTest::keyClicks(box, "x");
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::mouseClick(child<QPushButton>(lock, "btnOK"), Qt::LeftButton);
  EXPECT_FALSE(lock.locked());
  EXPECT_TRUE(r.host->settings().masterPassword.empty());
  EXPECT_EQ(r.api.data[14], before);
}

// ---- the folder dialog ----

TEST(HostFolderDialog, AFolderGoneSinceItWasListedIsReportedAndLeft) {
  app();
  TempFolder dir;
  Boxes boxes;
  const std::string a = dir.path + "/area", b = dir.path + "/area/sub";
  std::filesystem::create_directories(b);
  std::filesystem::create_directories(dir.path + "/area/.hidden");
  FolderDialog d(nullptr);
  EXPECT_EQ(d.windowTitle(), "Select a Folder");
  d.show();
  ASSERT_TRUE(d.go(QString::fromStdString(a)));
  EXPECT_EQ(child<QLineEdit>(d, "txtDir")->text().toStdString(), a);
  shoot(d, "host-folder.png");
  // Removes the folder behind the dialog's back. std::filesystem::remove deletes a folder only if
  // it is empty, as this one is.
  std::filesystem::remove(b);
  EXPECT_FALSE(d.go(QString::fromStdString(b)));
  ASSERT_EQ(boxes.seen.size(), 1u);
  // The folder that could not be read is named twice, once in each line of the text.
  EXPECT_EQ(boxes.seen[0].text, "Error reading " + b + "\nMake sure a disk is present in " + b);
  EXPECT_EQ(d.folder().toStdString(), a) << "back to the folder it was on";
  EXPECT_EQ(child<QLineEdit>(d, "txtDir")->text().toStdString(), a);
  d.hide();
}

// ---- help ----

TEST(HostHelp, F1OpensTheHostsOwnHelpAndTheEndClosesIt) {
  app();
  TempFolder dir;
  Rig r(dir.path);
  // Must come before F1 is pressed, since the key opens nothing until the host's help has been
  // installed.
  installHostHelp(&r.monitor);  // as the program starts
  r.start();
  OptionsDialog& d = r.options();
  d.load();
  d.show();
  // The dialog is made the active window before the key is sent, and the help page then follows
  // from it: options.html here, monitor.html below.
  QApplication::setActiveWindow(&d);
  QTest::keyClick(&d, Qt::Key_F1);
  QTextBrowser* help = hostHelpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->source().toString(), "qrc:/hosthelp/options.html");
  EXPECT_TRUE(help->toPlainText().contains("Monitor Display Options"));
  d.hide();
  // The monitor's F1, sent as the host sends it.
  r.monitor.show();
  QApplication::setActiveWindow(&r.monitor);
  hostSendHelpKey();
  EXPECT_EQ(hostHelpWindow()->source().toString(), "qrc:/hosthelp/monitor.html");
  // A QPointer turns null when its object is deleted, so the window can still be asked about after
  // the help is removed. A plain pointer could be left dangling.
  QPointer<QTextBrowser> watched = hostHelpWindow();
  removeHostHelp();
  // No event loop is running here, so an object given to deleteLater would stay alive; this
  // carries out such deletions at once.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull() || !watched->isVisible());
  EXPECT_FALSE(ztmutilc::showHelpContext(kHelpOptions)) << "no handler left";
  r.monitor.hide();
}

TEST(HostPasswords, APasswordFileTypedInTheBoxIsTakenInTheHostFolder) {
  app();
  TempFolder dir;
  ListRig r(dir.path);
  Boxes boxes;
  writeUsers(dir.path + "/Typed.PWD", {entry("Zoe", "Quinn", "zq")});
  r.openManage();
  auto* file = child<QLineEdit>(r.manage(), "txtPasswordFile");
  type(file, "Notes.txt");
  r.click(r.manage(), "btnClose");
  EXPECT_TRUE(boxes.saw("Password file name error"));
  EXPECT_TRUE(r.manage().isVisible()) << "refused: the dialog stays open";
  // The refused name has changed nothing: string 13 still holds the path of the first file.
  EXPECT_EQ(r.api.data[13], r.pwd());
  type(file, "Typed.PWD");
  // The typed name has no folder, so it is taken in the host folder. This one click accepts the
  // name, loads the file and closes the dialog, and the list in memory is then Zoe Quinn alone.
  r.click(r.manage(), "btnClose");
  EXPECT_FALSE(r.manage().isVisible());
  EXPECT_EQ(r.api.data[13], dir.path + "/Typed.PWD") << "the host folder, the case kept";
  ASSERT_EQ(r.host->users().entries.size(), 1u);
  EXPECT_EQ(r.host->users().entries[0].FirstName, "Zoe");
  EXPECT_EQ(readUsers(r.pwd()).entries.size(), 3u) << "the old file kept its callers";
}

TEST(HostFileDialog, TheProgramsDialogIsQtsOwnWithTheFormsTitleAndFilter) {
  app();
  TempFolder dir;
  std::ofstream(dir.path + "/Callers.pwd") << "";
  FileDialogRequest req;
  req.title = "Specify Password File";
  req.filter = "Password Files (*.pwd *.PWD)";
  req.defaultSuffix = "pwd";
  req.folder = QString::fromStdString(dir.path);
  bool seen = false;
  // With an empty name the wait takes any visible QDialog. It is set first because runFileDialog
  // does not return until the dialog has closed.
  whenModal("", [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    seen = true;
    // Qt then draws the dialog itself, which makes it a widget that the test can find and work;
    // the platform's own dialog would not be one.
    EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(d->windowTitle(), "Specify Password File");
    EXPECT_EQ(d->nameFilters(), QStringList{"Password Files (*.pwd *.PWD)"});
    d->selectFile(QString::fromStdString(dir.path + "/Callers.pwd"));
    // accept is protected in QFileDialog, so it is called by name as a slot. It closes the dialog
    // with the selected file as the answer.
    QMetaObject::invokeMethod(d, "accept");
  });
  const QString chosen = runFileDialog(req);
  EXPECT_TRUE(seen);
  EXPECT_EQ(chosen.toStdString(), dir.path + "/Callers.pwd");
}
