// Help handlers and the folder picker without and with an installed user interface.
#include <gtest/gtest.h>

#include <cstring>

#include "ztmutili/help.h"

namespace {

// Pairs of control number and help number, closed by a pair of zeros. Looking up 1411 gives 53270,
// and a control that is not listed gives 0.
const uint32_t kTable[] = {1089, 53269, 1411, 53270, 0, 0};

TEST(HelpHandlers, NotHandledUntilInstalled) {
  EXPECT_EQ(DefOnCommandHelp(5, 0, 0, "ZT32.HLP", kTable), 0);
  EXPECT_EQ(DefOnCommandContextMenu(5, 0, 0, "ZT32.HLP", kTable), 0);
  // Filled beforehand, so a refused pick can be seen to leave the caller's buffer alone.
  char out[8] = "keep";
  EXPECT_EQ(duPickDirectory(5, "/", "Choose", 116, out, sizeof out), 0);
  EXPECT_STREQ(out, "keep");

  DuHelpRequest seen;
  duSetHelpHandler([&](const DuHelpRequest& r) {
    seen = r;
    return plat::LRESULT{1};
  });
  EXPECT_EQ(DefOnCommandHelp(5, 7, 9, "ZT32.HLP", kTable), 1);
  EXPECT_EQ(seen.dialog, 5u);
  EXPECT_EQ(seen.wParam, 7u);
  EXPECT_EQ(seen.helpFile, "ZT32.HLP");
  EXPECT_EQ(duHelpIdForControl(seen.helpTable, 1411), 53270u);
  EXPECT_EQ(duHelpIdForControl(seen.helpTable, 1), 0u);
  EXPECT_EQ(duHelpIdForControl(nullptr, 1411), 0u);
  EXPECT_EQ(DefOnCommandContextMenu(5, 0, 0, nullptr, nullptr), 0);  // its own handler
  // The handler holds a reference to seen, so it has to be removed before seen goes out of scope.
  // After that, help requests are unhandled again.
  duSetHelpHandler(nullptr);
  EXPECT_EQ(DefOnCommandHelp(5, 0, 0, "ZT32.HLP", kTable), 0);

  duSetPickDirectoryHandler([](plat::HWND, const std::string& start, const std::string&, uint32_t flags,
                               std::string& chosen) {
    chosen = start + "/picked" + std::to_string(flags);
    return true;
  });
  char path[32];
  EXPECT_EQ(duPickDirectory(5, "/srv", "Choose", 116, path, sizeof path), 1);
  EXPECT_STREQ(path, "/srv/picked116");
  // A choice longer than the buffer is refused, not cut.
  std::memcpy(out, "keep", 5);
  // The handler would answer /a/long/start/folder/picked1, which is 28 characters, while out has 8
  // bytes including the zero.
  EXPECT_EQ(duPickDirectory(5, "/a/long/start/folder", "Choose", 1, out, sizeof out), 0);
  EXPECT_STREQ(out, "keep");
  duSetPickDirectoryHandler(nullptr);
}

}  // namespace
