#include "sessionui/sessdoc.h"

#include "session/scriptstate.h"

#include <QApplication>
#include <QMdiArea>
#include <algorithm>
#include <cstring>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "platform/window.h"
#include "session/connect.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/printecho.h"
#include "session/record.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "session/usage.h"
#include "sessionui/icontimer.h"
#include "sessionui/receive.h"
#include "sessionui/sessframe.h"
#include "termsvc/backscroll_file.h"
#include "termsvc/printjob.h"
#include "termsvc/services.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/phonebook_window.h"
#include "shell/prefs.h"
#include "utility/filesys.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"
#include "ztutil/timers.h"

namespace sessionui {
namespace {

int g_untitledCount = 0;

std::string sessionNameOf(const session::SessionContext& c) {
  if (c.record && !c.record->sessionName.empty()) return c.record->sessionName;
  if (c.record && !c.record->fileName.empty()) return c.record->fileName;
  return {};
}

bool guidIsZero(const ztutil::Guid& g) {
  static const ztutil::Guid zero{};
  return std::memcmp(&g, &zero, sizeof g) == 0;
}

// The set-up step of a new session: its Session Properties sheet (the new-session flag while
// it has no file), or, without the user, the naming step with the title.
int setUpNewSession(session::SessionContext& c, const std::string& title, const std::string& path, int interactive) {
  shell::Neighbours& n = shell::neighbours();
  if (interactive) {
    const bool noFile = !c.record || c.record->fileName.empty();
    return n.propShowSessionProperties ? n.propShowSessionProperties(0, &c, 0, noFile ? 1 : 0) : 0;
  }
  return n.propRenameSession ? n.propRenameSession(&c, 1, title, path) : 0;
}

void closePollProc(uintptr_t data, uint32_t) {
  if (session::SessionContext* c = session::sessFromHandle(uint32_t(data)))
    if (CSessDoc* d = sessDocument(c)) d->closePollTick();
}

// The session's port goes back to the system (the connection layer frees it with the engine).
void releasePort(session::SessionContext& c) {
  if (!c.link) return;
  if (PortObject* port = ztutil::linkPort(c.link)) ztutil::portDeactivate(port);
}

}  // namespace

SessDocHooks& sessDocHooks() {
  static SessDocHooks h;
  return h;
}

CSessDoc::CSessDoc() = default;

CSessDoc::~CSessDoc() {
  if (closeTimer_) ztutil::timerStop(&closeTimer_);
  if (context_) {
    // A document that goes without its close (the program ends): the same order as the close.
    session::sessRemoveOpenSession(context_.get());
    termsvc::printEndJob(*context_);
    session::sessStopScripts(*context_);
    session::sessStopLink(*context_);
    session::sessDestroyMsgWindow(*context_);
    termsvc::termsvcRelease(*context_);
    session::sessFreeContext(context_);
  }
}

int CSessDoc::OpenSession(plat::HWND owner, const std::string& title, const std::string& path, bool isNew,
                          int showMode, int interactive) {
  interactive_ = interactive;
  std::string windowText = title.empty() ? ztutil::utilFormatText(3375, ++g_untitledCount)
                                         : ztutil::utilFormatText(3376, title.c_str());
  std::string file = path;
  bool fresh = isNew;
  if (file.empty()) {
    file = plat::dataFolder();
    if (file.empty() || file.back() != '/') file += '/';
    file += ztutil::utilText(515);
    fresh = true;
  }
  auto c = session::sessCreateContext(owner, file, false);
  if (!c) return 0;
  c->document = this;
  if (fresh || guidIsZero(c->id.guid)) {
    if (ztutil::CreateGuid(&c->id.guid) == 0) c->id.guidChanged |= 1;
  }
  if (fresh) {
    srecSetDefaultSession(*c->record, false);
    if (path.empty()) {  // the untitled session: no file name until it is saved as one
      c->record->fileName.clear();
      c->record->sessionName.clear();
      c->path.clear();
    }
    SessDocHooks& h = sessDocHooks();
    if ((h.setUpNew ? h.setUpNew(*c, title, interactive) : setUpNewSession(*c, title, file, interactive)) != 1) {
      session::sessFreeContext(c);
      return 0;
    }
  }
  if (!session::sessCreateMsgWindow(*c, shell::g_hwndMainFrame)) {
    session::sessFreeContext(c);
    return 0;
  }
  plat::setWindowText(c->msgWindow, windowText);
  if (!session::sessStartLink(*c, shell::g_hwndMainFrame)) {
    // The link stopped what it started; nothing of the session stays.
    c->startFailed = 1;
    session::sessDestroyMsgWindow(*c);
    session::sessFreeContext(c);
    return 0;
  }
  frame_ = new CSessFrame(this);
  frame_->SetUpWindow(c.get());
  std::string name = sessionNameOf(*c);
  frame_->setSessionTitle(QString::fromStdString(name.empty() ? windowText : ztutil::utilFormatText(3376, name.c_str())));
  if (fresh) session::usageReset(c->usage);
  context_ = std::move(c);
  // The backscroll of the last run comes back in steps through the message window.
  if (termsvc::bsfOpenRestore(*context_) == 1)
    plat::postMessage(context_->msgWindow, session::MSG_RESTORE_STEP, 0, 0);
  session::sessAddOpenSession(context_.get());
  frame_->PlaceAndShow(showMode);
  return 1;
}

CSessFrame* CSessDoc::GetSessionFrame() const { return frame_.data(); }

bool CSessDoc::AllFramesIconic() const { return frame_ && frame_->isMinimized(); }

void CSessDoc::releasePortAndEcho() {
  if (portReleased_ || !context_) return;
  portReleased_ = true;
  session::SessionContext& c = *context_;
  if (c.printerEcho && c.channel && c.channel->engineWindow) {
    uint32_t state = 0;
    if (session::engPrinterQuery(c, &state) == 1 && (state & session::PRN_STATE_RUNNING)) session::engPrinterStop(c);
  }
  releasePort(c);
}

int CSessDoc::CloseSession() {
  if (!context_) return 1;
  session::SessionContext& c = *context_;
  if (c.startFailed) return 1;
  session::TransferState* t = c.transfer.get();
  if (t && (t->uploadDialog || t->downloadDialog || t->state == 1)) {
    ztutil::utilErrorReport(c.ownerWindow, plat::MB_ICONQUESTION, 2275);
    shell::g_appClosing = 0;
    return 0;
  }
  if (c.printJob) {
    int a = plat::messageBox(c.ownerWindow, ztutil::utilText(3139), ztutil::utilErrorCaption(),
                             plat::MB_OKCANCEL | plat::MB_ICONQUESTION);
    if (a != plat::IDOK) {
      shell::g_appClosing = 0;
      return 0;
    }
    // The job's thread stops and is waited for: nothing of it outlives the session.
    termsvc::printEndJob(c);
    c.printJob = nullptr;
  }
  if (!c.closeStarted) {
    uint16_t state = c.connection ? ztutil::cnctState(c.connection) : 0;
    if (!pollGaveUp_ && state != 0 && state != 4 && state != 7) {
      if (closeTimer_) return 0;  // the hang-up is under way: the poll closes the frame
      if (state != 3 && state != 5 && state != 6) {
        std::string name = sessionNameOf(c);
        std::string text = ztutil::utilFormatText(3129, name.empty() ? "Session" : name.c_str());
        int a = plat::messageBox(c.ownerWindow, text, ztutil::utilErrorCaption(), plat::MB_OKCANCEL | plat::MB_ICONQUESTION);
        if (a != plat::IDOK) {
          shell::g_appClosing = 0;
          return 0;
        }
      }
      ztutil::cnctHangUp(c.connection, 0);
      pollTicks_ = 0;
      if (!shell::g_timerHost ||
          ztutil::timerStart(shell::g_timerHost, &closeTimer_, 1000, closePollProc, c.handle) != 0) {
        closeTimer_ = 0;
        if (ztutil::cnctState(c.connection) != 0) return 0;  // no poll to wait with: the user closes again
      } else {
        return 0;
      }
    }
    // The question comes before the port goes: Cancel keeps a working session.
    int answer = session::sessAskToSave(c, session::SAVE_REASON_CLOSE);
    if (answer == plat::IDCANCEL) {
      shell::g_appClosing = 0;
      return 0;
    }
    const bool unnamed = !c.record || c.record->fileName.empty();
    if (unnamed) {
      if (answer == plat::IDNO) {
        releasePortAndEcho();
        return 1;
      }
      SessDocHooks& h = sessDocHooks();
      // A cancelled Save As keeps the session open; nothing is lost.
      if (!h.saveAs || h.saveAs(c, interactive_) != 1) {
        shell::g_appClosing = 0;
        return 0;
      }
    }
    releasePortAndEcho();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    session::sessSave(c, session::SAVE_NO_ASK);
    c.closeStarted = 1;
    QApplication::restoreOverrideCursor();
  }
  // The backscroll goes to its file a step at a time; the frame closes again after each.
  if (termsvc::bsfSaveStep(c) == 1) {
    if (frame_) plat::postMessage(frame_->hwnd(), plat::WM_CLOSE, 0, 0);
    return 0;
  }
  return 1;
}

void CSessDoc::closePollTick() {
  if (!context_) return;
  session::SessionContext& c = *context_;
  ++pollTicks_;
  uint16_t state = c.connection ? ztutil::cnctState(c.connection) : 0;
  if (state != 0 && pollTicks_ < kClosePollLimitTicks) return;
  ztutil::timerStop(&closeTimer_);
  closeTimer_ = 0;
  if (state != 0) {
    // A line that does not report idle within the limit: the port is released and the close
    // goes on, so a session can always be closed.
    pollGaveUp_ = true;
    releasePort(c);
  }
  if (frame_) plat::postMessage(frame_->hwnd(), plat::WM_CLOSE, 0, 0);
}

void CSessDoc::FinishClose() {
  if (closeTimer_) {
    ztutil::timerStop(&closeTimer_);
    closeTimer_ = 0;
  }
  if (!context_) return;
  session::SessionContext& c = *context_;
  if (c.startFailed && !c.msgWindow) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool closingAll = shell::g_appClosing == 1;
  if (closingAll && shell::g_hwndMainFrame) plat::postMessage(shell::g_hwndMainFrame, plat::WM_CLOSE, 0, 0);
  const bool callWasUp = c.connection && ztutil::cnctCallState(c.connection) != 0;
  if (callWasUp && !closingAll) {
    if (sessDocHooks().callClosed)
      sessDocHooks().callClosed(c);
    else if (shell::g_hwndPhonebook)
      plat::postMessage(shell::g_hwndPhonebook, shell::ZTM_CALLQUEUE, session::MCALL_NEXT, 0);
  }
  // Its scripts stop before the link goes; automation clients bound to the session (scripts or
  // not) are told it ends while its engine still runs.
  session::sessStopScripts(c);
  if (session::sessionServices().endScriptConversations) session::sessionServices().endScriptConversations(c);
  // The engine thread frees the port, link and connection objects it made; the session only
  // drops its pointers, so each part is freed once.
  session::sessStopLink(c);
  std::string path = c.path;
  if (frame_) frame_->markClosed();
  // Out of the open list before it is freed: nobody walking the list meets a freed context.
  session::sessRemoveOpenSession(&c);
  xferReleaseIconTimerUses(c);
  session::sessDestroyMsgWindow(c);
  termsvc::termsvcRelease(c);
  session::sessFreeContext(context_);
  if (!closingAll && !path.empty() && shell::neighbours().phonebookRefresh) shell::neighbours().phonebookRefresh();
  QApplication::restoreOverrideCursor();
  deleteLater();
}

session::SessionContext* sessOpen(plat::HWND owner, const std::string& title, const std::string& path, bool isNew,
                                  int showMode, int interactive) {
  auto* doc = new CSessDoc;
  if (!doc->OpenSession(owner, title, path, isNew, showMode, interactive)) {
    delete doc;
    return nullptr;
  }
  return doc->context();
}

CSessDoc* sessDocument(const session::SessionContext* c) {
  return c ? static_cast<CSessDoc*>(c->document) : nullptr;
}

session::SessionContext* sessFindOpen(const std::string& path) {
  for (session::SessionContext* c : session::sessOpenSessions())
    if (c && !c->path.empty() && utility::flSamePath(nullptr, c->path, path) == 1) return c;
  return nullptr;
}

namespace {

bool endsWithZts(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  return tail == ".zts";
}

CSessFrame* frameOf(session::SessionContext& c) {
  CSessDoc* d = sessDocument(&c);
  return d ? d->GetSessionFrame() : nullptr;
}

// A connect request of the message window: a plain call (0) or one of a connection type.
void connectRequest(session::SessionContext& c, plat::WPARAM type, plat::LPARAM) {
  const int result = type == 0 ? session::sessConnect(c) : session::sessConnectWith(c, int(type));
  // The device could not be opened, or the session has none set up: offer the sheet's first page.
  if (result == DEV_OPEN_FAILED || result == ztutil::CNCT_NOT_SET_UP) {
    if (ztutil::utilErrorReport(shell::g_hwndMainFrame, plat::MB_YESNO | plat::MB_ICONQUESTION, 5383) == plat::IDYES)
      shell::neighbours().propShowSessionProperties(0, &c, 0, 0);
  }
  if (CSessFrame* f = frameOf(c))
    if (f->sessStatusBar()) f->sessStatusBar()->refreshConnect();
}

}  // namespace

void installSessionWindows() {
  shell::Neighbours& n = shell::neighbours();
  // "Always save session changes": a changed session is saved without the question.
  session::sessionParts().alwaysSave = [] { return shell::prefsGetAutoSave(shell::g_prefs) != 0; };
  // A capture that starts, stops or pauses shows in its session's status bar.
  session::g_captureStateChanged = [](session::SessionRecord& r) {
    for (session::SessionContext* c : session::sessOpenSessions())
      if (c->record.get() == &r && c->msgWindow) plat::postMessage(c->msgWindow, session::MSG_STATUS_REFRESH, 0, 0);
  };
  n.sessOpen = [](const std::string& path, const std::string& title, bool connect) -> void* {
    // A session that is open already comes to the front: a second copy would make a second
    // call, and the older copy would write its settings over the newer ones when it closes.
    if (session::SessionContext* open = path.empty() ? nullptr : sessFindOpen(path)) {
      shell::bringToFront(frameOf(*open));
      return open;
    }
    session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, title, path, false, 1, 1);
    if (c && connect) plat::postMessage(c->msgWindow, session::MSG_CONNECT, 0, 0);
    return c;
  };
  // Session files of the command line open and connect; programs and scripts come with the
  // script host.
  n.runCommandLineFiles = [](const std::vector<std::string>& files) {
    int ran = 0;
    for (const std::string& f : files) {
      if (!endsWithZts(f)) continue;
      if (session::SessionContext* c = sessFindOpen(f)) {
        shell::bringToFront(frameOf(*c));
        ran = 1;
        continue;
      }
      if (session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, f, false, 1, 1)) {
        plat::postMessage(c->msgWindow, session::MSG_CONNECT, 0, 0);
        ran = 1;
      }
    }
    return ran;
  };
  shell::SessionChooserHooks& h = shell::sessionChooserHooks();
  h.findOpenSession = [](const std::string& path) -> void* { return sessFindOpen(path); };
  h.activateSession = [](void* ctx) {
    shell::bringToFront(frameOf(*static_cast<session::SessionContext*>(ctx)));
  };
  h.openSession = [](const std::string& path, bool asNew) -> void* {
    return sessOpen(shell::g_hwndMainFrame, {}, path, asNew, 1, 1);
  };
  h.postCommand = [](void* ctx, int command) {
    if (CSessFrame* f = frameOf(*static_cast<session::SessionContext*>(ctx)))
      plat::postMessage(f->hwnd(), plat::WM_COMMAND, plat::WPARAM(command), 0);
  };
  h.openSessions = [] {
    std::vector<void*> out;
    for (session::SessionContext* c : session::sessOpenSessions()) out.push_back(c);
    return out;
  };
  n.sessOpenDroppedSessions = sessOpenDroppedSessions;
  h.sessionPath = [](void* ctx) -> std::string {
    auto* c = static_cast<session::SessionContext*>(ctx);
    return c ? c->path : std::string();
  };
  session::SessionServices& s = session::sessionServices();
  s.hasView = [](session::SessionContext& c) { return frameOf(c) != nullptr; };
  s.applyScreenUpdate = [](session::SessionContext&) { return 0; };
  s.repaintView = [](session::SessionContext& c) {
    if (CSessFrame* f = frameOf(c)) f->refreshView();
  };
  s.closeDocument = [](session::SessionContext& c) {
    if (CSessFrame* f = frameOf(c)) plat::postMessage(f->hwnd(), plat::WM_CLOSE, 0, 0);
  };
  s.allFramesMinimised = [](session::SessionContext& c) {
    CSessDoc* d = sessDocument(&c);
    return d && d->AllFramesIconic();
  };
  s.statusBar = [](session::SessionContext& c, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
    CSessFrame* f = frameOf(c);
    if (!f || !f->sessStatusBar()) return;
    if (msg == session::MSG_STATUS_REFRESH) f->sessStatusBar()->refreshAll();
    if (msg == session::MSG_STATUS_CONNECTION) f->sessStatusBar()->refreshConnect();
    if (msg == 1031) f->sessStatusBar()->setLamp(int(l), w != 0);
  };
  s.connect = connectRequest;
  s.autoReceive = xferAutoReceive;
  s.restoreStep = [](session::SessionContext& c) { return termsvc::bsfRestoreStep(c); };
}

}  // namespace sessionui
