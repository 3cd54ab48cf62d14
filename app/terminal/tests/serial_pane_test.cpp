// End to end in a pane over the serial driver: a session file naming a serial port that is one
// end of a pseudo-terminal pair whose other end runs a shell (socat); the pane shows what the
// shell prints and keys typed into the pane reach it.
#include <QApplication>
#include <QKeyEvent>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "qt_env.h"
#include "session/connect.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "term_fixture.h"
#include "terminal/view.h"

using namespace terminal;

namespace {

// A shell on a pseudo-terminal; `port` is the device the session opens.
struct PtyShell {
  pid_t pid = -1;
  std::string port;
  bool start(const std::string& dir) {
    const std::string link = dir + "/tty";
    std::vector<std::string> args = {"socat", "PTY,link=" + link + ",raw,echo=0",
                                     "EXEC:/bin/sh -i,pty,stderr,setsid,ctty"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "socat", nullptr, nullptr, argv.data(), environ) != 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      std::error_code ec;
      std::filesystem::path p = std::filesystem::read_symlink(link, ec);
      if (!ec) {
        port = p.string();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ~PtyShell() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace

TEST(SerialPane, AShellOnAPseudoTerminal) {
  testenv::app();
  termtest::SessionHome home("spane");
  PtyShell shell;
  ASSERT_TRUE(shell.start(home.dir));
  auto c = home.create("serial.zts", {{session::ITEM_NAME, "Serial shell"},
                                      {session::ITEM_DEVICE, "Standard COM Port"},
                                      {session::ITEM_PORT, shell.port},
                                      {23, "VT100"}});
  ASSERT_TRUE(c);
  ASSERT_EQ(session::sessStartLink(*c), 1);
  {
    TerminalWindow w(c.get(), nullptr);
    w.resize(w.terminalSizeHint());
    w.show();
    auto pump = [&](const std::function<bool()>& done) { return termtest::pumpSessionUntil(*c, done); };
    auto screen = [&] {
      std::string all;
      TerminalEmulation* t = temuOf(*c);
      if (!t || !t->hasArrays()) return all;
      for (int r = 1; r <= t->displayRows; ++r) {
        const auto& v = t->chars[size_t(t->screenRowIndex(r))];
        all += std::string(v.begin(), v.begin() + t->displayColumns) + "\n";
      }
      return all;
    };
    EXPECT_EQ(session::sessConnect(*c), 0);
    ASSERT_TRUE(pump([&] { return c->connState == 2; }));
    // Typed into the pane: the shell works it out and prints the answer.
    TerminalPane* p = w.topView()->pane();
    for (char ch : std::string("echo $((6*7))x\r")) {
      QKeyEvent e(QEvent::KeyPress, ch == '\r' ? Qt::Key_Return : Qt::Key_A, {}, QString(QChar(ch)));
      QApplication::sendEvent(p, &e);
    }
    ASSERT_TRUE(pump([&] { return screen().find("\n42x ") != std::string::npos; })) << screen();
    ztutil::cnctHangUp(c->connection);
    pump([&] { return c->connState == 0; });
    w.detach();
  }
  termtest::closeSession(c);
}
