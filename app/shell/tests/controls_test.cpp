/*
 * Drives the bitmap button, splitter, text field and meter with synthetic input, then checks their
 * state, signals and painted pixels. Each test builds its widgets as children of a window that the
 * fixture creates and shows beforehand. Where looks matter, render paints a widget into an image
 * whose pixels can be compared, and two tests also save that image to the screenshot folder.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QStyle>
#include <QSignalSpy>
#include <QTest>

#include "qt_env.h"
#include "shell/controls.h"

using namespace shell;

namespace {

// Tests create widgets with plain new and never delete them; deleting parent in TearDown destroys
// its children as well.
struct Controls : ::testing::Test {
  void SetUp() override {
    testenv::app();
    parent = new QWidget;
    parent->resize(400, 300);
    parent->show();
    QApplication::processEvents();
  }
  void TearDown() override { delete parent; }
  QWidget* parent = nullptr;
};

QImage render(QWidget* w) {
  QImage img(w->size(), QImage::Format_ARGB32);
  // Magenta marks the pixels a widget leaves unpainted, so they cannot pass for one of the
  // expected colours.
  img.fill(Qt::magenta);
  w->render(&img);
  return img;
}

// ---- bitmap button

TEST_F(Controls, ButtonPressAndReleaseInsideSendsOneCommand) {
  auto* b = new BitmapButton(11, parent);
  b->setGeometry(10, 10, 60, 40);
  b->show();
  QSignalSpy spy(b, &BitmapButton::command);
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(20, 20));
  // The pushed state is checked between press and release, as the command is expected to come once
  // from the whole click.
  EXPECT_TRUE(b->state() & BitmapButton::ST_PUSHED);
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(b->state() & BitmapButton::ST_PUSHED);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), 11);
}

TEST_F(Controls, ButtonDragOutsideAndBack) {
  auto* b = new BitmapButton(11, parent);
  b->setGeometry(10, 10, 60, 40);
  b->show();
  QSignalSpy spy(b, &BitmapButton::command);
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(20, 20));
  // Built by hand so that the event reports the left button as held during the move. The point
  // (200, 200) lies well outside the 60 by 40 button.
  QMouseEvent out(QEvent::MouseMove, QPointF(200, 200), QPointF(200, 200), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(b, &out);
  EXPECT_FALSE(b->state() & BitmapButton::ST_PUSHED);
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_EQ(spy.count(), 0);  // released outside: no command
  // Out and back in before the release: pushed again, and the command comes.
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(20, 20));
  QApplication::sendEvent(b, &out);
  QMouseEvent in(QEvent::MouseMove, QPointF(25, 25), QPointF(25, 25), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(b, &in);
  EXPECT_TRUE(b->state() & BitmapButton::ST_PUSHED);
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(25, 25));
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(Controls, ButtonIgnoresLeftClickWithRightHeldAndWorksFromSpace) {
  auto* b = new BitmapButton(11, parent);
  b->setGeometry(10, 10, 60, 40);
  b->show();
  QSignalSpy spy(b, &BitmapButton::command);
  // The event names left as the button pressed but reports both as down, which is the case the
  // button has to ignore.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton,
                    Qt::LeftButton | Qt::RightButton, {});
  QApplication::sendEvent(b, &press);
  EXPECT_FALSE(b->state() & BitmapButton::ST_PUSHED);
  b->setFocus();
  QTest::keyPress(b, Qt::Key_Space);
  EXPECT_TRUE(b->state() & BitmapButton::ST_PUSHED);
  EXPECT_TRUE(BitmapButton::spacePressActive());
  // While space holds it, a mouse release is ignored.
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(20, 20));
  // The mouse release must neither send the command nor end the press; only letting go of space
  // does that.
  EXPECT_EQ(spy.count(), 0);
  QTest::keyRelease(b, Qt::Key_Space);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_FALSE(b->state() & BitmapButton::ST_PUSHED);
  EXPECT_FALSE(BitmapButton::spacePressActive());
}

TEST_F(Controls, ButtonBitmapAndCaption) {
  auto* b = new BitmapButton(11, parent);
  b->setGeometry(0, 0, 40, 40);
  QImage bmp(10, 10, QImage::Format_RGB32);
  bmp.fill(Qt::blue);
  EXPECT_EQ(b->setBitmap(0x31, bmp), 0);
  EXPECT_EQ(b->style(), BitmapButton::BS_RAISED | BitmapButton::BS_CONVERTED | BitmapButton::BS_AND);
  EXPECT_EQ(b->prepared().size(), QSize(10, 10));
  EXPECT_EQ(b->setBitmap(0x08, bmp), 0);
  EXPECT_EQ(b->style(), BitmapButton::BS_FLAT | BitmapButton::BS_CONVERTED);
  {
    QString text = "Connect";
    b->setCaption(text);
  }
  EXPECT_EQ(b->caption(), "Connect");  // a copy of the sender's text
  b->setBitmap(0x02, bmp);
  QImage img = render(b);
  // Centred horizontally, a fifth of the spare height down: the middle of the top part is blue.
  int spare = (40 - 6) - 10;
  EXPECT_EQ(img.pixelColor(20, 3 + spare / 5 + 5), QColor(Qt::blue));
  img.save(testenv::screenshotDir() + "/bitmap_button.png");
}

// ---- splitter

TEST_F(Controls, SplitterPlacesAndParks) {
  auto* s = new SplitterBar(15, SplitterBar::SW_VERTICAL, parent);
  s->setLimits(QRect(0, 0, 400, 300));
  s->setPos(1000);
  EXPECT_EQ(s->pos(), 400);  // clamped to the far edge
  // A position of -1 asks for the middle: half of 400 is 200.
  s->setPos(-1);
  EXPECT_EQ(s->pos(), 200);
  EXPECT_EQ(s->geometry(), QRect(200, 0, 5, 300));
  // Creation word 9: vertical, parkable, starts parked bottom-left.
  auto* p = new SplitterBar(14, 9, parent);
  p->setLimits(QRect(0, 0, 400, 300));
  EXPECT_TRUE(p->isParked());
  EXPECT_EQ(p->cursorName(), "CursorVSplit");
  // The park box is sized from the style's scroll bar width, so the expected values follow the
  // platform. A width of 16 would give left 0, top 284, right 4 and bottom 300.
  int sb = parent->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  EXPECT_EQ(p->parkBox().left, 0);
  EXPECT_EQ(p->parkBox().top, 300 - sb);
  EXPECT_EQ(p->parkBox().right, sb / 4);
  EXPECT_EQ(p->parkBox().bottom, 300);
}

TEST_F(Controls, SplitterDropOnParkBoxParks) {
  auto* s = new SplitterBar(15, 12 | SplitterBar::SW_VERTICAL, parent);  // self-moving, parkable
  s->setLimits(QRect(0, 0, 400, 300));
  s->setPos(100);
  ASSERT_FALSE(s->isParked());
  QSignalSpy spy(s, &SplitterBar::command);
  s->show();
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(2, 150));
  // Drag far left: the tracking position stops at 0.
  for (int x : {50, 0, -300}) {
    // The point is mapped anew on each pass because the bar may have moved, and its local
    // coordinates with it.
    QMouseEvent mv(QEvent::MouseMove, QPointF(s->mapFromParent(QPoint(x, 150))), QPointF(x, 150), Qt::NoButton,
                   Qt::LeftButton, {});
    QApplication::sendEvent(s, &mv);
    // The last step, at -300, is the one that would break this if the position were not limited.
    EXPECT_GE(s->trackPos(), 0);
    EXPECT_LE(s->trackPos(), s->extent());
  }
  // The drop point (0, 290) is in the bottom left corner, where the park box lies.
  QTest::mouseRelease(s, Qt::LeftButton, {}, s->mapFromParent(QPoint(0, 290)));
  EXPECT_TRUE(s->isParked());
  // The command may arrive after the release has returned, so the test waits until one of the
  // recorded signals carries 2 as its second argument.
  EXPECT_TRUE(testenv::waitFor([&] { return std::any_of(spy.begin(), spy.end(), [](const QList<QVariant>& a) { return a[1].toInt() == 2; }); }));
}

TEST_F(Controls, SplitterKeyboard) {
  auto* s = new SplitterBar(15, SplitterBar::SW_VERTICAL | SplitterBar::SW_SELF_MOVE | SplitterBar::SW_PARKABLE | SplitterBar::SW_FOCUS, parent);
  s->setLimits(QRect(0, 0, 400, 300));
  s->setPos(-1);
  s->show();
  s->setFocus();
  QTest::keyClick(s, Qt::Key_Right);
  // One arrow key moves the tracking line by 2 pixels, from 200 to 202, without committing it.
  EXPECT_EQ(s->trackPos(), 202);
  QTest::keyClick(s, Qt::Key_Escape);  // erases the line, the position stays
  EXPECT_EQ(s->pos(), 200);
  QTest::keyClick(s, Qt::Key_Left);
  QTest::keyClick(s, Qt::Key_Left);
  QTest::keyClick(s, Qt::Key_Return);
  // Two steps left from 200 give 196. Had Escape kept the tracking line at 202, the result would
  // be 198.
  EXPECT_EQ(s->pos(), 196);
  QTest::keyClick(s, Qt::Key_Home);  // parks
  EXPECT_TRUE(s->isParked());
  QTest::keyClick(s, Qt::Key_Home);  // back to the middle
  EXPECT_FALSE(s->isParked());
  EXPECT_EQ(s->pos(), 200);
}

// ---- text field and meter

TEST_F(Controls, TextFieldTextAndColours) {
  auto* t = new TextField(1500, 0x102, parent);
  EXPECT_EQ(t->bkColor(), QColor(Qt::black));
  EXPECT_EQ(t->textColor(), QColor(0, 255, 0));
  EXPECT_EQ(t->alignment(), 2);
  t->setFieldText("ABCDEF");
  // Room for three characters and the terminating zero, so "ABCDEF" is cut to "ABC" and the
  // returned count leaves the zero out.
  char buf[4];
  EXPECT_EQ(t->getText(4, buf), 3);
  EXPECT_STREQ(buf, "ABC");
  EXPECT_EQ(t->textLength(), 6);
  EXPECT_FALSE(t->setDepth(7));
  // The refused depth of 7 must leave the earlier value in place.
  EXPECT_EQ(t->depth(), 2);
  EXPECT_TRUE(t->setDepth(0));
  t->resize(200, 24);
  QImage img = render(t);
  EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));  // no edge with depth 0
}

TEST_F(Controls, TextFieldRepaintsOnlyTheChangedTail) {
  auto* t = new TextField(1500, 0, parent);
  t->resize(300, 24);
  t->setFieldText("12300");
  t->setFieldText("12345");
  // "12300" and "12345" share "123", so repainting starts 20 pixels before the end of that prefix,
  // but not left of 0. A prefix 24 pixels wide would give an edge of 4 and a width of 296.
  int shared = QFontMetrics(t->font()).horizontalAdvance("123");
  int edge = shared < 20 ? 0 : shared - 20;
  EXPECT_EQ(t->lastInvalidated(), QRect(edge, 0, 300 - edge, 24));
  auto* c = new TextField(1501, 1, parent);
  c->resize(300, 24);
  c->setFieldText("x");
  // A field made with style 1 is expected to repaint in full, even for its first text.
  EXPECT_EQ(c->lastInvalidated(), c->rect());
}

TEST_F(Controls, MeterValuesAndBlocks) {
  auto* m = new Meter(1600, parent);
  m->resize(204, 24);
  m->setFirst(10);  // range 0: ignored
  EXPECT_EQ(m->first(), 0u);
  EXPECT_TRUE(m->blocks().empty());
  m->setRange(100);
  // The value is cut to the range, and the second mark is pulled up with it, since first may not
  // exceed second. Lowering second to 40 below pulls first down by the same rule.
  m->setFirst(500);
  EXPECT_EQ(m->first(), 100u);
  EXPECT_EQ(m->second(), 100u);
  m->setSecond(40);
  EXPECT_EQ(m->second(), 40u);
  EXPECT_EQ(m->first(), 40u);
  m->setFirst(20);
  auto blocks = m->blocks();
  ASSERT_FALSE(blocks.empty());
  int p1 = m->markOf(20), p2 = m->markOf(40);
  for (const auto& b : blocks) {
    int x = b.rect.left() - blocks.front().rect.left();
    // Blocks up to the first mark have level 1, those up to the second have level 2, and the rest
    // are 0. Offsets count from the first block, so the widget's edge drops out.
    EXPECT_EQ(b.level, x <= p1 ? 1 : x <= p2 ? 2 : 0);
  }
  QImage img = render(m);
  img.save(testenv::screenshotDir() + "/meter.png");
  EXPECT_EQ(img.pixelColor(blocks.front().rect.center()), m->firstColor());
}

TEST_F(Controls, MeterArithmeticDoesNotOverflow) {
  auto* m = new Meter(1600, parent);
  m->resize(504, 24);
  // The range still fits in 32 unsigned bits, but 3000000000 * 500 is 1.5e12 and does not, so
  // markOf needs wider arithmetic.
  m->setRange(4000000000u);  // a 4 GB transfer
  m->setFirst(3000000000u);
  EXPECT_EQ(m->markOf(3000000000u), 375);  // 3e9 * 500 / 4e9
  EXPECT_EQ(m->markOf(4000000000u), 500);
}

}  // namespace
