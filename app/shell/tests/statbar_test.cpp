/*
 * Checks how the status bar layout is read from an ini file, shown as panes and edited in the
 * configuration dialog. Each test has an ini file of its own in a fresh folder, fills it with
 * write and then gives its path to the reader, the bar or the dialog. The session behind the bar
 * is a small source object whose values the test sets, so the pane texts and the double-clicks can
 * be checked without a connection.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

#include "qt_env.h"
#include "shell/statbar.h"

using namespace shell;

namespace {

struct StatBar : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    ini = home + "/statbar.ini";
  }
  // Sets the given keys and leaves others from an earlier call in place. The sync puts them in the
  // file before the code under test opens it.
  void write(std::initializer_list<std::pair<const char*, const char*>> kv) {
    QSettings s(ini, QSettings::IniFormat);
    s.beginGroup("SESSION");
    for (auto& [k, v] : kv) s.setValue(k, v);
    s.endGroup();
    s.sync();
  }
  QString home, ini;
};

TEST_F(StatBar, LayoutReaderTable) {
  {
    StatusLayout l = readStatusLayout(ini);  // no file: the default layout
    EXPECT_TRUE(l.isDefault);
    EXPECT_EQ(l.panes, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(l.shown, 1);
  }
  write({{"ItemCount", "0"}});
  {
    StatusLayout l = readStatusLayout(ini);
    EXPECT_TRUE(l.panes.empty());
    EXPECT_EQ(l.shown, 0);
  }
  write({{"ItemCount", "2"}, {"Item0", "4"}, {"Item0State", "1"}, {"Item1", "0"}, {"Item1State", "1"}});
  {
    StatusLayout l = readStatusLayout(ini);
    // Panes follow the order of the items, not of the kinds: kind 4 comes first and gets position
    // 0. A kind without a pane has position -1.
    EXPECT_EQ(l.panes, (std::vector<int>{4, 0}));
    EXPECT_EQ(l.panePos[SK_TIME], 0);
    EXPECT_EQ(l.panePos[SK_LIGHTS], 1);
    EXPECT_EQ(l.panePos[SK_STATUS], -1);
  }
  write({{"ItemCount", "4"}, {"Item0", "9"}, {"Item0State", "1"}, {"Item1", "2"}, {"Item1State", "0"},
         {"Item2", "junk"}, {"Item2State", "1"}, {"Item3", "3"}, {"Item3State", "1"}});
  {
    StatusLayout l = readStatusLayout(ini);  // unknown kinds and hidden items are skipped
    // Item 0 has an unknown kind, item 1 is hidden and item 2 is not a number. That text must not
    // be read as 0, which is the valid kind of the modem lights.
    EXPECT_EQ(l.panes, (std::vector<int>{3}));
  }
}

TEST_F(StatBar, StretchingPaneWithoutTheStatusPane) {
  write({{"ItemCount", "2"}, {"Item0", "4"}, {"Item0State", "1"}, {"Item1", "0"}, {"Item1State", "1"}});
  QWidget frame;
  SessionStatusSource src;
  // Declared after its parent and its source, so it is destroyed before them.
  CSessStatusBar bar(&frame, &src, ini);
  bar.ApplyConfig();
  ASSERT_EQ(bar.paneCount(), 2);
  EXPECT_EQ(bar.paneId(0), 2065u);
  EXPECT_TRUE(bar.paneStyle(0) & ztmutilc::SBPS_STRETCH);  // pane 0 stretches
  EXPECT_TRUE(bar.paneStyle(0) & ztmutilc::SBPS_NOBORDERS);
  EXPECT_TRUE(bar.paneStyle(1) & ztmutilc::SBPS_NOBORDERS);  // the modem lights
}

TEST_F(StatBar, Texts) {
  // 3661 seconds are 1 hour, 1 minute and 1 second. The hours are left out when they are zero, but
  // the minutes are not.
  EXPECT_EQ(statusConnectTimeText(3661), "Connected 1:01:01");
  EXPECT_EQ(statusConnectTimeText(59), "Connected 0:59");
  // The last value chooses the stop bits: 0 gives "1 ", 2 gives "2 " and 1 gives a 1 with the half
  // sign. The blank keeps the three equally wide.
  EXPECT_EQ(statusPortText(9600, 8, 0, 0), "9600  8N1 ");
  EXPECT_EQ(statusPortText(2400, 7, 2, 2), "2400  7E2 ");
  EXPECT_EQ(statusPortText(300, 5, 4, 1), QString("300  5S1") + QChar(0xBD));
  // State 6 reads "waiting" on a time refresh and "not connected" on a full refresh.
  EXPECT_EQ(statusConnectionText(6, true), statusConnectionText(5, true));
  EXPECT_EQ(statusConnectionText(6, false), statusConnectionText(0, false));
}

// A connected session of 75 seconds at 19200 8N1, which gives the texts "Connected 1:15" and
// "19200  8N1 ". The page stays -1 until a double-click asks for the properties.
struct FakeSource : SessionStatusSource {
  int state = 2;
  int connState() override { return state; }
  long connectSeconds() override { return 75; }
  bool portValues(unsigned long* s, int* d, int* p, int* st) override {
    *s = 19200, *d = 8, *p = 0, *st = 0;
    return true;
  }
  int page = -1;
  void openProperties(int pg) override { page = pg; }
};

TEST_F(StatBar, PanesLampsAndTips) {
  QWidget frame;
  FakeSource src;
  auto* bar = new CSessStatusBar(&frame, &src, ini);
  bar->resize(700, 24);
  bar->ApplyConfig();
  EXPECT_EQ(bar->GetPaneText(bar->panePos(SK_STATUS)), "Connected 1:15");
  EXPECT_EQ(bar->GetPaneText(bar->panePos(SK_PORT)), "19200  8N1 ");
  EXPECT_EQ(bar->GetPaneText(bar->panePos(SK_EMULATION)), "TTY");
  bar->setLamp(1, true);
  EXPECT_TRUE(bar->lamp(1));
  QRect lights = bar->GetItemRect(bar->panePos(SK_LIGHTS));
  int w = CSessStatusBar::ledWidth();
  // One and a half lamp widths from the left is the middle of the second lamp, which has a tip of
  // its own. Exactly one width falls on the border and gets the tip of the whole lights pane.
  EXPECT_EQ(bar->ToolHitTest(QPoint(lights.left() + w + w / 2, lights.center().y()), nullptr), 2056);
  EXPECT_EQ(bar->ToolHitTest(QPoint(lights.left() + w, lights.center().y()), nullptr), 2054);  // between lamps
  EXPECT_EQ(bar->ToolTipText(2054), "Modem Lights Bar");
  bar->OnPaneDoubleClick(bar->panePos(SK_PORT));
  EXPECT_EQ(src.page, 1);
  bar->OnPaneDoubleClick(bar->panePos(SK_EMULATION));
  EXPECT_EQ(src.page, 2);
  // The same state is shown through both refreshes, so the text tells which of them ran last.
  src.state = 6;
  bar->refreshConnect();
  EXPECT_EQ(bar->GetPaneText(bar->panePos(SK_STATUS)), statusConnectionText(5, true));
  bar->refreshAll();
  EXPECT_EQ(bar->GetPaneText(bar->panePos(SK_STATUS)), statusConnectionText(0, false));
  delete bar;
}

TEST_F(StatBar, DialogWritesTheLayout) {
  write({{"ItemCount", "2"}, {"ShowStatus", "1"}, {"Item0", "4"}, {"Item0State", "1"}, {"Item1", "0"}, {"Item1State", "0"}});
  ConfigureStatusBarDialog dlg(nullptr, ini);
  // The file names two items but the list offers all five kinds: the stored ones come first in
  // their order and the others follow.
  ASSERT_EQ(dlg.list()->count(), 5);
  EXPECT_EQ(dlg.list()->item(0)->text(), "Time, Date");
  EXPECT_EQ(dlg.list()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(dlg.list()->item(1)->text(), "Modem Lights");
  EXPECT_EQ(dlg.list()->item(1)->checkState(), Qt::Unchecked);
  // Nothing is selected yet. Up stays disabled on the first row too, as there is nothing above it.
  EXPECT_FALSE(dlg.upButton()->isEnabled());
  dlg.list()->setCurrentRow(0);
  EXPECT_FALSE(dlg.upButton()->isEnabled());
  EXPECT_TRUE(dlg.downButton()->isEnabled());
  // Moves the selected row down by one, and the selection goes with it.
  dlg.moveSelected(1);
  EXPECT_EQ(dlg.list()->item(1)->text(), "Time, Date");
  EXPECT_EQ(dlg.list()->currentRow(), 1);
  dlg.show();
  QApplication::processEvents();
  dlg.grab().save(testenv::screenshotDir() + "/configure_status_bar.png");
  for (int i = 0; i < dlg.list()->count(); ++i) dlg.list()->item(i)->setCheckState(Qt::Unchecked);
  dlg.writeConfig();
  QSettings s(ini, QSettings::IniFormat);
  EXPECT_EQ(s.value("SESSION/ShowStatus").toString(), "0");  // nothing checked: the bar is hidden
  // Unchecked items are written as well, so the order survives for the next time the dialog opens:
  // item 1 is kind 4, the row moved down above, with state 0.
  EXPECT_EQ(s.value("SESSION/ItemCount").toString(), "5");
  EXPECT_EQ(s.value("SESSION/Item1").toString(), "4");
  EXPECT_EQ(s.value("SESSION/Item1State").toString(), "0");
}

}  // namespace
