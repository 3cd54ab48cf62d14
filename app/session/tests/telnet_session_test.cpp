// A session file that names a Telnet host connects through the real driver to Debian's telnetd
// on 127.0.0.1: the host's banner is on the screen, the call is counted and logged, hang-up ends it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "session/connect.h"
#include "session/connsettings.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace fs = std::filesystem;
using namespace session;

namespace {

// Connects sessions through the real Telnet driver to a telnetd started on a free-standing local
// port, once for a banner and once for a ZMODEM download. Each test writes a session file naming
// that host, creates a context from it, starts the link and then connects. Progress depends on
// messages to the session's window, so the test has to keep handling them through pumpUntil while
// it waits. At the end the link is stopped first, then the window is destroyed and the context
// freed.
void putText(SFHANDLE h, uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); }

// Tests the condition before the clock, so one that already holds succeeds at once. Between tests
// it handles every queued message, and it returns false when ms milliseconds have passed.
bool pumpUntil(SessionContext& c, const std::function<bool()>& done, int ms = 30000) {
  uint64_t end = plat::nowMs() + uint64_t(ms);
  while (!done()) {
    if (plat::nowMs() >= end) return false;
    plat::Msg m;
    while (plat::peekMessage(m, c.msgWindow)) plat::dispatchMessage(m);
    plat::waitMessage(20);
  }
  return true;
}

// Looks at one row at a time, so a text that wraps onto the next row is not found.
bool screenHas(SessionContext& c, const std::string& text) {
  for (auto& row : termScreenRows(c))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(TelnetSession, ConnectsShowsTheBannerAndHangsUp) {
  telnettest::TelnetdHost host;
  // The loop after the banner keeps the host's side open, so the call ends by the test's hang-up
  // and not by the script running out.
  ASSERT_TRUE(host.start("printf 'Welcome to the session host\\r\\n'\nwhile read line; do printf 'echo:%s\\r\\n' \"$line\"; done\n"));
  std::string t = (fs::temp_directory_path() / "tsess-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  plat::setMessageBoxService([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  sessionServices() = SessionServices{};

  const std::string path = dir + "/host.zts";
  {
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    putText(h, ITEM_NAME, "Local host");
    putText(h, ITEM_DEVICE, "Telnet");
    // The destination is the address and the port with a blank between them, as the host picks its
    // port at run time.
    putText(h, ITEM_DESTINATION, "127.0.0.1 " + std::to_string(host.port));
    putText(h, ITEM_LOG, "calls.log");
    sfCloseSessionFile(h);
  }
  auto c = sessCreateContext(0, path, false);
  ASSERT_TRUE(c);
  ASSERT_EQ(sessStartLink(*c), 1);
  ASSERT_NE(c->connection, nullptr);
  EXPECT_EQ(sessGetConnectionSettings(*c).device, "Telnet");
  EXPECT_EQ(sessConnect(*c), 0);
  ASSERT_TRUE(pumpUntil(*c, [&] { return c->connState != 0; })) << ztutil::cnctLastErrorText(c->connection);
  EXPECT_EQ(c->usage.connectCount, 1u);
  ASSERT_TRUE(pumpUntil(*c, [&] { return screenHas(*c, "Welcome to the session host"); }));

  EXPECT_EQ(ztutil::cnctHangUp(c->connection), 0);
  ASSERT_TRUE(pumpUntil(*c, [&] { return c->connState == 0; }));
  // Saved after the hang-up, so that the finished call is in the statistics read back below.
  ASSERT_EQ(sessSave(*c, SAVE_NO_ASK | SAVE_EVERYTHING), 0);
  sessStopLink(*c);
  sessDestroyMsgWindow(*c);
  sessFreeContext(c);

  // The call is in the statistics and the log as records of three lines.
  SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY);
  uint8_t b[4] = {};
  uint32_t n = 4;
  ASSERT_EQ(sfGetSessionItem(h, 87, &n, b), SF_OK);
  EXPECT_EQ(b[0], 1);
  // The call writes the item's size back into n, so it is set to the buffer's size again before
  // each read.
  n = 4;
  EXPECT_EQ(sfGetSessionItem(h, 83, &n, b), SF_OK);
  n = 4;
  ASSERT_EQ(sfGetSessionItem(h, ITEM_LINK_TYPE, &n, b), SF_OK);  // Telnet, for the phonebook
  EXPECT_EQ(b[0], ztutil::LINK_TYPE_TELNET);
  sfCloseSessionFile(h);
  std::ifstream log(dir + "/calls.log");
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  // One call leaves two records of three lines, one for connecting and one for the end. Their
  // headings are therefore at index 1 and 3 + 1 = 4.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "Connected:");
  EXPECT_EQ(lines[4], "Disconnected:");
  plat::setMessageBoxService(nullptr);
  fs::remove_all(dir);
}

TEST(TelnetSession, ReceivesAFileFromTheHostsSz) {
  std::string t = (fs::temp_directory_path() / "tsz-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  fs::create_directories(dir + "/send");
  fs::create_directories(dir + "/in");
  std::string data;
  // Gives bytes over the whole range, control characters included, so a transfer that alters any
  // of them shows up in the comparison.
  for (int i = 0; i < 200000; ++i) data.push_back(char((i * 7919) >> 3));
  std::ofstream(dir + "/send/payload.bin", std::ios::binary) << data;
  telnettest::TelnetdHost host;
  // Raw mode without echo keeps the host's terminal from changing the binary stream, and exec lets
  // sz take the shell's place.
  ASSERT_TRUE(host.start("stty raw -echo\nexec sz -q " + dir + "/send/payload.bin\n"));
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  plat::setMessageBoxService([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  sessionServices() = SessionServices{};
  const std::string path = dir + "/host.zts";
  {
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    putText(h, ITEM_DEVICE, "Telnet");
    putText(h, ITEM_DESTINATION, "127.0.0.1 " + std::to_string(host.port));
    sfCloseSessionFile(h);
  }
  auto c = sessCreateContext(0, path, false);
  ASSERT_TRUE(c);
  ASSERT_EQ(sessStartLink(*c), 1);
  ASSERT_EQ(sessConnect(*c), 0);
  ASSERT_TRUE(pumpUntil(*c, [&] { return c->connState != 0; }));

  // The receive request as the Download dialog writes it: ZMODEM, the sender's name, into "in/".
  std::vector<uint8_t> req(300, 0);
  plat::putU32(req.data(), 5);
  plat::putU32(req.data() + 12, 1);  // tell the end (30007)
  plat::putU32(req.data() + 20, PROTO_ZMODEM | 0x2000);
  plat::putU32(req.data() + 24, srecGetZmodemParams(c->record.get()));
  std::string target = dir + "/in/";
  // The request was filled with zeros, so the path is ended without copying a zero. It has 300 -
  // 36 = 264 bytes of room, the closing zero included.
  std::memcpy(req.data() + 36, target.data(), target.size());
  c->transfer->direction = 1;
  // 99 stands for "not finished yet": the wait below ends when the status becomes anything else,
  // and 0 is success.
  c->transfer->finalStatus = 99;
  ASSERT_EQ(engSendRequest(c->channel, req.data(), req.size()), 1);
  c->transfer->state = 1;
  ASSERT_TRUE(pumpUntil(*c, [&] { return c->transfer->finalStatus != 99; }, 60000));
  EXPECT_EQ(c->transfer->finalStatus, 0u);
  EXPECT_FALSE(c->transferFailed);
  std::ifstream got(dir + "/in/payload.bin", std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  // Compared as a plain truth value so that a failure prints the received size and not 200000
  // bytes of data.
  EXPECT_TRUE(back == data) << back.size();

  ztutil::cnctHangUp(c->connection);
  pumpUntil(*c, [&] { return c->connState == 0; });
  sessStopLink(*c);
  sessDestroyMsgWindow(*c);
  sessFreeContext(c);
  plat::setMessageBoxService(nullptr);
  fs::remove_all(dir);
}
