/*
 * Draws a keyboard and turns clicks and control changes into edits of one key map. The dialog owns
 * the widgets, while a keymap::KeyboardEditor keeps the selected cap, the modifier states and the
 * keyboard type. A click or a box changes the editor first; showSelection, syncBoxes and
 * UpdateControls then bring the widgets into line with it. What the user is typing lives in the
 * widgets alone, so storeSelection has to run before the modifiers change, before the defaults are
 * loaded and before the map is stored.
 */
#include "keymapui/keyboardeditor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "keymapui/keysyms.h"
#include "platform/msgbox.h"
#include "shell/keytext.h"
#include "ztutil/texts.h"

namespace keymapui {

using keymap::CKeyCap;

namespace {

// Counted after caret notation is turned into bytes. The message in OnSave spells out the same
// number, so the two must change together.
constexpr int kMaxContent = 80;

// How a cap's two lines of text are drawn: whether at all, in which font, and how many pixels
// right of and below the cap's top left corner.
struct LabelStyle {
  bool draw = true;
  bool symbolFont = false;
  int dx = 4, dy = 2;
};

// Tests run from the top and the first match wins. The mask drops the top four bits but keeps
// 0x800, so 13 and 0x80D are different keys here. For example 0x8070 becomes 0x070, falls in the
// 0x70 to 0x7B range and gets the symbol font at offset 4, 9.
LabelStyle labelStyle(const CKeyCap& cap, bool laptop, bool intl) {
  const uint16_t k = cap.m_wKey & 0x0FFF;
  auto sym = [](int dx, int dy) { return LabelStyle{true, true, dx, dy}; };
  if (k == 8 || k == 9 || k == 12 || k == 32 || (k >= 37 && k <= 40) || k == 0x80D || (k >= 0x825 && k <= 0x828))
    return {false};
  if (k == 13) return intl ? sym(14, 6) : sym(18, 9);
  if (k == 16) return sym(15, 9);
  if (k == 17 || k == 18 || k == 20 || k == 27 || (k >= 0x70 && k <= 0x7B) || k == 0x811 || k == 0x812 ||
      k == 0x82D || k == 0x82E || (k >= 0x821 && k <= 0x824) || k == 0x86A || k == 0x86D || k == 0x86F)
    return sym(4, 9);
  if (k == 19 || k == 44 || k == 144 || k == 0x890 || k == 145) return sym(4, 4);
  if ((k >= 33 && k <= 36) || k == 45 || k == 46) return sym(4, 12);
  if ((k >= 96 && k <= 105) || k == 110) return {true, false, 4, 4};
  if (k == 0x86B) return {true, false, 4, laptop ? 9 : 20};
  if (k == 0xB00) return laptop && intl ? sym(4, 4) : sym(4, 9);
  return {};
}

// A key's image at its bitmap's size: a raised cap with a lighter top face.
void drawKeyShape(QPainter& p, const QRect& r, bool pressed) {
  const QColor edge(64, 64, 64), face(236, 236, 232), top(250, 250, 248), shade(176, 176, 170);
  p.setPen(edge);
  p.setBrush(shade);
  p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
  // The face of a pressed cap reaches two pixels lower than that of a raised one, so less of the
  // shade shows below it and the cap looks pushed in.
  QRect inner = r.adjusted(3, 2, -4, pressed ? -4 : -6);
  p.setPen(Qt::NoPen);
  p.setBrush(pressed ? face.darker(108) : face);
  p.drawRoundedRect(inner, 2, 2);
  p.setBrush(top);
  p.drawRect(QRect(inner.left() + 1, inner.top() + 1, inner.width() - 2, 2));
}

// The picture a key's bitmap carries in place of a label (arrows, Backspace, Tab).
QString bitmapGlyph(uint16_t bitmap) {
  // A number without a case gives an empty string, and render then leaves the cap blank.
  switch (bitmap) {
    case 1005: case 1010: return QString::fromUtf8("\u2193");
    case 1012: case 1026: case 1008: case 1020: return QString::fromUtf8("\u2190");
    case 1014: case 1028: return QString::fromUtf8("\u2192");
    case 1015: case 1030: return QString::fromUtf8("\u2191");
    case 1029: return QString::fromUtf8("\u21E5");
    default: return {};
  }
}

QFont helvFont() {
  QFont f("Helvetica");
  f.setPixelSize(8);
  return f;
}

QFont keysFont() {
  // The program's symbol font when it is installed, else a bold small face.
  QFont f(QFontDatabase::families().contains("Telv Keys") ? QString("Telv Keys") : QString("Sans"));
  f.setPixelSize(8);
  f.setBold(true);
  return f;
}

// A menu item's text for the command list: up to its first '.' or tab, without its mnemonic;
// the mnemonic's letter (upper case) or '.' goes to `mnemonic`.
QString plainItemText(QString text, QChar& mnemonic) {
  // The cut falls at whichever of the two comes first: "Printer..." becomes "Printer", and
  // "&Copy", a tab and "Ctrl+C" become "&Copy".
  int cut = text.indexOf('.');
  int tab = text.indexOf('\t');
  if (tab >= 0 && (cut < 0 || tab < cut)) cut = tab;
  if (cut >= 0) text.truncate(cut);
  mnemonic = '.';
  QString out;
  bool found = false;
  for (int i = 0; i < text.size(); ++i) {
    // A doubled ampersand stands for a literal one and stays doubled in the result. It has to be
    // tested before the single one, or its first half would be taken for the mnemonic: "Fish &&
    // &Chips" gives "Fish && Chips" and the letter C.
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += "&&";
      ++i;
    } else if (text[i] == '&' && !found) {
      found = true;
      if (i + 1 < text.size()) mnemonic = text[i + 1].toUpper();
    } else {
      out += text[i];
    }
  }
  return out;
}

// Goes down the menus depth first, passing on the path and the mnemonics gathered so far. "&Copy"
// under "&Edit" ends up as "Edit | Copy (EC)". Menus themselves add no row, just the items inside
// them.
void walkMenu(const QList<QAction*>& actions, const QString& path, const QString& mnemonics, QComboBox* list) {
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    QChar m;
    QString text = plainItemText(a->text(), m);
    QString p = path, ms = mnemonics;
    QString joined = path.isEmpty() ? text : path + " | " + text;
    // A joined text of 128 characters or more is not taken, and neither is its letter, so path and
    // mnemonics stay in step.
    if (joined.size() < 128) {
      p = joined;
      ms += m;
    }
    if (a->menu()) {
      walkMenu(a->menu()->actions(), p, ms, list);
    } else {
      // The row's data is the command id read from the object name, or -1 when that name is not a
      // number.
      bool ok = false;
      int id = a->objectName().toInt(&ok);
      list->addItem(p + " (" + ms + ")", ok ? id : -1);
    }
  }
}

}  // namespace

// ---- the picture ----

KeyboardPicture::KeyboardPicture(CKeyboardEditorDlg* dlg) : QWidget(dlg), dlg_(dlg) {
  setObjectName("1073");
  setMinimumSize(585, 221);
}

// Uses the rectangles that the editor's layOut computed, so layOut has to run for the current size
// before this does. The background is filled first because a new QImage holds undefined pixels.
QImage KeyboardPicture::render() const {
  QImage img(size(), QImage::Format_RGB32);
  QPainter p(&img);
  p.fillRect(img.rect(), palette().color(QPalette::Button));
  p.setPen(Qt::black);
  p.drawRect(img.rect().adjusted(0, 0, -1, -1));
  auto& ed = dlg_->editor();
  const int type = ed.keyboardType();
  const bool laptop = type == 1;
  const QFont helv = helvFont(), keys = keysFont();
  for (CKeyCap* c : ed.picture().shown) {
    if (!c->visible(type, ed.numLockView())) continue;
    const auto& r = c->m_rcKey;
    QRect rect(r.left, r.top, r.width(), r.height());
    bool pressed = c == ed.selected();
    drawKeyShape(p, rect, pressed);
    if (pressed) {
      p.setPen(Qt::black);
      p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    }
    LabelStyle s = labelStyle(*c, laptop, ed.intlLayout());
    if (!s.draw) {
      QString glyph = bitmapGlyph(c->bitmap(type));
      if (!glyph.isEmpty()) {
        p.setFont(keys);
        p.setPen(Qt::black);
        p.drawText(rect.adjusted(3, 2, -4, -6), Qt::AlignCenter, glyph);
      }
      continue;
    }
    p.setFont(s.symbolFont ? keys : helv);
    p.setPen(Qt::black);
    // drawText takes the baseline of the text, so the ascent is added to make dy the distance to
    // its top. The second line starts 10 pixels lower, which clears the 8 pixel font.
    const int x = rect.left() + s.dx, y = rect.top() + s.dy;
    QFontMetrics fm(p.font());
    p.drawText(QPoint(x, y + fm.ascent()), QString::fromStdString(c->m_strUpper));
    p.drawText(QPoint(x, y + 10 + fm.ascent()), QString::fromStdString(c->m_strLower));
  }
  return img;
}

void KeyboardPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, render());
}

// The image is painted at 0,0, so positions in the widget are positions in the picture and need no
// shift.
void KeyboardPicture::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) dlg_->clickPicture(e->position().toPoint());
}

// ---- the dialog ----

CKeyboardEditorDlg::CKeyboardEditorDlg(keymap::ZTKBMapping* map, bool globalMap,
                                       std::optional<keymap::EmulationKeys> emulation,
                                       std::unique_ptr<keymap::KbdLayout> layout, QMenuBar* menuBar, QWidget* parent,
                                       keymap::KeyboardEditor::ResourceReader resources)
    : ZTDialog(1855, parent), layout_(std::move(layout)) {
  setWindowTitle("Keyboard Editor");
  // Without a layout the US one is tried; if that fails too, the editor starts with an empty list
  // of caps instead of reading a null layout.
  if (!layout_) layout_ = keymap::KbdLayout::fromNames("us");
  const bool intl = layout_ && !layout_->isUsEnglish();
  keymap::KeyCapList caps = layout_ ? keymap::kbdCreateKeyCaps(*layout_, vkOfKeysym) : keymap::KeyCapList{};
  // Has to exist before the window is first shown or resized, since resizeEvent and render use it
  // without a test.
  editor_ = std::make_unique<keymap::KeyboardEditor>(map, globalMap, std::move(caps), intl, emulation, std::move(resources));

  auto* lay = new QVBoxLayout(this);
  auto* typeBox = new QGroupBox("Keyboard type", this);
  typeBox->setObjectName("1072");
  auto* tl = new QHBoxLayout(typeBox);
  desk_ = new QRadioButton("&101/102 key", typeBox);
  desk_->setObjectName("1063");
  laptop_ = new QRadioButton("&Laptop", typeBox);
  laptop_->setObjectName("1074");
  tl->addWidget(desk_);
  tl->addWidget(laptop_);
  tl->addStretch();
  lay->addWidget(typeBox);
  picture_ = new KeyboardPicture(this);
  lay->addWidget(picture_, 1);

  auto* bottom = new QHBoxLayout;
  auto* mods = new QVBoxLayout;
  shift_ = new QCheckBox("S&hift", this);
  shift_->setObjectName("1079");
  ctrl_ = new QCheckBox("&Ctrl", this);
  ctrl_->setObjectName("1068");
  alt_ = new QCheckBox("&Alt", this);
  alt_->setObjectName("1065");
  mods->addWidget(shift_);
  mods->addWidget(ctrl_);
  mods->addWidget(alt_);
  bottom->addLayout(mods);

  auto* sel = new QGroupBox("Currrent selection", this);
  sel->setObjectName("1082");
  auto* sg = new QGridLayout(sel);
  name_ = new QLabel(sel);
  name_->setObjectName("1078");
  auto* actionLabel = new QLabel("Act&ion:", sel);
  actionLabel->setObjectName("1080");
  action_ = new QComboBox(sel);
  action_->setObjectName("1064");
  // The position in this list is used directly as the MKA_ action value, so the order must not
  // change.
  action_->addItems({"Unassigned", "Execute Script/Program", "Menu Command", "Send Text to Host"});
  actionLabel->setBuddy(action_);
  auto* contentLabel = new QLabel("Cont&ent:", sel);
  contentLabel->setObjectName("1081");
  content_ = new QLineEdit(sel);
  content_->setObjectName("1070");
  content_->setMaxLength(511);
  commands_ = new QComboBox(sel);
  commands_->setObjectName("1067");
  contentLabel->setBuddy(content_);
  browse_ = new QPushButton("&Browse...", sel);
  browse_->setObjectName("1066");
  sg->addWidget(name_, 0, 0, 1, 3);
  sg->addWidget(actionLabel, 1, 0);
  sg->addWidget(action_, 1, 1, 1, 2);
  sg->addWidget(contentLabel, 2, 0);
  sg->addWidget(content_, 2, 1);
  // Shares a grid cell with the content edit; UpdateControls keeps one of the two hidden.
  sg->addWidget(commands_, 2, 1);
  sg->addWidget(browse_, 2, 2);
  bottom->addWidget(sel, 1);

  auto* buttons = new QVBoxLayout;
  save_ = new QPushButton("&Save", this);
  save_->setObjectName("1076");
  default_ = new QPushButton("&Default", this);
  default_->setObjectName("1069");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("2");
  for (auto* b : {save_, default_, cancel_}) {
    // Push buttons in a dialog are auto-default, so without this Enter could press one of these
    // three.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  bottom->addLayout(buttons);
  lay->addLayout(bottom);

  // The buttons and boxes are bound to clicked, which setChecked does not emit. That lets
  // syncBoxes and setKeyboardType set them without starting the handlers again.
  connect(desk_, &QRadioButton::clicked, this, [this] { setKeyboardType(0); });
  connect(laptop_, &QRadioButton::clicked, this, [this] { setKeyboardType(1); });
  connect(shift_, &QCheckBox::clicked, this, [this] { toggleModifier(0); });
  connect(ctrl_, &QCheckBox::clicked, this, [this] { toggleModifier(1); });
  connect(alt_, &QCheckBox::clicked, this, [this] { toggleModifier(2); });
  // Unlike clicked, this signal also fires when code changes the index, so syncing_ mutes it while
  // showSelection fills the widgets.
  connect(action_, &QComboBox::currentIndexChanged, this, [this] {
    if (!syncing_) UpdateControls();
  });
  connect(browse_, &QPushButton::clicked, this, &CKeyboardEditorDlg::OnBrowse);
  connect(save_, &QPushButton::clicked, this, &CKeyboardEditorDlg::OnSave);
  connect(default_, &QPushButton::clicked, this, &CKeyboardEditorDlg::OnDefault);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  resize(640, 430);
  editor_->layOut(picture_->width(), picture_->height());
  // The keyboard type is read from the map, so the radio buttons can be set only after this. A
  // false answer stays in opened_, and runKeyboardEditor then does not show the dialog.
  opened_ = editor_->loadMap(false);
  desk_->setChecked(editor_->keyboardType() == 0);
  laptop_->setChecked(editor_->keyboardType() == 1);
  if (globalMap) {
    // Send Text is the last item, so removing it leaves the positions of the other actions as they
    // were.
    action_->removeItem(keymap::MKA_SEND_TEXT);
    default_->setEnabled(false);
  }
  fillMenuCommands(menuBar);
  // No key is selected yet, so this starts the dialog with the action, the content and Browse
  // disabled.
  UpdateControls();
}

void CKeyboardEditorDlg::resizeEvent(QResizeEvent* e) {
  ZTDialog::resizeEvent(e);
  // The caps' rectangles depend on the picture's size, so they are computed again before the
  // repaint; drawing and clicks would otherwise use the old places.
  editor_->layOut(picture_->width(), picture_->height());
  picture_->update();
}

void CKeyboardEditorDlg::fillMenuCommands(QMenuBar* bar) {
  commands_->clear();
  if (bar) walkMenu(bar->actions(), QString(), QString(), commands_);
  if (commands_->count()) commands_->setCurrentIndex(0);
}

// Copies the widgets into the editor's entry for the selected key and the current modifiers.
// Without a selection it does nothing, so callers need not check.
void CKeyboardEditorDlg::storeSelection() {
  if (!editor_->selected()) return;
  int action = action_->currentIndex();
  std::string content;
  int32_t id = -1;
  if (action == keymap::MKA_MENU_COMMAND) {
    content = commands_->currentText().toStdString();
    // An empty list has no current data; the id is then -1, as for an item without a number.
    id = commands_->currentData().isValid() ? commands_->currentData().toInt() : -1;
  } else {
    // Caret notation becomes bytes here: the four characters "^M^J" are stored as carriage return
    // and line feed. showSelection does the reverse.
    content = shell::keyUnescapeControls(content_->text().left(511).toStdString(), 256);
  }
  editor_->storeSelection(action, content, id);
}

void CKeyboardEditorDlg::showSelection() {
  if (!editor_->selected()) return;
  int action;
  std::string content;
  int32_t id;
  editor_->shownEntry(action, content, id);
  syncing_ = true;
  // An action that the list lacks, such as Send Text in the global map, is shown as Unassigned.
  action_->setCurrentIndex(action < action_->count() ? action : 0);
  syncing_ = false;
  if (action == keymap::MKA_MENU_COMMAND) {
    QString want = QString::fromStdString(content);
    // The stored text need only be the beginning of an item's text, in upper or lower case, and
    // the first match wins.
    for (int i = 0; i < commands_->count(); ++i)
      if (commands_->itemText(i).startsWith(want, Qt::CaseInsensitive)) {
        commands_->setCurrentIndex(i);
        break;
      }
  } else {
    content_->setText(QString::fromStdString(shell::keyEscapeControls(content, 512)));
  }
  UpdateControls();
}

void CKeyboardEditorDlg::syncBoxes() {
  shift_->setChecked(editor_->shift());
  ctrl_->setChecked(editor_->ctrl());
  alt_->setChecked(editor_->alt());
  name_->setText(QString::fromStdString(editor_->selectionName()));
}

// Goes by the action chosen in the list, not by the stored entry, so the controls already fit a
// choice that storeSelection has not yet passed on.
void CKeyboardEditorDlg::UpdateControls() {
  const bool sel = editor_->selected() != nullptr;
  action_->setEnabled(sel);
  int a = action_->currentIndex();
  if (!sel) {
    content_->setEnabled(false);
    content_->show();
    commands_->hide();
    browse_->setEnabled(false);
    return;
  }
  if (a == keymap::MKA_MENU_COMMAND) {
    content_->hide();
    commands_->show();
  } else {
    commands_->hide();
    content_->show();
    // Choosing Unassigned discards the typed text, so an unassigned key shows no content.
    if (a == keymap::MKA_UNASSIGNED) content_->clear();
    content_->setEnabled(a != keymap::MKA_UNASSIGNED);
  }
  browse_->setEnabled(a == keymap::MKA_RUN);
}

void CKeyboardEditorDlg::clickPicture(const QPoint& pt) {
  using Click = keymap::KeyboardEditor::Click;
  // storeSelection goes along as a callback because the widgets still hold the previous key's
  // entry when the click arrives.
  Click c = editor_->click(pt.x(), pt.y(), [this] { storeSelection(); });
  if (c == Click::Selected || c == Click::Modifier) showSelection();
  if (c != Click::Outside && c != Click::Nothing) {
    syncBoxes();
    picture_->update();
  }
}

// The order matters: the typed entry is stored under the old modifiers, then the modifiers change,
// then the entry for the new combination is shown. The new state comes from the editor and not
// from the box, and syncBoxes makes the boxes agree with it.
void CKeyboardEditorDlg::toggleModifier(int which) {
  storeSelection();
  bool s = editor_->shift(), c = editor_->ctrl(), a = editor_->alt();
  if (which == 0) s = !s;
  else if (which == 1) c = !c;
  else a = !a;
  editor_->setModifiers(s, c, a);
  showSelection();
  syncBoxes();
}

// Sets both buttons itself, so it works for a call from code as well as for a click. The type
// decides which caps are visible and what they carry, hence the repaint.
void CKeyboardEditorDlg::setKeyboardType(int type) {
  editor_->setKeyboardType(type);
  desk_->setChecked(type == 0);
  laptop_->setChecked(type == 1);
  picture_->update();
}

void CKeyboardEditorDlg::OnBrowse() {
  QString file = QFileDialog::getOpenFileName(this, QString::fromUtf8(ztutil::utilText(562)), QString(),
                                              QString::fromUtf8(ztutil::utilText(563)));
  // A cancelled file dialog gives an empty name, and the content then stays as it was.
  if (!file.isEmpty()) content_->setText(file);
}

void CKeyboardEditorDlg::OnDefault() {
  // Stored first, so that changed() also counts an edit that is still only in the widgets. With
  // nothing changed no question is asked and toDefaults gets false.
  storeSelection();
  bool yes = false;
  if (editor_->changed())
    yes = plat::messageBox(0, "File has been modified. Do you want to save changes?", "Telvane Keyboard Editor",
                           plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES;
  editor_->toDefaults(yes);
  showSelection();
  picture_->update();
}

void CKeyboardEditorDlg::OnSave() {
  // Checked before anything is stored, so a refused text does not reach the map. The length is
  // that of the converted bytes: "^M" counts as one, 80 pass and 81 do not. Menu commands are
  // exempt, as their text comes from the list.
  if (editor_->selected() && action_->currentIndex() != keymap::MKA_MENU_COMMAND &&
      shell::keyUnescapeControls(content_->text().left(511).toStdString(), 256).size() > size_t(kMaxContent)) {
    plat::messageBox(0, "Enter no more than 80 characters.", "Keyboard Editor", plat::MB_ICONEXCLAMATION);
    content_->setFocus();
    return;
  }
  storeSelection();
  if (editor_->changed()) editor_->storeMap();
  // Ends the dialog directly, because accept is overridden to do nothing.
  done(1);
}

int runKeyboardEditor(QWidget* parent, keymap::ZTKBMapping* map, bool globalMap,
                      std::optional<keymap::EmulationKeys> emulation, QMenuBar* menuBar) {
  if (!map) return 2;
  CKeyboardEditorDlg dlg(map, globalMap, emulation, layoutInUse(), menuBar, parent);
  if (!dlg.opened()) return 2;
  // Cancel ends exec with 0, which becomes 2 here.
  return dlg.exec() == 1 ? 1 : 2;
}

}  // namespace keymapui
