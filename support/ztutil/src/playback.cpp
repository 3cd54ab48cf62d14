/*
 * Feeds the bytes of a file to a link piece by piece, driven by a timer on a window of its own.
 * linkPlayback enters a Playback in a map with one entry per link; each tick reads a piece and has
 * the link's engine thread take it, until the file ends, the port is gone or a stop was marked.
 * The map and the stopped flag are shared between threads under g_mu. The thread that calls
 * linkPlayback must dispatch messages, or no tick arrives.
 */
#include "ztutil/playback.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window.h"
#include "ztutil/conn.h"

namespace ztutil {
namespace {

constexpr const char* kPlaybackClass = "ZTUTIL playback";
constexpr uintptr_t kPlaybackTimer = 1;
constexpr uint32_t kPlaybackTickMs = 10;

struct Playback {
  LinkObject* link = nullptr;
  std::ifstream file;
  plat::HWND timerWindow = 0;
  bool stopped = false;
};

std::mutex g_mu;
std::map<const LinkObject*, std::shared_ptr<Playback>>& playbacks() {
  static std::map<const LinkObject*, std::shared_ptr<Playback>> m;
  return m;
}

// Returns a shared pointer, so the record outlives its removal from the map while a tick still
// uses it.
std::shared_ptr<Playback> byWindow(plat::HWND h) {
  std::lock_guard<std::mutex> lock(g_mu);
  for (auto& [link, p] : playbacks())
    if (p->timerWindow == h) return p;
  return nullptr;
}

void finish(const std::shared_ptr<Playback>& p) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = playbacks().find(p->link);
    // Compares the record too, so a refused or older playback cannot remove another one's entry
    // for the same link.
    if (it != playbacks().end() && it->second == p) playbacks().erase(it);
  }
  plat::killTimer(p->timerWindow, kPlaybackTimer);
  plat::destroyWindow(p->timerWindow);
}

// One piece: read here, fed on the link's engine thread (the call waits for it).
void step(const std::shared_ptr<Playback>& p) {
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    stopped = p->stopped;
  }
  PortObject* port = stopped ? nullptr : linkPort(p->link);
  if (!port) {
    finish(p);
    return;
  }
  std::vector<uint8_t> piece(kPlaybackPiece);
  p->file.read(reinterpret_cast<char*>(piece.data()), std::streamsize(piece.size()));
  piece.resize(size_t(p->file.gcount()));
  // A file that is an exact multiple of the piece size ends with one empty piece, which feeds
  // nothing but still sends the done message.
  const bool last = piece.size() < kPlaybackPiece;
  const bool reached = portRunOnThread(port, [&] {
    {
      std::lock_guard<std::mutex> lock(g_mu);
      // Returning here releases g_mu before the feed, so code reached from the feed can call
      // linkStopPlayback. The next tick sees the mark and finishes.
      if (p->stopped) return;
    }
    // A stop can only come from this thread now, so the link stays while it is fed.
    if (!piece.empty()) linkFeedBytes(p->link, piece.data(), piece.size());
    if (last) linkNotifyClient(p->link, CNCT_NOTIFY_PLAYBACK_DONE, 0);
  });
  if (last || !reached) finish(p);
}

plat::LRESULT proc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (msg == plat::WM_TIMER && w == kPlaybackTimer) {
    if (auto p = byWindow(h)) step(p);
    return 0;
  }
  return plat::defWindowProc(h, msg, w, l);
}

}  // namespace

int linkPlayback(LinkObject* link, const std::string& path) {
  if (!link || !linkPort(link)) return 1;
  // Only a regular file plays: a folder or a device would open and give nothing or never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return 1;
  auto p = std::make_shared<Playback>();
  p->link = link;
  p->file.open(path, std::ios::binary);
  if (!p->file) return 1;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // A second playback on the same link is refused; the first goes on.
    if (playbacks().count(link)) return 1;
    playbacks()[link] = p;
  }
  if (!plat::isClassRegistered(kPlaybackClass)) {
    plat::WindowClass cls;
    cls.name = kPlaybackClass;
    cls.proc = proc;
    plat::registerClass(cls);
  }
  p->timerWindow = plat::createWindow(kPlaybackClass, "playback");
  if (!p->timerWindow || !plat::setTimer(p->timerWindow, kPlaybackTimer, kPlaybackTickMs)) {
    finish(p);
    return 1;
  }
  return 0;
}

bool linkIsPlayback(const LinkObject* link) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = playbacks().find(link);
  return it != playbacks().end() && !it->second->stopped;
}

void linkStopPlayback(const LinkObject* link) {
  // Marked only: the playback's own timer takes it down on its thread.
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = playbacks().find(link);
  if (it != playbacks().end()) it->second->stopped = true;
}

}  // namespace ztutil
