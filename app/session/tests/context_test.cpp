// Session contexts: a file that is not a session file, handles and the list of open sessions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/msgbox.h"
#include "session/context.h"
#include "ztutil/texts.h"

namespace fs = std::filesystem;
using namespace session;

TEST(SessionContext, NotASessionFileAndHandles) {
  std::string t = (fs::temp_directory_path() / "ctx-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  std::vector<std::string> boxes;
  plat::setMessageBoxService([&](const plat::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return plat::IDOK;
  });
  std::ofstream(dir + "/junk.zts") << "this is not a session file at all\n";
  EXPECT_EQ(sessCreateContext(0, dir + "/junk.zts", false), nullptr);
  // One message, by the file's name: the general one would only repeat it.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(dir + "/junk.zts"), std::string::npos);
  EXPECT_NE(boxes[0], ztutil::utilText(3367));

  auto program = sessCreateContext(0, "", false);
  auto a = sessCreateContext(0, dir + "/a.zts", true);
  auto b = sessCreateContext(0, dir + "/b.zts", true);
  sessSetProgramContext(program.get());
  EXPECT_EQ(sessIsOpenSession(program->handle), 1);  // the program context, though not in the list
  EXPECT_EQ(sessIsOpenSession(a->handle), 0);        // not open until it joins the list
  sessAddOpenSession(a.get());
  sessAddOpenSession(b.get());
  sessAddOpenSession(a.get());
  EXPECT_EQ(sessOpenSessions(), (std::vector<SessionContext*>{a.get(), b.get()}));
  EXPECT_EQ(sessFromHandle(b->handle), b.get());
  EXPECT_EQ(sessIsOpenSession(0), 0);
  uint32_t closed = a->handle;
  sessFreeContext(a);  // leaves the list first
  EXPECT_EQ(sessIsOpenSession(closed), 0);
  EXPECT_EQ(sessOpenSessions().size(), 1u);
  EXPECT_NE(b->handle, closed);
  sessFreeContext(b);
  sessSetProgramContext(nullptr);
  sessFreeContext(program);
  plat::setMessageBoxService(nullptr);
  fs::remove_all(dir);
}
