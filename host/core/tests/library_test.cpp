// The host's start through the real API library, bound by name, against the scripted
// automation server: the version check, and a refused answer mode that ends the host with
// every connection it made terminated.
#include <gtest/gtest.h>

#include "autoapi_test_support.h"
#include "host/folders.h"
#include "host/host.h"
#include "scripted_api.h"

using namespace autotest;

namespace {

// Starts the Host through the real API library against a server thread that answers by rules, and
// checks the first box and the ended conversations. Each case hands its rules to the server, runs
// hostMain until it fails, then pumps messages until the expected terminates have arrived. The UI
// owns a platform window from construction to destruction, so the host has a live handle
// throughout.
class WindowUi : public hosttest::RecordingUi {
 public:
  plat::HWND w = 0;
  WindowUi() {
    if (!plat::isClassRegistered("HostTestMonitor")) plat::registerClass({"HostTestMonitor", plat::defWindowProc, 0});
    w = plat::createWindow("HostTestMonitor");
  }
  ~WindowUi() override { plat::destroyWindow(w); }
  uint32_t platformWindow() override { return w; }
};

int terminatesSeen(ServerThread& s) {
  // The server thread changes this counter, so it is read under the server's lock.
  std::lock_guard<std::mutex> lock(s.server.mu);
  return s.server.clientTerminates;
}

void noBinding(const std::string& reason) { ADD_FAILURE() << reason; }

}  // namespace

TEST(HostLibrary, StartThroughTheRealLibrary) {
  struct Case {
    std::vector<Rule> rules;
    std::string caption, text;
    // A version refusal comes after the first connection alone; a refused answer mode comes when
    // all four are made.
    int connections;
  } cases[] = {
      {{{"GetVersion", "text:6.5"}}, "Error",
       "This version of the Telvane/Host requires version 7.00 or greater of Quillon Telvane MAX", 1},
      {{{"GetVersion", "text:7.0"},
        {"GetSessionDataString", "text:"},
        {"GetSession", "long:7"},
        {"GetBaudRate", "long:0"},
        {"GetPortMode", "short:0"},
        {"GetPort", "text:Telnet"},
        {"GetConnectionStatus", "short:2"},
        {"WaitForConnection", "short:0"},
        {"ConnectSession", "nack"}},
       "API ERROR",
       "",
       4},
  };
  for (const Case& c : cases) {
    ServerThread server(c.rules);
    hosttest::TempFolder dir;
    std::string error;
    ASSERT_TRUE(host::prepareHostFolder(dir.path, &error)) << error;
    auto api = host::makeLibraryApi(&noBinding);
    WindowUi ui;
    host::HostEnvironment env;
    env.hostFolder = dir.path;
    env.privateFolder = dir.path;
    host::Host h(*api, ui, env);
    EXPECT_NE(h.hostMain("[TELVANE:7 1]"), 0);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes[0].caption, c.caption);
    // An empty text means that only the start of the message is compared, leaving the returned
    // code open.
    if (!c.text.empty()) {
      EXPECT_EQ(ui.boxes[0].text, c.text);
    } else {
      EXPECT_EQ(ui.boxes[0].text.rfind("API Call: tvConnectSession returned -", 0), 0u) << ui.boxes[0].text;
    }
    // Each connection the host made ended its conversation.
    EXPECT_TRUE(pumpUntil([&] { return terminatesSeen(server) == c.connections; })) << terminatesSeen(server);
  }
}
