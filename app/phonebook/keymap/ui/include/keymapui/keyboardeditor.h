// The Keyboard Editor dialog (template 1855): a keyboard drawn from the layout in use, the
// Shift, Ctrl and Alt boxes, and the action and content of the selected key's entry. It edits
// the key map in memory only (marking it modified); the map's file is written elsewhere.
#pragma once
#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

#include "keymap/keyeditor.h"
#include "shell/dialogs.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QRadioButton;

namespace keymapui {

class CKeyboardEditorDlg;

// The picture frame (1073): the keyboard drawn into an image, copied to the screen in one step.
class KeyboardPicture : public QWidget {
  Q_OBJECT
 public:
  explicit KeyboardPicture(CKeyboardEditorDlg* dlg);
  QImage render() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  CKeyboardEditorDlg* dlg_;
};

class CKeyboardEditorDlg : public shell::ZTDialog {
  Q_OBJECT
 public:
  // map: the map to edit (null: the editor cannot open). emulation: a session's, for its
  // default keys; none for the global map. menuBar: the main window's menu bar, whose items
  // (action object names are command ids) make the menu-command list.
  CKeyboardEditorDlg(keymap::ZTKBMapping* map, bool globalMap, std::optional<keymap::EmulationKeys> emulation,
                     std::unique_ptr<keymap::KbdLayout> layout, QMenuBar* menuBar, QWidget* parent = nullptr,
                     keymap::KeyboardEditor::ResourceReader resources = {});
  bool opened() const { return opened_; }
  keymap::KeyboardEditor& editor() { return *editor_; }

  void OnSave();
  void OnDefault();
  void OnBrowse();
  void clickPicture(const QPoint& p);
  void setKeyboardType(int type);
  void toggleModifier(int which);  // 0 Shift, 1 Ctrl, 2 Alt (the check boxes)
  void UpdateControls();

  QComboBox* actionList() const { return action_; }
  QLineEdit* contentEdit() const { return content_; }
  QComboBox* menuCommands() const { return commands_; }
  KeyboardPicture* picture() const { return picture_; }

 protected:
  void accept() override {}  // Enter never closes the editor
  void resizeEvent(QResizeEvent* e) override;

 private:
  void storeSelection();
  void showSelection();
  void syncBoxes();
  void fillMenuCommands(QMenuBar* bar);
  std::unique_ptr<keymap::KbdLayout> layout_;
  std::unique_ptr<keymap::KeyboardEditor> editor_;
  bool opened_ = false;
  QRadioButton *desk_, *laptop_;
  QCheckBox *shift_, *ctrl_, *alt_;
  QLabel* name_;
  QComboBox* action_;
  QLineEdit* content_;
  QComboBox* commands_;
  QPushButton *browse_, *save_, *default_, *cancel_;
  KeyboardPicture* picture_;
  bool syncing_ = false;
};

// Runs the editor modally on a map; answers 1 after Save, 2 otherwise (also when there is no
// map to edit). Entry points: the phonebook's command 33101 (global map), a session frame's
// 33235 (the session's map and emulation).
int runKeyboardEditor(QWidget* parent, keymap::ZTKBMapping* map, bool globalMap,
                      std::optional<keymap::EmulationKeys> emulation, QMenuBar* menuBar);

}  // namespace keymapui
