// A scripted automation server for the library's tests: it serves "Telvane-MAX-DDE" /
// "Telvane-MAX-SCRIPT" like ZT32 and answers each command as the first rule whose prefix the
// command text starts with says (no rule: a positive acknowledgement). It runs on a thread of
// the test or as a program of its own (script_server_main.cpp).
//
// Actions:
//   ack, nack, busy            acknowledgement: positive, negative, fBusy
//   short:N, long:N            data: a 16-bit or 32-bit number
//   text:T                     data: the text and its NUL
//   input:S:T                  data: a 32-bit status and the text (the GetInput answer)
//   bytes:HEX                  data: exactly these bytes (a short block)
//   noblock                    data without a block
//   ackreq:ACTION              the data block asks for an acknowledgement
//   atom0:ACTION               the answer carries item atom 0 (as deferred answers do)
//   silent                     no answer at all
//   terminate                  no answer; the server ends the conversation
//   then-terminate:ACTION      the answer, then the server ends the conversation
//   foreign:ACTION             another window first sends an ACK, a DATA and a TERMINATE
//   hold:ACTION                kept until a command whose action is "release" comes, then answered
//   hold1:ACTION               the same while nothing is held, else ACTION at once
//   release                    answers the held requests, then this one positively
//   stats                      data: the text "terms=N acks=M" (conversations clients ended,
//                              acknowledged data)
//   die                        the process ends at once (the program only)
#pragma once
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace autotest {

using namespace plat;

struct Rule {
  std::string prefix, action;
};

// "prefix=action" (the last "=" splits, so a prefix may hold "=" only before it).
inline Rule parseRule(const std::string& s) {
  auto eq = s.rfind('=');
  if (eq == std::string::npos) return {s, "ack"};
  return {s.substr(0, eq), s.substr(eq + 1)};
}

struct ScriptServer {
  std::vector<Rule> rules;
  bool twice = false;      // a second window acknowledges initiates as well
  bool allowDie = false;
  // What happened (guarded by mu: the test reads it from its own thread).
  std::mutex mu;
  std::vector<std::string> log;      // every command text, in order
  std::vector<std::string> released; // item names as a held request was answered
  int clientTerminates = 0;          // conversations a client ended
  int dataAcks = 0;                  // acknowledgements of data that asked for one
  HWND window = 0, second = 0, foreign = 0;
  struct Held {
    HWND client;
    ATOM item;
    std::string action;
  };
  std::vector<Held> held;

  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mu);
    return log;
  }
  std::string last() {
    std::lock_guard<std::mutex> lock(mu);
    return log.empty() ? std::string() : log.back();
  }
};

inline LRESULT scriptServerProc(HWND h, uint32_t msg, WPARAM w, LPARAM l);

inline HWND makeServerWindow(ScriptServer* s) {
  if (!isClassRegistered("AutoTestServer")) registerClass({"AutoTestServer", scriptServerProc, 0});
  HWND h = createWindow("AutoTestServer");
  if (h) setWindowUserPtr(h, s);
  return h;
}

inline std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Answers one request from `from` (the server window) to `client` with the item atom.
inline void answerRequest(ScriptServer* s, HWND from, HWND client, ATOM item, std::string action) {
  bool ackReq = false, atom0 = false, thenTerminate = false;
  for (;;) {
    if (action.rfind("ackreq:", 0) == 0) {
      ackReq = true;
      action = action.substr(7);
    } else if (action.rfind("atom0:", 0) == 0) {
      atom0 = true;
      action = action.substr(6);
    } else if (action.rfind("then-terminate:", 0) == 0) {
      thenTerminate = true;
      action = action.substr(15);
    } else if (action.rfind("foreign:", 0) == 0) {
      action = action.substr(8);
      if (!s->foreign) s->foreign = makeServerWindow(nullptr);
      postMessage(client, WM_DDE_ACK, s->foreign, packDDElParam(WM_DDE_ACK, makeDDEAck(true), globalAddAtom("Stray")));
      HGLOBAL b = ddeAllocDataBlock(DDE_FRELEASE | DDE_FRESPONSE, CF_TEXT, "\1\2\3\4", 4);
      postMessage(client, WM_DDE_DATA, s->foreign, packDDElParam(WM_DDE_DATA, b, globalAddAtom("Stray")));
      postMessage(client, WM_DDE_TERMINATE, s->foreign, 0);
    } else {
      break;
    }
  }
  if (atom0 && item) {
    globalDeleteAtom(item);
    item = 0;
  }
  auto data = [&](const std::vector<uint8_t>& bytes, bool withBlock = true) {
    uint16_t flags = static_cast<uint16_t>(DDE_FRELEASE | DDE_FRESPONSE | (ackReq ? DDE_FACKREQ : 0));
    HGLOBAL b = withBlock ? ddeAllocDataBlock(flags, CF_TEXT, bytes.data(), bytes.size()) : 0;
    if (!postMessage(client, WM_DDE_DATA, from, packDDElParam(WM_DDE_DATA, b, item))) {
      if (b) globalFree(b);
      if (item) globalDeleteAtom(item);
    }
  };
  auto ack = [&](uint16_t status) {
    if (!postMessage(client, WM_DDE_ACK, from, packDDElParam(WM_DDE_ACK, status, item)) && item)
      globalDeleteAtom(item);
  };
  auto number = [](const std::string& t, size_t n) {
    long long v = std::stoll(t);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>((static_cast<unsigned long long>(v) >> (8 * i)) & 0xFF));
    return out;
  };
  if (action == "ack") ack(makeDDEAck(true));
  else if (action == "nack") ack(makeDDEAck(false));
  else if (action == "busy") ack(makeDDEAck(false, true));
  else if (action.rfind("short:", 0) == 0) data(number(action.substr(6), 2));
  else if (action.rfind("long:", 0) == 0) data(number(action.substr(5), 4));
  else if (action.rfind("text:", 0) == 0) {
    std::string t = action.substr(5);
    data(std::vector<uint8_t>(t.c_str(), t.c_str() + t.size() + 1));
  } else if (action.rfind("input:", 0) == 0) {
    std::string rest = action.substr(6);
    auto colon = rest.find(':');
    auto status = number(rest.substr(0, colon), 4);
    std::string t = colon == std::string::npos ? "" : rest.substr(colon + 1);
    std::string payload(status.begin(), status.end());
    payload += t;
    data(std::vector<uint8_t>(payload.c_str(), payload.c_str() + payload.size() + 1));
  } else if (action.rfind("bytes:", 0) == 0) data(fromHex(action.substr(6)));
  else if (action == "noblock") data({}, false);
  else if (action == "stats") {
    std::string t;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      t = "terms=" + std::to_string(s->clientTerminates) + " acks=" + std::to_string(s->dataAcks);
    }
    data(std::vector<uint8_t>(t.c_str(), t.c_str() + t.size() + 1));
  }
  else if (action == "die" && s->allowDie) _exit(3);
  else if (action == "terminate") {
    if (item) globalDeleteAtom(item);
    thenTerminate = true;
  } else if (item) globalDeleteAtom(item);  // silent, or an action it does not know
  if (thenTerminate) postMessage(client, WM_DDE_TERMINATE, from, 0);
}

inline LRESULT scriptServerProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  auto* s = static_cast<ScriptServer*>(getWindowUserPtr(h));
  if (msg < WM_DDE_FIRST || msg > WM_DDE_LAST) return defWindowProc(h, msg, w, l);
  HWND client = static_cast<HWND>(w);
  if (!s) {  // the foreign window: it only takes the answers to its stray messages
    if (msg == WM_DDE_ACK) {
      uint32_t lo = 0, hi = 0;
      unpackDDElParam(msg, l, &lo, &hi);
      if (hi) globalDeleteAtom(static_cast<ATOM>(hi));
    }
    return 0;
  }
  switch (msg) {
    case WM_DDE_INITIATE: {
      ATOM a = ddeInitApp(l), t = ddeInitTopic(l);
      if (!a || !t) return 0;
      if (strcasecmp(globalGetAtomName(a).c_str(), "Telvane-MAX-DDE") != 0 ||
          strcasecmp(globalGetAtomName(t).c_str(), "Telvane-MAX-SCRIPT") != 0)
        return 0;
      if (h != s->window && h != s->second) return 0;
      sendMessage(client, WM_DDE_ACK, h,
                  makeDDEInitLParam(globalAddAtom("Telvane-MAX-DDE"), globalAddAtom("Telvane-MAX-SCRIPT")));
      return 0;
    }
    case WM_DDE_REQUEST: {
      uint32_t lo = 0, hi = 0;
      unpackDDElParam(msg, l, &lo, &hi);
      ATOM item = static_cast<ATOM>(hi);
      std::string text = globalGetAtomName(item);
      std::string action = "ack";
      for (auto& r : s->rules)
        if (text.rfind(r.prefix, 0) == 0) {
          action = r.action;
          break;
        }
      {
        std::lock_guard<std::mutex> lock(s->mu);
        s->log.push_back(text);
      }
      if (action == "release") {
        std::vector<ScriptServer::Held> held;
        {
          std::lock_guard<std::mutex> lock(s->mu);
          held.swap(s->held);
        }
        for (auto& x : held) {
          {
            std::lock_guard<std::mutex> lock(s->mu);
            s->released.push_back(globalGetAtomName(x.item));
          }
          answerRequest(s, h, x.client, x.item, x.action);
        }
        answerRequest(s, h, client, item, "ack");
        return 0;
      }
      bool holdFirst = action.rfind("hold1:", 0) == 0;
      if (action.rfind("hold:", 0) == 0 || holdFirst) {
        std::lock_guard<std::mutex> lock(s->mu);
        if (!holdFirst || s->held.empty()) {
          s->held.push_back({client, item, action.substr(action.find(':') + 1)});
          return 0;
        }
      }
      if (holdFirst) action = action.substr(6);
      answerRequest(s, h, client, item, action);
      return 0;
    }
    case WM_DDE_ACK: {
      uint32_t lo = 0, hi = 0;
      unpackDDElParam(msg, l, &lo, &hi);
      if (hi) globalDeleteAtom(static_cast<ATOM>(hi));
      std::lock_guard<std::mutex> lock(s->mu);
      ++s->dataAcks;
      return 0;
    }
    case WM_DDE_TERMINATE: {
      postMessage(client, WM_DDE_TERMINATE, h, 0);
      std::lock_guard<std::mutex> lock(s->mu);
      ++s->clientTerminates;
      return 0;
    }
    default:
      return 0;
  }
}

// Creates the server's windows on the calling thread.
inline void startScriptServer(ScriptServer* s) {
  s->window = makeServerWindow(s);
  if (s->twice) s->second = makeServerWindow(s);
}

inline void stopScriptServer(ScriptServer* s) {
  for (auto& x : s->held)
    if (x.item) globalDeleteAtom(x.item);
  s->held.clear();
  for (HWND* w : {&s->window, &s->second, &s->foreign})
    if (*w) {
      destroyWindow(*w);
      *w = 0;
    }
}

}  // namespace autotest
