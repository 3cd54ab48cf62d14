// A RIPscrip host through the Telnet driver, as a user meets it in the program: telnetd on
// 127.0.0.1 runs a host that draws a scene with buttons and records what comes back; the user
// clicks a button and types a hot key, and each command reaches the host once.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <fstream>
#include <sys/stat.h>

#include "platform/bytes.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/terminal_standin.h"
#include "rip/window.h"
#include "telnetd_host.h"
#include "terminal/graphics.h"
#include "terminal/pane.h"
#include "terminal/temu.h"
#include "ztsf/ztsf.h"

namespace {

struct RipHost : zt32test::ProgramFixture {
  std::string ripSession(const std::string& file, const std::string& destination) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "RIP host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, destination);
    put(23, "RIPscrip");
    // "Button hot keys" on.
    uint8_t one[4];
    plat::putU32(one, 1);
    sfPutSessionItem(h, 4462, 4, one);
    sfCloseSessionFile(h);
    return path;
  }
  static std::string screen(session::SessionContext* c) {
    std::string all;
    for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
};

// Base-36 numbers of the scene.
std::string b36(int v, int w = 2) {
  std::string s(size_t(w), '0');
  for (int i = w - 1; i >= 0; --i, v /= 36) s[size_t(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36];
  return s;
}

TEST_F(RipHost, AButtonClickedAndAHotKeyTypedReachTheHostOnce) {
  telnettest::TelnetdHost host;
  ASSERT_FALSE(host.dir.empty());
  const std::string style = "1B" + b36(0) + b36(0) + b36(2) + b36(256 | 1024, 4) + b36(0) + b36(15) + b36(0) +
                            b36(15) + b36(8) + b36(7) + b36(0) + b36(0) + b36(12) + b36(9) + "000000";
  auto button = [](int x0, int y0, int x1, int y1, int hot, const std::string& text) {
    return "1U" + b36(x0) + b36(y0) + b36(x1) + b36(y1) + b36(hot) + "00" + text;
  };
  {
    std::ofstream f(host.dir + "/scene.rip", std::ios::binary);
    f << "!|*|" << style << "|" << button(40, 40, 160, 80, 'Y', "<>Yes<>yes^m") << "|"
      << button(200, 40, 320, 80, 'N', "<>No<>no^m") << "\r\nPress a button\r\n";
  }
  ASSERT_TRUE(host.start(
      "i=0; while [ \"$(stty size)\" = '0 0' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
      "stty raw -echo\n"
      "cat " + host.dir + "/scene.rip\n"
      "dd bs=1 count=8 2>/dev/null > " + host.dir + "/got.tmp\n"
      "mv " + host.dir + "/got.tmp " + host.dir + "/got.txt\n"
      "printf 'thanks\\r\\n'\n"
      "while :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(ripSession("rip.zts", "127.0.0.1:" + std::to_string(host.port)), true);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("Press a button") != std::string::npos; })) << screen(c);
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_NE(w, nullptr);
  terminal::TerminalPane* p = w->topView()->pane();
  auto* rt = dynamic_cast<rip::RipTerminal*>(p->graphics());
  ASSERT_NE(rt, nullptr);
  // The host's text line is drawn into the picture's text window (its first cells).
  auto textShown = [&] {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 14 * 8; ++x)
        if (rt->core().pixels()[y * 640 + x] != 0) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return textShown() && rt->core().fields().size() == 2; }))
      << rt->core().fields().size() << " " << textShown() << "\n" << screen(c);
  frame()->activateWindow();
  p->setFocus();
  QApplication::processEvents();
  QDir().mkpath(TV_SCREENSHOT_DIR);
  frameOf(c)->grab().save(QString(TV_SCREENSHOT_DIR) + "/rip-session.png");
  // The Yes button clicked, the No button's hot key typed.
  QTest::mouseClick(p, Qt::LeftButton, {}, p->pictureOrigin() + QPoint(100, 60));
  QTest::keyClick(p, Qt::Key_N);
  QTest::keyClick(p, Qt::Key_Z);  // no button's: typed to the host
  const std::string got = host.dir + "/got.txt";
  ASSERT_TRUE(waitFor([&] { return !telnettest::readText(got).empty(); })) << screen(c);
  EXPECT_EQ(telnettest::readText(got), "yes\rno\rz");
}

// Answers every modal dialog the program shows with ANSWER (accept or reject), as a user would,
// while it lives.
struct DialogAnswerer {
  QTimer timer;
  explicit DialogAnswerer(std::function<void(QDialog*)> answer) {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [answer] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()); d && d->isVisible()) answer(d);
    });
    timer.start();
  }
};

// The host's scene sent once the terminal size is known, in raw mode; then it waits.
std::string sendsThenWaits(const std::string& dir, const std::string& scene) {
  {
    std::ofstream f(dir + "/scene.rip", std::ios::binary);
    f << scene;
  }
  return "i=0; while [ \"$(stty size)\" = '0 0' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
         "stty raw -echo\n"
         "cat " + dir + "/scene.rip\n";
}

TEST_F(RipHost, ASavedVariableIsFoundAgainWhenTheProgramRunsAgain) {
  const std::string define = "!|1D00100ALPHA:one\r\n";
  {
    // The host defines a saved variable; the user takes the offered value.
    telnettest::TelnetdHost host;
    ASSERT_FALSE(host.dir.empty());
    ASSERT_TRUE(host.start(sendsThenWaits(host.dir, define) + "while :; do sleep 1 & wait $!; done\n"));
    ASSERT_TRUE(start());
    DialogAnswerer user([](QDialog* d) { d->accept(); });
    session::SessionContext* c = openSession(ripSession("rip.zts", "127.0.0.1:" + std::to_string(host.port)), true);
    ASSERT_NE(c, nullptr);
    auto defined = [&] {
      terminal::TerminalWindow* w = terminalOf(c);
      auto* rt = w ? dynamic_cast<rip::RipTerminal*>(w->topView()->pane()->graphics()) : nullptr;
      return rt && rt->core().userDatabase().Lookup("ALPHA") != nullptr;
    };
    ASSERT_TRUE(waitFor(defined)) << screen(c);
    ASSERT_TRUE(exitProgram());
  }
  struct stat st{};
  ASSERT_EQ(::stat(dataPath("rip/database.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The next run: a host command with the variable gets its value, nobody is asked.
  telnettest::TelnetdHost host;
  ASSERT_FALSE(host.dir.empty());
  ASSERT_TRUE(host.start(sendsThenWaits(host.dir, "!|1\x1b" "0000<$ALPHA$>\r\n") +
                         "dd bs=1 count=5 2>/dev/null > " + host.dir + "/got.tmp\n"
                         "mv " + host.dir + "/got.tmp " + host.dir + "/got.txt\n"
                         "while :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(restart());
  int asked = 0;
  DialogAnswerer user([&asked](QDialog* d) {
    ++asked;
    d->reject();
  });
  session::SessionContext* c = openSession(ripSession("rip2.zts", "127.0.0.1:" + std::to_string(host.port)), true);
  ASSERT_NE(c, nullptr);
  const std::string got = host.dir + "/got.txt";
  ASSERT_TRUE(waitFor([&] { return !telnettest::readText(got).empty(); })) << screen(c);
  EXPECT_EQ(telnettest::readText(got), "<one>");
  EXPECT_EQ(asked, 0);
}

}  // namespace
