#include "session/msgwindow.h"

#include "session/connect.h"
#include "session/initserv.h"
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
#include "ztutil/notify.h"

namespace session {

using enum ztutil::NotifyCode;
using ztutil::kNotifyLamps;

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
  call(s.phonebook, c, MCALL_CONNECTED);
  logConnection(c, v ? 3168 : 3143);
  call(s.statusBar, c, MSG_STATUS_CONNECTION, 0, 0);  // the connection pane shows the call
  call(s.enablePanes, c, true);
  playSound(c, SOUND_CONNECT);
  // A connection made to record a new logon script (no logon task runs then) starts the recorder.
  if (v == 0 && (status & SSTAT_RECORD_LOGON)) call(s.learnStartOnConnect, c);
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
  // Whoever waits on the line (a script's input or string wait) hears at once that it is gone.
  engLineDropped(c.channel);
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
bool readsScreen(uint16_t code) {
  return (code >= ENG_NOTIFY_TRACK_CURSOR && code <= ENG_NOTIFY_MODES_CHANGED) || code == CNCT_NOTIFY_TRACK_CURSOR ||
         code == ENG_NOTIFY_RIP_PENDING;
}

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
    case MSG_SCAN_RESULT:  // a virus found marks the session's transfer as failed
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

bool isNotificationBlockCode(uint16_t code) { return ztutil::notifyIsBlockCode(code); }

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
    if (code == ENG_NOTIFY_LINE && block.size() >= 8) {
      plat::HGLOBAL inner = plat::getU32(block.data() + 4);
      std::vector<uint8_t> d = plat::globalCopyBytes(inner);
      block.insert(block.end(), d.begin(), d.end());
      if (inner) plat::globalFree(inner);
    }
    plat::globalFree(plat::HGLOBAL(value));
  }
  if (c.screenDirty && readsScreen(code)) showFrame(c);
  switch (code) {
    case ENG_NOTIFY_SCREEN_UPDATE:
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
    case ENG_NOTIFY_TRACK_CURSOR: call(s.trackCursor, c, 0); break;
    case ENG_NOTIFY_SCREEN_RESET: call(s.backgroundChanged, c); break;
    case ENG_NOTIFY_MODES_CHANGED: call(s.readTerminalSettings, c); break;
    case ENG_NOTIFY_NO_MEMORY:
      ztutil::utilErrorReport(c.ownerWindow, plat::MB_ICONSTOP, 256);
      call(s.closeDocument, c);
      break;
    case ENG_NOTIFY_XFER_LOG:
      if (block.size() > 2) {
        std::string text(block.begin() + 2, block.end());
        text = text.substr(0, text.find('\0'));
        if (s.writeLog)
          s.writeLog(c, text);
        else
          sessWriteLogEntry(c, true, text);
      }
      break;
    case CNCT_NOTIFY_WAIT_RESULT: case ENG_NOTIFY_XFER_DONE_WAIT: case ENG_NOTIFY_TIMED_DATA:
    case ENG_NOTIFY_WATCH_RESULT: case CNCT_NOTIFY_RECORDER_EVENT: case ENG_NOTIFY_LINE:
      call(s.automation, c, code, isBlock ? 0 : value, block);
      break;
    case ENG_NOTIFY_XFER_DONE: transferEnded(c, block, isBlock); break;
    case CNCT_NOTIFY_CONNECTED_NO_LOGON: connected(c, 1); break;
    case CNCT_NOTIFY_CONNECTED: connected(c, value); break;
    case CNCT_NOTIFY_DISCONNECTED: disconnected(c); break;
    case ENG_NOTIFY_AUTOSTART: case ENG_NOTIFY_AUTOSTART_RESERVE: {
      uint32_t protocol = value;
      // The protocol is the word after the block's 4-byte header (its first word holds the flags).
      if (isBlock && block.size() >= 6) protocol = plat::getU16(block.data() + 4);
      call(s.autoReceive, c, protocol, uint16_t(code == ENG_NOTIFY_AUTOSTART ? 5 : 15));
      break;
    }
    case CNCT_NOTIFY_TRACK_CURSOR: call(s.trackCursor, c, 1); break;
    case CNCT_NOTIFY_GAVE_UP:
      call(s.phonebook, c, MCALL_GAVE_UP);
      call(s.closeDocument, c);
      break;
    case CNCT_NOTIFY_ERROR_BOX: ztutil::utilErrorReport(c.ownerWindow, plat::MB_ICONSTOP, value & 0xFFFF); break;
    case CNCT_NOTIFY_CNCT_EVENT_A: case CNCT_NOTIFY_CNCT_EVENT_B: case CNCT_NOTIFY_CNCT_VALUE: case CNCT_NOTIFY_REINIT:
    case CNCT_NOTIFY_TAPI_STARTED:
      call(s.connectionEvent, c, code, value);
      break;
    case CNCT_NOTIFY_PORT_CHANGED:
      call(s.connectionEvent, c, code, value);
      faxPortCheck(c);
      break;
    case CNCT_NOTIFY_PLAYBACK_DONE:
      call(s.connectionEvent, c, code, value);
      faxPortCheck(c);
      break;
    case ENG_NOTIFY_PRINT_ERROR: call(s.printResult, c, value); break;
    case CNCT_NOTIFY_FAX_WANTS_PORT:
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
    case CNCT_NOTIFY_FAX_PORT_BACK: g_wantedPort = 0; break;
    case ENG_NOTIFY_BELL: playSound(c, SOUND_BELL); break;
    case ENG_NOTIFY_FILE_RECEIVED:
      if (!block.empty()) {
        std::string path(block.begin(), block.end());
        path = path.substr(0, path.find('\0'));
        if (s.scanFile)
          s.scanFile(c, path);
        else
          sessStartScan(c, path);
      }
      break;
    case ENG_NOTIFY_RIP_PENDING: call(s.graphicsText, c); break;
    default:
      if (code >= CNCT_NOTIFY_LAMP_ON && code < CNCT_NOTIFY_LAMP_ON + kNotifyLamps) {
        if (c.layout) call(s.statusBar, c, 1031, 1, code - CNCT_NOTIFY_LAMP_ON);  // no layout: no lamps
      } else if (code >= CNCT_NOTIFY_LAMP_OFF && code < CNCT_NOTIFY_LAMP_OFF + kNotifyLamps) {
        if (c.layout) call(s.statusBar, c, 1031, 0, code - CNCT_NOTIFY_LAMP_OFF);
      }
      break;
  }
  return 0;
}

int sessHoldScreenUpdates(SessionContext& c) { return ++c.holdCount; }

int sessReleaseScreenUpdates(SessionContext& c) {
  if (c.holdCount > 0 && --c.holdCount == 0 && c.msgWindow)
    plat::postMessage(c.msgWindow, MSG_NOTIFY, ENG_NOTIFY_SCREEN_UPDATE, 0);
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
