// A received file reported by the engine is scanned off the user-interface thread; a virus found
// is asked about and marks the session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "session/msgwindow.h"
#include "session/scanjob.h"
#include "ztmutili/settings.h"
#include "ztutil/notify.h"

namespace fs = std::filesystem;
using namespace session;

namespace {

// Sends a harmless file and one with a test signature through the engine's file-received
// notification and checks what the session makes of each. The path travels in a global memory
// block with its closing zero, which the test hands over and does not free itself. The scan runs
// on another thread, so the test waits for the count of running scans to reach 0, empties the
// session's message queue and only then compares. The noted box texts are guarded by a mutex.
plat::HGLOBAL pathBlock(const std::string& path) {
  plat::HGLOBAL h = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, path.size() + 1);
  std::memcpy(plat::globalLock(h), path.c_str(), path.size() + 1);
  plat::globalUnlock(h);
  return h;
}

}  // namespace

TEST(ScanJob, VirusReportedAskedAndMarked) {
  std::string t = (fs::temp_directory_path() / "scanjob-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  // The scanner folder is read from the settings, so it is written after XDG_CONFIG_HOME has been
  // pointed at the temporary folder.
  ASSERT_EQ(duWriteString(0, 24931, 24932, TV_TEST_DATA_DIR "/signatures"), 1);
  EXPECT_EQ(sessScannerFolder(), TV_TEST_DATA_DIR "/signatures");

  std::mutex lock;
  std::vector<std::string> boxes;
  plat::setMessageBoxService([&](const plat::MessageBoxRequest& r) {
    std::lock_guard<std::mutex> h(lock);
    boxes.push_back(r.text);
    return plat::IDYES;
  });
  auto ctx = sessCreateContext(0, "", true);
  ASSERT_TRUE(ctx);
  ASSERT_TRUE(sessCreateMsgWindow(*ctx));

  struct {
    std::string content;
    bool virus;
  } cases[] = {{"harmless text\n", false}, {"x TELVANE-SCAN-TEST-SIGNATURE-7f3a x", true}};
  for (auto& c : cases) {
    std::string file = dir + "/received.bin";
    std::ofstream(file) << c.content;
    ctx->transferFailed = false;
    boxes.clear();
    engDispatchNotification(*ctx, ztutil::ENG_NOTIFY_FILE_RECEIVED, pathBlock(file));
    // A limit of 30 seconds keeps a hanging scan from blocking the run; the check after the loop
    // then fails.
    uint64_t end = plat::nowMs() + 30000;
    while (sessScansRunning() && plat::nowMs() < end) plat::sleepMs(5);
    ASSERT_EQ(sessScansRunning(), 0u);
    plat::Msg m;
    while (plat::peekMessage(m, ctx->msgWindow)) plat::dispatchMessage(m);
    EXPECT_EQ(ctx->transferFailed, c.virus);
    EXPECT_EQ(fs::exists(file), !c.virus);  // Yes deletes it
    std::lock_guard<std::mutex> h(lock);
    ASSERT_EQ(boxes.size(), c.virus ? 1u : 0u);
    if (c.virus) {
      EXPECT_NE(boxes[0].find("Telvane.Test.Signature"), std::string::npos);
    }
    // The harmless file is still there after its round. For the other one this does nothing, since
    // answering Yes has already deleted it.
    fs::remove(file);
  }
  sessDestroyMsgWindow(*ctx);
  sessFreeContext(ctx);
  sessScanShutdown();
  plat::setMessageBoxService(nullptr);
  fs::remove_all(dir);
}
