// The program as a user meets it from outside and on a failed call: a second start of ZT32
// hands its session file to the running program, and a call that fails leaves the status bar's
// "Connecting" for the idle text.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/msgbox.h"
#include "program_fixture.h"
#include "session/msgwindow.h"
#include "sessionui/sessframe.h"
#include "shell/statbar.h"
#include "ztsf/ztsf.h"
#include "ztutil/texts.h"

namespace {

struct SecondStart : zt32test::ProgramFixture {
  void writeSession(const std::string& path, std::initializer_list<std::pair<uint32_t, std::string>> items) {
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    for (const auto& [item, text] : items) sfPutSessionItem(h, item, uint32_t(text.size() + 1), text.c_str());
    sfCloseSessionFile(h);
  }
};

// A second start of ZT32 (the program itself, another process of the same user) hands its
// session file to the running program, which opens and connects it as its own command line
// does; the same file handed again brings the open session to the front instead of a copy.
TEST_F(SecondStart, ASecondStartOpensItsFileInTheRunningProgram) {
  const QString runtime = home + "/runtime";
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  app->instanceFolder = runtime + "/telvane";  // where a start with this XDG_RUNTIME_DIR looks
  const std::string file = homePath("Library BBS.zts");
  writeSession(file, {{49, "Library BBS"}});
  ASSERT_TRUE(start());
  EXPECT_TRUE(session::sessOpenSessions().empty());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  // Relative to the second start's folder: the running program gets it whole.
  const QString folder = QFileInfo(QString::fromStdString(file)).absolutePath();
  auto secondStart = [&] {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(QString(TV_PROGRAM_DIR) + "/ZT32", {QFileInfo(QString::fromStdString(file)).fileName()});
    EXPECT_TRUE(p.waitForStarted(10000));
    // The running program answers in its own loop while the second start waits for it.
    EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(p.exitCode(), 0);
  };
  // The file names nothing to call: the connect asks whether to set the session up (No).
  boxes.answers = {plat::IDNO};
  secondStart();
  ASSERT_TRUE(waitFor([&] { return session::sessOpenSessions().size() == 1; }));
  session::SessionContext* c = onlySession();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::filesystem::path(c->path), std::filesystem::path(file));
  EXPECT_TRUE(waitFor([&] { return boxesWith(ztutil::utilText(5383)) == 1; }));
  // The phonebook in front; the same file again: no second copy, the session comes to the front.
  QMdiSubWindow* pb = frame()->phonebookWindow();
  ASSERT_NE(pb, nullptr);
  frame()->mdiClient()->setActiveSubWindow(pb);
  ASSERT_EQ(frame()->mdiClient()->activeSubWindow(), pb);
  secondStart();
  EXPECT_TRUE(waitFor([&] { return frame()->mdiClient()->activeSubWindow() == frameOf(c); }));
  EXPECT_EQ(session::sessOpenSessions().size(), 1u);
  EXPECT_EQ(boxesWith(ztutil::utilText(5383)), 1u);
}

// A call that is refused (nothing listens on the port) or whose host is unknown ends with its
// reason, and the status bar no longer says "Connecting".
TEST_F(SecondStart, AFailedCallLeavesConnectingInTheStatusBar) {
  int port = 0;
  {
    // A port of this machine on which nothing listens.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    close(fd);
  }
  ASSERT_TRUE(start());
  int n = 0;
  for (const std::string& destination : {"127.0.0.1:" + std::to_string(port), std::string("no-such-host.invalid")}) {
    SCOPED_TRACE(destination);
    const std::string file = homePath("refusing" + std::to_string(n++) + ".zts");
    writeSession(file, {{49, "Refusing host"}, {25, "Telnet"}, {833, "ZTXWWS.DLL"}, {26, "Telnet"}, {29, destination}});
    session::SessionContext* c = openSession(file);
    ASSERT_NE(c, nullptr);
    sessionui::CSessFrame* f = frameOf(c);
    shell::CSessStatusBar* bar = f->sessStatusBar();
    ASSERT_NE(bar, nullptr);
    const int pane = bar->panePos(shell::SK_STATUS);
    ASSERT_GE(pane, 0);
    boxes.shown.clear();
    command(c, sessionui::ID_CONNECT);
    // The reason is told; then the pane goes back to the idle text.
    ASSERT_TRUE(waitFor([&] { return !boxes.shown.empty(); }, 60000));
    EXPECT_TRUE(waitFor([&] { return bar->GetPaneText(pane) == ztutil::utilText(3128); }))
        << bar->GetPaneText(pane).toStdString();
    EXPECT_EQ(sessionui::sessConnectionState(*c), 0);
  }
}

}  // namespace
