// Settings of a connected session in the started program, against telnetd on 127.0.0.1: the
// Terminal page's emulation, Color Setup's colours and the page's screen size take effect while
// the host is on the line, and with Auto snap on the frame takes the new terminal's size.
#include <QApplication>
#include <QLineEdit>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>

#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "telnetd_host.h"
#include "terminal/pane.h"
#include "ztmutilc/propsheet.h"
#include "ztsf/ztsf.h"

namespace {

struct ConnectedSettings : zt32test::ProgramFixture {
  // A Telnet session file in the test's home: EMULATION, and Auto snap (item 520) when SNAP.
  std::string telnetSession(const std::string& file, uint16_t port, const std::string& emulation, int snap = 0) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Settings host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(port));
    put(23, emulation);
    if (snap) {
      const uint8_t v[2] = {uint8_t(snap), 0};
      sfPutSessionItem(h, 520, 2, v);
    }
    sfCloseSessionFile(h);
    return path;
  }
  static std::vector<std::string> rows(session::SessionContext* c) { return session::termScreenRows(*c); }
  static std::string screen(session::SessionContext* c) {
    std::string all;
    for (const std::string& row : rows(c)) all += row + "\n";
    return all;
  }
  // Opens the session's Properties at the Terminal page as its Session menu does; FN acts on
  // the sheet, then OK is pressed. True once the sheet has closed.
  bool terminalPage(session::SessionContext* c, std::function<void(QWidget*)> fn) {
    bool done = false;
    testenv::onNextModal([&done, fn](QWidget* w) {
      auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(w);
      if (sheet) sheet->SetActivePage(2);
      fn(w);
      if (auto* ok = w->findChild<QPushButton*>("1")) ok->click();
      done = true;
    });
    command(c, sessionui::ID_SESS_PROPERTIES);
    return waitFor([&] { return done && !QApplication::activeModalWidget(); });
  }
  static terminal::TerminalPane* pane(session::SessionContext* c) {
    terminal::TerminalWindow* w = terminalOf(c);
    return w && w->topView() ? w->topView()->pane() : nullptr;
  }
};

// The host draws "far" at row 5, column 10 with a cursor-position sequence, again and again.
// TTY shows the sequence as text; once VT100 runs, the word stands where the host put it.
TEST_F(ConnectedSettings, AnotherEmulationTakesOverTheLineAtOnce) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("while :; do printf '\\033[5;10Hfar\\r\\n'; sleep 0.2; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(telnetSession("emu.zts", host.port, "TTY"), true);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("[5;10Hfar") != std::string::npos; })) << screen(c);
  ASSERT_TRUE(terminalPage(c, [](QWidget* w) {
    auto* emu = w->findChild<QComboBox*>("1609");
    ASSERT_TRUE(emu);
    const int i = emu->findText("VT100");
    ASSERT_GE(i, 0);
    emu->setCurrentIndex(i);
    emit emu->activated(i);
  }));
  // Cleared first, so no earlier TTY text is left to be found.
  command(c, sessionui::ID_CLEAR_SCREEN);
  EXPECT_TRUE(waitFor([&] {
    const auto r = rows(c);
    return r.size() > 4 && r[4].compare(9, 3, "far") == 0 && screen(c).find("[5;10H") == std::string::npos;
  })) << screen(c);
}

// Color Setup from the Terminal page of a connected session: the terminal's background is the
// palette's dark red (128, 0, 0) once the sheet closes, without a new call.
TEST_F(ConnectedSettings, ColourSetupRecoloursTheOpenTerminal) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'ready\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(telnetSession("colour.zts", host.port, "VT100"), true);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("ready") != std::string::npos; })) << screen(c);
  terminal::TerminalPane* p = pane(c);
  ASSERT_NE(p, nullptr);
  const QColor darkRed(128, 0, 0);
  // A cell far from the text: the last row, the middle column.
  auto blankCell = [&] {
    const QImage img = p->grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() - 3);
  };
  ASSERT_NE(blankCell(), darkRed);
  bool chosen = false;
  ASSERT_TRUE(terminalPage(c, [&](QWidget* w) {
    testenv::onNextModal([&](QWidget* d) {
      auto* back = d->findChild<QRadioButton*>("1355");
      auto* swatch = d->findChild<QAbstractButton*>("1341");  // the terminal's palette entry 4
      ASSERT_TRUE(back && swatch);
      back->click();
      swatch->click();
      d->findChild<QPushButton*>("1")->click();
      chosen = true;
    });
    w->findChild<QPushButton*>("1606")->click();  // Color Setup...
  }));
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(waitFor([&] { return blankCell() == darkRed; })) << blankCell().name().toStdString();
}

// Rows 30 on the Terminal page: the host's terminal has 30 rows; with Auto snap on the frame
// takes the size that shows them all, with it off the frame keeps its size.
TEST_F(ConnectedSettings, AScreenSizeReachesTheHostAndAutoSnapFitsTheFrame) {
  ASSERT_TRUE(start());
  frame()->resize(1600, 1200);
  for (int snap : {0, 1}) {
    SCOPED_TRACE(snap);
    telnettest::TelnetdHost host;
    ASSERT_TRUE(host.start("while :; do printf '\\033[H\\033[2Jsize=%s\\r\\n' \"$(stty size)\"; sleep 0.2; done\n"));
    session::SessionContext* c =
        openSession(telnetSession("size" + std::to_string(snap) + ".zts", host.port, "VT100", snap), true);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(waitFor([&] { return screen(c).find("size=24 80") != std::string::npos; })) << screen(c);
    sessionui::CSessFrame* f = frameOf(c);
    ASSERT_NE(f, nullptr);
    f->showNormal();
    const QSize before = f->fittingFrameSize() - QSize(40, 40);
    f->resize(before);
    ASSERT_TRUE(waitFor([&] { return f->size() == before; }));
    ASSERT_TRUE(terminalPage(c, [](QWidget* w) {
      auto* r = w->findChild<QLineEdit*>("1598");
      ASSERT_TRUE(r);
      r->setText("30");
      emit r->textEdited("30");
    }));
    EXPECT_TRUE(waitFor([&] { return screen(c).find("size=30 80") != std::string::npos; })) << screen(c);
    int rowsNow = 0, cols = 0;
    ASSERT_TRUE(session::termScreenSize(*c, &rowsNow, &cols));
    EXPECT_EQ(rowsNow, 30);
    if (snap)
      EXPECT_TRUE(waitFor([&] { return f->size() == f->fittingFrameSize(); }))
          << f->width() << "x" << f->height() << " for " << f->fittingFrameSize().width() << "x"
          << f->fittingFrameSize().height();
    else
      EXPECT_EQ(f->size(), before);
    closeAllSessions();
  }
}

}  // namespace
