/*
 * Drives the file choosers, the deletion and opening of sessions, the script choosers and the
 * multi-file picker. For the choosers, a runner set with fdlgSetRunner answers instead of a
 * dialog: it receives the request the chooser built and returns the picked paths, an empty list
 * being a cancel, so a test can check both the request and what is done with the answer. Runner,
 * session hooks and neighbours are shared by the whole process and hold lambdas that refer to a
 * test's locals, so a test that installs them clears them before it returns. The picker is a real
 * dialog working on files in a fresh home folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "qt_env.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/multifiledlg.h"
#include "shell/neighbours.h"

using namespace shell;

namespace {

// The extension is what follows "(*." up to the ")", so two patterns give "qbs;*.qbp" as one
// string, and the filter without such a part gives an empty one.
TEST(FileDialogs, DefaultExtension) {
  struct {
    const char *filter, *ext;
  } cases[] = {{"Sessions (*.zts)|*.zts|", "zts"},
               {"Scripts (*.qbs;*.qbp)|*.qbs;*.qbp|", "qbs;*.qbp"},
               {"All files|*|", ""},
               {"Odd (*.abc", "abc"}};  // never past the end of the text
  for (auto& c : cases) {
    EXPECT_EQ(fdlgFilterExtension(std::string(c.filter)), c.ext) << c.filter;
    // Room for two characters and the terminator: "zts" is cut to "zt".
    char small[3];
    fdlgFilterExtension(c.filter, small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(c.ext).substr(0, 2));
  }
  EXPECT_EQ(fdlgQtFilter("Sessions (*.zts)|*.zts|All Files (*)|*|"), "Sessions (*.zts);;All Files (*)");
}

TEST(FileDialogs, ChoosersPassFoldersAndFilters) {
  testenv::app();
  g_startFolder = "/start";
  FileDialogRequest seen;
  fdlgSetRunner([&](const FileDialogRequest& r) {
    seen = r;
    return QStringList{"/tmp/x/a.zts"};
  });
  // The chosen path comes back as a C string that the caller frees with std::free.
  char* p = fdlgChooseFile(nullptr, nullptr, "/tmp/TEMP/", "Sessions (*.zts)|*.zts|");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "/tmp/x/a.zts");
  std::free(p);
  EXPECT_EQ(seen.folder, "/tmp/TEMP");  // one trailing "/" dropped
  EXPECT_EQ(seen.defaultExt, "zts");
  EXPECT_EQ(seen.title, "Open");
  // An empty folder falls back to g_startFolder, and a null filter gives no default extension.
  std::free(fdlgChooseFile(nullptr, "", "", nullptr));
  EXPECT_EQ(seen.folder, "/start");
  EXPECT_EQ(seen.defaultExt, "");
  fdlgSetRunner([&](const FileDialogRequest&) { return QStringList{"/f/one.txt", "/f/two.txt"}; });
  // Several files come as one null-terminated array: the folder with its "/", then the bare names.
  // fdlgFreeFiles releases it; a cancel gives null instead of an array.
  char** files = fdlgChooseFiles(nullptr, "t", "/f", nullptr);
  ASSERT_NE(files, nullptr);
  EXPECT_STREQ(files[0], "/f/");
  EXPECT_STREQ(files[1], "one.txt");
  EXPECT_STREQ(files[2], "two.txt");
  EXPECT_EQ(files[3], nullptr);
  fdlgFreeFiles(files);
  fdlgSetRunner([](const FileDialogRequest&) { return QStringList{}; });
  EXPECT_EQ(fdlgChooseFiles(nullptr, "t", "/f", nullptr), nullptr);
  fdlgSetRunner(nullptr);
}

TEST(FileDialogs, NameCollection) {
  using V = std::vector<std::string>;
  EXPECT_EQ(fdlgCollectNames("/d", "\"a b.txt\" \"c.txt\"", true), (V{"/d/", "a b.txt", "c.txt"}));
  // With false, unquoted text is split at blanks; with true, as in the next case, "plain name.txt"
  // stays one name.
  EXPECT_EQ(fdlgCollectNames("/d/", "one two", false), (V{"/d/", "one", "two"}));
  EXPECT_EQ(fdlgCollectNames("/d", "plain name.txt", true), (V{"/d/", "plain name.txt"}));
  EXPECT_EQ(fdlgCollectNames("/d", "\"open", true), (V{"/d/", "open"}));  // unclosed quote ends at the end
  EXPECT_EQ(fdlgCollectNames("/d", "a ", false), (V{"/d/", "a", ""}));
}

TEST(FileDialogs, MultiFileListEntries) {
  MultiFileList list;
  EXPECT_TRUE(list.add("/logs/a.log"));
  EXPECT_TRUE(list.add("/logs/a.log.old"));  // begins like an entry but is another file
  EXPECT_FALSE(list.add("/logs/a.log"));     // the same name
  EXPECT_TRUE(list.add("/pb/SESSION.ZTS"));
  // Starts with one used entry to show that makeEntries replaces the contents instead of
  // appending: three files give size 3, not 4.
  std::vector<LogFileEntry> out(1);
  out[0].otherFile = "keep";
  ASSERT_TRUE(list.makeEntries(&out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].otherFile, "/logs/a.log");
  EXPECT_EQ(out[0].sessionFile, "");
  EXPECT_EQ(out[0].value, -1);
  // The session extension, in upper case here, puts the path in sessionFile, while the logs go in
  // otherFile. The field not used stays empty.
  EXPECT_EQ(out[2].sessionFile, "/pb/SESSION.ZTS");
  EXPECT_EQ(out[2].otherFile, "");
  // A failed allocation is an error and keeps what the caller had.
  testenv::Boxes boxes;
  boxes.install();
  std::vector<LogFileEntry> kept(2);
  // A limit of 1 for three files plays the failed allocation: the answer is false, one box is
  // reported and the two old entries stay.
  EXPECT_FALSE(list.makeEntries(&kept, 1));
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST(FileDialogs, DeletingASessionDeletesOnlyItsOwnBackscrollFile) {
  testenv::app();
  QString home = testenv::freshHome();
  g_dataFolder = (home + "/data").toStdString();
  QDir().mkpath(home + "/data");
  QDir().mkpath(home + "/pb");
  QDir().mkpath(home + "/elsewhere");
  auto touch = [](const QString& p) {
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  };
  // A backscroll file goes with its session only if it lies in the session's folder or the data
  // folder. A relative name is resolved from the session's folder, so "../elsewhere/y.bsf" leads
  // out of it and that file is kept.
  struct {
    QString backscroll;
    bool deleted;
  } cases[] = {{"own.bsf", true},
               {home + "/data/d.bsf", true},
               {home + "/elsewhere/x.bsf", false},
               {"../elsewhere/y.bsf", false}};
  for (auto& c : cases) {
    QString session = home + "/pb/s.zts";
    touch(session);
    QString target = c.backscroll.startsWith('/') ? c.backscroll : home + "/pb/" + c.backscroll;
    touch(target);
    // Refers to this round's c, so it is set anew in each round and cleared after the loop.
    sessionChooserHooks().backscrollFileOf = [&](const std::string&) { return c.backscroll.toStdString(); };
    EXPECT_TRUE(fdlgDeleteSessionFiles(session.toStdString(), true));
    EXPECT_FALSE(QFile::exists(session));
    EXPECT_EQ(!QFile::exists(target), c.deleted) << c.backscroll.toStdString();
  }
  sessionChooserHooks().backscrollFileOf = nullptr;
}

TEST(FileDialogs, ReservedSessionIsRefused) {
  testenv::app();
  QString home = testenv::freshHome();
  g_dataFolder = (home + "/data").toStdString();
  QDir().mkpath(home + "/data");
  EXPECT_TRUE(fdlgIsReservedSession(g_dataFolder + "/default.zts"));
  EXPECT_FALSE(fdlgIsReservedSession(g_dataFolder + "/other.zts"));
  testenv::Boxes boxes;
  boxes.install();
  bool opened = false;
  // The refusal has to come before this hook: opened stays false, the answer is 0 and one box is
  // reported.
  sessionChooserHooks().openSession = [&](const std::string&, bool) -> void* {
    opened = true;
    return nullptr;
  };
  fdlgSetRunner([&](const FileDialogRequest&) { return QStringList{QString::fromStdString(g_dataFolder + "/default.zts")}; });
  EXPECT_EQ(fdlgOpenSession(nullptr), 0);
  EXPECT_FALSE(opened);
  EXPECT_EQ(boxes.shown.size(), 1u);
  fdlgSetRunner(nullptr);
  sessionChooserHooks().openSession = nullptr;
}

TEST(FileDialogs, ScriptChoosersShareTheLastFolderAndAct) {
  testenv::app();
  resetNeighbours();
  // The accessor returns a reference to the shared folder. Emptied, it makes the first chooser
  // start in the "/ctx" it is given.
  fdlgLastScriptFolder().clear();
  std::vector<std::string> acted;
  // This and the next two functions record what a chooser does with the picked file and answer 1,
  // which the chooser passes on as its own result.
  neighbours().runScriptOrProgram = [&](void*, const std::string& p) {
    acted.push_back("run " + p);
    return 1;
  };
  neighbours().scriptCompile = [&](void*, const std::string& p, bool project) {
    acted.push_back((project ? "project " : "compile ") + p);
    return 1;
  };
  neighbours().sessEditFile = [&](void*, const std::string& p) {
    acted.push_back("edit " + p);
    return 1;
  };
  FileDialogRequest seen;
  QString answer;
  fdlgSetRunner([&](const FileDialogRequest& r) {
    seen = r;
    return answer.isEmpty() ? QStringList{} : QStringList{answer};
  });
  using Chooser = int (*)(QWidget*, void*, const std::string&);
  // fdlgCompileScript goes by the extension, whatever its case: b.QBS is compiled as a script,
  // p.qbp as a project, and notes.txt is ignored with the answer 0.
  struct {
    Chooser chooser;
    QString picked;
    const char *title, *filterPart;
    uint32_t flags;
    const char* acts;  // empty: nothing done
  } cases[] = {
      {fdlgRunScript, "/s/a.qbs", "Choose a Script", "*.qbs", 0, "run /s/a.qbs"},
      {fdlgCompileScript, "/t/b.QBS", "Choose a Script File", "*.qbp", 0, "compile /t/b.QBS"},
      {fdlgCompileScript, "/t/p.qbp", "Choose a Script File", "*.qbp", 0, "project /t/p.qbp"},
      {fdlgCompileScript, "/u/notes.txt", "Choose a Script File", "*.qbs", 0, ""},  // neither: ignored
      {fdlgEditScript, "/v/e.qbs", "Choose a Script File", "*.qbs", OFN_FILEMUSTEXIST, "edit /v/e.qbs"},
      {fdlgNewScriptFile, "/w/new.qbs", "New Script File", "*.qbs", 0, "edit /w/new.qbs"},
      {fdlgNewScriptProject, "/x/new.qbp", "New Script Project", "*.qbp", 0, "edit /x/new.qbp"},
  };
  // The folder expected moves along with the cases: /ctx, /s, /t, /t, /u, /v, /w. The ignored
  // notes.txt moves it too, so the edit chooser starts in /u.
  std::string expectFolder = "/ctx";
  for (auto& c : cases) {
    acted.clear();
    answer = c.picked;
    int r = c.chooser(nullptr, nullptr, "/ctx");
    EXPECT_EQ(seen.folder.toStdString(), expectFolder) << c.picked.toStdString();
    EXPECT_EQ(seen.title, c.title);
    EXPECT_TRUE(seen.filter.contains(c.filterPart)) << seen.filter.toStdString();
    EXPECT_EQ(seen.flags, c.flags);
    EXPECT_EQ(acted.empty() ? std::string() : acted[0], std::string(c.acts));
    EXPECT_EQ(r, *c.acts ? 1 : 0);
    // The folder of the chosen file starts the next chooser, whichever it is.
    expectFolder = QFileInfo(c.picked).path().toStdString();
  }
  // Cancelled: nothing done, the folder stays.
  answer.clear();
  acted.clear();
  EXPECT_EQ(fdlgRunScript(nullptr, nullptr, "/ctx"), 0);
  EXPECT_TRUE(acted.empty());
  EXPECT_EQ(fdlgLastScriptFolder(), "/x");
  fdlgSetRunner(nullptr);
  resetNeighbours();
}

TEST(FileDialogs, SessionChoosersUseTheirTitlesAndTheSessionFilter) {
  testenv::app();
  QString home = testenv::freshHome();
  g_dataFolder = (home + "/data").toStdString();
  g_startFolder = home.toStdString();
  std::vector<QString> titles;
  fdlgSetRunner([&](const FileDialogRequest& r) {
    titles.push_back(r.title);
    // Checked inside the runner, so all four choosers are held to it. The empty answer cancels
    // each one, and no session is opened or deleted.
    EXPECT_EQ(r.filter, "Sessions (*.zts);;All Files (*)");
    EXPECT_EQ(r.defaultExt, "zts");
    return QStringList{};
  });
  fdlgOpenSession(nullptr);
  fdlgOpenSessionAsNew(nullptr);
  fdlgDeleteSession(nullptr);
  fdlgOpenSessionAndCommand(nullptr, 33188);
  EXPECT_EQ(titles, (std::vector<QString>{"Open Session", "Open Session as New", "Delete Session", "Open Session"}));
  fdlgSetRunner(nullptr);
}

// The picker skips files that do not exist, so real ones are made here. Their names cover a shared
// prefix, a blank that needs quotes and a session extension in upper case.
struct MultiFile : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    g_dataFolder = (home + "/data").toStdString();
    QDir().mkpath(home + "/data");
    for (const char* n : {"a.log", "a.log.old", "b c.log", "S.ZTS"}) {
      QFile f(home + "/data/" + n);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    boxes.install();
  }
  QString home;
  testenv::Boxes boxes;
};

TEST_F(MultiFile, AddRemoveAndOk) {
  std::vector<LogFileEntry> entries(1);
  entries[0].otherFile = (home + "/data/a.log").toStdString();
  CMultiFileDialog d(nullptr, &entries);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  EXPECT_EQ(d.windowTitle(), "Choose Files");
  EXPECT_EQ(d.list()->count(), 1);  // the caller's entries
  EXPECT_FALSE(d.removeButton()->isEnabled());
  // Typed names in quotes, through the browser's own field and its "&Add" button.
  auto* name = d.browser()->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  QPushButton* add = nullptr;
  for (auto* b : d.browser()->findChildren<QPushButton*>())
    if (b->text() == "&Add") add = b;
  ASSERT_NE(add, nullptr);
  // The typed names belong to the browser's folder, so it has to have arrived there before they
  // are entered.
  ASSERT_TRUE(testenv::waitFor([&] { return d.browser()->directory().absolutePath() == home + "/data"; }));
  name->setText("\"a.log.old\" \"b c.log\" \"S.ZTS\" \"a.log\"");
  ASSERT_TRUE(testenv::waitFor([&] { return add->isEnabled(); }));
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());  // Add keeps the picker open
  ASSERT_EQ(d.list()->count(), 4);  // a.log is there once; a.log.old is another file
  // Missing files, patterns and folders are skipped in silence.
  EXPECT_EQ(d.addFiles(home + "/data", {"missing.log", "*.log", home + "/data"}), 0);
  EXPECT_TRUE(boxes.shown.empty());
  // Remove takes the selected entries out.
  d.list()->item(0)->setSelected(true);
  d.list()->item(2)->setSelected(true);
  EXPECT_TRUE(d.removeButton()->isEnabled());
  QTest::mouseClick(d.removeButton(), Qt::LeftButton);
  ASSERT_EQ(d.list()->count(), 2);
  EXPECT_FALSE(d.removeButton()->isEnabled());
  d.grab().save(testenv::screenshotDir() + "/multi_file_dialog.png");
  QTest::mouseClick(d.okButton(), Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].otherFile, (home + "/data/a.log.old").toStdString());
  EXPECT_EQ(entries[1].sessionFile, (home + "/data/S.ZTS").toStdString());
  EXPECT_EQ(entries[1].otherFile, "");
}

TEST_F(MultiFile, FailedArrayIsAnErrorAndKeepsThePickerOpen) {
  std::vector<LogFileEntry> entries;
  CMultiFileDialog d(nullptr, &entries);
  d.show();
  ASSERT_EQ(d.addFiles(home + "/data", {"a.log", "S.ZTS"}), 2);
  // Two files over a limit of 1 make the building of the array fail. OK then reports a box and
  // does not close, and the caller's vector is empty both before and after the cancel.
  d.maxEntries = 1;
  QTest::mouseClick(d.okButton(), Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(boxes.shown.size(), 1u);
  d.reject();
  EXPECT_TRUE(entries.empty());
}

}  // namespace
