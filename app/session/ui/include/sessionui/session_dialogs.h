// Dialogs of a session: Runtime Data Strings (the twenty strings scripts share) and Capture to
// Printer (the print echo's options).
#pragma once
#include <QString>
#include <array>
#include <functional>

#include "session/context.h"
#include "shell/dialogs.h"

class QLineEdit;
class QRadioButton;
class QCheckBox;
class QLabel;

namespace sessionui {

// Dialog 1897.
class RuntimeDataStringsDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 1897;
  static constexpr int kFieldIds[20] = {1690, 1701, 1703, 1704, 1705, 1706, 1707, 1708, 1709, 1691,
                                        1692, 1693, 1694, 1695, 1696, 1697, 1698, 1699, 1700, 1702};
  RuntimeDataStringsDialog(session::SessionContext& c, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void accept() override;
  QLineEdit* field(int index) const { return fields_[size_t(index)]; }

 private:
  session::SessionContext& c_;
  std::array<QLineEdit*, 20> fields_{};
  uint32_t savedHelp_ = 0;
};

// Dialog 1888.
class CaptureToPrinterDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 1888;
  CaptureToPrinterDialog(session::SessionContext& c, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void accept() override;
  // The options the dialog's choices make.
  uint32_t options() const;
  // The printer shown: the name of the default print queue, or what a test puts in.
  static std::function<QString()> g_defaultPrinter;

 private:
  session::SessionContext& c_;
  QRadioButton *bySession_, *byPage_, *chars_, *lines_, *screens_;
  QCheckBox* makeDefault_;
  QLabel* printer_;
  uint32_t savedHelp_ = 0;
};

// Runs a dialog modally over the session (commands 33226 and 33215).
int sessRunDataStringsDialog(session::SessionContext& c, QWidget* owner);
int sessRunCaptureToPrinterDialog(session::SessionContext& c, QWidget* owner);

}  // namespace sessionui
