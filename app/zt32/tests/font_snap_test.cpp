// Font Setup's Auto snap in the started program: with it on, the session's frame takes the size
// that shows the whole terminal; "Horizontal only" the width alone; off leaves the frame as it is.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>

#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "sessionui/sessframe.h"
#include "terminal/layout.h"
#include "terminal/session_terminal.h"
#include "terminal/view.h"
#include "ztmutilc/propsheet.h"
#include "ztsf/ztsf.h"

namespace {

struct FontSnap : zt32test::ProgramFixture {
  std::string telnetSession(const std::string& file) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Snap host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:1");
    sfCloseSessionFile(h);
    return path;
  }
};

TEST_F(FontSnap, AutoSnapSizesTheFrameToTheTerminal) {
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(telnetSession("snap.zts"));
  ASSERT_NE(c, nullptr);
  sessionui::CSessFrame* f = frameOf(c);
  ASSERT_NE(f, nullptr);
  struct Case { const char* button; bool width, height; };
  const Case cases[] = {{"2068", false, false}, {"2067", true, false}, {"2069", true, true}};
  for (const Case& k : cases) {
    f->showNormal();
    const QSize fit = f->fittingFrameSize();
    const QSize away = fit - QSize(60, 50);  // smaller than the terminal, so the area holds the fit
    f->resize(away);
    ASSERT_TRUE(waitFor([&] { return f->size() == away; }));
    bool done = false;
    testenv::onNextModal([&](QWidget* w) {
      auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(w);
      ASSERT_TRUE(sheet);
      sheet->SetActivePage(2);
      testenv::onNextModal([&](QWidget* d) {
        auto* snap = d->findChild<QRadioButton*>(k.button);
        ASSERT_TRUE(snap) << k.button;
        snap->setChecked(true);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      });
      sheet->findChild<QPushButton*>("1604")->click();  // Font Setup...
      sheet->findChild<QPushButton*>("1")->click();
      done = true;
    });
    command(c, sessionui::ID_SESS_PROPERTIES);
    ASSERT_TRUE(waitFor([&] { return done && !QApplication::activeModalWidget(); })) << k.button;
    const QSize want = f->fittingFrameSize();
    EXPECT_EQ(f->width(), k.width ? want.width() : away.width()) << k.button;
    EXPECT_EQ(f->height(), k.height ? want.height() : away.height()) << k.button;
  }
}

// The automatic font size: ticked in Font Setup, the font fits the window at once, and a larger
// window gets a larger font at which the whole terminal still shows.
TEST_F(FontSnap, TheAutomaticFontSizeFitsTheTerminalToTheWindow) {
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(telnetSession("fit.zts"));
  ASSERT_NE(c, nullptr);
  sessionui::CSessFrame* f = frameOf(c);
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_TRUE(f && w);
  f->showNormal();
  bool done = false;
  testenv::onNextModal([&](QWidget* s) {
    auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(s);
    ASSERT_TRUE(sheet);
    sheet->SetActivePage(2);
    testenv::onNextModal([&](QWidget* d) {
      d->findChild<QCheckBox*>("2066")->setChecked(true);
      d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    sheet->findChild<QPushButton*>("1604")->click();  // Font Setup...
    sheet->findChild<QPushButton*>("1")->click();
    done = true;
  });
  command(c, sessionui::ID_SESS_PROPERTIES);
  ASSERT_TRUE(waitFor([&] { return done && !QApplication::activeModalWidget(); }));
  auto pointSize = [&] { return QFontMetrics(terminal::fontFromLogFont(terminal::sessionTerminal(*c)->layout->working.font)).height(); };
  auto fits = [&] {
    const QSize hint = w->terminalSizeHint(), have = w->topView()->size();
    return hint.width() <= have.width() && hint.height() <= have.height();
  };
  EXPECT_TRUE(fits());
  const int before = pointSize();
  f->resize(f->size() * 2);
  ASSERT_TRUE(waitFor([&] { return pointSize() > before; })) << before;
  EXPECT_TRUE(fits());
}

}  // namespace
