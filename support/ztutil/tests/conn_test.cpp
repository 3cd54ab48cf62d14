// The connection object with a driver plug-in loaded by its file name: connect, bytes through
// the driver into the terminal, text commands, commit, carrier loss, hang-up, and failures.
#include <gtest/gtest.h>

#include "conn_harness.h"
#include "platform/msgbox.h"
#include "ztutil/conn.h"

using namespace ztutil;
using connharness::ClientThread;
using connharness::EngineThread;
using connharness::waitFor;

namespace {
std::vector<uint16_t> codes(ClientThread& c) {
  std::lock_guard<std::mutex> l(c.mu);
  std::vector<uint16_t> out;
  for (auto& g : c.got) out.push_back(g.first);
  return out;
}
}  // namespace

TEST(Connection, PluginDriverLifecycle) {
  std::atomic<int> boxes{0};
  std::string lastBox;
  std::mutex boxMu;
  auto old = plat::setMessageBoxService([&](const plat::MessageBoxRequest& r) {
    std::lock_guard<std::mutex> l(boxMu);
    lastBox = r.text;
    ++boxes;
    return plat::IDOK;
  });
  ClientThread client;
  {
    EngineThread eng(client.hwnd);
    EXPECT_EQ(cnctConnect(eng.cnct), CNCT_NOT_SET_UP) << "no device yet";
    EXPECT_EQ(cnctSetDeviceModule(eng.cnct, "No Such Device", "X.DLL"), DEV_BAD_ARG);

    // A driver file that does not exist.
    ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTNOSUCH.DLL", "COM1"), 0);
    EXPECT_EQ(cnctConnect(eng.cnct), DEV_OPEN_FAILED);
    EXPECT_EQ(cnctState(eng.cnct), CNCT_IDLE);

    // The loop-back plug-in; its port "NOPORT" fails with the driver's own text.
    ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTTESTDRV.DLL", "NOPORT"), 0);
    EXPECT_EQ(cnctConnect(eng.cnct), DEV_OPEN_FAILED);
    ASSERT_TRUE(waitFor([&] { return boxes.load() == 1; }));
    {
      std::lock_guard<std::mutex> l(boxMu);
      EXPECT_EQ(lastBox, "Could not open port NOPORT");
    }
    EXPECT_EQ(cnctState(eng.cnct), CNCT_IDLE);
    EXPECT_EQ(codes(client).size(), 0u);

    ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTTESTDRV.DLL", "LOOP1"), 0);
    cnctSetSessionFile(eng.cnct, 42);
    ASSERT_EQ(cnctConnect(eng.cnct), 0);
    EXPECT_EQ(cnctState(eng.cnct), CNCT_CONNECTED);
    EXPECT_EQ(portName(eng.port), "LOOP1");
    EXPECT_EQ(cnctSetDevice(eng.cnct, "ZTCWSTD.DLL", "COM1"), DEV_BUSY) << "not during a call";
    ASSERT_TRUE(waitFor([&] { return codes(client) == std::vector<uint16_t>{CNCT_NOTIFY_CONNECTED}; }));

    // Text from the session side goes out through the driver and, looped back, reaches the
    // terminal on the engine thread.
    const char* text = "ATDT555\r";
    ASSERT_EQ(linkSendText(eng.link, reinterpret_cast<const uint8_t*>(text), 8, LINK_SRC_TEXT), 0);
    ASSERT_TRUE(waitFor([&] { return eng.term().size() == 8; }));
    auto got = eng.term();
    EXPECT_EQ(std::string(got.begin(), got.end()), text);

    // Text commands from another thread run on the engine thread through the driver.
    char answer[32];
    EXPECT_EQ(cnctHold(eng.cnct, 0), 1);
    EXPECT_EQ(cnctCommit(eng.cnct), 1) << "held: nothing applied yet";
    EXPECT_EQ(cnctHold(eng.cnct, 1), 0);
    EXPECT_EQ(cnctCommit(eng.cnct), 0);
    EXPECT_EQ(linkDeviceCommand(eng.link, "QUERY COUNTS", answer, sizeof answer), 0);
    EXPECT_STREQ(answer, "1 1");
    EXPECT_EQ(portSpecial(eng.port, "QUERY COUNTS", answer, 3), DEV_BAD_ARG);
    EXPECT_EQ(portSpecial(eng.port, "FROB", answer, sizeof answer), DEV_BAD_COMMAND);

    // Carrier lost: the call ends and the client hears of it.
    EXPECT_EQ(portSpecial(eng.port, "SET DROP=1", nullptr, 0), 0);
    ASSERT_TRUE(waitFor([&] { return cnctState(eng.cnct) == CNCT_IDLE; }));
    ASSERT_TRUE(waitFor([&] { return codes(client).size() == 2; }));
    EXPECT_EQ(codes(client)[1], CNCT_NOTIFY_DISCONNECTED);
    EXPECT_FALSE(portIsOpen(eng.port));

    // Connect again and hang up from this thread.
    ASSERT_EQ(cnctConnect(eng.cnct), 0);
    ASSERT_EQ(cnctHangUp(eng.cnct, 0), 0);
    EXPECT_EQ(cnctState(eng.cnct), CNCT_IDLE);
    ASSERT_TRUE(waitFor([&] { return codes(client).size() == 4; }));
    EXPECT_EQ(codes(client)[3], CNCT_NOTIFY_DISCONNECTED);
    // Sends without an open port are refused later, not lost into a dead line.
    ASSERT_EQ(linkSendText(eng.link, reinterpret_cast<const uint8_t*>("x"), 1, 0), 0);
    ASSERT_TRUE(waitFor([&] { return linkPendingUpload(eng.link) == 0; }));

    // The device by display name maps to the serial driver's file.
    EXPECT_EQ(cnctSetDeviceModule(eng.cnct, "Standard Com Port", "ZTXWSTD.DLL"), 0);
    EXPECT_EQ(cnctSetupModule(eng.cnct), "ZTXWSTD.DLL");
  }
  plat::setMessageBoxService(old);
}

TEST(Connection, LinkWithoutConnectionSendsNowhere) {
  LinkObject* link = linkCreate(nullptr, LinkEngineHooks{});
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(linkSendText(link, reinterpret_cast<const uint8_t*>("a"), 1, 0), -1);
  EXPECT_NE(linkDeviceCommand(link, "SEND BREAK", nullptr, 0), 0);
  ConnectionObject* c = nullptr;
  ASSERT_EQ(cnctCreate(link, &c), 0);
  EXPECT_EQ(cnctConnect(c), CNCT_NOT_SET_UP);
  cnctFree(c);
  linkFree(link);
}
