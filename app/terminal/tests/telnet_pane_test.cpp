// End to end in a pane: a session file naming a Telnet host connects through the real driver to
// telnetd on 127.0.0.1, which runs a full-screen program; the pane shows what it drew where it
// drew it, and keys typed into the pane reach the program.
#include <QApplication>
#include <QKeyEvent>

#include "qt_env.h"
#include "session/connect.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "telnetd_host.h"
#include "term_fixture.h"
#include "terminal/view.h"

using namespace terminal;

TEST(TelnetPane, AFullScreenProgramThroughTelnetd) {
  telnettest::TelnetdHost host;
  // The program draws with the VT100's own strings, then echoes one line it reads.
  ASSERT_TRUE(host.start(
      "export TERM=vt100\n"
      "tput clear; tput cup 10 20; printf 'FULL SCREEN'; tput cup 23 0; printf 'status line'\n"
      "tput cup 12 5; stty -echo; read line; tput cup 14 5; printf 'got:%s' \"$line\"\n"
      "sleep 30\n"));
  testenv::app();
  std::string t = (std::filesystem::temp_directory_path() / "tpane-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  plat::setMessageBoxService([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  session::sessionServices() = session::SessionServices{};
  installTerminalCore();
  session::sessionServices().hasView = [](session::SessionContext&) { return true; };
  const std::string path = dir + "/host.zts";
  {
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Local host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1 " + std::to_string(host.port));
    put(23, "VT100");
    sfCloseSessionFile(h);
  }
  auto c = session::sessCreateContext(0, path, false);
  ASSERT_TRUE(c);
  ASSERT_EQ(session::sessStartLink(*c), 1);
  {
    TerminalWindow w(c.get(), nullptr);
    w.resize(w.terminalSizeHint());
    w.show();
    auto pump = [&](const std::function<bool()>& done) { return termtest::pumpSessionUntil(*c, done); };
    auto row = [&](int r) {
      TerminalEmulation* t = temuOf(*c);
      if (!t || !t->hasArrays()) return std::string();
      const auto& v = t->chars[size_t(t->screenRowIndex(r))];
      return std::string(v.begin(), v.begin() + t->displayColumns);
    };
    EXPECT_EQ(session::sessConnect(*c), 0);
    ASSERT_TRUE(pump([&] { return row(11).find("FULL SCREEN") != std::string::npos && row(24).find("status line") == 0; }))
        << row(11) << "|" << row(24);
    EXPECT_EQ(row(11).find("FULL SCREEN"), 20u);
    // Typed into the pane: the program reads the line.
    TerminalPane* p = w.topView()->pane();
    for (char ch : std::string("hello\r")) {
      QKeyEvent e(QEvent::KeyPress, ch == '\r' ? Qt::Key_Return : Qt::Key_A, {}, QString(QChar(ch)));
      QApplication::sendEvent(p, &e);
    }
    ASSERT_TRUE(pump([&] { return row(15).find("got:hello") != std::string::npos; })) << row(15);
    EXPECT_EQ(row(15).find("got:hello"), 5u);
    ztutil::cnctHangUp(c->connection);
    pump([&] { return c->connState == 0; });
    w.detach();
  }
  session::sessStopLink(*c);
  session::sessDestroyMsgWindow(*c);
  session::sessFreeContext(c);
  plat::setMessageBoxService(nullptr);
  session::sessionServices() = session::SessionServices{};
  std::filesystem::remove_all(dir);
}
