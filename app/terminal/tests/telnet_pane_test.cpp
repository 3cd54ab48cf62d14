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
#include "shell/globals.h"
#include "shell/keys.h"
#include "terminal/options.h"
#include "terminal/pane.h"
#include "terminal/view.h"

using namespace terminal;

namespace {

// A Telnet session on telnetd in a terminal window of its own: the session file names the host
// and the emulation, the engine runs, the window shows the pane.
struct TelnetPaneSession {
  TelnetPaneSession(const std::string& destination, const std::string& emulation) {
    testenv::app();
    c = home.create("host.zts", {{session::ITEM_NAME, "Local host"},
                                 {session::ITEM_DEVICE, "Telnet"},
                                 {session::ITEM_DESTINATION, destination},
                                 {23, emulation}});
    if (!c || session::sessStartLink(*c) != 1) return;
    w = std::make_unique<TerminalWindow>(c.get(), nullptr);
    w->resize(w->terminalSizeHint());
    w->show();
  }
  ~TelnetPaneSession() {
    if (c && c->connection) {
      ztutil::cnctHangUp(c->connection);
      pump([&] { return c->connState == 0; });
    }
    if (w) w->detach();
    w.reset();
    termtest::closeSession(c);
  }
  bool ok() const { return c && w; }
  bool pump(const std::function<bool()>& done) { return termtest::pumpSessionUntil(*c, done); }
  std::string row(int r) {
    TerminalEmulation* t = temuOf(*c);
    if (!t || !t->hasArrays()) return std::string();
    const auto& v = t->chars[size_t(t->screenRowIndex(r))];
    return std::string(v.begin(), v.begin() + std::min<size_t>(v.size(), size_t(t->displayColumns)));
  }
  std::string screen() {
    std::string all;
    TerminalEmulation* t = temuOf(*c);
    for (int r = 1; t && r <= t->displayRows; ++r) all += row(r) + "\n";
    return all;
  }
  bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }
  TerminalPane* pane() { return w->topView()->pane(); }

  termtest::SessionHome home{"tpane"};
  std::unique_ptr<session::SessionContext> c;
  std::unique_ptr<TerminalWindow> w;
};

}  // namespace

TEST(TelnetPane, AFullScreenProgramThroughTelnetd) {
  telnettest::TelnetdHost host;
  // The program draws with the VT100's own strings, then echoes one line it reads.
  ASSERT_TRUE(host.start(
      "export TERM=vt100\n"
      "tput clear; tput cup 10 20; printf 'FULL SCREEN'; tput cup 23 0; printf 'status line'\n"
      "tput cup 12 5; stty -echo; read line; tput cup 14 5; printf 'got:%s' \"$line\"\n"
      "sleep 30\n"));
  TelnetPaneSession s("127.0.0.1 " + std::to_string(host.port), "VT100");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(session::sessConnect(*s.c), 0);
  ASSERT_TRUE(s.pump([&] { return s.row(11).find("FULL SCREEN") != std::string::npos && s.row(24).find("status line") == 0; }))
      << s.row(11) << "|" << s.row(24);
  EXPECT_EQ(s.row(11).find("FULL SCREEN"), 20u);
  // Typed into the pane: the program reads the line.
  for (char ch : std::string("hello\r")) {
    QKeyEvent e(QEvent::KeyPress, ch == '\r' ? Qt::Key_Return : Qt::Key_A, {}, QString(QChar(ch)));
    QApplication::sendEvent(s.pane(), &e);
  }
  ASSERT_TRUE(s.pump([&] { return s.row(15).find("got:hello") != std::string::npos; })) << s.row(15);
  EXPECT_EQ(s.row(15).find("got:hello"), 5u);
}
