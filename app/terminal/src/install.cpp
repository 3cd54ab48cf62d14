#include "terminal/install.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QScreen>

#include "platform/window.h"
#include "shell/keys.h"
#include "shell/neighbours.h"
#include "terminal/options.h"
#include "terminal/textsvc.h"
#include "termsvc/entry.h"
#include "termsvc/printjob.h"
#include "termsvc/services.h"
#include "ztutil/conn.h"
#include "ztutil/cp437.h"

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

sessionui::CSessFrame* frameOf(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* f = qobject_cast<sessionui::CSessFrame*>(w)) return f;
  return nullptr;
}

// The commands of the text services: Edit's copies and pastes, Find, File Print and Capture.
bool isTextServiceCommand(uint32_t id) {
  return (id >= 33142 && id <= 33146) || (id >= 33148 && id <= 33156) || id == 33164 || (id >= 33166 && id <= 33168) ||
         id == 33178 || id == 33284;
}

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
    case 33204: {
      SessionTerminal* st = tw->context() ? sessionTerminal(*tw->context()) : nullptr;
      if (st && st->layout) swSetScrollPaused(st->layout.get(), !st->layout->scrollPaused);
      if (st && st->layout && !st->layout->scrollPaused) tw->clearSelection();
      return true;
    }
    default:
      if (isTextServiceCommand(id) && tw->context()) {
        if (termsvc::termsvcCommandEnabled(*tw->context(), id)) termsvc::termsvcCommand(*tw->context(), tw, id);
        return true;
      }
      return false;
  }
}

}  // namespace

const std::vector<PopupItem>& terminalPopupItems(int menuId) {
  static const std::vector<PopupItem> selection = {
      {"", "&Copy\tCtrl+Ins", 33148},
      {"C&opy to", "&Host", 33150},
      {"C&opy to", "Host with <&Enter>", 33152},
      {"C&opy to", "&File...", 33149},
      {"C&opy to", "&Printer", 33156},
      {"C&opy to", "&Scratch Pad", 33153},
      {"C&opy to", "&Mail", 33155},
      {"", nullptr, 0},
      {"", "&Find...", 33164},
      {"", "Select &All", 33169},
      {"", "Select Te&rminal Screen", 33283},
  };
  static const std::vector<PopupItem> terminal = {
      {"", "&Paste to Host\tShift+Ins", 33167},
      {"", "Pa&ste from File...", 33166},
      {"", "Copy Lin&k...", 33154},
      {"", nullptr, 0},
      {"", "&Find...", 33164},
      {"", "Select &All", 33169},
      {"", "Select Te&rminal Screen", 33283},
      {"", "Scratch &Pad", 33256},
  };
  return menuId == 139 ? selection : terminal;
}

QMenu* buildTerminalPopup(session::SessionContext& c, int menuId, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QMenu* sub = nullptr;
  std::string subName;
  session::SessionContext* ctx = &c;
  for (const PopupItem& item : terminalPopupItems(menuId)) {
    // Without a mail program there is no Copy to Mail.
    if (item.command == 33155 && !termsvc::termsvcMailOffered()) continue;
    QMenu* into = menu;
    if (item.submenu[0]) {
      if (!sub || subName != item.submenu) {
        sub = menu->addMenu(QString::fromLatin1(item.submenu));
        subName = item.submenu;
      }
      into = sub;
    }
    if (!item.text) {
      into->addSeparator();
      continue;
    }
    QAction* a = into->addAction(QString::fromLatin1(item.text));
    a->setObjectName(QString::number(item.command));
    if (isTextServiceCommand(item.command)) a->setEnabled(termsvc::termsvcCommandEnabled(c, item.command));
    const uint32_t id = item.command;
    QObject::connect(a, &QAction::triggered, menu, [ctx, id] {
      if (viewHooks().frameCommand) viewHooks().frameCommand(*ctx, id);
    });
  }
  return menu;
}

void installTerminal() {
  installTerminalCore();
  sessionui::TerminalViewHooks& h = sessionui::terminalViewHooks();
  h.create = [](sessionui::CSessFrame&, session::SessionContext& c, QWidget* parent) -> QWidget* {
    takeSystemColours();
    if (QScreen* s = QApplication::primaryScreen()) g_cacheLines = s->size().height() / 8 + 1;
    return new TerminalWindow(&c, parent);
  };
  h.command = viewCommand;
  h.enabled = [](QWidget* w, uint32_t id) -> int {
    TerminalWindow* tw = windowOf(w);
    if (!tw || !tw->context() || !isTextServiceCommand(id)) return -1;
    return termsvc::termsvcCommandEnabled(*tw->context(), id) ? 1 : 0;
  };
  installTextSource();
  shell::neighbours().temuIsEmulationKey = [](uint16_t code) { return temuIsEmulationKey(code); };
  // A key the session's key map or its emulation claims reaches the focused pane once.
  shell::setMappedKeySink([](QObject* target, uint16_t code) {
    if (auto* p = qobject_cast<TerminalPane*>(target)) p->mappedKey(code);
  });
  // Commands the panes raise go to their session frame, as posted WM_COMMAND.
  viewHooks().frameCommand = [](session::SessionContext& c, uint32_t id) {
    SessionTerminal* st = sessionTerminal(c);
    auto* tw = st ? dynamic_cast<TerminalWindow*>(st->view) : nullptr;
    if (sessionui::CSessFrame* f = tw ? frameOf(tw) : nullptr)
      plat::postMessage(f->hwnd(), plat::WM_COMMAND, plat::WPARAM(id), 0);
  };
  viewHooks().contextMenu = [](session::SessionContext& c, int menuId, const QPoint& at) {
    SessionTerminal* st = sessionTerminal(c);
    auto* tw = st ? dynamic_cast<TerminalWindow*>(st->view) : nullptr;
    if (tw) buildTerminalPopup(c, menuId, tw)->popup(at);
  };
  h.emulationName = [](session::SessionContext& c) {
    char name[64] = {};
    TerminalEmulation* t = temuOf(c);
    return t && temuGetEmulationName(t, name, sizeof name) == 0 ? QString::fromLatin1(name) : QString();
  };
  // The scratch pad's send buttons: the pad's lines to the host, then the pad closes.
  viewHooks().sendScratchPad = [](session::SessionContext& c, int crFlag) {
    termsvc::txtSendScratchPad(c, crFlag, [&c] {
      if (viewHooks().frameCommand) viewHooks().frameCommand(c, 33256);
    });
  };
  viewHooks().connected = [](session::SessionContext& c) {
    return c.connection && ztutil::cnctState(c.connection) == 2;
  };
  h.fittingSize = [](QWidget* w) {
    TerminalWindow* tw = windowOf(w);
    return tw ? tw->terminalSizeHint() : QSize();
  };
  h.detach = [](QWidget* w) {
    TerminalWindow* tw = windowOf(w);
    if (!tw) return;
    // A print job of the session ends with it; the services forget the session.
    if (session::SessionContext* c = tw->context()) {
      termsvc::printEndJob(*c);
      termsvc::termsvcRelease(*c);
    }
    tw->detach();
  };
}

}  // namespace terminal
