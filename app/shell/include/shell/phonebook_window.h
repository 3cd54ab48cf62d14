// The phonebook window's place in the main frame: an MDI child that the user cannot close.
// While the program closes, closing it completes the frame's close sequence. Its content
// (the phonebook list) comes with the phonebook.
//
// Its platform window ("ZTPhoneFrame", in g_hwndPhonebook while the window lives) takes the
// messages posted to the phonebook: commands, the call queue's events (1204) and the programs
// to run for no session (1422). The window makes the phonebook's toolbars in the main frame and
// gives them back when it closes; files dropped on it open as sessions and connect.
#pragma once
#include <QMdiSubWindow>
#include <QPointer>
#include <functional>

#include "platform/types.h"

namespace shell {

enum : uint32_t { ZTM_CALLQUEUE = 1204, ZTM_RUN_PROGRAM = 1422 };

class PhonebookWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  PhonebookWindow();
  ~PhonebookWindow() override;
  plat::HWND hwnd() const { return hwnd_; }
  // What the phonebook serves: its commands (menu, toolbar, posted WM_COMMAND) and the call
  // queue's events.
  std::function<void(uint32_t command)> commandHandler;
  std::function<void(plat::WPARAM, plat::LPARAM)> callQueueHandler;
  // 1422 takes a text made with strdup in lParam; the window frees it.
  plat::LRESULT windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l);
  // The session files among dropped files open and connect.
  void dropFiles(const std::vector<std::string>& files);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  plat::HWND hwnd_ = 0;
  QPointer<QWidget> placeholder_;  // the text shown until the phonebook puts its list in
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
