// A small DDE server and a recording DDE client, used by the conversation tests in one
// process and by the peer program that serves DDE from another process.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace ddetest {

using namespace plat;

inline std::string lowerText(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---- the server ----
// Items are text values. "blocks" answers the process's live block count. Poking "refuse"
// is refused. An execute "die" ends the process at once (the peer program only).
struct ServerState {
  std::string app, topic;
  std::map<std::string, std::string> items;
  std::map<std::string, uint16_t> advises;  // item -> DDEADVISE flags
  std::atomic<int> dataAcks{0};
  std::vector<std::string> executed;
  bool allowDie = false;
};

inline LRESULT serverProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  auto* s = static_cast<ServerState*>(getWindowUserPtr(h));
  if (!s || msg < WM_DDE_FIRST || msg > WM_DDE_LAST) return defWindowProc(h, msg, w, l);
  HWND peer = static_cast<HWND>(w);
  uint32_t lo = 0, hi = 0;
  unpackDDElParam(msg, l, &lo, &hi);
  auto ack = [&](bool positive, uint32_t itemOrBlock) {
    postMessage(peer, WM_DDE_ACK, h, packDDElParam(WM_DDE_ACK, makeDDEAck(positive), itemOrBlock));
  };
  auto sendData = [&](const std::string& item, uint16_t extraFlags, bool empty, ATOM reuse) {
    HGLOBAL d = empty ? 0 : ddeAllocTextBlock(static_cast<uint16_t>(DDE_FRELEASE | extraFlags), s->items[item]);
    ATOM a = reuse ? reuse : globalAddAtom(item);
    if (!postMessage(peer, WM_DDE_DATA, h, packDDElParam(WM_DDE_DATA, d, a))) {
      if (d) globalFree(d);
      globalDeleteAtom(a);
    }
  };
  switch (msg) {
    case WM_DDE_INITIATE: {
      ATOM a = ddeInitApp(l), t = ddeInitTopic(l);
      if (a && lowerText(globalGetAtomName(a)) != lowerText(s->app)) return 0;
      if (t && lowerText(globalGetAtomName(t)) != lowerText(s->topic)) return 0;
      sendMessage(peer, WM_DDE_ACK, h, makeDDEInitLParam(globalAddAtom(s->app), globalAddAtom(s->topic)));
      return 0;
    }
    case WM_DDE_POKE: {
      std::string item = globalGetAtomName(static_cast<ATOM>(hi));
      if (lowerText(item) == "refuse") {
        ack(false, hi);  // the client frees its block after a negative ACK
        return 0;
      }
      s->items[item] = ddeBlockText(lo);
      if (ddeBlockFlags(lo) & DDE_FRELEASE) globalFree(lo);
      ack(true, hi);
      auto adv = s->advises.find(item);
      if (adv != s->advises.end())
        sendData(item, (adv->second & DDE_FACKREQ) ? DDE_FACKREQ : 0, (adv->second & DDE_FDEFERUPD) != 0, 0);
      return 0;
    }
    case WM_DDE_REQUEST: {
      std::string item = globalGetAtomName(static_cast<ATOM>(hi));
      if (lowerText(item) == "blocks") s->items[item] = std::to_string(globalBlockCount());
      if (lo != CF_TEXT || !s->items.count(item)) {
        ack(false, hi);
        return 0;
      }
      sendData(item, DDE_FRESPONSE, false, static_cast<ATOM>(hi));
      return 0;
    }
    case WM_DDE_ADVISE: {
      std::string item = globalGetAtomName(static_cast<ATOM>(hi));
      s->advises[item] = ddeBlockFlags(lo);
      globalFree(lo);  // a positive ACK: the options block is the server's to free
      ack(true, hi);
      return 0;
    }
    case WM_DDE_UNADVISE: {
      std::string item = globalGetAtomName(static_cast<ATOM>(hi));
      bool had = s->advises.erase(item) != 0;
      ack(had, hi);
      return 0;
    }
    case WM_DDE_EXECUTE: {
      std::string cmd = ddeCommandText(hi);
      if (s->allowDie && cmd == "die") _exit(3);
      s->executed.push_back(cmd);
      ack(true, hi);  // the command block goes back with the ACK
      return 0;
    }
    case WM_DDE_ACK:
      ++s->dataAcks;
      if (hi) globalDeleteAtom(static_cast<ATOM>(hi));
      return 0;
    case WM_DDE_TERMINATE:
      s->advises.clear();
      postMessage(peer, WM_DDE_TERMINATE, h, 0);
      return 0;
    default:
      return 0;
  }
}

inline HWND createServer(ServerState* s) {
  if (!isClassRegistered("DdeTestServer")) registerClass({"DdeTestServer", serverProc, 0});
  HWND h = createWindow("DdeTestServer");
  if (h) setWindowUserPtr(h, s);
  return h;
}

// ---- the client ----
struct Event {
  uint32_t msg = 0;
  HWND from = 0;
  uint16_t status = 0;   // ACK
  std::string item;      // ACK, DATA
  uint32_t returned = 0; // ACK of an execute: the command block handed back
  bool hasData = false;  // DATA
  uint16_t flags = 0;
  uint16_t format = 0;
  std::string text;
};

struct ClientState {
  std::vector<Event> events;
  std::vector<HWND> servers;       // initiate ACKs, in order
  std::vector<HGLOBAL> commands;   // execute blocks waiting for their ACK
  bool initiating = false;         // ACKs now answer our initiate
};

inline LRESULT clientProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  auto* c = static_cast<ClientState*>(getWindowUserPtr(h));
  if (!c || msg < WM_DDE_FIRST || msg > WM_DDE_LAST) return defWindowProc(h, msg, w, l);
  HWND from = static_cast<HWND>(w);
  Event e;
  e.msg = msg;
  e.from = from;
  uint32_t lo = 0, hi = 0;
  unpackDDElParam(msg, l, &lo, &hi);
  switch (msg) {
    case WM_DDE_ACK: {
      if (c->initiating) {  // the answer to our initiate
        c->servers.push_back(from);
        if (ddeInitApp(l)) globalDeleteAtom(ddeInitApp(l));
        if (ddeInitTopic(l)) globalDeleteAtom(ddeInitTopic(l));
        return 0;
      }
      e.status = static_cast<uint16_t>(lo);
      bool isCommands = false;
      for (auto it = c->commands.begin(); it != c->commands.end(); ++it) {
        if (*it == hi) {
          isCommands = true;
          c->commands.erase(it);
          break;
        }
      }
      if (isCommands) {
        e.returned = hi;
        globalFree(hi);  // the client frees its command block when the ACK returns it
      } else {
        e.item = globalGetAtomName(static_cast<ATOM>(hi));
        if (hi) globalDeleteAtom(static_cast<ATOM>(hi));
      }
      break;
    }
    case WM_DDE_DATA: {
      e.item = globalGetAtomName(static_cast<ATOM>(hi));
      DDEBlockView v;
      if (lo && ddeReadBlock(lo, &v)) {
        e.hasData = true;
        e.flags = v.flags;
        e.format = v.format;
        e.text = ddeBlockText(lo);
      }
      if (e.hasData && (e.flags & DDE_FACKREQ)) {
        postMessage(from, WM_DDE_ACK, h, packDDElParam(WM_DDE_ACK, makeDDEAck(true), hi));
      } else if (hi) {
        globalDeleteAtom(static_cast<ATOM>(hi));
      }
      if (e.hasData && (e.flags & DDE_FRELEASE)) globalFree(lo);
      break;
    }
    default:
      break;
  }
  c->events.push_back(e);
  return 0;
}

inline HWND createClient(ClientState* c) {
  if (!isClassRegistered("DdeTestClient")) registerClass({"DdeTestClient", clientProc, 0});
  HWND h = createWindow("DdeTestClient");
  if (h) setWindowUserPtr(h, c);
  return h;
}

// Serves the calling thread's messages until pred() holds or the time runs out.
inline bool pumpUntil(const std::function<bool()>& pred, uint32_t timeoutMs = 20000) {
  uint64_t end = nowMs() + timeoutMs;
  for (;;) {
    Msg m;
    while (peekMessage(m)) dispatchMessage(m);
    if (pred()) return true;
    if (nowMs() >= end) return false;
    waitMessage(50);
  }
}

// Broadcasts an initiate from the client window; answers the servers that acknowledged.
inline std::vector<HWND> initiate(HWND client, ClientState* c, const std::string& app, const std::string& topic) {
  size_t before = c->servers.size();
  ATOM a = app.empty() ? 0 : globalAddAtom(app), t = topic.empty() ? 0 : globalAddAtom(topic);
  c->initiating = true;
  sendMessage(HWND_BROADCAST, WM_DDE_INITIATE, client, makeDDEInitLParam(a, t));
  c->initiating = false;
  if (a) globalDeleteAtom(a);
  if (t) globalDeleteAtom(t);
  return std::vector<HWND>(c->servers.begin() + static_cast<std::ptrdiff_t>(before), c->servers.end());
}

// The loop of a ReadyProgram: says "ready" on standard output, then serves the thread's messages
// until WM_QUIT, which comes when its standard input closes (unless WATCH_INPUT is false).
inline void serveUntilInputCloses(bool watchInput = true) {
  const ThreadId me = currentThreadId();
  std::thread watcher;
  if (watchInput) {
    watcher = std::thread([me] {
      char buf[64];
      while (read(0, buf, sizeof buf) > 0) {
      }
      postThreadMessage(me, WM_QUIT, 0, 0);
    });
  }
  std::printf("ready\n");
  std::fflush(stdout);
  runMessageLoop();
  if (watcher.joinable()) watcher.join();
}

// A program of the tests in a process of its own: its standard input is a pipe that finish()
// closes, and start() answers once it printed "ready" on its standard output.
struct ReadyProgram {
  pid_t pid = -1;
  int toChild = -1;
  bool start(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    return line == "ready";
  }
  // Closes its input and answers its exit code (-1 when killed).
  int finish() {
    if (toChild >= 0) close(toChild);
    toChild = -1;
    return reap();
  }
  int reap() {
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~ReadyProgram() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      reap();
    }
    if (toChild >= 0) close(toChild);
  }
};

}  // namespace ddetest
