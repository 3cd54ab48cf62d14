// Waking the fax manager: a manager of the test's own answers on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "session/fax.h"
#include "session/msgwindow.h"

namespace {

// Plays the fax manager as a DDE server on a thread with its own window and message loop, and lets
// faxWakeManager talk to it. The window procedure answers from one FakeManager reached through
// g_fake: it reports the status, records a command and from then on reports ACTIVE. The wake call
// is tried first with no manager at all, then with this one.
struct FakeManager {
  std::string status = "IDLE";
  std::vector<std::string> commands;
  std::atomic<bool> up{false};
};
FakeManager* g_fake = nullptr;

plat::LRESULT fakeProc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  switch (msg) {
    case plat::WM_DDE_INITIATE: {
      // On a match both atoms go out with the acknowledgement and are the receiver's to delete;
      // otherwise the references taken here are given back.
      plat::ATOM app = plat::globalAddAtom("FAXDSK"), topic = plat::globalAddAtom("Control");
      bool mine = plat::ddeInitApp(l) == app && plat::ddeInitTopic(l) == topic;
      if (mine)
        plat::sendMessage(plat::HWND(w), plat::WM_DDE_ACK, h, plat::makeDDEInitLParam(app, topic));
      else {
        plat::globalDeleteAtom(app);
        plat::globalDeleteAtom(topic);
      }
      return 0;
    }
    case plat::WM_DDE_REQUEST: {
      uint32_t fmt = 0, item = 0;
      plat::unpackDDElParam(msg, l, &fmt, &item);
      // The blanks and line end after the status are deliberate: the caller has to return plain
      // "ACTIVE" without them.
      plat::HGLOBAL b = plat::ddeAllocTextBlock(plat::DDE_FRELEASE | plat::DDE_FRESPONSE, g_fake->status + "  \r\n");
      plat::postMessage(plat::HWND(w), plat::WM_DDE_DATA, h, plat::packDDElParam(plat::WM_DDE_DATA, b, item));
      return 0;
    }
    case plat::WM_DDE_EXECUTE: {
      uint32_t lo = 0, block = 0;
      plat::unpackDDElParam(msg, l, &lo, &block);
      g_fake->commands.push_back(plat::ddeCommandText(block));
      g_fake->status = "ACTIVE";
      plat::postMessage(plat::HWND(w), plat::WM_DDE_ACK, h,
                        plat::packDDElParam(plat::WM_DDE_ACK, plat::makeDDEAck(true), block));
      return 0;
    }
    case plat::WM_DDE_TERMINATE:
      plat::postMessage(plat::HWND(w), plat::WM_DDE_TERMINATE, h, 0);
      // Ends the server's message loop; without it the join at the end of the test would never
      // return.
      plat::postQuitMessage(0);
      return 0;
    default:
      return plat::defWindowProc(h, msg, w, l);
  }
}

}  // namespace

TEST(FaxManager, WokenWhenWaitingAndLeftWhenActive) {
  // No manager: nothing answers, the wanted port is kept.
  session::faxSetWantedPort(7);
  EXPECT_EQ(session::faxWakeManager(1), "");
  EXPECT_EQ(session::faxWakeManager(0), "");
  EXPECT_EQ(session::faxWakeManager(1).size(), 0u);

  FakeManager fake;
  g_fake = &fake;
  plat::WindowClass cls;
  cls.name = "FakeFaxManager";
  cls.proc = fakeProc;
  plat::registerClass(cls);
  std::thread server([&] {
    plat::HWND h = plat::createWindow("FakeFaxManager");
    // Set only after the window exists, so the wake call cannot run before there is a window to
    // answer it.
    fake.up = true;
    plat::runMessageLoop();
    plat::destroyWindow(h);
  });
  while (!fake.up) plat::sleepMs(1);
  session::faxSetWantedPort(7);
  EXPECT_EQ(session::faxWakeManager(1), "ACTIVE");
  EXPECT_EQ(fake.commands, std::vector<std::string>{"GoActive"});
  EXPECT_EQ(session::faxWantedPort(), 0);
  server.join();
  g_fake = nullptr;
}
