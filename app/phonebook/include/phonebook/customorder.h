// The custom sort order: the user puts the session files of the phonebook folders in an
// order of his own, kept in each file as item 88 (0 first).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/dialogs.h"

class QLabel;
class QListWidget;

namespace phonebook {

struct CustomOrderItem {
  int16_t position = -1;  // item 88; -1 without one
  std::string path;
};

// The session files of the phonebook folders by stored position (stable, -1 first), the
// default session file last when the folders do not hold it.
std::vector<CustomOrderItem> customOrderFill();
// Moves the row picked before the row target (a row may go before any other, never
// behind the last).
void customOrderMove(std::vector<std::string>& paths, int picked, int target);

// OK writes each file's place (0 first) as item 88 through the preferences' prefsSaveCustomSort.
class CustomOrderDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  explicit CustomOrderDialog(QWidget* parent = nullptr);
  ~CustomOrderDialog() override;
  const std::vector<std::string>& paths() const { return paths_; }
  int picked() const { return picked_; }
  void clickRow(int row);  // the list's selection change
  void done(int r) override;

 private:
  void refill();
  std::vector<std::string> paths_;
  QListWidget* list_ = nullptr;
  QLabel* prompt_ = nullptr;
  int picked_ = -1;
  uint32_t savedHelp_ = 0;
};

}  // namespace phonebook
