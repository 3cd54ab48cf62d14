// ZT32 started through the program fixture: the frame and the phonebook come up, a session
// file opens in a session window that hosts the terminal window, and the program ends in order.
#include <fstream>

#include "program_fixture.h"

namespace {

struct ProgramStart : zt32test::ProgramFixture {};

TEST_F(ProgramStart, FramePhonebookAndSessionWindow) {
  ASSERT_TRUE(start());
  ASSERT_NE(frame(), nullptr);
  ASSERT_NE(frame()->mdiClient(), nullptr);
  // The phonebook window is the program's own, not the shell's empty stand-in.
  bool phonebook = false;
  for (QMdiSubWindow* w : frame()->mdiClient()->subWindowList()) phonebook |= w->widget() != nullptr;
  EXPECT_TRUE(phonebook);

  session::SessionContext* c = openSession("Host.zts");
  ASSERT_NE(c, nullptr);
  sessionui::CSessFrame* f = frameOf(c);
  ASSERT_NE(f, nullptr);
  // The frame hosts the terminal window, which the program handed to the session window.
  EXPECT_NE(f->terminalView(), nullptr);
  EXPECT_EQ(static_cast<QWidget*>(terminalOf(c)), f->terminalView());
}

}  // namespace
