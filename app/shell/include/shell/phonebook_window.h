// The phonebook window's place in the main frame: an MDI child that the user cannot close.
// While the program closes, closing it completes the frame's close sequence. Its content
// (the phonebook list) comes with the phonebook.
#pragma once
#include <QMdiSubWindow>

namespace shell {

class PhonebookWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  PhonebookWindow();
  ~PhonebookWindow() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
};

// The base of session windows in the frame: closing asks the session (save question); a
// cancel stops the program's close sequence.
class SessionWindowBase : public QMdiSubWindow {
  Q_OBJECT
 public:
  SessionWindowBase();
  // Answers false when the user cancelled (the window stays).
  virtual bool queryClose() { return true; }

 protected:
  void closeEvent(QCloseEvent* e) override;
};

}  // namespace shell
