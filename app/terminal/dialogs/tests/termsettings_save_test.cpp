// The terminal settings in the session's save: after Save nothing is left to ask about, Save
// As keeps what it wrote when it reverts, and the next open reads it back (the VT100 character
// set among it).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/msgbox.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "session/save.h"
#include "session/terminal_standin.h"

namespace {

// Saves and reopens one session file in a temporary folder. Questions go to a service that records
// them and answers No, so a save that still has something to ask leaves a trace in asked.
struct TerminalSave : ::testing::Test {
  void SetUp() override {
    session::sessionServices() = session::SessionServices{};
    session::sessionParts() = session::SessionParts{};
    // Comes after the session parts are reset, so that the terminal's part is in place when a
    // context is opened or saved.
    session::termInstallSessionPart();
    plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      asked.push_back(r.text);
      return plat::IDNO;
    });
    std::string t = (std::filesystem::temp_directory_path() / "termsave-XXXXXX").string();
    dir = mkdtemp(t.data());
  }
  void TearDown() override {
    // The service's lambda holds this fixture's pointer, so it is removed before the fixture goes
    // away.
    plat::setMessageBoxService(nullptr);
    session::sessionParts() = session::SessionParts{};
    session::sessionServices() = session::SessionServices{};
    std::filesystem::remove_all(dir);
  }
  // Opens the same path each time, so a second call reads what the first context saved. No link is
  // started; the terminal is attached by hand.
  std::unique_ptr<session::SessionContext> open() {
    auto c = session::sessCreateContext(0, dir + "/host.zts", false);
    EXPECT_TRUE(c);
    if (c) c->terminal = session::termCreate(*c).release();
    return c;
  }
  std::string dir;
  std::vector<std::string> asked;
};

}  // namespace

TEST_F(TerminalSave, SaveAndSaveAsCommitWhatTheyWrote) {
  struct Case {
    uint32_t flags;  // SAVE_NO_ASK: Save; SAVE_EVERYTHING: Save As
    uint8_t vt100Set;
    // The cases share the file. The second opens with 'K' and 1 already saved, so it needs other
    // values to count as a change.
    uint32_t keyMode;
  } cases[] = {{session::SAVE_NO_ASK, 'K', 1}, {session::SAVE_NO_ASK | session::SAVE_EVERYTHING, 'R', 2}};
  for (const Case& k : cases) {
    auto c = open();
    utility::TerminalSettings* s = session::termSettings(*c);
    ASSERT_NE(s, nullptr);
    s->working.setByte(5, k.vt100Set);
    s->working.setBits(0, 1, 2, k.keyMode);
    ASSERT_TRUE(session::temuSettingsChanged(*c));
    asked.clear();
    ASSERT_EQ(session::sessSave(*c, k.flags), 0) << k.flags;
    EXPECT_FALSE(session::temuSettingsChanged(*c)) << k.flags;
    EXPECT_EQ(s->working.byteAt(5), k.vt100Set) << k.flags << ": the revert after Save As keeps the saved block";
    // The service would answer No, so a Yes here can only come from a path that did not ask.
    EXPECT_EQ(session::sessAskToSave(*c, session::SAVE_REASON_CLOSE), plat::IDYES);
    EXPECT_TRUE(asked.empty()) << k.flags << ": nothing left to ask";
    session::sessFreeContext(c);

    auto again = open();
    utility::TerminalSettings* t = session::termSettings(*again);
    EXPECT_EQ(t->working.byteAt(5), k.vt100Set) << k.flags;
    EXPECT_EQ(t->working.bits(0, 1, 2), k.keyMode) << k.flags;
    session::sessFreeContext(again);
  }
}
