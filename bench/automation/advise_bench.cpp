// The advise tick inside the program: ten session-topic conversations on one phonebook entry,
// each advising all 18 items, every data string changed before each tick so every item is sent.
// Target: one tick of all ten conversations under 1 ms.
// Usage: advise_bench [TICKS]   (default 200)
#include <QApplication>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "autodde/server.h"
#include "dde_client.h"
#include "session/connsettings.h"
#include "session/context.h"
#include "session/record.h"
#include "shell/startup.h"
#include "zt32/install.h"
#include "ztsf/ztsf.h"
#include "../private_home.h"

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string home = benchsupport::usePrivateHome("advise-bench");
  if (home.empty()) return 2;
  // A host that takes the call (the kernel completes it) and says nothing: the initiate's
  // connect comes up without a failure to report.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 2;
  const std::string destination = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // A phonebook entry that calls it.
  const std::string data = home + "/XDG_DATA_HOME/telvane";
  std::filesystem::create_directories(data);
  {
    SFHANDLE h = sfOpenSessionFile((data + "/bench.zts").c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Bench host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, destination);
    sfCloseSessionFile(h);
  }
  QApplication qapp(argc, argv);
  zt32::installProgram();
  auto app = std::make_unique<shell::CZT32App>();
  app->instanceFolder = QString::fromStdString(home + "/instance");
  if (!app->InitInstance({"ZT32"})) return 2;

  std::vector<std::unique_ptr<ddeclient::Client>> clients;
  for (int i = 0; i < 10; ++i) {
    auto c = std::make_unique<ddeclient::Client>();
    if (c->initiate("Telvane", "Bench host").size() != 1) return 3;
    for (int n = 0; n < autodde::kItemCount; ++n) c->advise(autodde::itemName(n));
    clients.push_back(std::move(c));
  }
  auto drain = [] {
    QCoreApplication::processEvents();
    plat::Msg m;
    while (plat::peekMessage(m)) plat::dispatchMessage(m);
  };
  drain();
  session::SessionContext* s = session::sessOpenSessions().empty() ? nullptr : session::sessOpenSessions()[0];
  if (!s) return 4;
  std::vector<double> us;
  for (int t = 0; t < ticks; ++t) {
    for (int i = 0; i < 10; ++i) s->dataStrings.set(i, "value " + std::to_string(t) + " of " + std::to_string(i));
    auto a = std::chrono::steady_clock::now();
    size_t ran = autodde::ddeRunAdviseTicks();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
    if (ran != 10) return 5;
    drain();  // the clients take what was sent (not measured)
    for (auto& c : clients) {
      c->answers.clear();
      c->taken = 0;
    }
  }
  std::sort(us.begin(), us.end());
  const double median = us[us.size() / 2];
  std::printf("advise tick, 10 conversations x 18 items, every item changed: median %.1f us (target < 1000), max %.1f us\n",
              median, us.back());
  clients.clear();
  app->ExitInstance();
  close(listener);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return median < 1000 ? 0 : 1;
}
