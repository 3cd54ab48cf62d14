#include "terminal/install.h"

#include <QApplication>
#include <QPalette>
#include <QScreen>

#include "session/context.h"
#include "sessionui/sessframe.h"
#include "sessionui/termview.h"
#include "terminal/backscroll.h"
#include "terminal/view.h"

namespace terminal {

namespace {

Rgb fromQ(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

void takeSystemColours() {
  if (!qApp) return;
  const QPalette p = QApplication::palette();
  SystemColours& s = systemColours();
  s.windowText = fromQ(p.color(QPalette::WindowText));
  s.window = fromQ(p.color(QPalette::Base));
  s.activeCaption = fromQ(p.color(QPalette::Highlight));
  s.buttonFace = fromQ(p.color(QPalette::Button));
  s.buttonText = fromQ(p.color(QPalette::ButtonText));
  s.highlight = fromQ(p.color(QPalette::Highlight));
  s.highlightText = fromQ(p.color(QPalette::HighlightedText));
  s.windowFrame = fromQ(p.color(QPalette::Shadow));
  s.buttonHighlight = fromQ(p.color(QPalette::Light));
  s.buttonShadow = fromQ(p.color(QPalette::Dark));
}

TerminalWindow* windowOf(QWidget* w) { return qobject_cast<TerminalWindow*>(w); }

bool viewCommand(QWidget* w, uint32_t id) {
  TerminalWindow* tw = windowOf(w);
  if (!tw) return false;
  CSessView* top = tw->topView();
  CSessView* active = top->activeLeaf();
  switch (id) {
    case 33256: tw->showScratchPad(!tw->scratchPadShown()); return true;
    case 33244: {
      SessionTerminal* st = tw->context() ? sessionTerminal(*tw->context()) : nullptr;
      if (st && st->layout) tw->setFrameShown(!st->layout->working.frameShown);
      return true;
    }
    case 33255: if (active) active->windowProc(TWM_SPLIT_HORZ, 0, 0); return true;
    case 33262: if (active) active->windowProc(TWM_SPLIT_VERT, 0, 0); return true;
    case 33286: tw->switchPane(false); return true;
    case 33287: tw->switchPane(true); return true;
    case 33169: if (active) active->pane()->selectAll(false); return true;
    case 33283: if (active) active->pane()->selectAll(true); return true;
    default: return false;
  }
}

}  // namespace

void installTerminal() {
  installTerminalCore();
  sessionui::TerminalViewHooks& h = sessionui::terminalViewHooks();
  h.create = [](sessionui::CSessFrame&, session::SessionContext& c, QWidget* parent) -> QWidget* {
    takeSystemColours();
    if (QScreen* s = QApplication::primaryScreen()) g_cacheLines = s->size().height() / 8 + 1;
    return new TerminalWindow(&c, parent);
  };
  h.command = viewCommand;
  h.fittingSize = [](QWidget* w) {
    TerminalWindow* tw = windowOf(w);
    return tw ? tw->terminalSizeHint() : QSize();
  };
  h.detach = [](QWidget* w) {
    if (TerminalWindow* tw = windowOf(w)) tw->detach();
  };
}

}  // namespace terminal
