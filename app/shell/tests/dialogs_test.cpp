/*
 * Runs the shell's modal runner, modeless registry, password dialogs, About box and help window
 * inside a real Qt application. The fixture sets the program and help paths and puts a recorder in
 * place of message boxes, so a test reads boxes.shown instead of blocking on a box. Tests call
 * dialog methods or send key and mouse events, then read results and child widgets. g_prefs and
 * the single HelpWindow outlive a test, so a test that sets the one or opens the other undoes it
 * before it ends.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "qt_env.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/prefs.h"

using namespace shell;

namespace {

struct Dialogs : ::testing::Test {
  void SetUp() override {
    testenv::app();
    g_programFolder = TV_BIN_DIR;
    g_helpFile = g_programFolder + "/help/index.html";
    boxes.install();
  }
  testenv::Boxes boxes;
};

TEST_F(Dialogs, RunnerKeepsTheDepthAndReportsAMissingDialog) {
  EXPECT_EQ(uiModalDepth(), 0);
  auto* d = new QDialog;
  int depthInside = -1;
  // A zero timer fires only in a running event loop, so this runs inside uiDoDialog, where done(0)
  // ends the loop again. depthInside starts at -1 so that a timer that never fired would show.
  QTimer::singleShot(0, d, [&] {
    depthInside = uiModalDepth();
    d->done(0);
  });
  EXPECT_EQ(uiDoDialog(d, "1833", nullptr), 0);
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(uiModalDepth(), 0);
  delete d;
  // -1 tells a dialog that could not be made from one that ended with 0. The name passed in ends
  // up in the error text.
  EXPECT_EQ(uiDoDialog(nullptr, "1999", nullptr), -1);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, "Internal Error");
  EXPECT_NE(boxes.shown[0].text.find("Couldn't load 1999"), std::string::npos);
  EXPECT_EQ(uiDrainMessages(), 0);  // an empty queue
}

TEST_F(Dialogs, ModelessRegistry) {
  // The count is -1 while no registry exists, not 0. Two registrations make it 2, a stranger is
  // answered with 0 and changes nothing, and removing both widgets brings it back to -1.
  EXPECT_EQ(uiModelessCount(), -1);
  QWidget a, b;
  uiRegisterModeless(&a, "a");
  uiRegisterModeless(&b, "b");
  EXPECT_EQ(uiModelessCount(), 2);
  QWidget stranger;
  EXPECT_EQ(uiUnregisterModeless(&stranger), 0);
  EXPECT_EQ(uiModelessCount(), 2);
  EXPECT_EQ(uiUnregisterModeless(&a), 1);
  EXPECT_EQ(uiUnregisterModeless(&b), 1);
  EXPECT_EQ(uiModelessCount(), -1);  // the last one frees the registry
  EXPECT_EQ(uiCreateModeless([] { return nullptr; }, "1892"), nullptr);
  EXPECT_EQ(boxes.shown.size(), 1u);
  uiUnregisterModeless(nullptr);
}

TEST_F(Dialogs, PasswordPromptAndConfirmation) {
  ProgramPrefs prefs;
  // Points at a local, so it must be null again before the test returns.
  g_prefs = &prefs;
  {
    PasswordPromptDialog none(4, nullptr);
    none.onOK();  // no password set: OK with an empty field
    EXPECT_EQ(none.result(), 1);
  }
  prefsSetPassword(&prefs, "Kermit");
  PasswordPromptDialog p(1, nullptr);
  EXPECT_EQ(p.edit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(p.edit()->maxLength(), 25);
  // This password is compared without regard to case: "kERMIT" is accepted for "Kermit".
  p.edit()->setText("kERMIT");
  p.onOK();
  EXPECT_EQ(p.result(), 1);
  // 77 is a marker. The confirmation dialog sets its own context while it lives and restores the
  // old one when destroyed, hence the inner block that ends before the last check.
  g_helpContext = 77;
  {
    PasswordConfirmDialog c("Kermit", nullptr);
    EXPECT_EQ(c.edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(g_helpContext, 53289u);
    c.edit()->setText("kermit");  // exact, case included
    c.onOK();
    EXPECT_EQ(c.result(), 0);
    EXPECT_EQ(boxes.shown.size(), 1u);
    c.edit()->setText("Kermit");
    c.onOK();
    EXPECT_EQ(c.result(), 1);
  }
  EXPECT_EQ(g_helpContext, 77u);
  g_prefs = nullptr;
}

TEST_F(Dialogs, EveryHelpContextOfTheShellHasAPage) {
  const uint32_t ids[] = {600, 53289, 53269, 53307, 1850, 57667, 0x50000 + 1523, 0x50000 + 1503, 0x50000 + 1408,
                          0x50000 + 1409, 0x50000 + 1410, 0x50000 + 1407, 0x50000 + 1221, 0x50000 + 1270, 0};
  for (uint32_t id : ids) {
    QString page = HelpWindow::pageFor(id);
    EXPECT_TRUE(QFileInfo::exists(page)) << id;
  }
  EXPECT_TRUE(HelpWindow::pageFor(600).endsWith("/600.html"));
  EXPECT_TRUE(HelpWindow::pageFor(0x50000 + 1503).endsWith("/controls.html"));
  ASSERT_TRUE(uiShowHelp(0x50000 + 1503, true));
  EXPECT_EQ(HelpWindow::instance()->shownContext(), 0x50000u + 1503);
  HelpWindow::destroyInstance();
}

TEST_F(Dialogs, F1OnAControlShowsItsTopic) {
  PasswordConfirmDialog c("x", nullptr);
  c.show();
  c.edit()->setFocus();
  QApplication::processEvents();
  // The key goes to the dialog while the edit has the focus. The topic shown is the edit's,
  // 0x50000 + 1503, not the dialog's own context 53289.
  QTest::keyClick(&c, Qt::Key_F1);
  ASSERT_NE(HelpWindow::instance(), nullptr);
  EXPECT_EQ(HelpWindow::instance()->shownContext(), 0x50000u + 1503);
  HelpWindow::destroyInstance();
}

TEST_F(Dialogs, AboutBoxSwitchesViews) {
  AboutDialog about(nullptr);
  about.show();
  QApplication::processEvents();
  auto* infoLine = about.findChild<QLabel*>("1233");
  auto* names = about.findChild<QLabel*>("1227");
  auto* button = about.findChild<QPushButton*>("1221");
  ASSERT_TRUE(infoLine && names && button);
  EXPECT_TRUE(about.infoView());
  EXPECT_TRUE(infoLine->isVisible());
  EXPECT_FALSE(names->isVisible());
  about.grab().save(testenv::screenshotDir() + "/about_box.png");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(about.infoView());
  EXPECT_FALSE(infoLine->isVisible());
  EXPECT_TRUE(names->isVisible());
  // The button names the view it leads to, not the current one.
  EXPECT_EQ(button->text(), "&Info");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(infoLine->isVisible());
  EXPECT_EQ(button->text(), "C&redits");
  // Leaves the first dialog on the credits, so a view remembered between openings would show in
  // the next one.
  about.toggleView();
  about.close();
  AboutDialog again(nullptr);
  EXPECT_TRUE(again.infoView());  // every opening starts with the information view
  auto* date = again.findChild<QLabel*>("1222");
  ASSERT_NE(date, nullptr);
  // The form is that of __DATE__, with the day padded by a blank, as in "Jul  4 2005".
  EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]{2} [ 123]\\d \\d{4}$").match(date->text()).hasMatch()) << date->text().toStdString();
}

TEST_F(Dialogs, AboutBoxKeepsItsSizeThroughSwitches) {
  AboutDialog about(nullptr);
  about.show();
  QApplication::processEvents();
  const QSize first = about.size();
  auto* button = about.findChild<QPushButton*>("1221");
  ASSERT_NE(button, nullptr);
  // Ten switches are five round trips, so the information view is back at the end. Events are
  // processed after each click so that a pending layout change reaches the size before it is
  // compared.
  for (int i = 1; i <= 10; ++i) {
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(about.size(), first) << "after switch " << i;
  }
  EXPECT_TRUE(about.infoView());
  EXPECT_TRUE(about.grab().save(testenv::screenshotDir() + "/about-after-switches.png"));
  QTest::keyClick(&about, Qt::Key_Escape);  // Cancel ends it with OK
  EXPECT_EQ(about.result(), 1);
}

// The links of a help page: target file (and anchor), text.
std::vector<std::pair<QString, QString>> linksOf(const QString& page) {
  QFile f(page);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << page.toStdString();
  QString html = QString::fromUtf8(f.readAll());
  std::vector<std::pair<QString, QString>> out;
  // Finds only links with href as their sole attribute and plain text inside. A link to a.html#b
  // with the text T gives the pair "a.html#b", "T".
  QRegularExpression link("<a href=\"([^\"]+)\">([^<]*)</a>");
  for (auto it = link.globalMatch(html); it.hasNext();) {
    auto m = it.next();
    out.emplace_back(m.captured(1), m.captured(2));
  }
  return out;
}

QString titleOf(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  auto m = QRegularExpression("<title>([^<]*)</title>").match(QString::fromUtf8(f.readAll()));
  return m.hasMatch() ? m.captured(1) : QString();
}

TEST_F(Dialogs, HelpContentsAndIndexLinkEveryPageByItsTitle) {
  QString dir = HelpWindow::helpFolder();
  // The contents name each page as its title does, and never themselves.
  for (auto& [target, text] : linksOf(dir + "/index.html")) {
    EXPECT_NE(target, "index.html");
    EXPECT_EQ(text, titleOf(dir + "/" + target)) << target.toStdString();
  }
  // Every link of every page leads to a page (and an anchor) that exists.
  for (const QString& page : QDir(dir).entryList({"*.html"})) {
    for (auto& [target, text] : linksOf(dir + "/" + page)) {
      // "600.html#menu" would split into "600.html" and "menu"; without a # the anchor is empty
      // and its check is skipped.
      QString file = target.section('#', 0, 0), anchor = target.section('#', 1);
      EXPECT_NE(file, page) << page.toStdString() << " links to itself";
      ASSERT_TRUE(QFileInfo::exists(dir + "/" + file)) << page.toStdString() << " -> " << target.toStdString();
      if (!anchor.isEmpty()) {
        QFile f(dir + "/" + file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Searched as raw bytes, so an anchor has to be written as a name attribute in double
        // quotes; an id is not found.
        EXPECT_TRUE(f.readAll().contains(("name=\"" + anchor + "\"").toUtf8())) << target.toStdString();
      }
    }
  }
}

TEST_F(Dialogs, HelpWindowHasContentsIndexBackForwardAndClose) {
  // A new window has an empty history, which the disabled Back button below relies on.
  HelpWindow::destroyInstance();
  HelpWindow* h = HelpWindow::instance();
  auto button = [h](const char* name) { return h->findChild<QPushButton*>(name); };
  for (const char* b : {"contents", "index", "back", "forward", "close"}) ASSERT_NE(button(b), nullptr) << b;
  ASSERT_TRUE(uiShowHelp(600));
  QApplication::processEvents();
  EXPECT_EQ(h->browser()->documentTitle(), "The main window");
  EXPECT_FALSE(button("back")->isEnabled());
  QTest::mouseClick(button("index"), Qt::LeftButton);
  EXPECT_EQ(h->browser()->documentTitle(), "Index");
  QTest::mouseClick(button("contents"), Qt::LeftButton);
  EXPECT_EQ(h->browser()->documentTitle(), "Contents");
  // The history is now main window, Index, Contents, with the last one current. Back twice reaches
  // the main window, and Forward from there gives Index.
  ASSERT_TRUE(button("back")->isEnabled());
  QTest::mouseClick(button("back"), Qt::LeftButton);
  EXPECT_EQ(h->browser()->documentTitle(), "Index");
  h->resize(560, 520);
  QApplication::processEvents();
  EXPECT_TRUE(h->grab().save(testenv::screenshotDir() + "/help-index.png"));
  QTest::mouseClick(button("back"), Qt::LeftButton);
  EXPECT_EQ(h->browser()->documentTitle(), "The main window");
  ASSERT_TRUE(button("forward")->isEnabled());
  QTest::mouseClick(button("forward"), Qt::LeftButton);
  EXPECT_EQ(h->browser()->documentTitle(), "Index");
  QTest::mouseClick(button("close"), Qt::LeftButton);
  EXPECT_FALSE(h->isVisible());
  HelpWindow::destroyInstance();
}

}  // namespace
