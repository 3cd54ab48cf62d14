/*
 * Builds and runs the settings dialog of a terminal emulation from tables. An emulation id picks a
 * row of kRows, the row's kind picks control ids in kControls, and build() makes just the controls
 * that kind has, leaving the other pointers null. OnInitDialog() sets them from the working
 * settings block and accept() packs them back, so both must use the same word, bit and width for a
 * control. A null pointer tells the two that a setting does not belong to this emulation, and its
 * bits keep their value.
 */
#include "termdialogs/emulation_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "dialog_util.h"
#include "platform/msgbox.h"
#include "session/terminal_standin.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace termdialogs {

namespace {

// Emulations may share a template and a kind and still differ in caption or help context: 102 and
// 110 both use 1907 and Tty. A null caption makes OnInitDialog() look up the message number beside
// it. Ids must be unique, as the search stops at the first match.
constexpr EmuDialogRow kRows[] = {
    {101, 1836, "ANSI Terminal Settings", 0, 53323, EmuDialogKind::Ansi},
    {102, 1907, nullptr, 3149, 53325, EmuDialogKind::Tty},
    {110, 1907, "TTY Terminal Settings", 0, 53333, EmuDialogKind::Tty},
    {104, 1858, "IBM 3101 Terminal Settings", 0, 53327, EmuDialogKind::Ibm3101},
    {105, 1859, nullptr, 3147, 53329, EmuDialogKind::Ibm3278},
    {106, 1859, nullptr, 3148, 53331, EmuDialogKind::Ibm3278},
    {116, 1859, nullptr, 3146, 53341, EmuDialogKind::Ibm3278},
    {107, 1908, "TV925 Terminal Settings", 0, 53335, EmuDialogKind::Tv925},
    {108, 1908, nullptr, 3145, 53335, EmuDialogKind::Tv925},
    {111, 1914, "VT100 Terminal Settings", 0, 53339, EmuDialogKind::Vt100},
    {112, 1914, nullptr, 5372, 53339, EmuDialogKind::Vt100},
    {113, 1915, "VT220 Terminal Settings", 0, 53339, EmuDialogKind::Vt220},
    {114, 1915, nullptr, 3150, 53339, EmuDialogKind::Vt220},
    {115, 1916, "VT52 Terminal Settings", 0, 53339, EmuDialogKind::Vt52},
    {118, 1835, "ADM3A Terminal Settings", 0, 53321, EmuDialogKind::Adm3a},
    {123, 1896, "RIPscrip Terminal Settings", 0, 61010, EmuDialogKind::Ripscrip},
    {124, 1896, "RIPscrip Terminal Settings", 0, 61010, EmuDialogKind::Ripscrip},
};

// The controls of one kind: key buttons (doorway, terminal, Windows; 0 = none), the reverse
// box, the cursor buttons (underline, block, blink; 0 = none).
struct KindControls {
  // A zero decides what build() makes: no keyWindows means no key buttons, and no underline means
  // no cursor group at all.
  EmuDialogKind kind;
  int keyDoorway, keyTerminal, keyWindows;
  int reverse;
  int underline, block, blink;
};
constexpr KindControls kControls[] = {
    {EmuDialogKind::Ansi, 1245, 1247, 1249, 1246, 1248, 1244, 1243},
    {EmuDialogKind::Tty, 0, 0, 0, 1745, 1747, 1746, 1744},
    {EmuDialogKind::Ibm3101, 0, 1473, 1474, 1462, 1468, 1467, 1460},
    {EmuDialogKind::Ibm3278, 0, 1479, 1481, 1477, 1480, 1478, 1476},
    {EmuDialogKind::Tv925, 0, 1757, 1758, 1750, 1753, 1751, 1748},
    {EmuDialogKind::Vt100, 0, 1800, 1801, 1793, 1799, 1798, 1789},
    {EmuDialogKind::Vt220, 0, 1800, 1801, 1793, 1799, 1798, 1789},
    {EmuDialogKind::Vt52, 0, 1800, 1801, 1793, 1799, 1798, 1789},
    {EmuDialogKind::Adm3a, 0, 1239, 1242, 1238, 1240, 1235, 1234},
    {EmuDialogKind::Ripscrip, 1687, 1688, 1689, 1683, 0, 0, 0},
};

// All ten kinds have an entry. A kind added to the enum without one would silently get the ANSI
// key and cursor ids.
const KindControls& controlsOf(EmuDialogKind k) {
  for (const KindControls& c : kControls)
    if (c.kind == k) return c;
  return kControls[0];
}

constexpr uint32_t kDefaultsRestoredText = 3137;

}  // namespace

// The answer points into a static table, so it stays valid and is not freed. Id 0 has no row, and
// the runner relies on that when there are no settings.
const EmuDialogRow* emuDialogRow(int emulationId) {
  for (const EmuDialogRow& r : kRows)
    if (r.emulationId == emulationId) return &r;
  return nullptr;
}

EmulationSettingsDialog::EmulationSettingsDialog(session::SessionContext& c, const EmuDialogRow& row, QWidget* parent)
    : shell::ZTDialog(row.templateId, parent), c_(c), row_(row) {
  build();
}

QRadioButton* EmulationSettingsDialog::radio(int id, const QString& text) { return detail::idRadio(id, text, this); }

// Registers the box with its word and bit, which is all a one-bit option needs: OnInitDialog() and
// accept() walk checks_ to load and store it. A box made without this function, such as reverse_,
// has to be handled by name in both.
QCheckBox* EmulationSettingsDialog::check(int id, const QString& text, int word, int bit) {
  auto* b = new QCheckBox(text, this);
  b->setObjectName(QString::number(id));
  checks_.push_back({b, word, bit});
  return b;
}

void EmulationSettingsDialog::build() {
  const KindControls& k = controlsOf(row_.kind);
  auto* top = new QVBoxLayout(this);
  auto* upper = new QHBoxLayout;
  top->addLayout(upper);

  // Keys.
  auto* keys = new QGroupBox(tr("Keys"), this);
  auto* keysLayout = new QVBoxLayout(keys);
  auto* keyGroup = new QButtonGroup(this);
  // keyTerminal_ is set only together with keyWindows_, so later code tests that one pointer to
  // learn whether there are key buttons. For Tty it stays null and the key mode bits are left
  // alone.
  if (k.keyWindows) {
    keyWindows_ = radio(k.keyWindows, tr("&Windows accelerator keys"));
    keyTerminal_ = radio(k.keyTerminal, tr("&Terminal keys"));
    keyGroup->addButton(keyWindows_);
    keyGroup->addButton(keyTerminal_);
    keysLayout->addWidget(keyWindows_);
    keysLayout->addWidget(keyTerminal_);
    if (k.keyDoorway) {
      keyDoorway_ = radio(k.keyDoorway, tr("&IBM PC scan codes (doorway mode)"));
      keyGroup->addButton(keyDoorway_);
      keysLayout->addWidget(keyDoorway_);
    }
  }
  reverse_ = new QCheckBox(tr("&Reverse <Del> and <Backspace> keys"), this);
  reverse_->setObjectName(QString::number(k.reverse));
  keysLayout->addWidget(reverse_);
  upper->addWidget(keys);

  // Cursor.
  if (k.underline) {
    auto* cursor = new QGroupBox(tr("Cursor"), this);
    auto* cl = new QVBoxLayout(cursor);
    auto* cg = new QButtonGroup(this);
    cursorUnderline_ = radio(k.underline, tr("&Underline"));
    cursorBlock_ = radio(k.block, tr("Bl&ock"));
    cg->addButton(cursorUnderline_);
    cg->addButton(cursorBlock_);
    cl->addWidget(cursorUnderline_);
    cl->addWidget(cursorBlock_);
    if (row_.kind == EmuDialogKind::Tv925) {
      cursorNone_ = radio(1752, tr("Non&e"));
      cg->addButton(cursorNone_);
      cl->addWidget(cursorNone_);
    }
    blink_ = new QCheckBox(tr("Bli&nk"), this);
    blink_->setObjectName(QString::number(k.blink));
    cl->addWidget(blink_);
    upper->addWidget(cursor);
  }

  // The options of the emulation.
  auto* options = new QGroupBox(tr("Options"), this);
  auto* ol = new QVBoxLayout(options);
  // Buttons and values run in parallel: button i stands for values[i], so both lists need the same
  // length. The fallback is an index into them, not a value.
  auto addRadioGroup = [&](const QString& title, std::vector<std::pair<int, QString>> buttons,
                           std::vector<uint32_t> values, size_t fallback, int word, int first, int width) {
    auto* box = new QGroupBox(title, this);
    auto* bl = new QVBoxLayout(box);
    auto* g = new QButtonGroup(this);
    Radio r{{}, std::move(values), fallback, word, first, width};
    for (auto& [id, text] : buttons) {
      QRadioButton* b = radio(id, text);
      g->addButton(b);
      bl->addWidget(b);
      r.buttons.push_back(b);
    }
    radios_.push_back(std::move(r));
    upper->addWidget(box);
  };
  switch (row_.kind) {
    case EmuDialogKind::Ansi:
      break;
    case EmuDialogKind::Tty:
      destructive_ = new QCheckBox(tr("Use &destructive backspace"), this);
      destructive_->setObjectName("1743");
      ol->addWidget(destructive_);
      if (row_.emulationId == 102) destructive_->hide();
      break;
    case EmuDialogKind::Ibm3278:
      destructive_ = new QCheckBox(tr("Use &destructive backspace"), this);
      destructive_->setObjectName("1475");
      ol->addWidget(destructive_);
      break;
    case EmuDialogKind::Ibm3101:
      // The values are the ASCII codes in button order: ETX 3, CR 13, EOT 4, XOFF 19. Fallback 1
      // is therefore CR. The field is 8 bits wide and starts at bit 23 of word 0.
      addRadioGroup(tr("Turnaround character"),
                    {{1471, tr("&ETX")}, {1472, tr("&CR")}, {1470, tr("E&OT")}, {1469, tr("&XOFF")}}, {3, 13, 4, 19}, 1,
                    0, 23, 8);
      addRadioGroup(tr("Transmission"), {{1466, tr("C&haracter")}, {1465, tr("B&lock")}}, {0, 1}, 0, 0, 19, 1);
      ol->addWidget(check(1461, tr("&Null suppresion"), 0, 17));
      ol->addWidget(check(1463, tr("&Scrolling"), 0, 18));
      ol->addWidget(check(1464, tr("U&ppercase only"), 0, 16));
      break;
    case EmuDialogKind::Tv925:
      ol->addWidget(check(1749, tr("&Overtype mode"), 0, 9));
      addRadioGroup(tr("Edit mode"), {{1756, tr("&Normal")}, {1754, tr("&Block")}, {1755, tr("&Local")}}, {0, 1, 2}, 0,
                    0, 7, 2);
      break;
    case EmuDialogKind::Vt100:
      ol->addWidget(check(1792, tr("&PF1-PF4 also mapped to top row of keypad"), 0, 13));
      ol->addWidget(check(1791, tr("&Keypad application mode"), 0, 12));
      ol->addWidget(check(1790, tr("&Cursor keypad mode"), 0, 11));
      ol->addWidget(check(1787, tr("&132 column mode"), 0, 20));
      break;
    case EmuDialogKind::Vt220:
      ol->addWidget(check(1792, tr("&PF1-PF4 also mapped to top row of keypad"), 0, 13));
      ol->addWidget(check(1791, tr("&Keypad application mode"), 0, 12));
      ol->addWidget(check(1796, tr("&Cursor keypad mode"), 0, 11));
      ol->addWidget(check(1787, tr("&132 column mode"), 0, 20));
      ol->addWidget(check(1788, tr("&8 bit control codes"), 0, 10));
      ol->addWidget(check(1794, tr("User defined keys &allowed"), 0, 14));
      break;
    case EmuDialogKind::Vt52:
      ol->addWidget(check(1792, tr("&PF1-PF4 also mapped to top row of keypad"), 0, 13));
      // The wording differs, but this is the same bit 12 as the keypad application mode of VT100
      // and VT220.
      ol->addWidget(check(1791, tr("&Alternate keypad mode"), 0, 12));
      break;
    case EmuDialogKind::Adm3a:
      ol->addWidget(check(1237, tr("Re&mote screen clearing"), 0, 15));
      ol->addWidget(check(1241, tr("U&ppercase only"), 0, 16));
      ol->addWidget(check(1236, tr("&Overtype mode"), 0, 9));
      break;
    case EmuDialogKind::Ripscrip:
      // These options live in word 4, while the option boxes and groups of the other kinds use
      // word 0.
      ol->addWidget(check(1681, tr("&Field tabbing"), 4, 9));
      ol->addWidget(check(1678, tr("Button hot &keys"), 4, 10));
      ol->addWidget(check(1684, tr("&VT100 wrap"), 4, 11));
      ol->addWidget(check(1679, tr("&Column wrap"), 4, 12));
      ol->addWidget(check(1682, tr("&Protected mode"), 4, 14));
      break;
  }
  if (row_.kind == EmuDialogKind::Vt100 || row_.kind == EmuDialogKind::Vt220) {
    auto* line = new QHBoxLayout;
    charSet_ = new QComboBox(this);
    charSet_->setObjectName("1795");
    auto* label = new QLabel(tr("Character &set:"), this);
    label->setBuddy(charSet_);
    line->addWidget(label);
    line->addWidget(charSet_, 1);
    ol->addLayout(line);
  }
  if (row_.kind == EmuDialogKind::Vt100 || row_.kind == EmuDialogKind::Vt220 || row_.kind == EmuDialogKind::Vt52) {
    restoreTabs_ = new QPushButton(tr("Restore &Default Tab Settings"), this);
    restoreTabs_->setObjectName("1797");
    // Otherwise the button would become the default while it has the focus, and Enter would press
    // it instead of OK.
    restoreTabs_->setAutoDefault(false);
    connect(restoreTabs_, &QPushButton::clicked, this, &EmulationSettingsDialog::restoreTabs);
    ol->addWidget(restoreTabs_);
  }
  if (row_.kind == EmuDialogKind::Ripscrip) {
    auto* line = new QHBoxLayout;
    iconFolder_ = new QLineEdit(this);
    iconFolder_->setObjectName("1685");
    iconFolder_->setMaxLength(259);
    iconFolder_->setMinimumWidth(220);
    auto* label = new QLabel(tr("RIP &icon folder:"), this);
    label->setBuddy(iconFolder_);
    auto* browse = new QPushButton(tr("&Browse..."), this);
    browse->setObjectName("1686");
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &EmulationSettingsDialog::browseIconFolder);
    line->addWidget(label);
    line->addWidget(iconFolder_, 1);
    line->addWidget(browse);
    ol->addLayout(line);
  }
  // ANSI adds nothing to the options, and an empty titled box would show. Deleting the box also
  // deletes its layout, so ol must not be used after this.
  if (ol->count() > 0)
    upper->addWidget(options);
  else
    delete options;

  top->addWidget(new QLabel(tr("Note: Other settings affecting emulation are in the ASCII Setup dialog."), this));
  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = box->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("1");
  ok->setDefault(true);
  box->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("2");
  connect(box, &QDialogButtonBox::accepted, this, &EmulationSettingsDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(box);
}

bool EmulationSettingsDialog::OnInitDialog() {
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = row_.helpContext;
  connect(this, &QDialog::finished, this, [this] { shell::g_helpContext = savedHelp_; });
  if (row_.caption)
    setWindowTitle(QString::fromUtf8(row_.caption));
  else
    setWindowTitle(QString::fromUtf8(ztutil::utilText(row_.captionText)));

  // Help context and caption are set before this lookup, so the dialog still opens with them when
  // there are no settings; its controls then stay unticked.
  utility::TerminalSettings* s = session::termSettings(c_);
  if (!s) return shell::ZTDialog::OnInitDialog();
  const utility::TermSettingsBlock& b = s->working;
  const uint32_t keyMode = b.bits(0, 1, 2);
  // A stored mode without a button of its own is changed by OK. With two buttons, mode 2 shows as
  // terminal keys and is written back as 1; with three, mode 3 shows as Windows keys and is
  // written back as 0.
  if (keyTerminal_) {
    if (keyDoorway_) {
      // Three buttons: each mode its own button (a mode beyond them shows the Windows keys).
      (keyMode == 1 ? keyTerminal_ : keyMode == 2 ? keyDoorway_ : keyWindows_)->setChecked(true);
    } else {
      (keyMode != 0 ? keyTerminal_ : keyWindows_)->setChecked(true);
    }
  }
  reverse_->setChecked(b.bits(0, 0, 1));
  if (cursorUnderline_) {
    // Shape 1 is block, 2 is none where that button exists, and other values show as underline. A
    // VT100 block holding 2 is therefore written back as 0 on OK.
    const uint32_t shape = b.bits(0, 3, 2);
    if (shape == 1)
      cursorBlock_->setChecked(true);
    else if (shape == 2 && cursorNone_)
      cursorNone_->setChecked(true);
    else
      cursorUnderline_->setChecked(true);
    blink_->setChecked(b.bits(0, 5, 1));
  }
  // The destructive backspace reads as set for TTY only.
  if (destructive_) destructive_->setChecked(b.emulationId() == 110 && b.bits(0, 6, 1));
  for (const Check& ch : checks_) ch.box->setChecked(b.bits(ch.word, ch.bit, 1));
  for (const Radio& r : radios_) {
    const uint32_t v = b.bits(r.word, r.first, r.width);
    // Starting from the fallback means a value with no button still ticks one. For the turnaround
    // character, 4 ticks EOT at index 2, while 7 matches nothing and ticks CR at index 1, which OK
    // stores as 13.
    size_t pick = r.fallback;
    for (size_t i = 0; i < r.values.size(); ++i)
      if (r.values[i] == v) pick = i;
    r.buttons[pick]->setChecked(true);
  }
  if (charSet_) {
    const bool vt100 = row_.kind == EmuDialogKind::Vt100;
    const auto& list = utility::temuCharSetList(s, vt100 ? utility::kVt100CharSetResource : utility::kVt220CharSetResource);
    const int32_t stored = b.byteAt(vt100 ? 5 : 4);
    // Filled in step with the combo box, so a row number there is also the index of its id here.
    charSetIds_.clear();
    for (const auto& e : list) {
      charSet_->addItem(QString::fromLatin1(e.name.c_str()));
      charSetIds_.push_back(e.id);
    }
    // Qt selects the first item added to an empty combo box. Clearing that leaves the box blank
    // when the stored id is not in the list, instead of showing a set nobody chose.
    charSet_->setCurrentIndex(-1);
    for (size_t i = 0; i < charSetIds_.size(); ++i)
      if (charSetIds_[i] == stored) charSet_->setCurrentIndex(int(i));
  }
  if (iconFolder_) iconFolder_->setText(QString::fromLocal8Bit(b.iconFolder().c_str()));
  return shell::ZTDialog::OnInitDialog();
}

void EmulationSettingsDialog::accept() {
  utility::TerminalSettings* s = session::termSettings(c_);
  if (s) {
    utility::TermSettingsBlock& b = s->working;
    if (keyTerminal_) {
      uint32_t mode = 0;
      if (keyDoorway_ && keyDoorway_->isChecked())
        mode = 2;
      else if (keyTerminal_->isChecked())
        mode = 1;
      b.setBits(0, 1, 2, mode);
    }
    b.setBits(0, 0, 1, reverse_->isChecked());
    if (cursorUnderline_) {
      uint32_t shape = 0;
      if (cursorBlock_->isChecked())
        shape = 1;
      else if (cursorNone_ && cursorNone_->isChecked())
        shape = 2;  // "None" writes the shape the panes draw without height
      b.setBits(0, 3, 2, shape);
      b.setBits(0, 5, 1, blink_->isChecked());
    }
    if (destructive_) b.setBits(0, 6, 1, destructive_->isChecked());
    for (const Check& ch : checks_) b.setBits(ch.word, ch.bit, 1, ch.box->isChecked());
    for (const Radio& r : radios_) {
      uint32_t v = r.values[r.fallback];
      for (size_t i = 0; i < r.buttons.size(); ++i)
        if (r.buttons[i]->isChecked()) v = r.values[i];
      b.setBits(r.word, r.first, r.width, v);
    }
    if (charSet_) {
      const int i = charSet_->currentIndex();
      // With nothing selected the index is -1 and the stored byte stays, so an id missing from the
      // list survives OK. The byte is 5 for VT100 and 4 for VT220, as on loading.
      if (i >= 0 && size_t(i) < charSetIds_.size())
        b.setByte(row_.kind == EmuDialogKind::Vt100 ? 5 : 4, uint8_t(charSetIds_[size_t(i)]));
    }
    if (iconFolder_) b.setIconFolder(iconFolder_->text().left(259).toLocal8Bit().toStdString());
  }
  QDialog::accept();
}

void EmulationSettingsDialog::restoreTabs() {
  // At once, not on OK: Cancel does not undo it.
  session::temuRestoreDefaultTabs(c_);
  // The new text reports that it is done, and the disabled button limits this to once for each
  // opening of the dialog.
  restoreTabs_->setText(QString::fromUtf8(ztutil::utilText(kDefaultsRestoredText)));
  restoreTabs_->setEnabled(false);
}

void EmulationSettingsDialog::browseIconFolder() {
  // An empty field hands over null, not an empty path. The bytes are kept in start because
  // constData() points into them during the call.
  const QByteArray start = iconFolder_->text().toLocal8Bit();
  char* chosen = shell::fdlgChooseFolder(this, &c_, start.isEmpty() ? nullptr : start.constData());
  // Null leaves the field as it was. Otherwise the buffer is released here, with free() and not
  // delete, once its text has been copied into the field.
  if (!chosen) return;
  iconFolder_->setText(QString::fromLocal8Bit(chosen).left(259));
  std::free(chosen);
}

int tdlgRunEmulationDialog(session::SessionContext& c, QWidget* parent) {
  utility::TerminalSettings* s = session::termSettings(c);
  int32_t id = 0;
  // The working block's id wins, and the one beside it serves when that is 0. With no settings the
  // id stays 0, no row matches and the notice appears.
  if (s) id = s->working.emulationId() ? s->working.emulationId() : s->emulationId;
  const EmuDialogRow* row = emuDialogRow(id);
  if (!row) {
    plat::messageBox(0, "Under Construction!", "Terminal Settings", plat::MB_ICONINFORMATION);
    return 0;
  }
  // The dialog keeps its own copy of the row, and runModal() deletes the dialog. Cancel answers 0
  // just as the notice does, so a caller cannot tell the two apart.
  return detail::runModal(new EmulationSettingsDialog(c, *row, parent), row->templateId, parent);
}

}  // namespace termdialogs
