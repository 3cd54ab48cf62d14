#include "session/msgwindow.h"

#include "session/connect.h"
#include "session/fax.h"
#include "session/log.h"
#include "ztutil/conn.h"
#include "session/scanjob.h"

#include "platform/bytes.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "ztutil/errorreport.h"

namespace session {
namespace {

uint16_t g_wantedPort = 0;

// One display frame: however fast the host sends, a session's window fetches and paints at most
// once in this time; the notifications between only mark the screen dirty.
constexpr uint64_t kFrameMs = 16;
constexpr uintptr_t kFrameTimer = 0x7E44;

template <class F, class... A>
void call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

void playSound(SessionContext& c, int s) { call(sessionServices().playSound, c, s); }

void logConnection(SessionContext& c, uint32_t text) {
  if (sessionServices().connectionLog)
    sessionServices().connectionLog(c, text);
  else
    sessLogConnection(c, text);
}

void connected(SessionContext& c, uint32_t v) {
  SessionServices& s = sessionServices();
  if (s.callStarted)
    s.callStarted(c);
  else if (c.link)
    ztutil::linkNoteCall(c.link);
  usageSetLastConnected(c.usage);
  usageSetConnectCount(c.usage, usageGetConnectCount(c.usage) + 1);
  bool ranOnConnection = false;
  const uint32_t status = c.record ? c.record->status : 0;
  if (v == 0) {
    if (!(status & SSTAT_CONNECT_BY_SCRIPT)) {
      ranOnConnection = true;
      sessStartSessionTimer(c);
      if (!(s.runOnConnection && s.runOnConnection(c))) sessStopSessionTimer(c);
    }
    c.connState = 2;
  } else {
    c.connState = 1;
  }
  call(s.phonebook, c, 4);
  logConnection(c, v ? 3168 : 3143);
  call(s.statusBar, c, MSG_STATUS_CONNECTION, 0, 0);  // the connection pane shows the call
  call(s.enablePanes, c, true);
  playSound(c, SOUND_CONNECT);
  if (!ranOnConnection) {
    if (s.startPhaseOver)
      s.startPhaseOver(c);
    else if (c.link)
      ztutil::linkEndStartPhase(c.link);
  }
}

void disconnected(SessionContext& c) {
  SessionServices& s = sessionServices();
  uint32_t now = g_usageClock();
  if (now && c.usage.lastConnected && now >= c.usage.lastConnected) {
    usageAddCallDuration(c.usage, int32_t(now - c.usage.lastConnected));
    logConnection(c, 3144);
    playSound(c, SOUND_DISCONNECT);
  }
  c.connState = 0;
  if (c.record) c.record->status &= ~(SSTAT_CONNECT_BY_SCRIPT | SSTAT_RECORD_LOGON);
  call(s.statusBar, c, MSG_STATUS_CONNECTION, 0, 0);
  call(s.enablePanes, c, false);
  faxPortCheck(c);
}

void transferEnded(SessionContext& c, const std::vector<uint8_t>& block, bool hadBlock) {
  SessionServices& s = sessionServices();
  uint32_t status = 19;
  if (hadBlock && block.size() >= 6) status = plat::getU16(block.data() + 4);
  if (status >= 25) status = 19;  // an unknown status counts as a general failure
  TransferState* t = c.transfer.get();
  const bool download = t && t->direction == 1;
  if (t) {
    bool minimised = s.allFramesMinimised && s.allFramesMinimised(c);
    t->state = minimised ? (status == 0 ? 2 : 3) : 0;
    t->lastEnd = status == 0 ? 2 : 3;
    t->finalStatus = status;
    // The engine is done with the events it set for this end.
    t->closeDoneEvents();
  }
  if (status != 0) {
    c.transferFailed = true;
    playSound(c, download ? SOUND_DOWNLOAD_FAILED : SOUND_UPLOAD_FAILED);
    std::string why = ztutil::utilErrorText(2167 + status, nullptr);
    // A general failure says what the protocol last knew (a sender that went away shows as
    // the time-out or lost line it left behind).
    if (status == 19 && t && !t->lastProtocolText.empty()) why += " (" + t->lastProtocolText + ")";
    ztutil::utilErrorReport(c.ownerWindow, plat::MB_ICONINFORMATION, 2197, why.c_str());
  } else {
    playSound(c, download ? SOUND_DOWNLOAD_OK : SOUND_UPLOAD_OK);
  }
  if (t && t->displayWindow) {
    call(s.destroyTransferDisplay, c);
    t->displayWindow = 0;
    t->closeOnDone = 0;
  }
}

// The frame: what changed since the last one is fetched once and painted once. A window that
// shows nothing fetches nothing (the engine keeps adding the changes up, and its backscroll holds
// every line); its next paint asks for the frame again.
void showFrame(SessionContext& c) {
  SessionServices& s = sessionServices();
  if (!c.screenDirty) return;
  if (s.viewShown && !s.viewShown(c)) {
    c.screenHidden = true;
    return;
  }
  c.screenDirty = false;
  c.screenHidden = false;
  c.lastFrameMs = plat::nowMs();
  ++c.screenFetches;
  if (s.applyScreenUpdate && s.applyScreenUpdate(c) == 0) call(s.repaintView, c);
}

// A change shows at once when the last frame is a frame's time ago (an echo never waits), else
// when the frame timer comes; WM_TIMER comes only with the queue empty, so input and the other
// sessions' notifications go first.
void scheduleFrame(SessionContext& c) {
  c.screenDirty = true;
  if (c.frameArmed) return;
  const uint64_t now = plat::nowMs();
  if (!c.msgWindow || now - c.lastFrameMs >= kFrameMs) {
    showFrame(c);
    return;
  }
  if (plat::setTimer(c.msgWindow, kFrameTimer, uint32_t(kFrameMs - (now - c.lastFrameMs))) == 0) {
    showFrame(c);
    return;
  }
  c.frameArmed = true;
}

// Notifications that read the screen as fetched see every change before them.
bool readsScreen(uint16_t code) { return (code >= 30001 && code <= 30003) || code == 30015 || code == 30046; }

plat::LRESULT proc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto* c = static_cast<SessionContext*>(plat::getWindowUserPtr(hwnd));
  if (!c) return plat::defWindowProc(hwnd, msg, w, l);
  SessionServices& s = sessionServices();
  switch (msg) {
    case plat::WM_DDE_ACK:
      if (c->channel && !c->channel->engineWindow) {
        engTakeAcknowledgement(c->channel, plat::HWND(w));
        plat::globalDeleteAtom(plat::ddeInitApp(l));
        plat::globalDeleteAtom(plat::ddeInitTopic(l));
      }
      return 0;
    case plat::WM_DDE_DATA: {
      uint32_t lo = 0, hi = 0;
      plat::unpackDDElParam(msg, l, &lo, &hi);
      plat::freeDDElParam(msg, l);
      engDispatchNotification(*c, uint16_t(hi), lo);
      return 0;
    }
    case MSG_NOTIFY_PACKED:
      engDispatchNotification(*c, uint16_t(uint32_t(l) >> 16), uint32_t(l) & 0xFFFF);
      return 0;
    case MSG_NOTIFY:
    case MSG_NOTIFY_IDLE:
      engDispatchNotification(*c, uint16_t(w), uint32_t(l));
      return 0;
    case plat::WM_TIMER:
      if (w != kFrameTimer) return plat::defWindowProc(hwnd, msg, w, l);
      plat::killTimer(hwnd, kFrameTimer);
      c->frameArmed = false;
      showFrame(*c);
      return 0;
    case MSG_STATUS_REFRESH:
    case MSG_STATUS_CONNECTION:
      call(s.statusBar, *c, msg, w, l);
      return 0;
    case MSG_SET_RETRIES:
      call(s.setRetries, *c, uint32_t(w));
      return 0;
    case MSG_RESTORE_STEP:
      // The backscroll file comes back in steps, so the window stays responsive meanwhile.
      if (s.restoreStep && s.restoreStep(*c) == 1)
        plat::postMessage(hwnd, MSG_RESTORE_STEP, 0, 0);
      else
        call(s.repaintView, *c);
      return 0;
    case 1965:  // a scan worker's result: a virus found marks the session's transfer as failed
      if (w) c->transferFailed = true;
      return 0;
    case MSG_CONNECT_WITH:
    case MSG_CONNECT:
      call(s.connect, *c, w, l);
      return 0;
    default:
      return plat::defWindowProc(hwnd, msg, w, l);
  }
}

}  // namespace

int xferGetState(const SessionContext& c) {
  const TransferState* t = c.transfer.get();
  if (!t) return 0;
  if (t->state == 1) return 1;
  return int(t->lastEnd ? t->lastEnd : t->state);
}

int xferGetFinalStatus(const SessionContext& c) {
  const uint32_t s = c.transfer ? c.transfer->finalStatus : 19;
  return s > 23 ? 19 : int(s);
}

SessionServices& sessionServices() {
  static SessionServices services;
  return services;
}

bool isNotificationBlockCode(uint16_t code) {
  switch (code) {
    case 30005: case 30007: case 30008: case 30012: case 30013: case 30016: case 30020: case 30044:
      return true;
    default:
      return false;
  }
}

plat::HWND sessCreateMsgWindow(SessionContext& c, plat::HWND parent) {
  if (!plat::isClassRegistered(kMsgClientClass)) {
    plat::WindowClass cls;
    cls.name = kMsgClientClass;
    cls.proc = proc;
    cls.extraBytes = 4;
    plat::registerClass(cls);
  }
  plat::HWND h = plat::createWindow(kMsgClientClass, {}, parent);
  if (!h) return 0;
  plat::setWindowUserPtr(h, &c);
  plat::setWindowLong(h, 0, int32_t(c.handle));
  c.msgWindow = h;
  return h;
}

void sessDestroyMsgWindow(SessionContext& c) {
  if (!c.msgWindow) return;
  // Notifications still queued for the window are served, so their blocks are freed.
  plat::Msg m;
  while (plat::peekMessage(m, c.msgWindow)) plat::dispatchMessage(m);
  plat::killTimer(c.msgWindow, kFrameTimer);
  c.frameArmed = false;
  plat::setWindowUserPtr(c.msgWindow, nullptr);
  plat::destroyWindow(c.msgWindow);
  c.msgWindow = 0;
}

uint32_t engDispatchNotification(SessionContext& c, uint16_t code, uint32_t value) {
  SessionServices& s = sessionServices();
  // The block of a block-carrying code is read here and freed once below, whoever consumed it.
  const bool isBlock = isNotificationBlockCode(code) && value != 0;
  std::vector<uint8_t> block;
  if (isBlock) {
    block = plat::globalCopyBytes(plat::HGLOBAL(value));
    if (code == 30020 && block.size() >= 8) {
      plat::HGLOBAL inner = plat::getU32(block.data() + 4);
      std::vector<uint8_t> d = plat::globalCopyBytes(inner);
      block.insert(block.end(), d.begin(), d.end());
      if (inner) plat::globalFree(inner);
    }
    plat::globalFree(plat::HGLOBAL(value));
  }
  if (c.screenDirty && readsScreen(code)) showFrame(c);
  switch (code) {
    case 30000:
      // The value names the update channel: 3 the graphics text, anything else the screen. It
      // is kept also while there is no view yet: the engine tells of a channel's text only once.
      // Bit 2 remembers that the graphics text came first (it is then fetched first).
      if (value == 3 && !(c.screenChannels & 1u)) c.screenChannels |= 4u;
      c.screenChannels |= value == 3 ? 2u : 1u;
      if (!(s.hasView && s.hasView(c))) break;
      ++c.screenNotes;
      if ((s.scrollPaused && s.scrollPaused(c)) || c.holdCount > 0) {
        c.screenDeferred = 1;
        break;
      }
      c.screenDeferred = 0;
      // Graphics text is fetched at once: the engine may hold the line until the window answers.
      if (value == 3) {
        c.screenDirty = true;
        showFrame(c);
        break;
      }
      scheduleFrame(c);
      break;
    case 30001: call(s.trackCursor, c, 0); break;
    case 30002: call(s.backgroundChanged, c); break;
    case 30003: call(s.readTerminalSettings, c); break;
    case 30004:
      ztutil::utilErrorReport(c.ownerWindow, plat::MB_ICONSTOP, 256);
      call(s.closeDocument, c);
      break;
    case 30005:
      if (block.size() > 2) {
        std::string text(block.begin() + 2, block.end());
        text = text.substr(0, text.find('\0'));
        if (s.writeLog)
          s.writeLog(c, text);
        else
          sessWriteLogEntry(c, true, text);
      }
      break;
    case 30006: case 30008: case 30012: case 30016: case 30019: case 30020:
      call(s.automation, c, code, isBlock ? 0 : value, block);
      break;
    case 30007: transferEnded(c, block, isBlock); break;
    case 30009: connected(c, 1); break;
    case ztutil::CNCT_NOTIFY_CONNECTED: connected(c, value); break;
    case ztutil::CNCT_NOTIFY_DISCONNECTED: disconnected(c); break;
    case 30013: case 30014: {
      uint32_t protocol = value;
      // The protocol is the word after the block's 4-byte header (its first word holds the flags).
      if (isBlock && block.size() >= 6) protocol = plat::getU16(block.data() + 4);
      call(s.autoReceive, c, protocol, uint16_t(code == 30013 ? 5 : 15));
      break;
    }
    case 30015: call(s.trackCursor, c, 1); break;
    case ztutil::CNCT_NOTIFY_GAVE_UP:
      call(s.phonebook, c, 17);
      call(s.closeDocument, c);
      break;
    case 30018: ztutil::utilErrorReport(c.ownerWindow, plat::MB_ICONSTOP, value & 0xFFFF); break;
    case 30021: case 30022: case 30024: case 30043: case 30045:
      call(s.connectionEvent, c, code, value);
      break;
    case 30023:
      call(s.connectionEvent, c, code, value);
      faxPortCheck(c);
      break;
    case 30047:
      call(s.connectionEvent, c, code, value);
      faxPortCheck(c);
      break;
    case 30025: call(s.printResult, c, value); break;
    case 30040:
      if (g_wantedPort && (s.faxTimerRunning ? s.faxTimerRunning() : faxTimerRunning())) {
        if (s.stopFaxTimer)
          s.stopFaxTimer();
        else
          faxStopTimer();
      } else if (value) {
        g_wantedPort = uint16_t(value);
        playSound(c, SOUND_FAX_WANTS);
      }
      break;
    case 30041: g_wantedPort = 0; break;
    case 30042: playSound(c, SOUND_BELL); break;
    case 30044:
      if (!block.empty()) {
        std::string path(block.begin(), block.end());
        path = path.substr(0, path.find('\0'));
        if (s.scanFile)
          s.scanFile(c, path);
        else
          sessStartScan(c, path);
      }
      break;
    case 30046: call(s.graphicsText, c); break;
    default:
      if (code >= 30026 && code <= 30032) {
        if (c.layout) call(s.statusBar, c, 1031, 1, code - 30026);  // no layout: no lamps
      } else if (code >= 30033 && code <= 30039) {
        if (c.layout) call(s.statusBar, c, 1031, 0, code - 30033);
      }
      break;
  }
  return 0;
}

int sessHoldScreenUpdates(SessionContext& c) { return ++c.holdCount; }

int sessReleaseScreenUpdates(SessionContext& c) {
  if (c.holdCount > 0 && --c.holdCount == 0 && c.msgWindow)
    plat::postMessage(c.msgWindow, MSG_NOTIFY, 30000, 0);
  return c.holdCount;
}

uint16_t faxFoldPortText(const std::string& text) {
  uint16_t v = 0;
  for (unsigned char ch : text.substr(0, 64)) v ^= ch;
  return v;
}

uint16_t faxWantedPort() { return g_wantedPort; }
void faxSetWantedPort(uint16_t port) { g_wantedPort = port; }

void faxPortCheck(SessionContext& c) {
  SessionServices& s = sessionServices();
  if (!s.portText) return;
  uint16_t folded = faxFoldPortText(s.portText(c));
  if (!g_wantedPort || folded != g_wantedPort) return;
  if ((s.connectionState && s.connectionState(c) == 7) || (s.faxTimerRunning ? s.faxTimerRunning() : faxTimerRunning()))
    return;
  if (s.startFaxTimer)
    s.startFaxTimer(g_wantedPort);
  else
    faxStartTimer(g_wantedPort, s.faxDelayMs ? s.faxDelayMs() : 1);
}

}  // namespace session
