// A serial session set up before its line exists: the phonebook's Properties reach the device's
// speed, parity, data and stop bits and its parity detection, the session's file keeps them,
// and the line takes them when it opens on the port (a real pseudo-terminal).
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "phonebook/document.h"
#include "platform/system.h"
#include "phonebook/listview.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "sessionui/sessframe.h"
#include "settings/devicelist.h"
#include "ztmutilc/propsheet.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace {

struct SerialSetup : zt32test::ProgramFixture {
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The machine's serial ports, as the device list finds them: the pseudo-terminal only.
    settings::deviceSourceOverrides().serialPorts = [this] { return std::vector<std::string>{name}; };
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    settings::deviceSourceOverrides() = settings::DeviceSources{};
    ::close(slave);
    ::close(master);
  }
  std::string serialSession(const std::string& path) { return writeSerialSession(path, name); }
  static uint32_t item(const std::string& path, uint32_t number) {
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    uint8_t b[4] = {};
    uint32_t size = sizeof b;
    const bool ok = sfGetSessionItem(h, number, &size, b) == SF_OK;
    sfCloseSessionFile(h);
    return ok ? uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24) & (size == 4 ? ~0u : 0xFFFFu) : ~0u;
  }
  int master = -1, slave = -1;
  char name[64] = {};
};

// In the Connection Properties dialog: 2400 bits per second, even parity, 7 data bits, 2 stop bits.
void setLine(QWidget* d) {
  auto* speed = d->findChild<QComboBox*>("1366");
  auto* parity = d->findChild<QComboBox*>("1372");
  ASSERT_TRUE(speed && parity);
  ASSERT_TRUE(speed->isEnabled()) << "the line's settings are offered before the line exists";
  speed->setEditText("2400");
  parity->setCurrentIndex(2);
  d->findChild<QRadioButton*>("1989")->setChecked(true);
  d->findChild<QRadioButton*>("1993")->setChecked(true);
  d->findChild<QPushButton*>("1")->click();
}

TEST_F(SerialSetup, ThePhonebooksPropertiesSetTheLineBeforeItIsOpen) {
  ASSERT_TRUE(plat::ensureFolder(dataPath()));
  const std::string path = serialSession(dataPath("serial.zts"));  // an entry of the phonebook's folder
  ASSERT_TRUE(start());
  phonebook::PhoneFrameContent* pb = phonebookContent();
  ASSERT_NE(pb, nullptr);
  int index = -1;
  ASSERT_TRUE(waitFor([&] { return (index = phonebook::thePhonebook->FindEntry(path)) >= 0; }));
  ASSERT_TRUE(waitFor([&] {
    pb->list()->selectEntries({index});
    return pb->list()->selectedEntries(2) == std::vector<int>{index};
  }));
  bool done = false;
  std::string seen;
  testenv::onNextModal([&](QWidget* w) {
    seen = w->metaObject()->className();
    auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(w);
    ASSERT_TRUE(sheet);
    sheet->SetActivePage(1);
    auto* detect = sheet->findChild<QCheckBox*>("1038");
    ASSERT_TRUE(detect);
    EXPECT_TRUE(detect->isEnabled());
    EXPECT_FALSE(detect->isChecked());
    detect->setChecked(true);
    testenv::onNextModal([&](QWidget* d) { setLine(d); });
    sheet->findChild<QPushButton*>("1126")->click();  // Properties...
    sheet->findChild<QPushButton*>("1")->click();
    done = true;
  });
  plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, 33107, 0);
  ASSERT_TRUE(waitFor([&] { return done && !QApplication::activeModalWidget(); })) << seen;

  // Saved with the session: the driver's own items and the session's line items.
  struct Want { uint32_t item, value; const char* what; };
  const Want wants[] = {{4113, 2400, "speed"}, {4114, 7, "data bits"}, {4115, 2, "stop bits"},
                        {4116, 2, "parity"},   {4124, 1, "parity detection"}, {22, 2400, "speed"},
                        {18, 7, "data bits"}, {19, 2, "parity"}, {20, 2, "stop bits"}};
  for (const Want& w : wants) EXPECT_EQ(item(path, w.item), w.value) << w.item << " " << w.what;

  // The line opened on the port is set as the session says.
  session::SessionContext* c = openSession(path, true);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return c->link && ztutil::portIsOpen(ztutil::linkPort(c->link)); }));
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
  EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t(CSTOPB));
  char answer[2] = {};
  ASSERT_EQ(ztutil::portSpecial(ztutil::linkPort(c->link), "Query AutoDetect", answer, sizeof answer), 0);
  EXPECT_EQ(answer[0], '1');
}

// A new session (File New): its sheet shows before the session has a line; the serial port
// chosen there and its Connection Properties are what the line opens with.
TEST_F(SerialSetup, ANewSessionsSheetSetsTheLineItOpensWith) {
  ASSERT_TRUE(start());
  bool done = false;
  testenv::onNextModal([&](QWidget* w) {
    auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(w);
    ASSERT_TRUE(sheet);
    sheet->findChild<QLineEdit*>("1587")->setText("New serial host");
    sheet->SetActivePage(1);
    auto* view = sheet->findChild<QTreeWidget*>("1089");
    ASSERT_TRUE(view);
    QTreeWidgetItem* serial = nullptr;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      if (view->topLevelItem(i)->text(1) == "Serial port") serial = view->topLevelItem(i);
    ASSERT_TRUE(serial);
    view->clearSelection();
    serial->setSelected(true);
    // Parity detection would open the line at 8 bits, no parity, until it knows: off here.
    sheet->findChild<QCheckBox*>("1038")->setChecked(false);
    testenv::onNextModal([&](QWidget* d) { setLine(d); });
    sheet->findChild<QPushButton*>("1126")->click();  // Properties...
    sheet->findChild<QPushButton*>("1")->click();
    done = true;
  });
  plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, 33025, 0);  // File New
  ASSERT_TRUE(waitFor([&] { return done && !QApplication::activeModalWidget() && onlySession(); }));
  session::SessionContext* c = onlySession();
  command(c, sessionui::ID_CONNECT);
  ASSERT_TRUE(waitFor([&] { return c->link && ztutil::portIsOpen(ztutil::linkPort(c->link)); }));
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
  EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t(CSTOPB));
  // A pseudo-terminal keeps 8 bits and no parity whatever it is told: the line's own settings.
  DeviceCommonSettings line{};
  ASSERT_EQ(ztutil::portGetCommon(ztutil::linkPort(c->link), &line), 0);
  EXPECT_EQ(line.dataBits, 7);
  EXPECT_EQ(line.parity, 2);
}

}  // namespace
