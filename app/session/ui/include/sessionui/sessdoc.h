// The session document: it owns an open session's context and its "SessMsgClient" window,
// opens the session (engine link, emulation, line objects, terminal settings, its frame) and
// closes it in order (hang up and wait, the save question, the port and the printer echo, the
// engine link, the context). `sessOpen` is the one entry for everyone who opens a session.
#pragma once
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/types.h"
#include "session/context.h"

class QMdiArea;

namespace sessionui {

class CSessFrame;

// What the document needs of parts that come later; tests replace them.
struct SessDocHooks {
  // Names and saves an unnamed session (the Save As step): 1 when saved, 0 when cancelled.
  std::function<int(session::SessionContext&, int interactive)> saveAs;
  // The set-up step of a new session: 1 to go on.
  std::function<int(session::SessionContext&, const std::string& title, int interactive)> setUpNew;
  // The MDI area session windows open in (null: a top-level window, as in tests).
  std::function<QMdiArea*()> mdiArea;
  // A session whose call was up closes while the program goes on: the multiple-call queue
  // decides whether its run calls the next entry or ends (empty: the next is called).
  std::function<void(session::SessionContext&)> callClosed;
};
SessDocHooks& sessDocHooks();

// How long the close waits for a hang-up before it releases the port and goes on.
constexpr int kClosePollLimitTicks = 15;  // of 1000 ms

class CSessDoc : public QObject {
  Q_OBJECT
 public:
  CSessDoc();
  ~CSessDoc() override;

  // 1 when the session is open.
  int OpenSession(plat::HWND owner, const std::string& title, const std::string& path, bool isNew, int showMode,
                  int interactive);
  // 1 when the document may close now; 0 when refused or when the close goes on later.
  int CloseSession();
  // Stops and frees everything; the document deletes itself afterwards.
  void FinishClose();
  CSessFrame* GetSessionFrame() const;
  bool AllFramesIconic() const;
  session::SessionContext* context() const { return context_.get(); }
  int interactive() const { return interactive_; }
  // The close poll: running, and whether it gave up waiting for the hang-up.
  bool closePollRunning() const { return closeTimer_ != 0; }
  bool closePollGaveUp() const { return pollGaveUp_; }
  void closePollTick();

 private:
  void releasePortAndEcho();
  std::unique_ptr<session::SessionContext> context_;
  QPointer<CSessFrame> frame_;  // null once the window is gone, however it went
  int interactive_ = 1;
  uint32_t closeTimer_ = 0;
  int pollTicks_ = 0;
  bool pollGaveUp_ = false;
  bool portReleased_ = false;
};

// Opens a session: the new context, or null when the open failed (nothing is left behind).
session::SessionContext* sessOpen(plat::HWND owner, const std::string& title, const std::string& path, bool isNew,
                                  int showMode, int interactive);
CSessDoc* sessDocument(const session::SessionContext* c);
// The open session of a session file (the same path), or null.
session::SessionContext* sessFindOpen(const std::string& path);

// Installs the document's entries: the shell's sessOpen and command-line files, the
// session-file chooser hooks, and the notifications the frame takes (view, close, status).
void installSessionWindows();

}  // namespace sessionui
