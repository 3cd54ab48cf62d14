// Pictures of the sheet's pages, Connection Properties and the speed warning.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "connprops.h"
#include "pages.h"
#include "qt_env.h"
#include "session/context.h"
#include "settings/props.h"
#include "ztmutili/modem.h"
#include "ztutil/sessfile.h"

using namespace settings;

namespace {

TEST(Screens, EveryPageAndTheDialogs) {
  testenv::app();
  const std::string home = testenv::freshHome().toStdString();
  testenv::Boxes boxes;
  boxes.install();
  CModemData m;
  m.name = "Office modem";
  m.number = 3;
  m.portName = "COM1";
  m.type = "COM1";
  m.kind = 1;
  ASSERT_TRUE(duSaveModem(m));
  const std::string path = home + "/quiz.zts";
  ztutil::SessionFileHandle h = 0;
  ASSERT_EQ(ztutil::utilOpenSessionFile(nullptr, 0, path.c_str(), &h), 0);
  // The numbers in item 29 are separated by the byte 0xFF. The literal is split after it because
  // the compiler would otherwise read the following digits as part of the hex escape.
  for (auto [item, text] : std::vector<std::pair<uint32_t, std::string>>{
           {49, "Quiz line"}, {25, "Standard Com Port"}, {833, "ZTXWSTD.DLL"}, {832, "COM1"},
           {29, "5551234\xFF" "5559876"}, {794, "01"}, {795, "44"}, {59, "Evenings only."}})
    ztutil::utilWriteSessionItem(h, item, uint32_t(text.size() + 1), text.c_str());
  ztutil::utilCloseSessionFile(h);
  auto ctx = session::sessCreateContext(0, path, false);
  ASSERT_TRUE(ctx);
  const char* names[] = {"general", "connection", "terminal", "download", "upload", "files", "mouse"};
  // The handler has to be in place before propShowSessionProperties, which does not return until
  // the sheet is ended. Nothing in it runs before that call.
  testenv::onNextModal([&](QWidget* w) {
    auto* s = qobject_cast<CSessPropertySheet*>(w);
    ASSERT_TRUE(s);
    s->resize(520, 560);
    for (int i = 0; i < 7; ++i) {
      s->SetActivePage(i);
      // Lets Qt lay out and paint the page just chosen before its picture is taken.
      QApplication::processEvents();
      EXPECT_TRUE(s->grab().save(testenv::screenshotDir() + "/session-properties-" + names[i] + ".png")) << i;
    }
    s->SetActivePage(1);
    // A second handler is set from inside the first, for the dialog that opens on top of the
    // sheet. It cancels that dialog with button 2, which lets the next call return so that the
    // sheet can be cancelled too.
    testenv::onNextModal([](QWidget* d) {
      d->grab().save(testenv::screenshotDir() + "/connection-properties.png");
      d->findChild<QPushButton*>("2")->click();
    });
    propShowConnectionProperties(s, ctx.get());
    s->findChild<QPushButton*>("2")->click();
  });
  propShowSessionProperties(0, ctx.get(), 0, 0);
  CSpeedWarning warn(ctx.get(), 28800, nullptr);
  warn.show();
  EXPECT_NE(warn.findChild<QLabel*>("4005")->text().indexOf("28,800"), -1);
  EXPECT_TRUE(warn.grab().save(testenv::screenshotDir() + "/speed-warning.png"));
  session::sessFreeContext(ctx);
}

}  // namespace
