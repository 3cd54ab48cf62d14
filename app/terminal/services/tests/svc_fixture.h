// A session of the text-service tests: a real engine thread behind a socketpair line, a host
// end the test writes to and reads from, and a private data folder.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <QApplication>
#include <QTimer>
#include <functional>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "platform/window.h"
#include "shell/globals.h"
#include "termsvc/engine_source.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"
#include "qt_env.h"
#include "session/context.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "termsvc/services.h"
#include "termsvc/textsource.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace svctest {

namespace fs = std::filesystem;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Session {
  QString home;
  std::string dir, path;
  std::unique_ptr<session::SessionContext> c;
  int host = -1;

  // BACKSCROLL: lines kept during the session (item 56).
  explicit Session(int backscroll = 250, const std::string& file = "Library BBS.zts") {
    testenv::app();
    home = testenv::freshHome();
    dir = home.toStdString() + "/sessions";
    fs::create_directories(dir);
    path = dir + "/" + file;
    session::sessionServices() = session::SessionServices{};
    open(backscroll);
  }
  void open(int backscroll) {
    if (!fs::exists(path)) {
      SFHANDLE h = sfOpenSessionFile(path.c_str());
      std::string name = "Library BBS";
      sfPutSessionItem(h, session::ITEM_NAME, uint32_t(name.size() + 1), name.c_str());
      sfCloseSessionFile(h);
    }
    c = session::sessCreateContext(0, path, false);
    if (!c) return;
    session::srecSetBackscrollLines(*c->record, backscroll);
    if (session::sessStartLink(*c) != 1) return;
    session::termSetBackscrollSize(*c, uint32_t(backscroll) * 80);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true);
    ztutil::portActivate(ztutil::linkPort(c->link), "");
    host = sv[1];
  }
  void close() {
    if (!c) return;
    termsvc::termsvcRelease(*c);
    session::sessStopLink(*c);
    session::sessDestroyMsgWindow(*c);
    session::sessFreeContext(c);
    if (host >= 0) ::close(host);
    host = -1;
  }
  ~Session() { close(); }
  termsvc::TextSource& src() { return termsvc::textSource(*c); }

  // The host sends bytes; answers when the screen shows MARK.
  bool hostSends(const std::string& bytes, const std::string& mark, int timeoutMs = 30000) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::write(host, bytes.data() + off, bytes.size() - off);
      if (n <= 0) return false;
      off += size_t(n);
    }
    return waitScreen(mark, timeoutMs);
  }
  bool waitScreen(const std::string& mark, int timeoutMs = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      for (auto& row : session::termScreenRows(*c))
        if (row.find(mark) != std::string::npos) return true;
      plat::Msg m;
      while (plat::peekMessage(m, c->msgWindow)) plat::dispatchMessage(m);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // What the host received until the text holds `count` bytes or the time runs out.
  std::string hostReads(size_t count, int timeoutMs = 10000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{host, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char b[4096];
        ssize_t n = ::read(host, b, sizeof b);
        if (n <= 0) break;
        got.append(b, size_t(n));
      }
    }
    return got;
  }
  // Whatever else arrives within a short quiet time.
  std::string hostDrain(int quietMs = 300) {
    std::string got;
    for (;;) {
      pollfd p{host, POLLIN, 0};
      if (::poll(&p, 1, quietMs) <= 0) return got;
      char b[4096];
      ssize_t n = ::read(host, b, sizeof b);
      if (n <= 0) return got;
      got.append(b, size_t(n));
    }
  }
};

// Runs fn on the next modal dialog of type T once it shows (the open modal of another type is
// passed over), with a generous time-out.
template <typename T>
void onModal(std::function<void(T*)> fn) {
  auto* t = new QTimer;
  auto* tries = new int(0);
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, tries, fn] {
    T* m = qobject_cast<T*>(QApplication::activeModalWidget());
    if ((m && m->isVisible()) || ++*tries > 3000) {
      t->stop();
      t->deleteLater();
      delete tries;
      if (m) fn(m);
    }
  });
  t->start();
}

// How many boxes shown held the text.
inline size_t boxesWith(const testenv::Boxes& boxes, const std::string& part) {
  size_t n = 0;
  for (auto& b : boxes.shown) n += b.text.find(part) != std::string::npos;
  return n;
}

// Lines "<prefix> N" for N in [from, to], each ended by CR LF.
inline std::string numberedLines(const std::string& prefix, int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += prefix + " " + std::to_string(i) + "\r\n";
  return s;
}

}  // namespace svctest
