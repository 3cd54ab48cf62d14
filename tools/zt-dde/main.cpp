// zt-dde: talks to a running ZT32 (or any DDE server of this user) from the command line.
//
//   zt-dde [--app A] [--topic T] [--timeout S] request ITEM...
//   zt-dde [--app A] [--topic T] advise ITEM [--seconds N] [--count N]
//   zt-dde [--app A] [--topic T] poke ITEM TEXT
//   zt-dde [--app A] [--topic T] execute TEXT
//
// The default conversation is the automation one ("Telvane-MAX-DDE" / "Telvane-MAX-SCRIPT").
// Each answer is one line: "ack", "nack", or "data" followed by the text up to its first NUL
// (C escapes for other bytes) and the first bytes read as numbers: "i16=N i32=N".
// Exit status: 0 when every answer came and was positive or data, 1 when one was negative,
// 2 for a usage error, 3 when no server answered or an answer did not come in time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/window.h"

using namespace plat;

namespace {

struct State {
  HWND server = 0;
  bool initiating = false;
  bool terminated = false;
  int answers = 0;
  bool negative = false;
  HGLOBAL executeBlock = 0;  // comes back with the execute's acknowledgement
};
State g;

std::string escaped(const std::vector<uint8_t>& v) {
  std::string out;
  for (uint8_t b : v) {
    if (b == 0) break;
    if (b == '\\') out += "\\\\";
    else if (b == '\r') out += "\\r";
    else if (b == '\n') out += "\\n";
    else if (b < 32 || b > 126) {
      char t[8];
      std::snprintf(t, sizeof t, "\\x%02x", b);
      out += t;
    } else out += char(b);
  }
  return out;
}

void printData(const std::string& item, const std::vector<uint8_t>& v) {
  int16_t i16 = v.size() >= 2 ? int16_t(v[0] | (v[1] << 8)) : 0;
  int32_t i32 = v.size() >= 4 ? int32_t(uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24) : i16;
  std::printf("data %s i16=%d i32=%d%s%s\n", escaped(v).c_str(), int(i16), int(i32), item.empty() ? "" : " item=",
              item.c_str());
  std::fflush(stdout);
}

LRESULT proc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg < WM_DDE_FIRST || msg > WM_DDE_LAST) return defWindowProc(h, msg, w, l);
  if (msg == WM_DDE_ACK && g.initiating) {
    if (!g.server) g.server = HWND(w);
    else postMessage(HWND(w), WM_DDE_TERMINATE, h, 0);  // one server is enough
    if (ddeInitApp(l)) globalDeleteAtom(ddeInitApp(l));
    if (ddeInitTopic(l)) globalDeleteAtom(ddeInitTopic(l));
    return 0;
  }
  if (HWND(w) != g.server) return 0;
  if (msg == WM_DDE_TERMINATE) {
    g.terminated = true;
    return 0;
  }
  uint32_t lo = 0, hi = 0;
  unpackDDElParam(msg, l, &lo, &hi);
  if (msg == WM_DDE_ACK && g.executeBlock && hi == g.executeBlock) {
    std::printf("%s\n", ddeAckPositive(lo) ? "ack" : "nack");
    std::fflush(stdout);
    if (!ddeAckPositive(lo)) g.negative = true;
    globalFree(g.executeBlock);
    g.executeBlock = 0;
    ++g.answers;
    return 0;
  }
  std::string item = hi ? globalGetAtomName(ATOM(hi)) : std::string();
  if (msg == WM_DDE_ACK) {
    bool ok = ddeAckPositive(lo);
    std::printf("%s\n", ok ? "ack" : "nack");
    std::fflush(stdout);
    if (!ok) g.negative = true;
    ++g.answers;
  } else if (msg == WM_DDE_DATA) {
    DDEBlockView view;
    HGLOBAL b = HGLOBAL(lo);
    if (b && ddeReadBlock(b, &view)) {
      printData(item, view.value);
      if (view.flags & DDE_FACKREQ)
        postMessage(g.server, WM_DDE_ACK, h, packDDElParam(WM_DDE_ACK, makeDDEAck(true), globalAddAtom(item)));
      if (view.flags & DDE_FRELEASE) globalFree(b);
    } else {
      std::printf("data-notice item=%s\n", item.c_str());
      std::fflush(stdout);
    }
    ++g.answers;
  }
  if (hi) globalDeleteAtom(ATOM(hi));
  return 0;
}

bool pumpUntil(const std::function<bool()>& done, uint64_t ms) {
  const uint64_t end = nowMs() + ms;
  while (!done()) {
    if (g.terminated) return false;
    uint64_t now = nowMs();
    if (now >= end) return false;
    waitMessage(uint32_t(std::min<uint64_t>(end - now, 200)));
    Msg m;
    while (peekMessage(m)) dispatchMessage(m);
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: zt-dde [--app A] [--topic T] [--timeout S] request ITEM... | advise ITEM [--seconds N] [--count N] |\n"
               "       poke ITEM TEXT | execute TEXT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string app = "Telvane-MAX-DDE", topic = "Telvane-MAX-SCRIPT";
  uint64_t timeoutMs = 600000;
  int seconds = 5;
  int count = 0;  // advise: stop after this many data messages (0: after the seconds)
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--app") {
      if (!value(&app)) return usage();
    } else if (a == "--topic") {
      if (!value(&topic)) return usage();
    } else if (a == "--timeout") {
      if (!value(&v)) return usage();
      timeoutMs = uint64_t(std::strtoull(v.c_str(), nullptr, 10)) * 1000;
    } else if (a == "--count") {
      if (!value(&v)) return usage();
      count = std::atoi(v.c_str());
    } else if (a == "--seconds") {
      if (!value(&v)) return usage();
      seconds = std::atoi(v.c_str());
    } else {
      rest.push_back(a);
    }
  }
  if (rest.empty()) return usage();
  const std::string verb = rest[0];
  if ((verb == "request" && rest.size() < 2) || (verb == "advise" && rest.size() != 2) ||
      (verb == "poke" && rest.size() != 3) || (verb == "execute" && rest.size() != 2) ||
      (verb != "request" && verb != "advise" && verb != "poke" && verb != "execute"))
    return usage();
  if (!ddeTransportStart()) {
    std::fprintf(stderr, "zt-dde: the DDE transport does not start\n");
    return 3;
  }
  registerClass({"ZtDdeClient", proc, 0});
  HWND me = createWindow("ZtDdeClient");
  ATOM a = globalAddAtom(app), t = globalAddAtom(topic);
  g.initiating = true;
  sendMessage(HWND_BROADCAST, WM_DDE_INITIATE, me, makeDDEInitLParam(a, t));
  g.initiating = false;
  globalDeleteAtom(a);
  globalDeleteAtom(t);
  if (!g.server) {
    std::fprintf(stderr, "zt-dde: no server answers %s / %s\n", app.c_str(), topic.c_str());
    ddeTransportStop();
    return 3;
  }
  int rc = 0;
  if (verb == "request") {
    for (size_t i = 1; i < rest.size() && rc == 0; ++i) {
      int before = g.answers;
      postMessage(g.server, WM_DDE_REQUEST, me, packDDElParam(WM_DDE_REQUEST, CF_TEXT, globalAddAtom(rest[i])));
      if (!pumpUntil([&] { return g.answers > before; }, timeoutMs)) rc = 3;
    }
  } else if (verb == "advise") {
    HGLOBAL opts = ddeAllocAdviseBlock(0, CF_TEXT);
    int before = g.answers;
    postMessage(g.server, WM_DDE_ADVISE, me, packDDElParam(WM_DDE_ADVISE, opts, globalAddAtom(rest[1])));
    // The acknowledgement, then whatever the server sends for the time asked.
    pumpUntil([&] { return g.answers > before; }, timeoutMs);
    const int acked = g.answers;
    if (count > 0) {
      if (!pumpUntil([&] { return g.answers >= acked + count; }, timeoutMs)) rc = 3;
    } else {
      pumpUntil([] { return false; }, uint64_t(seconds) * 1000);
    }
    postMessage(g.server, WM_DDE_UNADVISE, me, packDDElParam(WM_DDE_UNADVISE, CF_TEXT, globalAddAtom(rest[1])));
    pumpUntil([&] { return false; }, 300);
  } else if (verb == "poke") {
    int before = g.answers;
    HGLOBAL b = ddeAllocTextBlock(DDE_FRELEASE, rest[2]);
    postMessage(g.server, WM_DDE_POKE, me, packDDElParam(WM_DDE_POKE, b, globalAddAtom(rest[1])));
    if (!pumpUntil([&] { return g.answers > before; }, timeoutMs)) rc = 3;
  } else {
    int before = g.answers;
    HGLOBAL b = ddeAllocCommandBlock(rest[1]);
    g.executeBlock = b;
    postMessage(g.server, WM_DDE_EXECUTE, me, packDDElParam(WM_DDE_EXECUTE, 0, b));
    if (!pumpUntil([&] { return g.answers > before; }, timeoutMs)) rc = 3;
  }
  if (rc == 0 && g.negative) rc = 1;
  if (g.terminated) {
    std::printf("terminated\n");
    if (rc == 0) rc = 3;
  } else {
    postMessage(g.server, WM_DDE_TERMINATE, me, 0);
    pumpUntil([] { return g.terminated; }, 3000);
  }
  ddeTransportStop();
  return rc;
}
