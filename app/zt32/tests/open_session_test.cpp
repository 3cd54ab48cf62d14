// Settings of an open session in the started program: the Terminal page's emulation reaches the
// running emulation, and the Mouse page's and the Terminal page's layout options are the
// session's items 514-516 after a save.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "program_fixture.h"
#include "session/terminal_standin.h"
#include "settings/props.h"
#include "utility/termset.h"
#include "ztutil/sessfile.h"

namespace {

struct OpenSession : zt32test::ProgramFixture {
  // The name of the emulation the engine runs for the session (empty before one runs).
  static std::string running(session::SessionContext* c) {
    auto* t = static_cast<session::TerminalStandIn*>(c->terminal);
    const utility::EmulationListEntry* e = t ? utility::temuFindById(&t->settings, t->runningId) : nullptr;
    return e ? std::string(e->name, strnlen(e->name, sizeof e->name)) : std::string();
  }
  // The name the session window shows (the terminal window's emulation).
  static std::string shown(session::SessionContext* c) {
    auto& name = sessionui::terminalViewHooks().emulationName;
    return name ? name(*c).toStdString() : std::string();
  }
  // Runs the Session Properties sheet of C at PAGE; FN acts on it, then OK is pressed.
  static int sheet(session::SessionContext* c, int page, std::function<void(QWidget*)> fn, int saveOnOk = 1) {
    testenv::onNextModal([fn](QWidget* w) {
      fn(w);
      if (auto* ok = w->findChild<QPushButton*>("1")) ok->click();
    });
    return shell::neighbours().propShowSessionProperties(saveOnOk, c, page, 0);
  }
  static int32_t shortItem(const std::string& path, uint32_t item) {
    ztutil::SessionFileHandle h = 0;
    if (ztutil::utilOpenSessionFile(nullptr, 0, path.c_str(), &h) != 0) return -1;
    uint8_t buf[4] = {};
    uint32_t size = sizeof buf;
    int32_t v = -1;
    if (ztutil::utilReadSessionItem(h, item, &size, buf) == 0 && size >= 2) v = int16_t(buf[0] | buf[1] << 8);
    ztutil::utilCloseSessionFile(h);
    return v;
  }
};

TEST_F(OpenSession, TheTerminalPagesEmulationReachesTheRunningEmulation) {
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession("Host.zts");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return !running(c).empty(); })) << "the emulation never ran";
  const std::string before = running(c);
  const std::string wanted = before == "VT100" ? "ANSI" : "VT100";
  ASSERT_EQ(sheet(c, 2,
                  [&](QWidget* w) {
                    auto* emu = w->findChild<QComboBox*>("1609");
                    ASSERT_TRUE(emu);
                    const int i = emu->findText(QString::fromStdString(wanted));
                    ASSERT_GE(i, 0);
                    emu->setCurrentIndex(i);
                    emit emu->activated(i);
                  }),
            1);
  EXPECT_EQ(running(c), wanted);
  EXPECT_EQ(shown(c), wanted);
}

TEST_F(OpenSession, MouseAndCursorOptionsAreTheSessionsItems) {
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession("Mouse.zts");
  ASSERT_NE(c, nullptr);
  settings::TerminalHooks& h = settings::terminalHooks();
  ASSERT_TRUE(h.trackCursor && h.setDblClickAction && h.setRightClickAction);
  // Set as the pages set them, then saved with the session.
  h.setTrackCursor(*c, 0);
  h.setDblClickAction(*c, 2);
  h.setRightClickAction(*c, 1);
  EXPECT_EQ(h.trackCursor(*c), 0);
  EXPECT_EQ(h.dblClickAction(*c), 2);
  EXPECT_EQ(h.rightClickAction(*c), 1);
  ASSERT_EQ(sheet(c, 2, [](QWidget*) {}), 1);  // OK saves the session
  const std::string path = homePath("Mouse.zts");
  struct Case {
    uint32_t item;
    int32_t value;
  };
  for (const Case& k : {Case{514, 0}, Case{515, 2}, Case{516, 1}}) EXPECT_EQ(shortItem(path, k.item), k.value) << k.item;
}

}  // namespace
