// The engine link of a session (start, requests, stop) against the real engine thread, and the
// notification dispatcher as a table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/engine.h"
#include "platform/bytes.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "ztutil/notify.h"

using namespace session;

namespace {

// Drives a session context against an engine on its own thread and checks what comes back through
// the message window. Most tests share a fixture that makes the context and window and ends the
// engine before taking them down; some install an engine body of their own before the start.
// Notifications are posted as DDE data or handed straight to the dispatcher, and callbacks in the
// global sessionServices show their effect. Message box texts are collected under a lock, because
// a box may be raised on another thread than the one that looks. The last tests cover stored
// printer options and a whole link from start to stop.
struct Boxes {
  std::mutex lock;
  std::vector<std::string> texts;
  Boxes() {
    plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      std::lock_guard<std::mutex> h(lock);
      texts.push_back(r.text);
      return plat::defaultButton(r.style);
    });
  }
  ~Boxes() { plat::setMessageBoxService(nullptr); }
  bool saw(const std::string& part) {
    std::lock_guard<std::mutex> h(lock);
    for (auto& t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
};

// Fills a movable global block and unlocks it again, so that the handle alone can travel in a
// notification. Ownership goes with the handle: the tests never free a block they have handed
// over.
plat::HGLOBAL makeBlock(const std::vector<uint8_t>& bytes) {
  plat::HGLOBAL h = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, bytes.size());
  std::memcpy(plat::globalLock(h), bytes.data(), bytes.size());
  plat::globalUnlock(h);
  return h;
}

class EngineLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services are one global object. Clearing them here and in TearDown keeps a callback that
    // refers to one test's local variables from being called in the next.
    sessionServices() = SessionServices{};
    ctx = sessCreateContext(0, "", false);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(sessCreateMsgWindow(*ctx));
  }
  void TearDown() override {
    // The order matters: the engine is stopped while the message window it talks to still exists,
    // then the window goes, and the context through which both are reached goes last. The null
    // checks cover a SetUp that failed half way and a test that freed its channel itself.
    if (ctx && ctx->channel && ctx->channel->engineWindow) engStopEngine(ctx->channel, ctx->msgWindow);
    if (ctx) sessDestroyMsgWindow(*ctx);
    sessFreeContext(ctx);
    // An installed engine body outlives the context, so it is dropped here; otherwise the next
    // test would start it too.
    engSetEngineBody(nullptr);
    sessionServices() = SessionServices{};
  }
  std::unique_ptr<SessionContext> ctx;
};

}  // namespace

// The rows sit on the edges of the ranges: 3 and 4 at the step to AboveNormal, 6 and 7 at the step
// to Highest. Values past the scale, here 8 and 200, fall back to Normal instead of staying at
// Highest.
TEST(EnginePriority, FromTheSetting) {
  struct {
    uint16_t setting;
    plat::ThreadPriority p;
  } cases[] = {{0, plat::ThreadPriority::Normal},      {3, plat::ThreadPriority::Normal},
               {4, plat::ThreadPriority::AboveNormal}, {5, plat::ThreadPriority::AboveNormal},
               {6, plat::ThreadPriority::AboveNormal}, {7, plat::ThreadPriority::Highest},
               {8, plat::ThreadPriority::Normal},      {200, plat::ThreadPriority::Normal}};
  for (auto& c : cases) EXPECT_EQ(engPriorityFor(c.setting), c.p) << c.setting;
}

TEST_F(EngineLinkTest, StartRequestAndStopWithANotificationInFlight) {
  ASSERT_EQ(engStartEngine(ctx->channel, ctx->msgWindow, 5), 1);
  plat::HWND engineWindow = ctx->channel->engineWindow;
  ASSERT_NE(engineWindow, 0u);
  EXPECT_EQ(plat::windowClassName(engineWindow), engine::kEngineClass);

  // A second acknowledgement from another window does not take the link.
  plat::HWND other = plat::createWindow(kMsgClientClass);
  plat::sendMessage(ctx->msgWindow, plat::WM_DDE_ACK, other, 0);
  EXPECT_EQ(ctx->channel->engineWindow, engineWindow);
  plat::destroyWindow(other);

  // A request the engine does not serve answers 1; a terminal request is delivered.
  uint8_t unknown[8] = {};
  plat::putU32(unknown, 99);
  EXPECT_EQ(engSendRequest(ctx->channel, unknown, sizeof unknown), 1);

  // A log notification still on its way while the link ends is written, and its block freed.
  std::vector<std::string> logged;
  sessionServices().writeLog = [&](SessionContext&, const std::string& t) { logged.push_back(t); };
  // Two bytes stand before the text and a zero ends it. The 21 characters here make a block of 24
  // bytes, and writeLog gets just the 21, without the leading bytes or the zero.
  std::vector<uint8_t> note = {0, 0};
  for (char ch : std::string("ZMODEM receive ended\n")) note.push_back(uint8_t(ch));
  note.push_back(0);
  // Posting only queues the message, so it is still undelivered when the stop begins. The callback
  // given to engStopEngine dispatches what turns up during the wait.
  plat::postMessage(ctx->msgWindow, plat::WM_DDE_DATA, engineWindow,
                    plat::packDDElParam(plat::WM_DDE_DATA, makeBlock(note), ztutil::ENG_NOTIFY_XFER_LOG));
  EXPECT_EQ(engStopEngine(ctx->channel, ctx->msgWindow,
                          [](plat::Msg& m) { plat::dispatchMessage(m); }),
            1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "ZMODEM receive ended\n");
  // An answer of 1 has to mean that the stop is complete: the thread is joined and the engine's
  // window is gone by the time the call returns.
  EXPECT_FALSE(ctx->channel->thread.joinable());
  EXPECT_FALSE(plat::isWindow(engineWindow));
}

TEST_F(EngineLinkTest, SilentEngineIsReportedAndEnded) {
  // An engine that links but never answers the terminate: message 774, and freeing the channel
  // still ends its thread.
  static std::atomic<bool> ended{false};
  // The engine body captures nothing and reaches the flag through static storage, whose value
  // survives a repeated run in the same process; hence the reset.
  ended = false;
  engSetEngineBody([](plat::HMODULE, const std::string& topic) {
    // The window class stays registered after the engine thread ends, so a repeated run must not
    // register it a second time.
    if (!plat::isClassRegistered("SilentEngine")) {
      plat::WindowClass cls;
      cls.name = "SilentEngine";
      cls.proc = [](plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        if (msg == plat::WM_DDE_INITIATE) {
          auto* t = static_cast<std::string*>(plat::getWindowUserPtr(h));
          // Equal strings give equal global atoms, so adding the topic yields a value to compare
          // with the one in the message. The delete gives back only the reference this add took.
          plat::ATOM top = plat::globalAddAtom(*t);
          bool mine = plat::ddeInitTopic(l) == top;
          plat::globalDeleteAtom(top);
          if (mine)
            plat::sendMessage(plat::HWND(w), plat::WM_DDE_ACK, h,
                              plat::makeDDEInitLParam(plat::globalAddAtom(engine::kEngineApplication),
                                                      plat::globalAddAtom(*t)));
          return 0;
        }
        // Swallows the terminate. A DDE partner is expected to post one back, and the missing
        // answer is what makes engStopEngine return 0.
        if (msg == plat::WM_DDE_TERMINATE) return 0;
        if (msg == plat::WM_DESTROY) plat::postQuitMessage(0);
        return plat::defWindowProc(h, msg, w, l);
      };
      plat::registerClass(cls);
    }
    // The window keeps a bare pointer to this local copy. It stays valid because the message loop
    // runs inside this function and the window is destroyed before the function returns.
    std::string t = topic;
    plat::HWND h = plat::createWindow("SilentEngine");
    plat::setWindowUserPtr(h, &t);
    // The event is set only once the window exists and has its topic, because the starting side
    // may look for its partner as soon as the event wakes it.
    plat::HANDLE ev = plat::openEvent(engine::kInitDoneEvent);
    plat::setEvent(ev);
    plat::closeHandle(ev);
    plat::runMessageLoop();
    if (plat::isWindow(h)) plat::destroyWindow(h);
    // Set as the last step of the body, so a true value shows that the loop ended and the window
    // was cleaned up, not just that a stop was asked for.
    ended = true;
    return 0;
  });
  Boxes boxes;
  ASSERT_EQ(engStartEngine(ctx->channel, ctx->msgWindow, 0), 1);
  EXPECT_EQ(engStopEngine(ctx->channel, ctx->msgWindow), 0);
  EXPECT_TRUE(boxes.saw("Initserv"));
  // Freed here rather than in TearDown, so that the check below shows this call alone ends the
  // thread.
  engFreeChannel(ctx->channel);
  // The freed channel must not be reached again; with a null pointer TearDown skips its engine
  // stop.
  ctx->channel = nullptr;
  EXPECT_TRUE(ended);
}

TEST_F(EngineLinkTest, EngineThatNeverLinksIsReported) {
  // It signals that it is up, then ends without a window.
  engSetEngineBody([](plat::HMODULE, const std::string&) {
    // Setting the event without making a window separates the two stages of a start: the engine
    // reports that it is up, but no window acknowledges the link, so engStartEngine returns 0.
    plat::HANDLE ev = plat::openEvent(engine::kInitDoneEvent);
    plat::setEvent(ev);
    plat::closeHandle(ev);
    return 1;
  });
  Boxes boxes;
  EXPECT_EQ(engStartEngine(ctx->channel, ctx->msgWindow, 0), 0);
  EXPECT_TRUE(boxes.saw("ztengine.pgm"));
  EXPECT_EQ(engStopEngine(ctx->channel, ctx->msgWindow), 0);  // no engine window: nothing to stop
}

TEST_F(EngineLinkTest, DispatcherTable) {
  Boxes boxes;
  std::vector<int> sounds;
  std::vector<uint32_t> logTexts;
  std::vector<std::pair<int, int>> lamps;
  SessionServices& s = sessionServices();
  s.playSound = [&](SessionContext&, int n) { sounds.push_back(n); };
  s.connectionLog = [&](SessionContext&, uint32_t t) { logTexts.push_back(t); };
  s.statusBar = [&](SessionContext&, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
    if (msg == 1031) lamps.push_back({int(w), int(l)});
  };

  // A transfer status past the known ones is a general failure (19).
  std::vector<uint8_t> status(16, 0);
  // The transfer status is the 16-bit value at offset 4 of the block; the other bytes stay zero.
  plat::putU16(status.data() + 4, 30);
  engDispatchNotification(*ctx, ztutil::ENG_NOTIFY_XFER_DONE, makeBlock(status));
  EXPECT_EQ(ctx->transfer->finalStatus, 19u);
  EXPECT_TRUE(ctx->transferFailed);
  EXPECT_EQ(sounds.back(), SOUND_UPLOAD_FAILED);
  engDispatchNotification(*ctx, ztutil::ENG_NOTIFY_XFER_DONE, 0);  // no block at all: 19 as well
  EXPECT_EQ(ctx->transfer->finalStatus, 19u);
  // Cleared by hand, so that the check after the good transfer shows status 0 does not raise the
  // flag again.
  ctx->transferFailed = false;
  // The direction picks the sound: 1 leads to the download one, while the failure above, with the
  // direction as the context was made, played the upload one.
  ctx->transfer->direction = 1;
  plat::putU16(status.data() + 4, 0);
  engDispatchNotification(*ctx, ztutil::ENG_NOTIFY_XFER_DONE, makeBlock(status));
  EXPECT_FALSE(ctx->transferFailed);
  EXPECT_EQ(sounds.back(), SOUND_DOWNLOAD_OK);

  // Connected quietly with value 5; connected with logon steps with 0; disconnected.
  uint32_t now = 5000;
  // A clock set by the test makes the connect time exact: connected at 5000 and disconnected at
  // 5090 adds 90 to the total.
  g_usageClock = [&] { return now; };
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_CONNECTED, 5);
  EXPECT_EQ(ctx->connState, 1);
  EXPECT_EQ(logTexts.back(), 3168u);
  EXPECT_EQ(ctx->usage.connectCount, 1u);
  now = 5090;
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_DISCONNECTED, 0);
  EXPECT_EQ(ctx->connState, 0);
  EXPECT_EQ(ctx->usage.totalConnectTime, 90);
  EXPECT_EQ(logTexts.back(), 3144u);
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_CONNECTED, 0);
  EXPECT_EQ(ctx->connState, 2);
  EXPECT_EQ(logTexts.back(), 3143u);
  // The replaced clock refers to a local variable, so it must be gone before this test returns.
  g_usageClock = [] { return uint32_t(::time(nullptr)); };

  // Lamps only with a layout.
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_LAMP_ON + 1, 0);
  EXPECT_TRUE(lamps.empty());
  int layout = 0;
  ctx->layout = &layout;
  // The lamp's number is added to the code. LAMP_ON + 1 reaches the status bar as the pair 1 (on)
  // and 1 (lamp), LAMP_OFF + 6 as 0 (off) and 6.
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_LAMP_ON + 1, 0);
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_LAMP_OFF + 6, 0);
  EXPECT_EQ(lamps, (std::vector<std::pair<int, int>>{{1, 1}, {0, 6}}));
  // The pointer refers to a local variable and must not outlive it in the context, which is freed
  // later in TearDown.
  ctx->layout = nullptr;

  // Blocks of every block code are freed once, consumed or not (the leak check tells).
  std::vector<std::string> scanned;
  s.scanFile = [&](SessionContext&, const std::string& p) { scanned.push_back(p); };
  // The blocks are only four bytes long and have no closing zero, so a handler that takes text
  // from one has to stop at the block's size.
  for (uint16_t code : {ztutil::ENG_NOTIFY_XFER_LOG, ztutil::ENG_NOTIFY_XFER_DONE_WAIT, ztutil::ENG_NOTIFY_TIMED_DATA,
                        ztutil::ENG_NOTIFY_AUTOSTART, ztutil::ENG_NOTIFY_WATCH_RESULT, ztutil::ENG_NOTIFY_FILE_RECEIVED})
    engDispatchNotification(*ctx, code, makeBlock({1, 2, 3, 4}));
  std::vector<uint8_t> data = {9, 9, 9};
  std::vector<uint8_t> outer(12, 0);
  // A line notification holds a second block, whose handle is at offset 4 of the outer one. The
  // automation service gets the two joined, 12 + 3 = 15 bytes, with the inner data at the end,
  // hence the last byte 9.
  plat::putU32(outer.data() + 4, makeBlock(data));
  std::vector<uint8_t> seen;
  s.automation = [&](SessionContext&, uint16_t, uint32_t, const std::vector<uint8_t>& b) { seen = b; };
  engDispatchNotification(*ctx, ztutil::ENG_NOTIFY_LINE, makeBlock(outer));
  EXPECT_EQ(seen.size(), 15u);
  EXPECT_EQ(seen.back(), 9);
}

TEST_F(EngineLinkTest, HeldScreenUpdatesComeBackOnce) {
  int applied = 0;
  SessionServices& s = sessionServices();
  s.hasView = [](SessionContext&) { return true; };
  s.applyScreenUpdate = [&](SessionContext&) {
    ++applied;
    return 0;
  };
  // Holds are counted, so two of them need two releases. Each release answers how many holds are
  // left, 1 and then 0, and the deferred update is applied only after the last one.
  sessHoldScreenUpdates(*ctx);
  sessHoldScreenUpdates(*ctx);
  engDispatchNotification(*ctx, ztutil::ENG_NOTIFY_SCREEN_UPDATE, 0);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(ctx->screenDeferred, 1u);
  EXPECT_EQ(sessReleaseScreenUpdates(*ctx), 1);
  plat::Msg m;
  while (plat::peekMessage(m, ctx->msgWindow)) plat::dispatchMessage(m);
  // The queue was emptied just before this check, so the zero means that the first release brought
  // nothing back, not that a message is still waiting.
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(sessReleaseScreenUpdates(*ctx), 0);
  while (plat::peekMessage(m, ctx->msgWindow)) plat::dispatchMessage(m);
  EXPECT_EQ(applied, 1);
  // A release with no hold left answers 0 again; the count does not go below zero.
  EXPECT_EQ(sessReleaseScreenUpdates(*ctx), 0);
}

TEST_F(EngineLinkTest, FaxPortFoldAndWantedPort) {
  EXPECT_EQ(faxFoldPortText(""), 0);
  // Worked out, 0x43 ^ 0x4F ^ 0x4D ^ 0x31 is 0x70. An empty text folds to 0, which is also the
  // value the wanted port has when no port is wanted.
  EXPECT_EQ(faxFoldPortText("COM1"), uint16_t('C' ^ 'O' ^ 'M' ^ '1'));
  std::vector<uint16_t> started;
  bool running = false;
  SessionServices& s = sessionServices();
  s.portText = [](SessionContext&) { return std::string("/dev/ttyS0"); };
  // The fake timer keeps its own running flag, because the dispatcher asks faxTimerRunning when a
  // request comes and acts differently on the answer.
  s.startFaxTimer = [&](uint16_t p) {
    started.push_back(p);
    running = true;
  };
  s.stopFaxTimer = [&] { running = false; };
  s.faxTimerRunning = [&] { return running; };
  faxSetWantedPort(0);
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_FAX_WANTS_PORT, faxFoldPortText("/dev/ttyS0"));
  EXPECT_EQ(faxWantedPort(), faxFoldPortText("/dev/ttyS0"));
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_DISCONNECTED, 0);  // the session gave the port back
  EXPECT_EQ(started.size(), 1u);
  // While the timer runs, another request only stops it; the wanted port stays.
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_FAX_WANTS_PORT, 77);
  EXPECT_FALSE(running);
  EXPECT_EQ(faxWantedPort(), faxFoldPortText("/dev/ttyS0"));
  engDispatchNotification(*ctx, ztutil::CNCT_NOTIFY_FAX_PORT_BACK, 0);
  EXPECT_EQ(faxWantedPort(), 0);
}

#include "session/printecho.h"
#include "ztsf/ztsf.h"

TEST_F(EngineLinkTest, PrinterEchoRequests) {
  // Not linked yet: nothing is delivered, so nothing succeeds.
  uint32_t state = 77;
  EXPECT_EQ(engPrinterQuery(*ctx, &state), 0);
  EXPECT_EQ(state, 0u);
  int told = 0;
  EXPECT_EQ(engPrinterStop(*ctx, [&] { ++told; }), 0);
  EXPECT_EQ(told, 1);  // the status bar hears of it anyway

  ASSERT_EQ(engStartEngine(ctx->channel, ctx->msgWindow, 0), 1);
  EXPECT_EQ(engPrinterQuery(*ctx, &state), 1);
  // Only the running and paused bits are checked; the test leaves the rest of the state word open.
  EXPECT_EQ(state & (PRN_STATE_RUNNING | PRN_STATE_PAUSED), 0u);
}

TEST(PrinterEchoOptions, StoredDefaults) {
  std::string t = (std::filesystem::temp_directory_path() / "prn-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  SFHANDLE h = sfOpenSessionFile((dir + "/s.zts").c_str());
  PrinterEcho p;
  EXPECT_EQ(prnLoad(p, h), 1);
  EXPECT_EQ(p.options, 0u);  // no items: the dialog shows By page and Lines
  p.options = PRN_BY_SESSION | PRN_SCREENS;
  EXPECT_EQ(prnSave(p, h), 0);  // not asked to: nothing written
  uint32_t n = 0;
  // prnSave answers 0 both when it skips the write and when it stores the options, so only looking
  // for the item tells the two apart.
  EXPECT_EQ(sfGetSessionItem(h, ITEM_PRN_MODE, &n, nullptr), SF_ERR_NOT_FOUND);
  p.makeDefault = 1;
  EXPECT_EQ(prnSave(p, h), 0);
  PrinterEcho back;
  EXPECT_EQ(prnLoad(back, h), 1);
  EXPECT_EQ(back.options, PRN_BY_SESSION | PRN_SCREENS);
  // Three bytes are not a valid method item, so prnLoad answers 0. Only that item's part is lost:
  // PRN_BY_SESSION is gone, while PRN_SCREENS, kept in the other item, is still set.
  sfPutSessionItem(h, ITEM_PRN_METHOD, 3, "abc");  // a damaged item
  PrinterEcho bad;
  EXPECT_EQ(prnLoad(bad, h), 0);
  EXPECT_EQ(bad.options, PRN_SCREENS);
  sfCloseSessionFile(h);
  std::filesystem::remove_all(dir);
}

#include "session/link.h"
#include "session/terminal_standin.h"

TEST(SessionLink, OpensShowsTextAndCloses) {
  sessionServices() = SessionServices{};
  std::string t = (std::filesystem::temp_directory_path() / "link-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  auto c = sessCreateContext(0, dir + "/host.zts", false);
  ASSERT_TRUE(c);
  srecSetBackscrollLines(*c->record, 100);
  ASSERT_EQ(sessStartLink(*c), 1);
  EXPECT_EQ(c->startFailed, 0u);
  EXPECT_NE(c->link, nullptr);
  EXPECT_NE(c->connection, nullptr);
  int rows = 0, cols = 0;
  ASSERT_TRUE(termScreenSize(*c, &rows, &cols));
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(cols, 80);

  // Bytes shown on the terminal (request 17) are on the screen read back.
  std::string text = "Welcome to the Library BBS";
  std::vector<uint8_t> req(8 + text.size());
  // The request starts with its code at offset 0 and the text length at offset 4; the text follows
  // from offset 8 without a closing zero. Here 26 characters make a request of 34 bytes.
  plat::putU32(req.data(), 17);
  plat::putU32(req.data() + 4, uint32_t(text.size()));
  std::memcpy(req.data() + 8, text.data(), text.size());
  EXPECT_EQ(engSendRequest(c->channel, req.data(), req.size()), 0);
  bool found = false;
  // The text is looked for inside each row, since a row may hold blanks or other characters beside
  // it.
  for (auto& row : termScreenRows(*c)) found |= row.find(text) != std::string::npos;
  EXPECT_TRUE(found);

  // This test has no fixture, so it undoes the start itself in the same order: engine link first,
  // then the message window, then the context.
  sessStopLink(*c);
  EXPECT_FALSE(c->channel->thread.joinable());
  sessDestroyMsgWindow(*c);
  sessFreeContext(c);
  std::filesystem::remove_all(dir);
}

#include "session/connsettings.h"

// What a new session's sheet set before its line existed is what the line gets, and is what
// the session then counts as changed (so it is saved).
TEST(SessionLink, SettingsMadeBeforeTheLineStay) {
  sessionServices() = SessionServices{};
  std::string t = (std::filesystem::temp_directory_path() / "link-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  auto c = sessCreateContext(0, dir + "/new.zts", false);
  ASSERT_TRUE(c);
  // The settings are read, changed and written back as a whole, so fields not named here keep the
  // values the new context gave them.
  ConnectionSettings s = sessGetConnectionSettings(*c);
  s.device = "Telnet";
  s.destination = "127.0.0.1 2323";
  sessSetConnectionSettings(*c, s);
  ASSERT_EQ(sessStartLink(*c), 1);
  EXPECT_EQ(sessGetConnectionSettings(*c).destination, "127.0.0.1 2323");
  EXPECT_EQ(sessGetConnectionSettings(*c).device, "Telnet");
  EXPECT_TRUE(sessConnectionModified(*c));
  sessStopLink(*c);
  sessDestroyMsgWindow(*c);
  sessFreeContext(c);
  std::filesystem::remove_all(dir);
}
