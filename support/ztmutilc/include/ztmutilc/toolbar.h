// Toolbars: a toolbar array keeps a program's bars under a storage key (the bars and their
// buttons are saved in "toolbars.ini" of the settings folder), a bar keeps one TOOLDATA
// record per button, the set-up page edits a bar's buttons and the properties page lists
// the bars of an array.
#pragma once
#include <QDialog>
#include <QString>
#include <QToolBar>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ztmutilc/propsheet.h"

class QListWidget;
class QComboBox;

namespace ztmutilc {

// One button. Command 0 is a separator.
struct TOOLDATA {
  uint32_t kind = 0;          // the program's: 0 menu command, 1 script or program, 2 macro
  uint32_t command = 0;       // the command the button sends
  uint32_t savedCommand = 0;  // the program's: the menu command kept while kind is 1 or 2
  std::string text;           // the program's: at most 256 characters
  int image = -1;             // the library's: index of the button's image in the table
};
constexpr size_t TOOLDATA_TEXT_MAX = 256;

// Texts of menu commands: the tip (first line) and the fly-by text (second line).
using CommandTextFn = std::function<QString(uint32_t command)>;
void setCommandTextProvider(CommandTextFn fn);
QString commandText(uint32_t command);

class CToolBarArray;

class TVToolBar : public QToolBar {
  Q_OBJECT
 public:
  explicit TVToolBar(CToolBarArray* array, QWidget* parent = nullptr);
  ~TVToolBar() override;
  CToolBarArray* array() const { return array_; }
  void setButtons(const std::vector<TOOLDATA>& buttons);
  const std::vector<TOOLDATA>& buttons() const { return buttons_; }
  std::vector<TOOLDATA>& buttons() { return buttons_; }
  int buttonIndexAt(const QPoint& pos) const;  // -1 outside every button
  QString GetFlyByText(uint32_t command) const;
  virtual bool Customize();  // runs the button set-up; true on OK
  void rebuild();            // remakes the actions from the records

 signals:
  void commandPressed(uint32_t command, int index);

 private:
  friend class CToolBarArray;
  CToolBarArray* array_;
  std::vector<TOOLDATA> buttons_;
};

class CToolBarArray : public QObject {
  Q_OBJECT
 public:
  explicit CToolBarArray(const QString& key);
  ~CToolBarArray() override;
  QString key() const { return key_; }
  // The command of each image of the button bitmap.
  void setButtonTable(std::vector<uint32_t> table) { table_ = std::move(table); }
  const std::vector<uint32_t>& buttonTable() const { return table_; }
  virtual TVToolBar* CreateToolBar(QWidget* parent);
  virtual TVToolBar* AddToolBar(QWidget* parent, const QString& name, const std::vector<uint32_t>& commands);
  virtual void SetStyle(uint32_t style) { style_ = style; }
  uint32_t style() const { return style_; }
  int count() const { return int(bars_.size()); }
  TVToolBar* bar(int i) const { return i >= 0 && i < count() ? bars_[size_t(i)] : nullptr; }
  int indexOf(const TVToolBar* bar) const;
  void removeBar(TVToolBar* bar);
  // Tooltip text of a command for the bar whose widget asked; false when no bar of this
  // array is that widget.
  bool GetTipText(const QWidget* from, uint32_t command, QString* text) const;
  // Shows (1), hides (0) or toggles (-1) every bar of the array.
  void ShowActiveBars(int how);
  // True when a bar of the array is not hidden.
  bool AreBarsVisible() const;
  // Deletes every bar of the array.
  void Destroy();
  // The program's flag, set around activation changes; the array only keeps it.
  int activated = 0;
  // Storage: false when nothing is stored under the key.
  bool Load(QWidget* parent);
  bool Save() const;
  static QString storageFile();

 signals:
  void command(uint32_t command);

 private:
  QString key_;
  std::vector<uint32_t> table_;
  std::vector<TVToolBar*> bars_;
  uint32_t style_ = 0;
};

// The button set-up page of one bar. Works on a copy of the bar's buttons; OK writes it back.
class TVTBSetup : public QDialog {
  Q_OBJECT
 public:
  TVTBSetup(QWidget* owner, TVToolBar* bar);
  ~TVTBSetup() override;
  TVToolBar* bar() const { return bar_; }
  std::vector<TOOLDATA>& working() { return working_; }
  int selected() const { return selected_; }
  void select(int index);  // saves the current button, loads the new one
  QListWidget* buttonList() const { return list_; }
  QComboBox* commandCombo() const { return combo_; }
  int DoModal() { return exec(); }

  virtual bool OnInitDialog();
  virtual void SaveInfo(int index);   // controls -> working[index]
  virtual void LoadInfo(int index);   // working[index] -> controls
  virtual void EnableButtonContentsControls();
  virtual void DisableButtonContentsControls();
  void accept() override;

 protected:
  void showEvent(QShowEvent* e) override;
  QWidget* contents() const { return contents_; }

 private:
  TVToolBar* bar_;
  std::vector<TOOLDATA> working_;
  int selected_ = -1;
  bool inited_ = false;
  QListWidget* list_ = nullptr;
  QComboBox* combo_ = nullptr;
  QWidget* contents_ = nullptr;
};

// The toolbar properties page: the bars of an array, with Customize for the selected one.
class CToolProp : public CTvcPropertyPage {
  Q_OBJECT
 public:
  explicit CToolProp(CToolBarArray* array, int templateId = 24592);
  CToolBarArray* array() const { return array_; }
  bool OnInitDialog() override;
  virtual bool Customize(TVToolBar* bar);

 private:
  CToolBarArray* array_;
  QListWidget* bars_ = nullptr;
};

}  // namespace ztmutilc
