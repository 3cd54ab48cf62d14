/*
 * Drives the details pane with real coordinates and mouse events, first alone and then inside the
 * phonebook frame. The pane tests measure the line height through hitTest instead of assuming a
 * font, and derive their click points from it. The frame test follows the whole path from a
 * session file through the phonebook and the list selection to the label and value rows. It also
 * checks that the shown entry survives a refresh and is dropped when the phonebook is cleared.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeView>

#include "pb_fixture.h"
#include "phonebook/details.h"
#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "qt_env.h"
#include "shell/filedlg.h"

using namespace phonebook;
using namespace pbtest;

namespace {

TEST(DetailsPane, HitTestsByColumnAndRow) {
  testenv::app();
  CPhoneDetailsPane pane;
  for (int i = 0; i < 6; ++i) pane.AddItem("Label " + std::to_string(i), "v", i);
  pane.resize(400, 1000);
  // hitTest returns row 0 until y reaches the second line, so the first y that gives something
  // else is the height of one line.
  int h = 1;  // the line height, found by walking down the first column
  while (pane.hitTest(QPoint(10, h)) == 0) ++h;
  // Three lines fit: two columns of three rows.
  pane.SetColumns(2);
  // The half line left over is too small for a row, so y = 3h hits nothing. Each column is 200
  // wide: x = 210 lies in the second, where the third line is row 3 + 2 = 5. Valid x values run
  // from 0 to 399.
  pane.resize(400, 3 * h + h / 2);
  struct {
    QPoint p;
    int row;
  } cases[] = {{{10, 0}, 0},      {{10, h}, 1},          {{10, 2 * h}, 2}, {{10, 3 * h}, -1},
               {{210, 0}, 3},     {{210, 2 * h + 1}, 5}, {{-1, 0}, -1},    {{400, 0}, -1}};
  for (auto& c : cases) EXPECT_EQ(pane.hitTest(c.p), c.row) << c.p.x() << "," << c.p.y();
  // A label without a colon of its own gets " :" added.
  EXPECT_EQ(pane.label(0), "Label 0 :");
}

TEST(DetailsPane, RowsDragToAnotherPlace) {
  testenv::app();
  CPhoneDetailsPane pane;
  for (int i = 0; i < 4; ++i) pane.AddItem("L" + std::to_string(i) + ":", "", i);
  pane.resize(300, 400);
  pane.show();
  int h = 1;
  while (pane.hitTest(QPoint(10, h)) == 0) ++h;
  // Press and release aim at the middle of a line, clear of the row borders. Dropping row 0 on row
  // 2 puts it behind that row, the same result as moveRow(0, 3).
  QTest::mousePress(&pane, Qt::LeftButton, {}, QPoint(10, h / 2));           // row 0
  QTest::mouseMove(&pane, QPoint(10, 2 * h + h / 2));
  QTest::mouseRelease(&pane, Qt::LeftButton, {}, QPoint(10, 2 * h + h / 2));  // onto row 2
  std::vector<int32_t> ids;
  for (int r = 0; r < pane.rowCount(); ++r) ids.push_back(pane.rowId(r));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 0, 3}));
  EXPECT_EQ(pane.label(2), "L0:");  // a label ending in ':' keeps it
  // The second number is a gap between rows, counted before the move: 4 is the end of four rows,
  // and gap 2 lies directly behind row 1, so moving 1 there changes nothing. A gap of 9 is out of
  // range and ignored.
  struct {
    int from, to;
    std::vector<int32_t> ids;
  } moves[] = {{3, 0, {3, 0, 1, 2}}, {0, 4, {1, 2, 3, 0}}, {1, 2, {0, 1, 2, 3}}, {0, 9, {0, 1, 2, 3}}};
  for (auto& m : moves) {
    CPhoneDetailsPane p;
    for (int i = 0; i < 4; ++i) p.AddItem("x", "", i);
    p.moveRow(m.from, m.to);
    std::vector<int32_t> got;
    for (int r = 0; r < p.rowCount(); ++r) got.push_back(p.rowId(r));
    EXPECT_EQ(got, m.ids) << m.from << "->" << m.to;
  }
}

TEST(PhoneFrame, DetailsFollowTheFocusedEntry) {
  testenv::app();
  DataFolder data;
  testenv::Boxes boxes;
  boxes.install();
  shell::sessionChooserHooks() = {};
  shell::g_prefs = new shell::ProgramPrefs;
  // Set before the frame is built, so that it comes up in the mode with the details pane.
  shell::g_prefs->viewMode = PB_MODE_DETAILS;
  writeSession(data.file("home.zts"), {{49, text("Home BBS")}, {16, u32(1)}, {22, u32(57600)}, {18, u16(8)},
                                       {19, u16(0)}, {20, u16(0)}, {23, text("VT100")}, {784, text("555-0100")},
                                       {794, text("212")}, {83, u32(1700000000)}, {87, u32(12)}});
  {
    ZTPhonebook pb;
    PhoneFrameContent frame(&pb);
    frame.resize(760, 460);
    frame.show();
    int i = pb.FindEntry(data.file("home.zts"));
    QTreeView* report = frame.list()->reportView();
    // Rows of the list model are not table indexes, so rowOfEntry translates before the selection
    // is made.
    report->setCurrentIndex(frame.list()->model()->index(frame.list()->model()->rowOfEntry(i), 0));
    EXPECT_EQ(frame.details()->shownEntry(), i);
    CPhoneDetailsPane* pane = frame.details()->pane();
    std::map<std::string, std::string> shown;
    for (int r = 0; r < pane->rowCount(); ++r) shown[pane->label(r)] = pane->value(r);
    EXPECT_EQ(shown["Name :"], "Home BBS");
    EXPECT_EQ(shown["Phone number :"], "(212) 555-0100");
    EXPECT_EQ(shown["Calls :"], "12");
    EXPECT_EQ(shown["Session file :"], data.file("home.zts"));
    EXPECT_EQ(pane->label(pane->rowCount() - 1), "Session file :");  // the path stands last
    // The condition never holds, so this waits out its full 100 before the picture is taken.
    testenv::waitFor([] { return false; }, 100);
    EXPECT_TRUE(frame.grab().save(testenv::screenshotDir() + "/phonebook-frame.png"));
    // A refresh keeps the selection, and with it the details, on the same file.
    pb.Refresh();
    // The index is looked up again because a refresh may give the file another place in the table.
    EXPECT_EQ(frame.details()->shownEntry(), pb.FindEntry(data.file("home.zts")));
    pb.Clear();
    EXPECT_EQ(frame.details()->shownEntry(), -1);
  }
  // The inner block has ended by now, so frame and phonebook are gone before the preferences are
  // freed.
  shell::prefsFree(shell::g_prefs);
}

}  // namespace
