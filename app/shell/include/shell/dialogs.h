// The dialog base with context help, the dialog runner and message drain, the modeless
// dialog registry, the help window, the program password prompt and confirmation, and the
// About boxes.
#pragma once
#include <QDialog>
#include <QString>
#include <QTextBrowser>
#include <functional>
#include <string>
#include <vector>

class QContextMenuEvent;
class QKeyEvent;
class QLineEdit;
class QPushButton;

namespace shell {

// ---- dialog base: the caption's help button and F1 show the control's help topic
// (context 0x50000 plus the control id; a control's id is its object name).
class ZTDialog : public QDialog {
  Q_OBJECT
 public:
  ZTDialog(int templateId, QWidget* parent);
  ZTDialog(const QString& templateName, QWidget* parent);
  int templateId() const { return templateId_; }
  virtual bool OnInitDialog();
  virtual bool OnHelp(QWidget* control);         // WM_HELP
  virtual bool OnContextMenu(QWidget* control);  // WM_CONTEXTMENU
  static int controlId(const QWidget* w);        // the id in the object name, or 0

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  int templateId_ = 0;
  bool inited_ = false;
};

// ---- help window: HTML pages keyed by help-context id under the program's help folder,
// with the buttons of a help window (Contents, Index, Back, Forward, Close).
class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  static HelpWindow* instance();
  static void destroyInstance();
  // The page file for a context: "<id>.html", for a control context "controls.html", for a
  // command context "commands.html", else "index.html"; empty when the help folder has none.
  static QString pageFor(uint32_t helpContext);
  static QString helpFolder();  // the folder of g_helpFile
  bool showContext(uint32_t helpContext, bool popup = false);
  bool showIndex();  // the keyword index ("keywords.html")
  uint32_t shownContext() const { return shown_; }
  QTextBrowser* browser() const { return browser_; }

 private:
  HelpWindow();
  QTextBrowser* browser_ = nullptr;
  uint32_t shown_ = 0;
};
// The help context of a widget a What's This click named: a control's 0x50000 plus its id, a
// command's (a toolbar button, a menu item) 0x10000 plus the command, 0 when it has none.
uint32_t helpContextOf(const QWidget* w, const QPoint& at = {});
// Answers What's This clicks with the clicked control's help (installed on the application).
void installContextHelp();
// WinHelp in place: HELP_CONTEXT, HELP_CONTEXTPOPUP, HELP_FINDER ... all open the window.
bool uiShowHelp(uint32_t helpContext, bool popup = false);
// 1 when the help file can be used; asks for it when it is missing (kept for this run).
int uiLocateHelpFile(QWidget* owner);

// ---- dialog runner
int uiModalDepth();
// Runs the dialog modally and answers its end code (-1 when it could not be made: null
// dialog, with the "Couldn't load" box).
int uiDoDialog(QDialog* dialog, const QString& templateName, QWidget* owner);
// Dispatches every waiting message (Qt's and the platform queue's); answers the number of
// platform messages dispatched.
int uiDrainMessages();

// ---- modeless registry
QWidget* uiCreateModeless(const std::function<QWidget*()>& make, const QString& templateName);
int uiRegisterModeless(QWidget* dialog, const QString& templateName);
int uiUnregisterModeless(QWidget* dialog);
int uiDestroyModeless(QWidget* dialog);
int uiModelessCount();  // -1 while no registry exists

// ---- password prompt (1869) and confirmation (1863)
class PasswordPromptDialog : public ZTDialog {
  Q_OBJECT
 public:
  PasswordPromptDialog(int attempts, QWidget* parent);
  int attemptsLeft() const { return attempts_; }
  QLineEdit* edit() const { return edit_; }
  void onOK();

 private:
  QLineEdit* edit_;
  int attempts_;
};

class PasswordConfirmDialog : public ZTDialog {
  Q_OBJECT
 public:
  PasswordConfirmDialog(const QString& expected, QWidget* parent);
  ~PasswordConfirmDialog() override;
  QLineEdit* edit() const { return edit_; }
  void onOK();

 private:
  QLineEdit* edit_;
  QString expected_;
  uint32_t savedContext_;
};

// Runs the prompt when a program password is set: non-zero when a password is set and the
// prompt did not succeed.
int appAskPassword(QWidget* frame, int attempts);

// ---- About boxes (1833 with its two views, 1834 plain)
class AboutDialog : public ZTDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent);
  bool infoView() const;
  void toggleView();  // "C&redits"
  static QString buildDateText(const char* compilerDate);
  void reject() override { done(1); }  // Cancel ends the box with OK, as Close does

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::vector<QWidget*> info_, credits_;
  QPushButton* creditsButton_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* creditsPicture_ = nullptr;
};
QDialog* makePlainAboutDialog(QWidget* parent);
// The pictures the About box paints (drawn, not loaded).
QImage aboutBannerImage();
QImage aboutCreditsImage();

}  // namespace shell
