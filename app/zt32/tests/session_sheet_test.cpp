// Session Properties in the started program: the shell's entries reach the sheet, the Terminal
// page's buttons open the terminal's own settings dialogs, Font Setup is the terminal window's,
// and the status bar's panes open the sheet at their pages.
#include "program_fixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "pages.h"
#include "session/context.h"
#include "settings/props.h"
#include "termdialogs/colour_dialog.h"
#include "termdialogs/emulation_dialogs.h"
#include "terminal/fontsetup.h"
#include "termsvc/dialogs.h"
#include "ztutil/sessfile.h"

using namespace settings;

namespace {

// Calls fn on the first modal widget that shows over `below` (polling), then closes it.
void onModalOver(QWidget* below, std::function<void(QWidget*)> fn) {
  auto* t = new QTimer;
  auto tries = std::make_shared<int>(0);
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, tries, below, fn] {
    QWidget* m = QApplication::activeModalWidget();
    if ((m && m != below) || ++*tries > 3000) {
      t->stop();
      t->deleteLater();
      if (m && m != below) {
        fn(m);
        if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
      }
    }
  });
  t->start();
}

struct SessionSheet : zt32test::ProgramFixture {};

TEST_F(SessionSheet, TheShellReachesTheSheetAndTheTerminalPageItsDialogs) {
  ASSERT_TRUE(start());
  const std::string path = homePath("vt.zts");
  ztutil::SessionFileHandle h = 0;
  ASSERT_EQ(ztutil::utilOpenSessionFile(nullptr, 0, path.c_str(), &h), 0);
  const std::string name = "VT host";
  ztutil::utilWriteSessionItem(h, 49, uint32_t(name.size() + 1), name.c_str());
  ztutil::utilCloseSessionFile(h);
  auto ctx = session::sessCreateContext(0, path, false);
  ASSERT_TRUE(ctx);

  struct Case {
    int button;
    std::function<bool(QWidget*)> isIt;
  };
  const Case cases[] = {
      {1605, [](QWidget* w) { return qobject_cast<termdialogs::EmulationSettingsDialog*>(w) != nullptr; }},
      {1606, [](QWidget* w) { return qobject_cast<termdialogs::ColourSetupDialog*>(w) != nullptr; }},
      {1603, [](QWidget* w) { return qobject_cast<termsvc::AsciiSetupDialog*>(w) != nullptr; }},
  };
  int shown = 0;
  testenv::onNextModal([&](QWidget* w) {
    auto* sheet = qobject_cast<CSessPropertySheet*>(w);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->GetActiveIndex(), 2);  // the start page the shell asked for
    // VT100 has a dialog of its own (TTY only a notice).
    auto* emu = sheet->findChild<QComboBox*>("1609");
    ASSERT_TRUE(emu);
    const int vt100 = emu->findText("VT100");
    ASSERT_GE(vt100, 0);
    emu->setCurrentIndex(vt100);
    emit emu->activated(vt100);
    // Font Setup is the terminal window's: off for a session without one.
    auto* font = sheet->findChild<QPushButton*>("1604");
    ASSERT_TRUE(font);
    EXPECT_FALSE(font->isEnabled());
    for (const Case& c : cases) {
      auto* b = sheet->findChild<QPushButton*>(QString::number(c.button));
      ASSERT_TRUE(b);
      EXPECT_TRUE(b->isEnabled()) << c.button;
      bool right = false;
      onModalOver(sheet, [&](QWidget* d) {
        right = c.isIt(d);
        if (!right) ADD_FAILURE() << c.button << ": " << d->metaObject()->className();
      });
      b->click();
      EXPECT_TRUE(right) << c.button;
      shown += right;
    }
    sheet->done(2);
  });
  EXPECT_EQ(shell::neighbours().propShowSessionProperties(0, ctx.get(), 2, 0), 2);
  EXPECT_EQ(shown, 3);
  // A session with its window: Font Setup opens the terminal window's font dialog for it.
  session::SessionContext* open = openSession(path);
  ASSERT_NE(open, nullptr);
  ASSERT_NE(terminalOf(open), nullptr);
  bool fontShown = false;
  testenv::onNextModal([&](QWidget* w) {
    auto* font = w->findChild<QPushButton*>("1604");
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isEnabled());
    onModalOver(w, [&](QWidget* d) { fontShown = qobject_cast<terminal::FontSetupDialog*>(d) != nullptr; });
    font->click();
    qobject_cast<CSessPropertySheet*>(w)->done(2);
  });
  EXPECT_EQ(shell::neighbours().propShowSessionProperties(0, open, 2, 0), 2);
  EXPECT_TRUE(fontShown);
  EXPECT_EQ(g_sessionPropsOpen, 0);

  // The status bar's emulation and port panes open the sheet at the Terminal and Connection pages.
  for (int page : {2, 1}) {
    int shownAt = -1;
    testenv::onNextModal([&](QWidget* w) {
      auto* sheet = qobject_cast<CSessPropertySheet*>(w);
      ASSERT_TRUE(sheet);
      shownAt = sheet->GetActiveIndex();
      sheet->done(2);
    });
    sessionui::ContextStatusSource(ctx.get()).openProperties(page);
    EXPECT_EQ(shownAt, page);
  }
  session::sessFreeContext(ctx);
}

}  // namespace
