// A new user's first hour with the program as it puts itself together, against telnetd on
// 127.0.0.1: the phonebook tells how the default session calls, a new session's Port Setup is
// kept with it, typed arrow keys reach the host in the default key mode, the host learns the
// terminal, a session opened again comes to the front instead of a second copy.
#include <QApplication>
#include <QImage>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "telnetd_host.h"
#include "terminal/pane.h"
#include "phonebook/document.h"
#include "platform/system.h"
#include "phonebook/listview.h"
#include "sessionui/sessframe.h"
#include "terminal/temu.h"
#include "ztmutilc/propsheet.h"
#include "ztsf/ztsf.h"
#include "ztutil/texts.h"

namespace {

struct FirstHour : zt32test::ProgramFixture {
  // A Telnet session file in the test's home.
  std::string telnetSession(const std::string& file, const std::string& destination,
                            const std::string& emulation = "VT100") {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "First hour host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, destination);
    put(23, emulation);
    sfCloseSessionFile(h);
    return path;
  }
  // The text the phonebook's list shows for the entry named NAME under the column headed HEADER.
  std::string listed(const std::string& name, const std::string& header) {
    phonebook::PhoneFrameContent* pb = phonebookContent();
    if (!pb) return "(no phonebook)";
    QAbstractItemModel* m = pb->list()->model();
    int nameColumn = -1, column = -1;
    for (int i = 0; i < m->columnCount(); ++i) {
      const std::string h = m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
      if (h == ztutil::utilText(3342)) nameColumn = i;
      if (h == header) column = i;
    }
    if (nameColumn < 0 || column < 0) return "(no column)";
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->index(r, nameColumn).data().toString().toStdString() == name)
        return m->index(r, column).data().toString().toStdString();
    return "(no entry)";
  }
  static std::string screen(session::SessionContext* c) {
    std::string all;
    for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
};

// The default session names no device, so its calls go through Telnet: the phonebook says so
// instead of naming a modem line.
TEST_F(FirstHour, ThePhonebookShowsTheDefaultSessionCallingThroughTelnet) {
  ASSERT_TRUE(start());
  ASSERT_NE(phonebookContent(), nullptr);
  ASSERT_TRUE(waitFor([&] { return listed("Default Session", ztutil::utilText(3349)) != "(no entry)"; }));
  EXPECT_EQ(listed("Default Session", ztutil::utilText(3349)), "(Telnet)");
  EXPECT_EQ(listed("Default Session", ztutil::utilText(3346)), "(Telnet)");
}

// A session of the phonebook whose destination names no port, never called: its Properties'
// Connection page shows Telnet, and Telnet Properties show Port Setup before any call, its
// field labelled; the port set there is kept with the session, and the session opened then
// calls telnetd on that port.
TEST_F(FirstHour, ATelnetPortSetBeforeTheFirstCallIsKeptAndUsed) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("echo 'Welcome to the port host'\nsleep 30\n"));
  ASSERT_TRUE(plat::ensureFolder(dataPath()));
  const std::string path = dataPath("porthost.zts");
  {
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& v) { sfPutSessionItem(h, item, uint32_t(v.size() + 1), v.c_str()); };
    put(session::ITEM_NAME, "Port host");
    put(session::ITEM_DESTINATION, "127.0.0.1");
    ASSERT_EQ(sfCloseSessionFile(h), SF_OK);
  }
  ASSERT_TRUE(start());
  phonebook::PhoneFrameContent* pb = phonebookContent();
  ASSERT_NE(pb, nullptr);
  int index = -1;
  ASSERT_TRUE(waitFor([&] { return (index = phonebook::thePhonebook->FindEntry(path)) >= 0; })) << [&] {
    std::string all;
    for (int i = 0; i < phonebook::thePhonebook->tableSize(); ++i)
      if (phonebook::PhoneEntry* e = phonebook::thePhonebook->entry(i)) all += e->path() + "\n";
    return all;
  }();
  ASSERT_TRUE(waitFor([&] {
    pb->list()->selectEntries({index});
    return pb->list()->selectedEntries(2) == std::vector<int>{index};
  }));
  bool done = false, pageShown = false;
  testenv::onNextModal([&](QWidget* w) {
    auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(w);
    ASSERT_TRUE(sheet);
    sheet->SetActivePage(1);
    auto* view = sheet->findChild<QTreeWidget*>("1089");
    ASSERT_TRUE(view && !view->selectedItems().isEmpty());
    EXPECT_EQ(view->selectedItems().front()->text(0).toStdString(), "Telnet");
    EXPECT_EQ(view->selectedItems().front()->text(1).toStdString(), "TCP/IP");
    testenv::onNextModal([&](QWidget* d) {
      pageShown = d->windowTitle() == "Port Setup";
      auto* edit = d->findChild<QLineEdit*>("31011");
      ASSERT_TRUE(edit);
      EXPECT_EQ(edit->text().toStdString(), "23");
      auto* form = d->findChild<QFormLayout*>();
      ASSERT_TRUE(form);
      auto* label = qobject_cast<QLabel*>(form->labelForField(edit));
      ASSERT_TRUE(label);
      EXPECT_EQ(label->text().toStdString(), "&Port number:");
      edit->setText(QString::number(host.port));
      d->adjustSize();
      d->grab().save(testenv::screenshotDir() + "/port-setup.png");
      d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      if (d->isVisible()) {
        ADD_FAILURE() << "Port Setup refused port " << host.port;
        qobject_cast<QDialog*>(d)->reject();
      }
    });
    sheet->findChild<QPushButton*>("1126")->click();  // Properties...
    sheet->findChild<QPushButton*>("1")->click();
    done = true;
  });
  plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, 33107, 0);  // Properties
  ASSERT_TRUE(waitFor([&] { return done && !QApplication::activeModalWidget(); }));
  EXPECT_TRUE(pageShown);
  session::SessionContext* c = openSession(path, true);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(waitFor([&] { return screen(c).find("Welcome to the port host") != std::string::npos; })) << screen(c);
}

TEST_F(FirstHour, ArrowKeysReachTheHostThatKnowsTheTerminal) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start(
      "i=0; while [ \"$(stty size)\" = '0 0' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
      "printf 'term=%s size=%s\\r\\n' \"$TERM\" \"$(stty size)\"\n"
      "stty raw -echo\n"
      "k=$(dd bs=1 count=6 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
      "trap 'printf \"winch:%s keys:%s\\r\\n\" \"$(stty size)\" \"$k\"' WINCH\n"
      "printf '\\033[?3h'\n"  // DECCOLM: 132 columns (and a cleared screen)
      "while :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(telnetSession("keys.zts", "127.0.0.1:" + std::to_string(host.port)), true);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("term=") != std::string::npos; })) << screen(c);
  EXPECT_NE(screen(c).find("term=vt100 size=24 80"), std::string::npos) << screen(c);
  // Typed into the session's terminal as a user types: the program's key filter hands the
  // keys the emulation claims to the pane; Up and Home go as the VT100 sends them.
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_NE(w, nullptr);
  terminal::TerminalPane* p = w->topView()->pane();
  frame()->activateWindow();
  p->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == p; }, 10000));
  QTest::keyClick(p, Qt::Key_Up);
  QTest::keyClick(p, Qt::Key_Down);
  // Then the host's DECCOLM widens the screen: the host is told the new size at once, and
  // shows it with the keys it read.
  ASSERT_TRUE(waitFor([&] { return screen(c).find("winch:") != std::string::npos; })) << screen(c);
  EXPECT_NE(screen(c).find("winch:24 132 keys:1b5b411b5b42"), std::string::npos) << screen(c);
}

// The ink (pixels unlike the background) of each text row of a picture of the pane.
std::vector<int> rowInk(const QImage& img, const terminal::TerminalPane* p, int rows) {
  std::vector<int> ink;
  const QRgb back = img.pixel(img.width() - 2, img.height() - 2);
  for (int r = 1; r <= rows; ++r) {
    const int top = p->cellOrigin(0, r).y();
    int n = 0;
    for (int y = std::max(0, top); y < std::min(img.height(), top + p->cellHeight()); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != back;
    ink.push_back(n);
  }
  return ink;
}

// In a TTY session the lines typed show while the screen's text is read, and a click into the
// terminal keeps them: not only the last line.
TEST_F(FirstHour, TypedLinesStayInATtyTerminalAndAfterAClick) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'ready\\r\\n'\nexec cat\n"));  // the line discipline echoes
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(telnetSession("tty.zts", "127.0.0.1:" + std::to_string(host.port), "TTY"), true);
  ASSERT_NE(c, nullptr);
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_NE(w, nullptr);
  terminal::TerminalPane* p = w->topView()->pane();
  // What the window holds (asking the engine for its screen would take the changes the
  // window's next frame fetches).
  auto shownRows = [&] {
    std::string all;
    terminal::TerminalEmulation* t = terminal::temuOf(*c);
    for (int r = 0; t && r < 12; ++r) {
      char b[100];
      terminal::temuGetRowText(t, r, b, sizeof b);
      all += std::string(b) + "\n";
    }
    return all;
  };
  ASSERT_TRUE(waitFor([&] { return shownRows().find("ready") != std::string::npos; })) << shownRows();
  frame()->activateWindow();
  p->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == p; }, 10000));
  for (const char* line : {"first line", "second line", "third line"}) {
    QTest::keyClicks(p, line);
    QTest::keyClick(p, Qt::Key_Return);
  }
  // Meanwhile the screen's text is read as Find, copy and the text services read it: the
  // window still gets every change, so every line typed shows.
  ASSERT_TRUE(waitFor([&] {
    const std::string s = screen(c);
    return s.find("third line") != s.rfind("third line");
  })) << screen(c);
  ASSERT_TRUE(waitFor([&] {
    const std::string s = shownRows();
    return s.find("first line") != std::string::npos && s.find("third line") != s.rfind("third line");
  })) << shownRows();
  ASSERT_TRUE(waitFor([&] { return !c->screenDirty; }));
  const int rows = 10;  // a blank row, "Connected", "ready", three lines typed and echoed, the cursor's
  const QImage shown = p->grab().toImage();
  shown.save(testenv::screenshotDir() + "/tty-before-click.png");
  const std::vector<int> before = rowInk(shown, p, rows);
  int inked = 0;
  for (int i = 0; i < rows; ++i) inked += before[size_t(i)] > 0;
  ASSERT_GE(inked, 8) << "the typed lines and their echo show\n" << shownRows();
  const uint64_t paints = p->paintCount();
  QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(p->width() / 2, p->height() / 2));
  ASSERT_TRUE(waitFor([&] { return p->paintCount() > paints && !c->screenDirty; }));
  const QImage after = p->grab().toImage();
  after.save(testenv::screenshotDir() + "/tty-after-click.png");
  const std::vector<int> ink = rowInk(after, p, rows);
  for (int i = 0; i < rows - 2; ++i)
    EXPECT_EQ(ink[size_t(i)] > 0, before[size_t(i)] > 0) << "row " << i + 1 << "\n" << shownRows();
}

TEST_F(FirstHour, TheSameSessionOpenedAgainComesToTheFront) {
  ASSERT_TRUE(start());
  const std::string path = telnetSession("twice.zts", "127.0.0.1:1");
  session::SessionContext* c = openSession(path);
  ASSERT_NE(c, nullptr);
  QMdiArea* area = frame()->mdiClient();
  QMdiSubWindow* pb = frame()->phonebookWindow();
  ASSERT_NE(pb, nullptr);
  area->setActiveSubWindow(pb);
  ASSERT_EQ(area->activeSubWindow(), pb);
  EXPECT_EQ(openSession(path), c);  // the open one, not a copy
  EXPECT_EQ(session::sessOpenSessions().size(), 1u);
  EXPECT_EQ(area->activeSubWindow(), frameOf(c));
  // The Window menu's choice of the session brings it in front of the phonebook again.
  area->setActiveSubWindow(pb);
  pb->raise();
  QMenu* win = frame()->windowMenu();
  ASSERT_NE(win, nullptr);
  emit win->aboutToShow();
  QAction* entry = nullptr;
  for (QAction* a : win->actions())
    if (a->text().contains("First hour host") || a->text().contains("twice")) entry = a;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  EXPECT_EQ(area->activeSubWindow(), frameOf(c));
  // Raised: the session window is the last (top) of the area's stacking order.
  EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), frameOf(c));
}

}  // namespace
