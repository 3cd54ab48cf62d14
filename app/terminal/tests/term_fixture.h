// A session with a real engine thread for the terminal tests: a session file naming the
// emulation and the screen size, the session core started, bytes shown on the terminal through
// a line the test holds the far end of and the session's notifications served until the
// terminal object shows what the test waits for.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "platform/system.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "terminal/install.h"
#include "terminal/session_terminal.h"
#include "terminal/temu.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

#include <sys/socket.h>
#include <unistd.h>

namespace termtest {

// Serves a session's messages and its window's Qt events until done() holds or ms pass; done().
inline bool pumpSessionUntil(session::SessionContext& c, const std::function<bool()>& done, int ms = 30000) {
  const uint64_t end = plat::nowMs() + uint64_t(ms);
  while (!done() && plat::nowMs() < end) {
    plat::Msg m;
    while (plat::peekMessage(m, c.msgWindow)) plat::dispatchMessage(m);
    QApplication::processEvents();
    plat::waitMessage(10);
  }
  return done();
}

struct SessionSpec {
  std::string emulation = "VT100";
  int rows = 24, columns = 80;
  int backscrollLines = 250;
  // A module's own install function, run after the terminal core's (the graphics window).
  std::function<void()> install;
};

// A private folder for one test's session: the settings beneath it, message boxes answered OK
// and the session core's services as the terminal module sets them up; all undone at the end.
struct SessionHome {
  std::string dir;
  explicit SessionHome(const std::string& stem) {
    std::string t = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    dir = mkdtemp(t.data());
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    plat::setMessageBoxService([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    session::sessionServices() = session::SessionServices{};
    terminal::installTerminalCore();
    session::sessionServices().hasView = [](session::SessionContext&) { return true; };
  }
  ~SessionHome() {
    plat::setMessageBoxService(nullptr);
    session::sessionServices() = session::SessionServices{};
    std::filesystem::remove_all(dir);
  }
  SessionHome(const SessionHome&) = delete;
  SessionHome& operator=(const SessionHome&) = delete;

  // A session file NAME in the folder with the text ITEMS (each stored with its closing NUL)
  // and whatever MORE puts, and the session's context made from it.
  std::unique_ptr<session::SessionContext> create(const std::string& name,
                                                  const std::vector<std::pair<uint32_t, std::string>>& items,
                                                  const std::function<void(SFHANDLE)>& more = {}) {
    const std::string path = dir + "/" + name;
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    for (const auto& [item, text] : items) sfPutSessionItem(h, item, uint32_t(text.size() + 1), text.c_str());
    if (more) more(h);
    sfCloseSessionFile(h);
    return session::sessCreateContext(0, path, false);
  }
};

// Stops a session's link and frees its context.
inline void closeSession(std::unique_ptr<session::SessionContext>& c) {
  if (!c) return;
  session::sessStopLink(*c);
  session::sessDestroyMsgWindow(*c);
  session::sessFreeContext(c);
}

// The output of tput for a terminal type (ncurses-term), as the host would send it.
inline std::string tput(const std::string& term, const std::string& args) {
  std::string cmd = "tput -T " + term + " " + args;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class TermSession {
 public:
  SessionHome home{"term"};
  std::unique_ptr<session::SessionContext> c;

  explicit TermSession(const SessionSpec& spec = {}) {
    if (spec.install) spec.install();
    c = home.create("term.zts", {{49, "Term"}, {23, spec.emulation}}, [&](SFHANDLE h) {
      uint8_t b[2];
      plat::putU16(b, uint16_t(spec.rows));
      sfPutSessionItem(h, 4455, 2, b);
      plat::putU16(b, uint16_t(spec.columns));
      sfPutSessionItem(h, 4456, 2, b);
    });
    if (!c) return;
    session::srecSetBackscrollLines(*c->record, spec.backscrollLines);
    ok = session::sessStartLink(*c) == 1 && temu() && temu()->hasArrays();
    // The line: a socket pair whose far end this test holds as the host.
    int sv[2];
    if (ok && socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      ok = ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true) == 0 &&
           ztutil::portActivate(ztutil::linkPort(c->link), "") == 0;
      host = sv[1];
    }
  }
  int host = -1;
  ~TermSession() {
    if (host >= 0) close(host);
    closeSession(c);
  }
  bool ok = false;

  terminal::TerminalEmulation* temu() { return terminal::temuOf(*c); }
  terminal::SessionWindowLayout* layout() { return terminal::sessionTerminal(*c)->layout.get(); }

  // Shows BYTES on the terminal as if the host sent them, then serves notifications until the
  // engine has nothing more queued and the screen shows it.
  void feed(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(host, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    pump(50);
  }
  // What reached the host end within a while (at least WANT bytes, or what came).
  std::string received(size_t want, int ms = 3000) {
    std::string got;
    waitFor([&] {
      char b[256];
      ssize_t n = recv(host, b, sizeof b, MSG_DONTWAIT);
      if (n > 0) got.append(b, size_t(n));
      return got.size() >= want;
    }, ms);
    return got;
  }
  // Serves the session's messages for a while (the engine posts its notes after the run).
  void pump(int ms = 200) {
    uint64_t end = plat::nowMs() + uint64_t(ms);
    while (plat::nowMs() < end) {
      plat::Msg m;
      while (plat::peekMessage(m, c->msgWindow)) plat::dispatchMessage(m);
      plat::waitMessage(10);
    }
  }
  bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    uint64_t end = plat::nowMs() + uint64_t(ms);
    while (!done()) {
      if (plat::nowMs() >= end) return false;
      pump(20);
    }
    return true;
  }
  // Screen row R (from 1) as text, trailing blanks kept.
  std::string row(int r) {
    terminal::TerminalEmulation* t = temu();
    const auto& v = t->chars[size_t(t->screenRowIndex(r))];
    return std::string(v.begin(), v.begin() + t->displayColumns);
  }
  std::string rowTrimmed(int r) {
    std::string s = row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  uint32_t attr(int r, int col) {
    terminal::TerminalEmulation* t = temu();
    return t->attrs[size_t(t->screenRowIndex(r))][size_t(col)];
  }
};

}  // namespace termtest
