// The program's toolbars over the library's: a bar that remembers its last pressed button,
// an array that remembers its last clicked bar and carries an option word (256: buttons may
// send macros), the properties page, and the button set-up page in which a button is bound
// to a menu command, a script or program, or a macro text.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "shell/keytext.h"
#include "ztmutilc/toolbar.h"

class QMouseEvent;

class QRadioButton;
class QLineEdit;
class QPushButton;
class QCheckBox;

namespace shell {

constexpr uint32_t ID_TOOL_SCRIPT = 33280;
constexpr uint32_t ID_TOOL_MACRO = 33285;
constexpr uint32_t TB_OPTION_MACRO = 256;
const std::vector<uint32_t>& appButtonTable();        // the 41 images' commands
const std::vector<uint32_t>& defaultSessionToolbar();  // 19 entries, 0 a separator
const std::vector<uint32_t>& phonebookButtonTable();   // the phonebook's commands of the 41 images
const std::vector<uint32_t>& defaultPhonebookToolbar();  // 16 entries, 0 a separator


class CAppToolBarArray;

class CAppToolBar : public ztmutilc::TVToolBar {
  Q_OBJECT
 public:
  CAppToolBar(CAppToolBarArray* array, QWidget* parent);
  int currentButton = -1;
  bool Customize() override;
  void press(int index);  // what a left-button release over a button does

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class CAppToolBarArray : public ztmutilc::CToolBarArray {
  Q_OBJECT
 public:
  explicit CAppToolBarArray(const QString& key);
  ~CAppToolBarArray() override;
  ztmutilc::TVToolBar* CreateToolBar(QWidget* parent) override;
  void SetOptions(uint32_t value) { options = value; }
  void SetCurrentBar(ztmutilc::TVToolBar* bar);
  int currentBar = 0;
  uint32_t options = 0;
  static CAppToolBarArray* lastArray();
};

// The text of the bar's current button (empty while none was pressed).
QString GetCurrentButtonText(const CAppToolBar* bar, size_t size);
// A tool-tip text for a command of a bar of the array: at most min(size, 80) - 1 characters
// (80 when size is 0 or above 80). False when no bar of the array sent the request.
bool GetButtonTipText(const CAppToolBarArray* array, const QWidget* from, uint32_t command, size_t size, QString* out);

// The toolbar properties page (template 24592) for one array: Customize sets up the chosen
// bar with the program's button set-up page, owned by the page.
class CAppToolProp : public ztmutilc::CToolProp {
  Q_OBJECT
 public:
  explicit CAppToolProp(CAppToolBarArray* array) : CToolProp(array, 24592) {}
  bool Customize(ztmutilc::TVToolBar* bar) override;
  // Tests: what the next Customize's set-up page does before it runs (null: it runs).
  static void setSetupHook(std::function<int(class CAppTBSetup*)> hook);
};

// The toolbar set-up of the Toolbar commands: a sheet titled with text 5380 holding the
// properties page of one array, run modally. Answers the sheet's end code (-1 without an array).
int appRunToolbarSetup(QWidget* owner, CAppToolBarArray* array);

class CAppTBSetup : public ztmutilc::TVTBSetup {
  Q_OBJECT
 public:
  CAppTBSetup(QWidget* owner, ztmutilc::TVToolBar* bar);
  bool macroAllowed = false;
  bool OnInitDialog() override;
  void SaveInfo(int index) override;
  void LoadInfo(int index) override;
  void EnableButtonContentsControls() override;
  void DisableButtonContentsControls() override;
  // The kind buttons ("Menu item", "Script / program", "Macro").
  void chooseKind(uint32_t kind);
  void browse();
  QRadioButton* menuButton() const { return menu_; }
  QRadioButton* scriptButton() const { return script_; }
  QRadioButton* macroButton() const { return macro_; }
  QLineEdit* edit() const { return edit_; }

 private:
  QRadioButton *menu_, *script_, *macro_;
  QLineEdit* edit_;
  QPushButton* browse_;
  QCheckBox* specific_;
};

}  // namespace shell
