// The Filter dialog: edits the active filter's criteria; Apply and OK switch the phonebook
// to the Filter display and rebuild it, Reset and Cancel put back the filter of the opening.
#pragma once
#include <cstdint>
#include <vector>

#include "shell/dialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace phonebook {

struct PhoneFilter;

class PhoneFilterDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  explicit PhoneFilterDialog(QWidget* parent = nullptr);
  ~PhoneFilterDialog() override;
  bool changed() const { return changed_; }
  bool applied() const { return applied_; }

  void done(int r) override;
  void apply();
  void reset();

 private:
  struct Row {
    QCheckBox* check;
    QWidget* text;  // QLineEdit or QComboBox
    uint16_t bit;
    int slot;
  };
  void takeOut();
  void putBack();
  void fill();
  void readControls();
  void edited();
  void refresh();

  std::vector<Row> rows_;
  QPushButton* applyButton_ = nullptr;
  QComboBox* portType_ = nullptr;
  QComboBox* portName_ = nullptr;
  uint32_t savedHelp_ = 0;
  uint16_t savedDisplay_ = 0;
  PhoneFilter* savedFilter_ = nullptr;
  std::vector<uint8_t> savedBlock_;
  bool changed_ = false, applied_ = false, filling_ = false, answered_ = false;
};

}  // namespace phonebook
