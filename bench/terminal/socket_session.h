// A session over a socket pair for the benchmarks: a VT100 session context with its engine
// started, its port on one end of the pair; the host writes and reads the other end.
#pragma once
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "terminal/install.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace benchline {

struct SocketSession {
  std::string dir;
  std::unique_ptr<session::SessionContext> c;
  int host = -1;
  SocketSession() {
    std::string t = (std::filesystem::temp_directory_path() / "benchline-XXXXXX").string();
    dir = mkdtemp(t.data());
    plat::setMessageBoxService([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    terminal::installTerminalCore();
    session::sessionServices().hasView = [](session::SessionContext&) { return true; };
    std::string path = dir + "/b.zts";
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    sfPutSessionItem(h, 23, 6, "VT100");
    sfCloseSessionFile(h);
    c = session::sessCreateContext(0, path, false);
    session::sessStartLink(*c);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true);
    ztutil::portActivate(ztutil::linkPort(c->link), "");
    host = sv[1];
  }
  ~SocketSession() {
    close(host);
    session::sessStopLink(*c);
    session::sessDestroyMsgWindow(*c);
    session::sessFreeContext(c);
    std::filesystem::remove_all(dir);
  }
  // The session window's messages and the Qt events that wait.
  void serve() {
    plat::Msg m;
    while (plat::peekMessage(m, c->msgWindow)) plat::dispatchMessage(m);
    QApplication::processEvents();
  }
};

}  // namespace benchline
