// The sessions open at exit are kept in the preferences and reopened at the next start.
#include <gtest/gtest.h>

#include "qt_env.h"
#include "sessionui/install.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"

using namespace sessionui;

// Takes the list of open sessions through a save and a restore without real frames. The describe
// hook supplies each frame's state and place for the save; the restore opens each path through the
// sessOpen neighbour and passes the entry to the place hook. The preferences pointer is global and
// aims at a local object meanwhile, so the old one is put back at the end.
TEST(ReopenList, SavedAtExitAndReopened) {
  testenv::app();
  QString home = testenv::freshHome();
  shell::ProgramPrefs prefs;
  shell::ProgramPrefs* saved = shell::g_prefs;
  shell::g_prefs = &prefs;
  std::string dir = home.toStdString();
  auto a = session::sessCreateContext(0, dir + "/one.zts", true);
  // The bar in the file name checks that such a character survives being stored and read back.
  auto b = session::sessCreateContext(0, dir + "/two|bars.zts", true);
  a->record->sessionName = "One";
  b->record->sessionName = "Two";
  session::sessAddOpenSession(a.get());
  session::sessAddOpenSession(b.get());
  frameHooks().describe = [&](session::SessionContext& c, session::OpenSessionEntry& e) {
    e.state = &c == b.get() ? 'M' : 'N';
    e.left = -20;  // a frame left of the screen comes back at 0
    e.top = 5;
    e.width = 400;
    e.height = 300;
    return true;
  };
  // Option 1: nothing is written.
  prefs.restoreSessions = 1;
  EXPECT_EQ(sessSaveOpenSessions(1), 0);
  EXPECT_TRUE(prefs.openSessions.empty());
  prefs.restoreSessions = 2;
  EXPECT_EQ(sessSaveOpenSessions(1), 2);
  EXPECT_TRUE(prefs.changeBits & shell::PCB_OPEN_SESSIONS);

  std::vector<std::string> opened;
  std::vector<session::OpenSessionEntry> placed;
  // Opens nothing: it records the call and returns the context that already exists, which gives
  // the restore a session to place.
  shell::neighbours().sessOpen = [&](const std::string& path, const std::string& title, bool connect) -> void* {
    EXPECT_FALSE(connect);
    opened.push_back(path + "|" + title);
    return path.find("one") != std::string::npos ? a.get() : b.get();
  };
  frameHooks().place = [&](session::SessionContext&, const session::OpenSessionEntry& e) { placed.push_back(e); };
  EXPECT_EQ(sessRestoreOpenSessions(), 2);
  EXPECT_EQ(opened, (std::vector<std::string>{dir + "/one.zts|One", dir + "/two|bars.zts|Two"}));
  ASSERT_EQ(placed.size(), 2u);
  // Only the second session was described as 'M', so this also shows that entries keep their
  // order.
  EXPECT_EQ(placed[1].state, 'M');
  EXPECT_EQ(placed[0].left, 0);
  EXPECT_EQ(placed[0].width, 400);

  // The hooks capture locals by reference and must be gone before those are.
  frameHooks() = FrameHooks{};
  shell::resetNeighbours();
  session::sessFreeContext(a);
  session::sessFreeContext(b);
  shell::g_prefs = saved;
}
