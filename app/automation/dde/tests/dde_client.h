// A DDE client window on the test's thread: it initiates like any program that talks to ZT32
// and keeps every answer it gets (atoms deleted and blocks freed as a client must).
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/window.h"

namespace ddeclient {

using namespace plat;

struct Answer {
  uint32_t msg = 0;       // WM_DDE_ACK, WM_DDE_DATA or WM_DDE_TERMINATE
  HWND from = 0;
  uint16_t status = 0;    // WM_DDE_ACK
  std::string item;       // the item atom's name (empty for atom 0)
  bool hasBlock = false;
  uint16_t flags = 0;
  std::vector<uint8_t> bytes;  // WM_DDE_DATA: the value after the header
  bool positive() const { return msg == WM_DDE_ACK && (status & DDE_FACK); }
  bool negative() const { return msg == WM_DDE_ACK && !(status & DDE_FACK); }
  int16_t i16() const { return bytes.size() >= 2 ? int16_t(bytes[0] | (bytes[1] << 8)) : int16_t(0x7FFF); }
  int32_t i32() const {
    return bytes.size() >= 4 ? int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                       uint32_t(bytes[3]) << 24)
                             : 0x7FFFFFFF;
  }
  std::string text() const {
    if (bytes.empty()) return {};
    const char* p = reinterpret_cast<const char*>(bytes.data());
    return std::string(p, strnlen(p, bytes.size()));
  }
};

class Client {
 public:
  Client() {
    if (!isClassRegistered("DdeProbeClient")) registerClass({"DdeProbeClient", &Client::proc, 0});
    hwnd = createWindow("DdeProbeClient");
    setWindowUserPtr(hwnd, this);
  }
  ~Client() {
    setWindowUserPtr(hwnd, nullptr);
    destroyWindow(hwnd);
  }
  // Broadcasts the initiate; the servers that answered (their acknowledgements are sent,
  // so they are here when this returns).
  std::vector<HWND> initiate(const std::string& app, const std::string& topic) {
    servers.clear();
    ATOM a = app.empty() ? 0 : globalAddAtom(app), t = topic.empty() ? 0 : globalAddAtom(topic);
    awaitingInitAck = true;
    sendMessage(HWND_BROADCAST, WM_DDE_INITIATE, hwnd, makeDDEInitLParam(a, t));
    awaitingInitAck = false;
    if (a) globalDeleteAtom(a);
    if (t) globalDeleteAtom(t);
    if (!servers.empty()) server = servers.front();
    return servers;
  }
  void request(const std::string& item, uint16_t format = CF_TEXT, HWND to = 0) {
    postMessage(to ? to : server, WM_DDE_REQUEST, hwnd, packDDElParam(WM_DDE_REQUEST, format, globalAddAtom(item)));
  }
  void advise(const std::string& item, uint16_t flags = 0, uint16_t format = CF_TEXT) {
    HGLOBAL b = ddeAllocAdviseBlock(flags, format);
    postMessage(server, WM_DDE_ADVISE, hwnd, packDDElParam(WM_DDE_ADVISE, b, globalAddAtom(item)));
    pendingAdvise.push_back(b);
  }
  void poke(const std::string& item, const std::string& text) {
    HGLOBAL b = ddeAllocTextBlock(DDE_FRELEASE, text);
    postMessage(server, WM_DDE_POKE, hwnd, packDDElParam(WM_DDE_POKE, b, globalAddAtom(item)));
  }
  void terminate() { postMessage(server, WM_DDE_TERMINATE, hwnd, 0); }

  size_t count(uint32_t msg) const {
    size_t n = 0;
    for (auto& a : answers) n += a.msg == msg;
    return n;
  }
  // The next answer not yet taken, once WAIT (which runs the loop) sees it.
  bool next(Answer* out, const std::function<bool(const std::function<bool()>&)>& wait) {
    if (!wait([&] { return taken < answers.size(); })) return false;
    *out = answers[taken++];
    return true;
  }

  HWND hwnd = 0, server = 0;
  std::vector<HWND> servers;
  std::vector<Answer> answers;
  size_t taken = 0;
  std::vector<HGLOBAL> pendingAdvise;

 private:
  static LRESULT proc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
    auto* self = static_cast<Client*>(getWindowUserPtr(h));
    if (!self || msg < WM_DDE_FIRST || msg > WM_DDE_LAST) return defWindowProc(h, msg, w, l);
    if (msg == WM_DDE_INITIATE) return 0;  // another client's broadcast
    Answer a;
    a.msg = msg;
    a.from = HWND(w);
    if (msg == WM_DDE_ACK && self->awaitingInitAck) {
      // The acknowledgement of an initiate: application and topic atoms, ours to delete.
      self->servers.push_back(HWND(w));
      if (ddeInitApp(l)) globalDeleteAtom(ddeInitApp(l));
      if (ddeInitTopic(l)) globalDeleteAtom(ddeInitTopic(l));
      return 0;
    }
    uint32_t lo = 0, hi = 0;
    if (msg != WM_DDE_TERMINATE) unpackDDElParam(msg, l, &lo, &hi);
    if (msg == WM_DDE_ACK) {
      a.status = uint16_t(lo);
      if (hi) {
        a.item = globalGetAtomName(ATOM(hi));
        globalDeleteAtom(ATOM(hi));
      }
    } else if (msg == WM_DDE_DATA) {
      HGLOBAL b = HGLOBAL(lo);
      if (hi) {
        a.item = globalGetAtomName(ATOM(hi));
        globalDeleteAtom(ATOM(hi));
      }
      if (b) {
        DDEBlockView view;
        ddeReadBlock(b, &view);
        a.hasBlock = true;
        a.flags = view.flags;
        a.bytes = view.value;
        if (view.flags & DDE_FRELEASE) globalFree(b);
      }
    }
    self->answers.push_back(a);
    return 0;
  }

 public:
  bool awaitingInitAck = false;
};

}  // namespace ddeclient
