// The session frames in the list of sessions open at exit: each frame's state and rectangle in
// the frame's MDI area when the list is written, and put back when the session reopens.
#include <QMdiArea>

#include "sessionui/install.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "wiring.h"

namespace zt32 {
namespace {

sessionui::CSessFrame* frameOf(session::SessionContext& c) {
  sessionui::CSessDoc* d = sessionui::sessDocument(&c);
  return d ? d->GetSessionFrame() : nullptr;
}

}  // namespace

void wireFrameHooks() {
  sessionui::FrameHooks& h = sessionui::frameHooks();
  h.describe = [](session::SessionContext& c, session::OpenSessionEntry& e) {
    sessionui::CSessFrame* f = frameOf(c);
    if (!f) return false;
    e.state = f->isMinimized() ? 'I' : f->isMaximized() ? 'M' : 'N';
    const QRect r = f->geometry();
    e.left = r.left();
    e.top = r.top();
    e.width = r.width();
    e.height = r.height();
    return true;
  };
  h.place = [](session::SessionContext& c, const session::OpenSessionEntry& e) {
    sessionui::CSessFrame* f = frameOf(c);
    if (!f) return;
    if (e.width > 0 && e.height > 0) f->setGeometry(QRect(std::max(e.left, 0), std::max(e.top, 0), e.width, e.height));
    if (e.state == 'M') f->showMaximized();
    else if (e.state == 'I') f->showMinimized();
  };
}

}  // namespace zt32
