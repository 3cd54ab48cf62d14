// The Multiple Calls dialog: first session that answers or all in turn, and the dialling
// retries of each. The choices are kept for the program's run.
#pragma once
#include <vector>

#include "shell/dialogs.h"

class QLineEdit;
class QRadioButton;

namespace phonebook {

class CallQueue;

class MultipleCallsDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  MultipleCallsDialog(CallQueue* queue, QWidget* parent = nullptr);
  ~MultipleCallsDialog() override;
  void done(int r) override;
  void step(int delta);  // the up-down arrows: +1 up, -1 down

 private:
  CallQueue* queue_;
  QLineEdit* retries_ = nullptr;
  QRadioButton* first_ = nullptr;
  uint32_t savedHelp_ = 0;
};

// Replaces the queue's selection and runs the dialog; OK starts the calls.
int mcallShowDialog(QWidget* parent, CallQueue* queue, const std::vector<int>& indices);

}  // namespace phonebook
