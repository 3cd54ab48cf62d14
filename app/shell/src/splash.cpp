/*
 * Builds and paints a frameless start-up window from one pixmap, loaded from the program folder or
 * drawn in code, which also sets the window's size.
 */
#include "shell/splash.h"

#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "platform/system.h"
#include "ztutil/texts.h"

namespace shell {

namespace {

QPixmap drawnBanner() {
  QPixmap pm(400, 160);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 0, pm.height());
  g.setColorAt(0, QColor(0, 40, 110));
  g.setColorAt(1, QColor(0, 110, 160));
  p.fillRect(pm.rect(), g);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(28);
  f.setBold(true);
  p.setFont(f);
  // The rectangle loses 30 pixels at the bottom, so the title centres at about y 65 of 160 and
  // leaves room for the line below.
  p.drawText(pm.rect().adjusted(0, 0, 0, -30), Qt::AlignCenter, QString::fromUtf8(ztutil::utilText(277)));
  f.setPointSize(10);
  f.setBold(false);
  p.setFont(f);
  p.drawText(pm.rect().adjusted(0, 0, 0, -16), Qt::AlignHCenter | Qt::AlignBottom, "Starting...");
  p.setPen(QColor(255, 255, 255, 120));
  // drawRect() paints one pixel past the given width and height; without the -1 the right and
  // bottom edges would fall outside the pixmap.
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  return pm;
}

}  // namespace

SplashScreen::SplashScreen() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("splash");
  setAttribute(Qt::WA_ShowWithoutActivating);
  QString file = QString::fromStdString(plat::programFolder()) + "/banner.png";
  // A missing or unreadable banner file falls back to the drawn banner.
  if (QFile::exists(file)) banner_.load(file);
  if (banner_.isNull()) banner_ = drawnBanner();
  // The size must be fixed before the move below, which centres by rect().
  setFixedSize(banner_.size());
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect r = s->availableGeometry();
    move(r.center() - rect().center());
  }
}

void SplashScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, banner_);
}

}  // namespace shell
