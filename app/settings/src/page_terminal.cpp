// The Terminal page and the terminal hooks' defaults over the session's terminal settings.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QLocale>
#include <array>
#include <cstring>

#include "pages.h"
#include "session/terminal_standin.h"
#include "settings/props.h"
#include "shell/globals.h"
#include "termsvc/backscroll_file.h"

namespace settings {
namespace {

// Lets a session's terminal settings be edited on a property page, with a table of replaceable
// hooks between the page and the terminal object. The default hooks work on the context's terminal
// and report a fallback or a failure code when there is none. The page fills its fields from the
// session record and the hooks, checks the three ranged numbers when it is left, and writes the
// fields back in UpdatePageData. That write-back goes to the record and the hooks first and calls
// the apply hook last, so the apply sees every new value.
session::TerminalStandIn* term(session::SessionContext& c) { return static_cast<session::TerminalStandIn*>(c.terminal); }

TerminalHooks defaults() {
  TerminalHooks h;
  h.emulationName = [](session::SessionContext& c) -> std::string {
    auto* t = term(c);
    if (!t) return "TTY";
    const auto* e = utility::temuFindById(&t->settings, t->settings.working.emulationId());
    // The name is read with strnlen because it sits in a fixed array that may be filled to its end
    // without a terminator. An id that is not in the list gives "TTY", the same as a session
    // without a terminal.
    return e ? std::string(e->name, strnlen(e->name, sizeof e->name)) : "TTY";
  };
  h.emulationNames = [](session::SessionContext& c) {
    std::vector<std::string> out;
    if (auto* t = term(c))
      for (const auto& e : t->settings.emulations) out.emplace_back(e.name, strnlen(e.name, sizeof e.name));
    return out;
  };
  h.setEmulationByName = [](session::SessionContext& c, const std::string& name) {
    auto* t = term(c);
    if (!t) return 1;
    const int32_t id = utility::temuFindByName(&t->settings, name.c_str());
    // A negative id means the name was not found; it must be caught before the cast to uint16_t,
    // which would turn it into a large id. Nothing has been changed at this point.
    if (id < 0) return 1;
    t->settings.working.setEmulationId(uint16_t(id));
    // The id is kept twice, in the working settings and beside them, and both have to name the
    // same emulation.
    t->settings.emulationId = id;
    return 0;
  };
  h.screenSize = [](session::SessionContext& c, int* rows, int* cols) {
    auto* t = term(c);
    // On false the caller's rows and cols are left untouched, so callers preset them with the
    // values they want as a fallback.
    if (!t) return false;
    *rows = t->settings.working.rows();
    *cols = t->settings.working.columns();
    return true;
  };
  h.setScreenSize = [](session::SessionContext& c, int rows, int cols) {
    auto* t = term(c);
    if (!t) return 1;
    // Each size is cut to one byte without a check here. UpdatePageData passes 10 to 50 rows and
    // 40 to 132 columns, which fit; another caller has to stay within 255 itself.
    t->settings.working.setByte(8, uint8_t(rows));
    t->settings.working.setByte(9, uint8_t(cols));
    return 0;
  };
  h.setJumpScroll = [](session::SessionContext& c, int lines) { return session::termSetJumpScroll(c, lines); };
  h.setBackscrollSize = [](session::SessionContext& c, uint32_t chars) {
    // The page asks for lines times 80 characters, so its largest entry, 5000 lines, gives exactly
    // 400000 and is still accepted.
    if (chars > 400000) return 1;  // more than the cache takes
    session::termSetBackscrollSize(c, chars);
    return 0;
  };
  h.setBackscrollSaveOnClose = [](session::SessionContext& c, int on) { termsvc::bscSetSaveOnClose(c, on != 0); };
  // The apply that restarts the emulation when another one was chosen, as the emulation
  // dialogs apply; without an engine the working settings become the committed ones.
  h.applySettings = [](session::SessionContext& c) { return term(c) ? session::temuApplySettings(c) : 0; };
  h.cancelSettings = [](session::SessionContext& c) { return term(c) ? (session::temuCancelSettings(c), 1) : 1; };
  return h;
}

template <typename W>
W* make(QWidget* parent, int id) {
  auto* w = new W(parent);
  // The control's number becomes its object name, which is how a control is found again by id.
  w->setObjectName(QString::number(id));
  return w;
}

// Ties a line edit to the spin box that steps it and to the largest value it may hold; the
// smallest is 0 for all of them.
struct Range {
  int edit, updown, max;
};
// The order must match the labels array in OnInitDialog, since one index picks both the label and
// the row here.
const Range kRanges[] = {{1608, 1607, 24}, {1602, 1601, 5000}, {1600, 1599, 5000}};

}  // namespace

TerminalHooks& terminalHooks() {
  // Built from the defaults on the first call and then shared. The reference is writable, so a
  // hook can be replaced or emptied at run time, and callers test a hook before calling it.
  static TerminalHooks h = defaults();
  return h;
}

CSetupTerminalPage::CSetupTerminalPage(session::SessionContext* c) : CTvcPropertyPage(1882, "Terminal"), c_(c) {}

bool CSetupTerminalPage::OnInitDialog() {
  trace("terminal.init");
  setHelpContext(53295);
  shell::g_helpContext = 53295;
  TerminalHooks& h = terminalHooks();
  auto* g = new QGridLayout(this);
  g->addWidget(new QLabel("&Terminal:", this), 0, 0);
  auto* emu = make<QComboBox>(this, 1609);
  g->addWidget(emu, 0, 1);
  auto* adv = make<QPushButton>(this, 1605);
  adv->setText("Ad&vanced...");
  g->addWidget(adv, 0, 2);
  const char* labels[] = {"&Jump scroll increment:", "Backscroll kept &during session:",
                          "Backscroll kept &between sessions:"};
  for (int i = 0; i < 3; ++i) {
    g->addWidget(new QLabel(labels[i], this), 1 + i, 0);
    auto* e = make<QLineEdit>(this, kRanges[i].edit);
    g->addWidget(e, 1 + i, 1);
    auto* ud = make<QSpinBox>(this, kRanges[i].updown);
    // The range goes one step past both ends so that an arrow still produces a change at a limit.
    // With the field at 24 of 24, the up arrow gives 25, the handler clamps that to 24 and puts
    // the spin box back.
    ud->setRange(-1, kRanges[i].max + 1);
    ud->setFixedWidth(22);
    ud->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    g->addWidget(ud, 1 + i, 2);
    const int max = kRanges[i].max;
    connect(ud, &QSpinBox::valueChanged, this, [this, e, ud, max](int v) {
      // The arrows step the field's own value, kept within 0 and the maximum.
      const int cur = e->text().toInt();
      // Only the direction is taken from the spin box; the amount is one step from the text. Text
      // 10 and a spin value of 11 give 11, while text 0 and a spin value of -1 give 0.
      const int next = std::clamp(cur + (v > cur ? 1 : v < cur ? -1 : 0), 0, max);
      // Without the blocker, setValue would emit valueChanged again and run this handler inside
      // itself.
      QSignalBlocker b(ud);
      ud->setValue(next);
      e->setText(QString::number(next));
      SetModified();
    });
    connect(e, &QLineEdit::textEdited, this, [this, e, ud] {
      QSignalBlocker b(ud);
      // Keeps the spin box in step with typed text so the next arrow press compares against the
      // right number. Text that is not a number counts as 0, and a number beyond the range is held
      // at its end, such as 5001 for 9999.
      ud->setValue(e->text().toInt());
      SetModified();
    });
  }
  g->addWidget(new QLabel("Ro&ws:", this), 4, 0);
  auto* rows = make<QLineEdit>(this, 1598);
  rows->setMaxLength(3);
  g->addWidget(rows, 4, 1);
  g->addWidget(new QLabel("&Columns:", this), 5, 0);
  auto* cols = make<QLineEdit>(this, 1597);
  cols->setMaxLength(3);
  g->addWidget(cols, 5, 1);
  auto* color = make<QPushButton>(this, 1606);
  color->setText("Color &Setup...");
  auto* font = make<QPushButton>(this, 1604);
  font->setText("&Font Setup...");
  auto* ascii = make<QPushButton>(this, 1603);
  ascii->setText("ASC&II Setup...");
  g->addWidget(color, 6, 0);
  g->addWidget(font, 6, 1);
  g->addWidget(ascii, 6, 2);
  auto* track = make<QCheckBox>(this, 1596);
  track->setText("T&rack terminal cursor");
  g->addWidget(track, 7, 0, 1, 3);

  // The fields are filled before their change signals are connected, or with calls that do not
  // emit textEdited, so opening the page does not mark it as modified.
  track->setChecked(h.trackCursor && h.trackCursor(*c_));
  const session::SessionRecord& r = *c_->record;
  ctl<QLineEdit>(this, 1608)->setText(QString::number(uint16_t(session::srecGetJumpScroll(r))));
  // A stored line count outside 0 to 5000 is shown at the nearer limit, otherwise OnKillActive
  // would refuse a value the user never typed.
  ctl<QLineEdit>(this, 1602)->setText(QString::number(std::min(5000, std::max(0, session::srecGetBackscrollLines(r)))));
  ctl<QLineEdit>(this, 1600)->setText(
      QString::number(std::min(5000, std::max(0, session::srecGetSavedBackscrollLines(r)))));
  for (const auto& rg : kRanges) {
    auto* ud = ctl<QSpinBox>(this, rg.updown);
    // Blocked because the valueChanged handler is already connected and would call SetModified.
    QSignalBlocker b(ud);
    ud->setValue(ctl<QLineEdit>(this, rg.edit)->text().toInt());
  }
  // British and Canadian English spell the colour button their way.
  const QString lang = QLocale().name();
  if (lang == "en_GB" || lang == "en_CA") color->setText("Colour &Setup...");
  // The current emulation goes in first as the only entry; fillList later replaces it with the
  // whole list and selects it again by name.
  emu->addItem(QString::fromStdString(h.emulationName ? h.emulationName(*c_) : "TTY"));
  emu->setCurrentIndex(0);
  connect(emu, qOverload<int>(&QComboBox::activated), this, [this, emu] {
    // The choice reaches the working settings at once, before OK or Apply. UpdatePageData sends
    // the name again before the settings are applied.
    if (terminalHooks().setEmulationByName) terminalHooks().setEmulationByName(*c_, emu->currentText().toStdString());
    SetModified();
  });
  auto fillList = [this, emu] {
    // Two or more entries mean the list is already filled, so a further call changes nothing.
    if (emu->count() >= 2 || !terminalHooks().emulationNames) return;
    const QString cur = emu->currentText();
    QSignalBlocker b(emu);
    emu->clear();
    for (const auto& n : terminalHooks().emulationNames(*c_)) emu->addItem(QString::fromStdString(n));
    // findText gives -1 when the old name is not in the new list; the first entry is selected
    // then.
    emu->setCurrentIndex(std::max(0, emu->findText(cur)));
  };
  fillList();
  // These stay in place when the hook is missing or there is no terminal, as screenSize then
  // writes nothing.
  int rr = 24, cc = 80;
  if (h.screenSize) h.screenSize(*c_, &rr, &cc);
  rows->setText(QString::number(rr));
  cols->setText(QString::number(cc));
  connect(rows, &QLineEdit::textEdited, this, [this] { SetModified(); });
  connect(cols, &QLineEdit::textEdited, this, [this] { SetModified(); });
  connect(track, &QCheckBox::toggled, this, [this] { SetModified(); });
  auto hookButton = [this](QPushButton* b, std::function<int(QWidget*, session::SessionContext&)> TerminalHooks::*m) {
    b->setEnabled(bool(terminalHooks().*m));
    // The hook is looked up again at each click through the member pointer, so one that was
    // replaced after the page was built is the one that runs.
    connect(b, &QPushButton::clicked, this, [this, m] {
      if (terminalHooks().*m) (terminalHooks().*m)(this, *c_);
    });
  };
  hookButton(adv, &TerminalHooks::emulationDialog);
  hookButton(color, &TerminalHooks::colorDialog);
  hookButton(font, &TerminalHooks::fontDialog);
  // Has to follow hookButton for the font button, which would enable it again whenever a font
  // dialog hook exists.
  if (terminalHooks().fontDialogOffered && !terminalHooks().fontDialogOffered(*c_)) font->setEnabled(false);
  hookButton(ascii, &TerminalHooks::asciiDialog);
  // Comes after the controls are built, because each label is matched with the field that follows
  // it in the focus chain.
  bindLabels(this);
  return true;
}

bool CSetupTerminalPage::OnKillActive() {
  trace("terminal.kill");
  for (const auto& rg : kRanges) {
    bool ok = false;
    const int v = ctl<QLineEdit>(this, rg.edit)->text().toInt(&ok);
    // Empty text or text that is not a whole number fails as well as a value out of range. The
    // message names the maximum, the field gets the focus, and false reports that the page may not
    // be left.
    if (!ok || v < 0 || v > rg.max) {
      ztutil::utilShowText(0, 16, ztutil::utilFormatText(1090, rg.max));
      ctl<QLineEdit>(this, rg.edit)->setFocus();
      return false;
    }
  }
  return true;
}

void CSetupTerminalPage::UpdatePageData() {
  trace("terminal.update");
  TerminalHooks& h = terminalHooks();
  session::SessionRecord& r = *c_->record;
  if (h.setTrackCursor) h.setTrackCursor(*c_, ctl<QCheckBox>(this, 1596)->isChecked() ? 1 : 0);
  // Clamped again here, so the record stays within range even if this runs without OnKillActive
  // having passed.
  const int jump = std::clamp(ctl<QLineEdit>(this, 1608)->text().toInt(), 0, 24);
  // The record is written only when the value differs, so an untouched field does not count as a
  // change.
  if (jump != session::srecGetJumpScroll(r)) session::srecSetJumpScroll(r, jump);
  if (h.setJumpScroll) h.setJumpScroll(*c_, jump);
  const int during = std::clamp(ctl<QLineEdit>(this, 1602)->text().toInt(), 0, 5000);
  // No more lines can be kept between sessions than during one: 300 during and 500 between stores
  // 300 for both.
  const int between = std::min(std::clamp(ctl<QLineEdit>(this, 1600)->text().toInt(), 0, 5000), during);
  // The record takes the new count only if the hook accepts it or there is no hook; the hook is
  // called even when the count is unchanged.
  if ((!h.setBackscrollSize || h.setBackscrollSize(*c_, uint32_t(during) * 80) == 0) &&
      during != session::srecGetBackscrollLines(r))
    session::srecSetBackscrollLines(r, during);
  if (between != session::srecGetSavedBackscrollLines(r)) {
    session::srecSetSavedBackscrollLines(r, between);
    if (h.setBackscrollSaveOnClose) h.setBackscrollSaveOnClose(*c_, 1);
  }
  if (h.setEmulationByName) h.setEmulationByName(*c_, ctl<QComboBox>(this, 1609)->currentText().toStdString());
  int rows = ctl<QLineEdit>(this, 1598)->text().toInt(), cols = ctl<QLineEdit>(this, 1597)->text().toInt();
  // Rows and columns are not checked when the page is left. An entry outside its limits, or empty,
  // falls back to the default instead of the nearest limit: 60 rows become 24, and 30 columns
  // become 80.
  if (rows < 10 || rows > 50) rows = 24;
  if (cols < 40 || cols > 132) cols = 80;
  // Zero lies outside both accepted ranges, so if the current size cannot be read the comparison
  // differs and the size is set.
  int curR = 0, curC = 0;
  if (h.screenSize) h.screenSize(*c_, &curR, &curC);
  if ((rows != curR || cols != curC) && h.setScreenSize) h.setScreenSize(*c_, rows, cols);
  if (h.applySettings) h.applySettings(*c_);
}

}  // namespace settings
