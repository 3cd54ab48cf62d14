// The start-up banner: a frameless window in the middle of the screen, shown while the
// program starts and removed before the start-up program runs. It shows "banner.png" of the
// program folder when there is one, else a banner drawn with the program's name.
#pragma once
#include <QWidget>

namespace shell {

class SplashScreen : public QWidget {
  Q_OBJECT
 public:
  SplashScreen();
  // The image shown: the banner file, or the drawn banner.
  const QPixmap& banner() const { return banner_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap banner_;
};

}  // namespace shell
