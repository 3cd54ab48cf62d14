/*
 * Saves the placement of one phonebook window and restores it into a second one, with the settings
 * store as the link between the two. Group 5100 holds the position as text under 5122, the size as
 * text under 5133 and a 16-bit pane size under 5152. The home is fresh, so the first restore finds
 * nothing and the window takes the whole viewport.
 */
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include "pb_fixture.h"
#include "phonebook/details.h"
#include "phonebook/document.h"
#include "phonebook/placement.h"
#include "qt_env.h"
#include "shell/filedlg.h"
#include "ztmutili/dstring.h"
#include "ztmutili/settings.h"

using namespace phonebook;
using namespace pbtest;

namespace {

std::string text5100(uint32_t key) {
  DString s;
  return duReadString(s, DU_TEXT_TYPE, 5100, key) ? s.c_str() : "<none>";
}

TEST(PhonebookPlacement, FillsTheClientFirstThenComesBack) {
  testenv::app();
  testenv::freshHome();
  DataFolder data;
  testenv::Boxes boxes;
  boxes.install();
  shell::sessionChooserHooks() = {};
  ZTPhonebook pb;
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  {
    auto* w = new QMdiSubWindow;
    auto* c = new PhoneFrameContent(&pb, w);
    w->setWidget(c);
    area.addSubWindow(w);
    restorePhonebookPlacement(w, c, &area);
    w->show();
    EXPECT_EQ(w->geometry().size(), area.viewport()->size());
    w->setGeometry(20, 30, 500, 360);
    c->setSizes({200, 100});
    EXPECT_EQ(savePhonebookPlacement(w, c), 1);
    delete w;
  }
  EXPECT_EQ(text5100(5122), "20,30");
  EXPECT_EQ(text5100(5133), "500,360");
  uint16_t list = 0;
  ASSERT_TRUE(duReadWord(&list, 2, 5100, 5152));
  EXPECT_GT(list, 150);
  auto* w = new QMdiSubWindow;
  auto* c = new PhoneFrameContent(&pb, w);
  w->setWidget(c);
  area.addSubWindow(w);
  restorePhonebookPlacement(w, c, &area);
  w->show();
  EXPECT_EQ(w->geometry(), QRect(20, 30, 500, 360));
  // A damaged size does not make the window vanish.
  duWriteString(DU_TEXT_TYPE, 5100, 5133, "-5,99999999");
  // Restoring again on the open window reads the altered text: the width of -5 must come out as at
  // least 120, the height of 99999999 as at most 20000.
  restorePhonebookPlacement(w, c, &area);
  EXPECT_GE(w->width(), 120);
  EXPECT_LE(w->height(), 20000);
}

}  // namespace
