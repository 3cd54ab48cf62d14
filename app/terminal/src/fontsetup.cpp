/*
 * Shows the font dialog and applies the result to the session's layout and window. The dialog
 * embeds Qt's font chooser beside the sizing options; OK stores those options in the working
 * settings, and fontSetupDialog then takes the chosen font and passes it to the view. Cancel
 * leaves the working settings untouched.
 */
#include "terminal/fontsetup.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "session/context.h"
#include "terminal/session_terminal.h"
#include "terminal/view.h"

namespace terminal {

FontSetupDialog::FontSetupDialog(SessionWindowLayout* layout, QWidget* parent) : QDialog(parent), layout_(layout) {
  setObjectName("1936");
  setWindowTitle("Font Setup");
  auto* v = new QVBoxLayout(this);
  fonts_ = new QFontDialog(this);
  fonts_->setObjectName("fontChooser");
  // A QFontDialog is a window of its own by default; the Qt::Widget flag lets it sit in this
  // layout as an ordinary child. NoButtons below leaves OK and Cancel to this dialog's own row.
  fonts_->setWindowFlags(Qt::Widget);
  fonts_->setOptions(QFontDialog::MonospacedFonts | QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  if (layout) fonts_->setCurrentFont(fontFromLogFont(layout->working.font));
  v->addWidget(fonts_);
  auto* row = new QHBoxLayout;
  autoFont_ = new QCheckBox("&Automatically adjust font size to session window", this);
  autoFont_->setObjectName("2066");
  row->addWidget(autoFont_, 1);
  auto* snap = new QGroupBox("Auto snap", this);
  auto* sv = new QHBoxLayout(snap);
  off_ = new QRadioButton("&Off", snap);
  off_->setObjectName("2068");
  on_ = new QRadioButton("O&n", snap);
  on_->setObjectName("2069");
  horizontal_ = new QRadioButton("Ho&rizontal only", snap);
  horizontal_->setObjectName("2067");
  sv->addWidget(off_);
  sv->addWidget(on_);
  sv->addWidget(horizontal_);
  row->addWidget(snap);
  v->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Help)->setObjectName("1038");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The options are stored before accept() ends exec(), so the caller finds them in the layout
    // when it returns.
    storeOptions();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);
  if (layout) {
    autoFont_->setChecked(layout->working.autoFont != 0);
    (layout->working.autoSize == 1 ? on_ : layout->working.autoSize == 2 ? horizontal_ : off_)->setChecked(true);
  }
}

void FontSetupDialog::storeOptions() {
  if (!layout_) return;
  layout_->working.autoFont = autoFont_->isChecked() ? 1 : 0;
  // Uses the same codes as the constructor: 1 for on, 2 for horizontal only, 0 for off.
  layout_->working.autoSize = on_->isChecked() ? 1 : horizontal_->isChecked() ? 2 : 0;
}

int fontSetupDialog(QWidget* owner, session::SessionContext& c) {
  SessionTerminal* st = sessionTerminal(c);
  if (!st || !st->layout) return 0;
  SessionWindowLayout* l = st->layout.get();
  const LogFont before = l->working.font;
  FontSetupDialog d(l, owner);
  if (d.exec() != QDialog::Accepted) return 0;
  LogFont chosen = logFontFromFont(d.fontChooser()->currentFont());
  // The result tells whether the font changed. Choosing the same font gives 0 and skips the window
  // update, though the options are already stored by then.
  if (chosen == before) return 0;
  l->working.font = chosen;
  if (auto* w = dynamic_cast<TerminalWindow*>(st->view)) {
    w->topView()->fontChanged();
    w->applyFont(fontFromLogFont(chosen));
    w->relayout();
  }
  return 1;
}

}  // namespace terminal
