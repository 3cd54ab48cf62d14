// Color Setup: picks, from the 16 colours of the terminal palette, the background and text of
// the backscroll and the background, text and bold of the terminal screen, with a live sample
// of each pair. It edits the working settings block of the session's terminal; OK writes the
// five choices as palette indices, Cancel leaves the block as it was.
#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QPalette>
#include <QWidget>
#include <array>

#include "session/context.h"
#include "shell/dialogs.h"

class QLabel;
class QRadioButton;

namespace termdialogs {

// The terminal palette, index 0 to 15.
QColor paletteColour(int index);
// The palette index nearest to a colour: the smallest sum of squared differences of red,
// green and blue; the lower index on a tie.
int colorNearestIndex(const QColor& colour);

// Where each colour sits in the settings block, and the system colour it stands for when its
// value is above 15.
enum ColourSlot { COLOUR_TERM_BACKGROUND, COLOUR_TERM_TEXT, COLOUR_BOLD, COLOUR_BACK_TEXT, COLOUR_BACK_BACKGROUND };
size_t colourOffset(ColourSlot slot);
QPalette::ColorRole colourSystemRole(ColourSlot slot);

class ColourSwatch;
class ColourSample;

class ColourSetupDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 1841;
  static constexpr uint32_t kHelpContext = 60000;
  ColourSetupDialog(session::SessionContext& c, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void accept() override;

  // [0] background, [1] text of the backscroll; [0] background, [1] text, [2] bold of the terminal.
  const std::array<int, 2>& backscrollChoices() const { return back_; }
  const std::array<int, 3>& terminalChoices() const { return term_; }
  int backscrollTarget() const { return backTarget_; }
  int terminalTarget() const { return termTarget_; }
  // The pair a sample shows: text and background palette indices.
  std::pair<int, int> backscrollSample() const { return {back_[1], back_[0]}; }
  std::pair<int, int> terminalSample() const { return {termTarget_ == 2 ? term_[2] : term_[1], term_[0]}; }
  // Whether a swatch shows as pushed in (the choice of its group's current target).
  bool swatchChosen(bool terminal, int index) const;

 private:
  void swatchClicked(bool terminal, int index);
  void targetClicked(bool terminal, int target);
  void applyLanguage();

  session::SessionContext& c_;
  uint32_t savedHelp_ = 0;
  std::array<int, 2> back_{};
  std::array<int, 3> term_{};
  int backTarget_ = 1, termTarget_ = 1;
  std::array<ColourSwatch*, 16> backSwatches_{}, termSwatches_{};
  ColourSample *backSample_ = nullptr, *termSample_ = nullptr;
  QLabel *backChoices_ = nullptr, *termChoices_ = nullptr;
  QRadioButton* termText_ = nullptr;
  QRadioButton* backText_ = nullptr;
};

// A palette swatch (the owner-drawn buttons of the dialog).
class ColourSwatch : public QAbstractButton {
  Q_OBJECT
 public:
  ColourSwatch(int index, std::function<bool()> chosen, QWidget* parent);
  QSize sizeHint() const override { return {22, 18}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int index_;
  std::function<bool()> chosen_;
};

class ColourSample : public QWidget {
  Q_OBJECT
 public:
  ColourSample(std::function<std::pair<int, int>()> pair, QWidget* parent);
  QSize sizeHint() const override { return {300, 28}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<std::pair<int, int>()> pair_;
};

// Runs Color Setup modally: 1 after OK, 0 after Cancel, -1 when it could not be made.
int tdlgRunColourSetup(session::SessionContext& c, QWidget* parent);

}  // namespace termdialogs
