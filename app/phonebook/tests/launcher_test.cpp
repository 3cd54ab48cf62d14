/*
 * Checks the desktop launchers made when phonebook entries are dragged out: their file names, the
 * escaping in their text, and the life of the files on disk. The first two tests call the text
 * functions directly. The others go through PhoneMimeData, which writes the launchers into a drag
 * folder when they are asked for and removes them when it is destroyed. Those tests set the shared
 * keepMs value to 0 so that removal has happened by the end of the scope, and set it back to
 * 120000 afterwards.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>
#include <sstream>

#include "pb_fixture.h"
#include "phonebook/launcher.h"
#include "qt_env.h"

extern char** environ;

using namespace phonebook;

namespace {

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// desktop-file-validate's verdict on a file: its exit status 0 and no error line.
bool validates(const std::string& file, std::string* output) {
  // The output goes beside the launcher, inside the drag folder. It has to be unlinked after
  // reading, because a leftover file would keep that folder from being removed, and the caller
  // checks that it is gone.
  std::string out = file + ".out";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order they were added, so standard error joins the file that standard
  // output has just been opened on.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const char* argv[] = {"desktop-file-validate", file.c_str(), nullptr};
  pid_t pid;
  // posix_spawnp returns an error number directly and does not set a negative result; anything but
  // 0 means that there is no child to wait for.
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  *output = readAll(out);
  ::unlink(out.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && output->find("error") == std::string::npos;
}

TEST(Launchers, FileNamesFromHostileSessionNames) {
  std::string e300;
  for (int i = 0; i < 150; ++i) e300 += "\xC3\xA9";  // 300 bytes of "é"
  // In "../../etc/passwd" the slashes have to go before the leading dots: that gives
  // "....etcpasswd" and then "etcpasswd", while the other order would leave dots at the front. The
  // control character case is split into two literals because "\x01b" would be read as a single
  // hex escape.
  struct {
    const char* what;
    std::string name;
    std::string file;
  } cases[] = {
      {"plain", "Home BBS", "Home BBS.desktop"},
      {"slashes dropped", "../../etc/passwd", "etcpasswd.desktop"},
      {"leading dots dropped", "..hidden", "hidden.desktop"},
      {"control characters dropped", "a\x01" "b\nc\x7F", "abc.desktop"},
      {"nothing left", "...", "Session.desktop"},
      {"empty", "", "Session.desktop"},
      {"cut at 200 bytes, whole characters", e300, e300.substr(0, 200) + ".desktop"},
  };
  for (auto& c : cases) {
    std::set<std::string> used;
    EXPECT_EQ(launcherFileName(c.name, used), c.file) << c.what;
  }
  // One set shared by the calls records the names already given. "/Home" is compared after
  // cleaning, so it clashes with "Home" and becomes number 3.
  std::set<std::string> used;
  EXPECT_EQ(launcherFileName("Home", used), "Home.desktop");
  EXPECT_EQ(launcherFileName("Home", used), "Home (2).desktop");
  EXPECT_EQ(launcherFileName("/Home", used), "Home (3).desktop");
  std::string long200(200, 'x');
  std::string clash = launcherFileName(long200, used);
  std::string second = launcherFileName(long200, used);
  // The suffix " (2)" takes 4 bytes, so the name is cut to 196 to stay within 200; the 8
  // subtracted below is the length of ".desktop".
  EXPECT_EQ(second, std::string(196, 'x') + " (2).desktop");
  EXPECT_LE(second.size() - 8, 200u);
  EXPECT_NE(clash, second);
}

TEST(Launchers, ExecArgumentsEscapedTwice) {
  // A quoted argument backslashes " ` $ \; then the string value's own rule doubles each
  // backslash; "%" is doubled as a field code.
  std::string t = launcherText("N", "/s/a$b\\c%d\"e.zts", "/p/ZT32", "/p");
  // Traced through both rules, "$" becomes "\$" and then "\\$", a single backslash becomes two and
  // then four, and the quote ends as two backslashes and a quote. The C++ literal doubles each of
  // these backslashes once more.
  EXPECT_NE(t.find("Exec=\"/p/ZT32\" \"/s/a\\\\$b\\\\\\\\c%%d\\\\\"e.zts\"\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Path=/p\n"), std::string::npos);
  EXPECT_NE(t.find("Name=N\n"), std::string::npos);
}

TEST(Launchers, MadeOnDropInAPrivateFolderAndValid) {
  testenv::app();
  testenv::freshHome();
  QTemporaryDir sessions;
  std::string folder = sessions.path().toStdString();
  std::vector<std::pair<std::string, std::string>> entries = {
      {folder + "/home.zts", "Home BBS"},
      {folder + "/odd name $HOME `x` \\ %f.zts", "Name with \"quotes\" and\nnewline"},
      {folder + "/twin.zts", "Home BBS"},
      {folder + "/dots.zts", "..."},
      {folder + "/", "no file"},  // no file name: left out
  };
  PhoneMimeData::keepMs() = 0;
  std::vector<std::string> made;
  std::string dragFolder;
  {
    PhoneMimeData mime(entries);
    EXPECT_TRUE(mime.hasFormat("text/uri-list"));
    QList<QUrl> urls = mime.urls();
    // Five entries go in and four come out, since the path ending in a slash names no file.
    ASSERT_EQ(urls.size(), 4);
    made = mime.makeLaunchers();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(mime.urls(), urls);  // a second request gets the same files
    dragFolder = mime.folder();
    struct stat st;
    ASSERT_EQ(::stat(dragFolder.c_str(), &st), 0);
    // Only the owner may enter the drag folder, while the launchers in it carry execute
    // permission.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(dragFolder)).absolutePath().toStdString(),
              QString::fromUtf8(qgetenv("XDG_RUNTIME_DIR")).toStdString() + "/telvane");
    std::vector<std::string> names;
    for (auto& f : made) {
      ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 0777, 0755u) << f;
      names.push_back(QFileInfo(QString::fromStdString(f)).fileName().toStdString());
      std::string out;
      EXPECT_TRUE(validates(f, &out)) << f << "\n" << out << readAll(f);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Home BBS.desktop", "Name with \"quotes\" andnewline.desktop",
                                               "Home BBS (2).desktop", "Session.desktop"}));
    // Nothing beside the session files.
    EXPECT_EQ(QDir(sessions.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
  }
  // No event loop runs between the end of the scope and these checks, so the removal must have
  // been done by the destructor itself.
  for (auto& f : made) EXPECT_NE(::access(f.c_str(), F_OK), 0) << f;
  EXPECT_NE(::access(dragFolder.c_str(), F_OK), 0);
  PhoneMimeData::keepMs() = 120000;
}

TEST(Launchers, CleanUpRemovesOnlyItsOwnFiles) {
  testenv::app();
  testenv::freshHome();
  PhoneMimeData::keepMs() = 0;
  std::string other;
  {
    PhoneMimeData mime(std::vector<std::pair<std::string, std::string>>{{"/s/a.zts", "A"}});
    ASSERT_EQ(mime.makeLaunchers().size(), 1u);
    // A foreign file in the drag folder must survive the clean-up, and the folder with it, while
    // A.desktop goes.
    other = mime.folder() + "/theirs.txt";
    std::ofstream(other) << "x";
  }
  EXPECT_EQ(::access(other.c_str(), F_OK), 0);
  EXPECT_NE(::access((QFileInfo(QString::fromStdString(other)).absolutePath() + "/A.desktop").toUtf8().constData(), F_OK), 0);
  PhoneMimeData::keepMs() = 120000;
}

}  // namespace
