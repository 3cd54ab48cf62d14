// The program fixture: ZT32 started as its main starts it (installProgram, then the program's
// start-up), on the offscreen platform with private XDG folders and a message-box service that
// records every box and answers from a list. Tests drive the program through its frame's
// commands, menus, dialogs and messages; they may replace an outside peer (a line's far end,
// telnetd, sz), never an entry installProgram installs.
//
//   struct MyTest : zt32test::ProgramFixture {};
//   TEST_F(MyTest, Something) {
//     ASSERT_TRUE(start());                       // "ZT32" plus any arguments
//     session::SessionContext* c = openSession("Host.zts");
//     command(c, 33177);                          // a session frame's WM_COMMAND
//   }
#pragma once
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "phonebook/details.h"
#include "platform/window.h"
#include "qt_env.h"
#include "session/connsettings.h"
#include "session/context.h"
#include "session/editfile.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "sessionui/install.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "sessionui/termview.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "terminal/view.h"
#include "zt32/install.h"
#include "ztsf/ztsf.h"

namespace zt32test {

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    resetTables();
    zt32::installProgram();
    sessionui::CSessFrame::resetCascade();
    boxes.install();
    app = std::make_unique<shell::CZT32App>();
    app->instanceFolder = home + "/instance";
    app->useQtMessageBoxes = false;
  }
  void TearDown() override {
    closeAllSessions();
    if (app && started) app->ExitInstance();
    app.reset();
    resetTables();
  }

  // Starts the program: "ZT32" and ARGS, as the command line gives them. False when the
  // start-up ended the program.
  bool start(QStringList args = {}) {
    args.prepend("ZT32");
    started = app->InitInstance(args);
    return started;
  }
  shell::CMainFrame* frame() const { return app ? app->frame() : nullptr; }
  // Ends the program as File Exit does (the frame's close passes: the open-sessions list, each
  // window closed in turn), then the program's shut-down. False when the frame stayed open.
  bool exitProgram() {
    if (!started) return true;
    if (shell::CMainFrame* f = frame(); f && f->isVisible()) {
      bool closed = false;
      QObject::connect(f, &shell::CMainFrame::frameClosed, [&closed] { closed = true; });
      f->close();
      if (!waitFor([&] { return closed || !f->isVisible(); })) return false;
    }
    app->ExitInstance();
    started = false;
    return true;
  }
  // A second run of the program in the same folders (the tables stay installed).
  bool restart(QStringList args = {}) {
    if (!exitProgram()) return false;
    app = std::make_unique<shell::CZT32App>();
    app->instanceFolder = home + "/instance";
    app->useQtMessageBoxes = false;
    return start(args);
  }
  // The data folder ($XDG_DATA_HOME/telvane) and a path in it.
  std::string dataPath(const std::string& name = {}) const {
    std::string d = (home + "/XDG_DATA_HOME/telvane").toStdString();
    return name.empty() ? d : d + "/" + name;
  }
  std::string homePath(const std::string& name) const { return (home + "/").toStdString() + name; }

  // Writes a session file of a serial port ("Serial host", the standard port driver) on DEVICE.
  static std::string writeSerialSession(const std::string& path, const std::string& device) {
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& t) { sfPutSessionItem(h, item, uint32_t(t.size() + 1), t.c_str()); };
    put(session::ITEM_NAME, "Serial host");
    put(session::ITEM_DEVICE, "Standard Com Port");
    put(session::ITEM_SETUP_MODULE, "ZTXWSTD.DLL");
    put(session::ITEM_PORT_TEXT, device);
    put(session::ITEM_PORT, "COM1");
    sfCloseSessionFile(h);
    return path;
  }
  // Opens a session file through the program's own entry (as the phonebook and the command
  // line do); a name without "/" is taken in the test's home folder.
  session::SessionContext* openSession(const std::string& path, bool connect = false) {
    std::string p = path.find('/') == std::string::npos ? homePath(path) : path;
    return static_cast<session::SessionContext*>(shell::neighbours().sessOpen(p, {}, connect));
  }
  static sessionui::CSessFrame* frameOf(session::SessionContext* c) {
    sessionui::CSessDoc* d = c ? sessionui::sessDocument(c) : nullptr;
    return d ? d->GetSessionFrame() : nullptr;
  }
  static terminal::TerminalWindow* terminalOf(session::SessionContext* c) {
    return c ? terminal::terminalWindowOf(*c) : nullptr;
  }
  // The phonebook window's content (its list view is list()), or null before it exists.
  phonebook::PhoneFrameContent* phonebookContent() const {
    if (!frame() || !frame()->mdiClient()) return nullptr;
    for (QMdiSubWindow* w : frame()->mdiClient()->subWindowList())
      if (auto* c = qobject_cast<phonebook::PhoneFrameContent*>(w->widget())) return c;
    return nullptr;
  }
  static session::SessionContext* onlySession() {
    auto& open = session::sessOpenSessions();
    return open.size() == 1 ? open[0] : nullptr;
  }
  // A command of the main frame or of a session's frame, posted as WM_COMMAND (served when
  // the loop runs: wait for its effect with waitFor).
  void command(uint32_t id) const { plat::postMessage(shell::g_hwndMainFrame, plat::WM_COMMAND, plat::WPARAM(id), 0); }
  static void command(session::SessionContext* c, uint32_t id) {
    if (sessionui::CSessFrame* f = frameOf(c)) plat::postMessage(f->hwnd(), plat::WM_COMMAND, plat::WPARAM(id), 0);
  }
  static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    return testenv::waitFor(condition, timeoutMs);
  }
  size_t boxesWith(const std::string& part) const {
    size_t n = 0;
    for (auto& b : boxes.shown) n += b.text.find(part) != std::string::npos;
    return n;
  }
  // Closes every session window without asking (the program's own close path).
  void closeAllSessions() {
    for (session::SessionContext* c : std::vector<session::SessionContext*>(session::sessOpenSessions()))
      if (sessionui::CSessDoc* d = sessionui::sessDocument(c)) delete d->GetSessionFrame(), delete d;
  }

  QString home;
  testenv::Boxes boxes;
  std::unique_ptr<shell::CZT32App> app;
  bool started = false;

 private:
  // The tables start empty (or on their stand-ins) before the program installs itself, so no
  // test sees an entry an earlier test left behind.
  static void resetTables() {
    shell::resetNeighbours();
    session::sessionServices() = session::SessionServices{};
    sessionui::sessionSeams() = sessionui::SessionSeams{};
    sessionui::sessDocHooks() = sessionui::SessDocHooks{};
    sessionui::frameHooks() = sessionui::FrameHooks{};
    sessionui::terminalViewHooks() = sessionui::TerminalViewHooks{};
    terminal::viewHooks() = terminal::ViewHooks{};
    session::editFileHooks() = session::EditFileHooks{};
  }
};

}  // namespace zt32test
