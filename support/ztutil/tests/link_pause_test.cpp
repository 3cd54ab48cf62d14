// A pause in the link's upload queue (the automation command "Pause"): text queued after it
// waits, text queued before it goes, and cancelling the upload drops the pause as well.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conn_harness.h"
#include "ztutil/conn.h"

using namespace ztutil;
using connharness::ClientThread;
using connharness::EngineThread;
using connharness::waitFor;

namespace {
int send(LinkObject* link, const char* s) {
  return linkSendText(link, reinterpret_cast<const uint8_t*>(s), std::strlen(s), LINK_SRC_TEXT);
}
std::string seen(EngineThread& eng) {
  auto t = eng.term();
  return std::string(t.begin(), t.end());
}
}  // namespace

TEST(LinkPause, TextAfterAPauseWaitsForIt) {
  ClientThread client;
  EngineThread eng(client.hwnd);
  ASSERT_EQ(cnctSetDevice(eng.cnct, "ZTTESTDRV.DLL", "LOOP1"), 0);
  ASSERT_EQ(cnctConnect(eng.cnct), 0);
  EXPECT_EQ(linkPauseUpload(eng.link, 0), 1) << "a pause of nothing is done at once";

  // A pause far longer than the test: what came before it goes, what came after it stays.
  ASSERT_EQ(send(eng.link, "ab"), 0);
  ASSERT_EQ(linkPauseUpload(eng.link, 3600000), 1);
  ASSERT_EQ(send(eng.link, "cd"), 0);
  ASSERT_TRUE(waitFor([&] { return seen(eng) == "ab"; }));
  EXPECT_EQ(linkPendingUpload(eng.link), 2u) << "the pause mark is no byte";
  linkCancelUpload(eng.link);
  EXPECT_EQ(linkPendingUpload(eng.link), 0u);

  // After the cancel no pause is left: new text goes at once; a short pause ends by itself.
  ASSERT_EQ(send(eng.link, "e"), 0);
  ASSERT_TRUE(waitFor([&] { return seen(eng) == "abe"; }));
  ASSERT_EQ(linkPauseUpload(eng.link, 20), 1);
  ASSERT_EQ(send(eng.link, "f"), 0);
  EXPECT_TRUE(waitFor([&] { return seen(eng) == "abef"; }));
  cnctHangUp(eng.cnct, 0);
}

TEST(LinkPause, LinkWithoutAPortRefuses) {
  LinkObject* link = linkCreate(nullptr, LinkEngineHooks{});
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(linkPauseUpload(link, 100), 0);
  EXPECT_EQ(linkPauseUpload(nullptr, 100), 0);
  linkFree(link);
}
