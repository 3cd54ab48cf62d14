// Font Setup (dialog 1936): the session's terminal font from the fixed-pitch fonts, with the
// automatic font size check box (2066) and the Auto snap buttons Off (2068), On (2069) and
// Horizontal only (2067).
#pragma once
#include <QDialog>

#include "terminal/layout.h"

class QCheckBox;
class QFontDialog;
class QRadioButton;

namespace terminal {

class FontSetupDialog : public QDialog {
  Q_OBJECT
 public:
  FontSetupDialog(SessionWindowLayout* layout, QWidget* parent);
  QFontDialog* fontChooser() const { return fonts_; }
  // Stores the check box and the buttons into the layout's options.
  void storeOptions();

 private:
  SessionWindowLayout* layout_;
  QFontDialog* fonts_;
  QCheckBox* autoFont_;
  QRadioButton *off_, *on_, *horizontal_;
};

// Runs the dialog: 0 when the font stayed as it was (or the dialog was cancelled), else 1 after
// the session took the new font and its panes were told.
int fontSetupDialog(QWidget* owner, session::SessionContext& c);

}  // namespace terminal
