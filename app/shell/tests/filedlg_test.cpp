#include <gtest/gtest.h>

#include <QFile>

#include "qt_env.h"
#include "shell/filedlg.h"
#include "shell/globals.h"

using namespace shell;

namespace {

TEST(FileDialogs, DefaultExtension) {
  struct {
    const char *filter, *ext;
  } cases[] = {{"Sessions (*.zts)|*.zts|", "zts"},
               {"Scripts (*.qbs;*.qbp)|*.qbs;*.qbp|", "qbs;*.qbp"},
               {"All files|*|", ""},
               {"Odd (*.abc", "abc"}};  // never past the end of the text
  for (auto& c : cases) {
    EXPECT_EQ(fdlgFilterExtension(std::string(c.filter)), c.ext) << c.filter;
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
  char* p = fdlgChooseFile(nullptr, nullptr, "/tmp/TEMP/", "Sessions (*.zts)|*.zts|");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "/tmp/x/a.zts");
  std::free(p);
  EXPECT_EQ(seen.folder, "/tmp/TEMP");  // one trailing "/" dropped
  EXPECT_EQ(seen.defaultExt, "zts");
  EXPECT_EQ(seen.title, "Open");
  std::free(fdlgChooseFile(nullptr, "", "", nullptr));
  EXPECT_EQ(seen.folder, "/start");
  EXPECT_EQ(seen.defaultExt, "");
  fdlgSetRunner([&](const FileDialogRequest&) { return QStringList{"/f/one.txt", "/f/two.txt"}; });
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
  std::vector<LogFileEntry> out(1);
  out[0].otherFile = "keep";
  ASSERT_TRUE(list.makeEntries(&out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].otherFile, "/logs/a.log");
  EXPECT_EQ(out[0].sessionFile, "");
  EXPECT_EQ(out[0].value, -1);
  EXPECT_EQ(out[2].sessionFile, "/pb/SESSION.ZTS");
  EXPECT_EQ(out[2].otherFile, "");
  // A failed allocation is an error and keeps what the caller had.
  testenv::Boxes boxes;
  boxes.install();
  std::vector<LogFileEntry> kept(2);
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

}  // namespace
