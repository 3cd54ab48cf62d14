/*
 * Connects the recorder to the rest of the program by filling hooks in three shared tables: the
 * session window's, the shell's and the session services'. Each hook only adapts its arguments and
 * calls a learn function, so the other modules need not call the recorder by name.
 */
#include <QWidget>

#include "learn/learn.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "sessionui/sessframe.h"
#include "shell/neighbours.h"
#include "ztutil/notify.h"

namespace automation {

void installRecorder() {
  sessionui::SessionSeams& m = sessionui::sessionSeams();
  m.learnStartRecording = [](session::SessionContext& c) { return learnStartForSession(c); };
  m.recordingOptionsDialog = [](QWidget* owner) {
    // The dialog is the session's whose frame asks (or whose frame holds the asking widget).
    for (QWidget* w = owner; w; w = w->parentWidget())
      if (auto* f = qobject_cast<sessionui::CSessFrame*>(w))
        return f->context() ? learnOptionsDialog(*f->context(), owner) : 0;
    return 0;
  };
  shell::neighbours().learnGetLogonValue = [](void* ctx, uint32_t which, bool prompt, char* buf, size_t size) {
    // A buffer of 16 bytes passes a maximum of 15, which leaves room for the zero; size 0 must
    // stop here, or size - 1 would wrap around.
    if (!buf || size == 0) return 0;
    return learnGetLogonValue(static_cast<session::SessionContext*>(ctx), which, prompt, size - 1, buf);
  };
  session::SessionServices& s = session::sessionServices();
  s.learnStartOnConnect = [](session::SessionContext& c) { learnStartOnConnect(c); };
  // The recorder's events; the other automation notifications go where they went.
  auto automationNotes = s.automation;
  // The earlier handler is captured by value, since this assignment replaces it.
  s.automation = [automationNotes](session::SessionContext& c, uint16_t code, uint32_t value,
                                   const std::vector<uint8_t>& block) {
    if (code == ztutil::CNCT_NOTIFY_RECORDER_EVENT)
      learnRecordEvent(c, block);
    else if (automationNotes)
      automationNotes(c, code, value, block);
  };
}

}  // namespace automation
