// The emulation settings dialogs: one small modal dialog per emulation for the options only it
// has (keys, Del/Backspace, cursor, keypad modes, character sets ...), picked by the session's
// emulation. They edit the working settings block of the session's terminal; OK writes the
// controls back, Cancel leaves the block as it was. Committing goes through
// session::temuApplySettings.
#pragma once
#include <QString>
#include <vector>

#include "session/context.h"
#include "shell/dialogs.h"
#include "utility/termset.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace termdialogs {

enum class EmuDialogKind { Ansi, Tty, Ibm3101, Ibm3278, Tv925, Vt100, Vt220, Vt52, Adm3a, Ripscrip };

// A row of the dispatcher's table.
struct EmuDialogRow {
  int emulationId;
  int templateId;
  const char* caption;    // the caption as it stands, or null for a message text
  uint32_t captionText;   // the message text of the caption (when caption is null)
  uint32_t helpContext;
  EmuDialogKind kind;
};
// The row of an emulation id, or null when the emulation has no dialog.
const EmuDialogRow* emuDialogRow(int emulationId);

class EmulationSettingsDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  EmulationSettingsDialog(session::SessionContext& c, const EmuDialogRow& row, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void accept() override;
  const EmuDialogRow& row() const { return row_; }

 private:
  struct Check {
    QCheckBox* box;
    int word, bit;
  };
  struct Radio {
    std::vector<QRadioButton*> buttons;
    std::vector<uint32_t> values;
    size_t fallback;  // ticked when the stored value is none of them; written when none is ticked
    int word, first, width;
  };
  void build();
  QRadioButton* radio(int id, const QString& text);
  QCheckBox* check(int id, const QString& text, int word, int bit);
  void restoreTabs();
  void browseIconFolder();

  session::SessionContext& c_;
  EmuDialogRow row_;
  uint32_t savedHelp_ = 0;
  QRadioButton *keyDoorway_ = nullptr, *keyTerminal_ = nullptr, *keyWindows_ = nullptr;
  QCheckBox* reverse_ = nullptr;
  QRadioButton *cursorUnderline_ = nullptr, *cursorBlock_ = nullptr, *cursorNone_ = nullptr;
  QCheckBox* blink_ = nullptr;
  QCheckBox* destructive_ = nullptr;
  std::vector<Check> checks_;
  std::vector<Radio> radios_;
  QComboBox* charSet_ = nullptr;
  std::vector<int32_t> charSetIds_;
  QPushButton* restoreTabs_ = nullptr;
  QLineEdit* iconFolder_ = nullptr;
};

// Runs the dialog of the session's emulation: 1 OK, 0 Cancel (or the notice box for an
// emulation without a dialog), -1 when no dialog could be made.
int tdlgRunEmulationDialog(session::SessionContext& c, QWidget* parent);

}  // namespace termdialogs
