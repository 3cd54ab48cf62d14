// Connection and transfer records in the session log, three lines each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "session/log.h"
#include "session/msgwindow.h"
#include "ztutil/notify.h"

namespace fs = std::filesystem;
using namespace session;

// Sends a connect, a disconnect and a transfer notification through the dispatcher and reads the
// log file back. Each makes one record of three lines, a heading with the session's name and two
// lines of text, so nine lines are expected. The clock and formats are global and are put back at
// the end.
TEST(SessionLog, RecordsOfThreeLines) {
  std::string t = (fs::temp_directory_path() / "log-test-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  sessionServices() = SessionServices{};
  LogFormats saved = sessionLogFormats();
  sessionLogFormats().now = [] { return std::time_t(1798000000); };

  auto c = sessCreateContext(0, dir + "/bbs.zts", true);
  ASSERT_TRUE(c);
  // A line break or a double quote would spoil the quoted, one-line heading, so the name is
  // expected there as Night Owl 'BBS'.
  c->record->sessionName = "Night\nOwl \"BBS\"";
  std::string path;
  EXPECT_FALSE(sessGetLogPath(*c, path));
  EXPECT_EQ(sessWriteLogEntry(*c, true, "ignored\n"), 0);  // no log named: nothing written
  // The blanks around the name are dropped, and a name without a folder lands beside the session
  // file.
  c->record->logFile.setText("  usage.log ");
  ASSERT_TRUE(sessGetLogPath(*c, path));
  EXPECT_EQ(path, dir + "/usage.log");

  engDispatchNotification(*c, ztutil::CNCT_NOTIFY_CONNECTED, 5);
  engDispatchNotification(*c, ztutil::CNCT_NOTIFY_DISCONNECTED, 0);
  std::vector<uint8_t> note = {0, 0};
  // This text already holds two lines, so with its heading it fills the last three of the nine.
  for (char ch : std::string("Receiving: \"a.bin\" \"/tmp/a.bin\"\nComplete\n")) note.push_back(uint8_t(ch));
  note.push_back(0);
  plat::HGLOBAL h = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, note.size());
  std::memcpy(plat::globalLock(h), note.data(), note.size());
  plat::globalUnlock(h);
  engDispatchNotification(*c, ztutil::ENG_NOTIFY_XFER_LOG, h);

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 9u);
  for (size_t i : {0u, 3u, 6u}) {
    EXPECT_EQ(lines[i].rfind("\"Night Owl 'BBS'\" - %", 0), 0u) << lines[i];
    EXPECT_EQ(lines[i].back(), '%');
  }
  EXPECT_EQ(lines[1], "Connected:");
  EXPECT_EQ(lines[2].rfind("Connected ", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find(" -- "), std::string::npos);
  EXPECT_EQ(lines[4], "Disconnected:");
  EXPECT_EQ(lines[5].rfind("Disconnected ", 0), 0u);
  EXPECT_EQ(lines[7], "Receiving: \"a.bin\" \"/tmp/a.bin\"");
  EXPECT_EQ(lines[8], "Complete");
  sessFreeContext(c);
  sessionLogFormats() = saved;
  fs::remove_all(dir);
}
