/*
 * Lets the user pick five palette indices, two for the backscroll and three for the terminal, and
 * keeps them in back_ and term_ until OK. OnInitDialog fills the arrays from the working settings
 * block, a swatch click writes into the slot of the group's current target, and accept() puts the
 * indices back as bytes. Swatches and samples hold no choice of their own: they ask the dialog
 * through a callback when they paint, so a change to the arrays or targets must be followed by
 * update().
 */
#include "termdialogs/colour_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "dialog_util.h"
#include "session/terminal_standin.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "utility/termset.h"
#include "ztutil/texts.h"

namespace termdialogs {

namespace {

constexpr char kSampleText[] = "Telvane MAX is the easy way to go online.";
// The object name of a swatch is one of these bases plus the palette index: terminal swatch 9 is
// 1337 + 9 = 1346.
constexpr int kBackSwatchFirst = 1305, kTermSwatchFirst = 1337;

// A colour of the block as the palette index it shows as: a system colour (above 15) becomes
// the palette entry nearest to it.
int shownIndex(uint8_t value, ColourSlot slot) {
  // Say the terminal background byte is 200: it is above 15, so the Base colour of the active
  // palette is matched to its nearest entry. As accept() writes what is shown, OK then stores that
  // fixed index in place of 200.
  if (value <= 15) return value;
  return colorNearestIndex(QApplication::palette().color(QPalette::Active, colourSystemRole(slot)));
}

// A window title has no use for the shortcut mark that a button or menu text carries. Just the
// first one goes: "A&&B" becomes "A&B", and text without one comes back unchanged.
QString withoutFirstAmpersand(QString s) {
  const int i = s.indexOf('&');
  if (i >= 0) s.remove(i, 1);
  return s;
}

}  // namespace

QColor paletteColour(int index) {
  // The mask keeps the lookup within 16 entries: 17 reads entry 1 and -1 reads entry 15.
  const utility::PaletteColour& c = utility::kTermPalette[size_t(index & 15)];
  return QColor(c.r, c.g, c.b);
}

int colorNearestIndex(const QColor& colour) {
  return utility::paletteNearestIndex(colour.red(), colour.green(), colour.blue());
}

// Byte positions inside the settings block, used for loading and saving alike. They do not follow
// the order of the enum, so a slot's own value cannot serve as its offset.
size_t colourOffset(ColourSlot slot) {
  switch (slot) {
    case COLOUR_TERM_BACKGROUND: return 11;
    case COLOUR_TERM_TEXT: return 10;
    case COLOUR_BOLD: return 12;
    case COLOUR_BACK_TEXT: return 13;
    case COLOUR_BACK_BACKGROUND: return 14;
  }
  return 10;
}

QPalette::ColorRole colourSystemRole(ColourSlot slot) {
  switch (slot) {
    case COLOUR_TERM_BACKGROUND: return QPalette::Base;        // window
    case COLOUR_TERM_TEXT: return QPalette::Text;              // window text
    case COLOUR_BOLD: return QPalette::Highlight;              // active caption
    case COLOUR_BACK_TEXT: return QPalette::ButtonText;        // button text
    case COLOUR_BACK_BACKGROUND: return QPalette::Button;      // button face
  }
  return QPalette::Base;
}

ColourSwatch::ColourSwatch(int index, std::function<bool()> chosen, QWidget* parent)
    : QAbstractButton(parent), index_(index), chosen_(std::move(chosen)) {
  setFocusPolicy(Qt::StrongFocus);
}

void ColourSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  // The pushed-in look comes from the dialog's arrays, not from a checked state of the button. At
  // 22 by 18 pixels the two frames leave 18 by 14 for the colour.
  if (chosen_() || isDown()) {
    // Two black frames inside the edge, each one pixel further in.
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.drawRect(r.adjusted(1, 1, -2, -2));
    r.adjust(2, 2, -2, -2);
  }
  p.fillRect(r, paletteColour(index_));
  if (hasFocus()) {
    // Drawn after the fill and measured from the full rect(), so the dots lie on the colour, just
    // inside the place of the black frames.
    QPen dotted(Qt::black, 1, Qt::DotLine);
    p.setPen(dotted);
    p.drawRect(rect().adjusted(2, 2, -3, -3));
    p.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}

ColourSample::ColourSample(std::function<std::pair<int, int>()> pair, QWidget* parent)
    : QWidget(parent), pair_(std::move(pair)) {}

void ColourSample::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto [text, background] = pair_();
  p.fillRect(rect(), paletteColour(background));
  p.setPen(paletteColour(text));
  p.drawText(rect(), Qt::AlignCenter, QString::fromLatin1(kSampleText));
}

ColourSetupDialog::ColourSetupDialog(session::SessionContext& c, QWidget* parent)
    : shell::ZTDialog(kTemplate, parent), c_(c) {
  setWindowTitle(tr("Color Setup"));
  auto* top = new QHBoxLayout(this);
  // Builds one half of the dialog and runs once for each. The connected handlers capture terminal
  // and i by value, because both are gone by the time a click arrives.
  auto group = [&](bool terminal) {
    auto* box = new QGroupBox(terminal ? tr("Terminal") : tr("Backscroll"), this);
    auto* v = new QVBoxLayout(box);
    auto* targets = new QHBoxLayout;
    auto* g = new QButtonGroup(this);
    struct T {
      int id;
      QString text;
    };
    // The position in this list is the target number and the index into term_ or back_: 0
    // background, 1 text, 2 bold. Reordering the buttons would make them change the wrong colour.
    std::vector<T> list = terminal ? std::vector<T>{{1355, tr("&Background")}, {1356, tr("&Text")}, {1357, tr("Bo&ld")}}
                                   : std::vector<T>{{1353, tr("Back&ground")}, {1354, tr("Te&xt")}};
    for (size_t i = 0; i < list.size(); ++i) {
      auto* b = new QRadioButton(list[i].text, box);
      b->setObjectName(QString::number(list[i].id));
      g->addButton(b);
      targets->addWidget(b);
      connect(b, &QRadioButton::clicked, this, [this, terminal, i] { targetClicked(terminal, int(i)); });
      if (terminal && i == 1) termText_ = b;
      if (!terminal && i == 1) backText_ = b;
    }
    v->addLayout(targets);
    auto* sample = new ColourSample(terminal ? std::function<std::pair<int, int>()>([this] { return terminalSample(); })
                                             : std::function<std::pair<int, int>()>([this] { return backscrollSample(); }),
                                    box);
    sample->setObjectName(terminal ? "1361" : "1360");
    v->addWidget(sample);
    auto* label = new QLabel(tr("Color choices:"), box);
    label->setObjectName(terminal ? "1364" : "1363");
    v->addWidget(label);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 16; ++i) {
      auto* s = new ColourSwatch(i, [this, terminal, i] { return swatchChosen(terminal, i); }, box);
      s->setObjectName(QString::number((terminal ? kTermSwatchFirst : kBackSwatchFirst) + i));
      connect(s, &QAbstractButton::clicked, this, [this, terminal, i] { swatchClicked(terminal, i); });
      grid->addWidget(s, i / 8, i % 8);
      (terminal ? termSwatches_ : backSwatches_)[size_t(i)] = s;
    }
    v->addLayout(grid);
    (terminal ? termSample_ : backSample_) = sample;
    (terminal ? termChoices_ : backChoices_) = label;
    return box;
  };
  auto* groups = new QVBoxLayout;
  groups->addWidget(group(false));
  groups->addWidget(group(true));
  top->addLayout(groups);
  auto* buttons = new QVBoxLayout;
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("2");
  connect(ok, &QPushButton::clicked, this, &ColourSetupDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();
  top->addLayout(buttons);
}

bool ColourSetupDialog::swatchChosen(bool terminal, int index) const {
  return terminal ? term_[size_t(termTarget_)] == index : back_[size_t(backTarget_)] == index;
}

void ColourSetupDialog::applyLanguage() {
  // Without an sLanguage key the language counts as enu, and the wording set by the constructor
  // stays.
  const std::string language = shell::intlReadKey("sLanguage").value_or("enu");
  if (language != "eng" && language != "enc") return;
  setLocale(QLocale(language == "eng" ? QLocale::English : QLocale::English,
                    language == "eng" ? QLocale::UnitedKingdom : QLocale::Canada));
  const QString colour = QString::fromUtf8(ztutil::utilText(3430));
  QString title = QString::fromUtf8(ztutil::utilText(3432)).replace("%s", colour);
  const int dot = title.indexOf('.');
  // The cut at the first full stop comes before the ampersand is removed: "&Ab. Cd" ends up as
  // "Ab".
  if (dot >= 0) title.truncate(dot);
  setWindowTitle(withoutFirstAmpersand(title));
  const QString choices = QString::fromUtf8(ztutil::utilText(3433)).replace("%s", colour);
  backChoices_->setText(choices);
  termChoices_->setText(choices);
}

bool ColourSetupDialog::OnInitDialog() {
  // With no terminal settings the arrays keep their zeros, so each choice shows as index 0, and
  // accept() writes nothing.
  if (utility::TerminalSettings* s = session::termSettings(c_)) {
    const utility::TermSettingsBlock& b = s->working;
    term_[0] = shownIndex(b.byteAt(colourOffset(COLOUR_TERM_BACKGROUND)), COLOUR_TERM_BACKGROUND);
    term_[1] = shownIndex(b.byteAt(colourOffset(COLOUR_TERM_TEXT)), COLOUR_TERM_TEXT);
    term_[2] = shownIndex(b.byteAt(colourOffset(COLOUR_BOLD)), COLOUR_BOLD);
    back_[0] = shownIndex(b.byteAt(colourOffset(COLOUR_BACK_BACKGROUND)), COLOUR_BACK_BACKGROUND);
    back_[1] = shownIndex(b.byteAt(colourOffset(COLOUR_BACK_TEXT)), COLOUR_BACK_TEXT);
  }
  // setChecked() does not emit clicked, so targetClicked() does not run here and both targets are
  // set by hand further down.
  termText_->setChecked(true);
  backText_->setChecked(true);
  termText_->setFocus();
  applyLanguage();
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = kHelpContext;
  // The finished signal follows OK and Cancel alike, so the outer help context returns either way.
  connect(this, &QDialog::finished, this, [this] { shell::g_helpContext = savedHelp_; });
  backTarget_ = termTarget_ = 1;
  update();
  return shell::ZTDialog::OnInitDialog();
}

void ColourSetupDialog::swatchClicked(bool terminal, int index) {
  if (terminal)
    term_[size_t(termTarget_)] = index;
  else
    back_[size_t(backTarget_)] = index;
  // All sixteen are repainted, since the swatch chosen before has to lose its frame as well. With
  // Bold as the target, a click on 12 sets term_[2] to 12 and the sample's text takes that colour.
  for (ColourSwatch* s : terminal ? termSwatches_ : backSwatches_) s->update();
  (terminal ? termSample_ : backSample_)->update();
}

// No colour changes here. The frame moves to the new target's choice, and the terminal sample
// switches between the text and bold colours when Bold is entered or left.
void ColourSetupDialog::targetClicked(bool terminal, int target) {
  (terminal ? termTarget_ : backTarget_) = target;
  for (ColourSwatch* s : terminal ? termSwatches_ : backSwatches_) s->update();
  (terminal ? termSample_ : backSample_)->update();
}

void ColourSetupDialog::accept() {
  if (utility::TerminalSettings* s = session::termSettings(c_)) {
    utility::TermSettingsBlock& b = s->working;
    b.setByte(colourOffset(COLOUR_TERM_BACKGROUND), uint8_t(term_[0]));
    b.setByte(colourOffset(COLOUR_TERM_TEXT), uint8_t(term_[1]));
    b.setByte(colourOffset(COLOUR_BACK_TEXT), uint8_t(back_[1]));
    b.setByte(colourOffset(COLOUR_BACK_BACKGROUND), uint8_t(back_[0]));
    b.setByte(colourOffset(COLOUR_BOLD), uint8_t(term_[2]));
  }
  QDialog::accept();
}

int tdlgRunColourSetup(session::SessionContext& c, QWidget* parent) {
  // runModal() takes ownership of the dialog and deletes it when the run ends, so it must not be
  // deleted here.
  return detail::runModal(new ColourSetupDialog(c, parent), ColourSetupDialog::kTemplate, parent);
}

}  // namespace termdialogs
