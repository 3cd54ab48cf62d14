// The host's Options dialog: how the monitor shows beside ZT32, and the host settings (close the
// session on quit, one call only, rings, inactivity time-out, welcome file). It shows the host's
// settings when it opens and writes them back on OK only; Cancel leaves them as they were.
#pragma once
#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace host {

class Host;

class OptionsDialog : public QDialog {
  Q_OBJECT
 public:
  OptionsDialog(Host& host, QWidget* parent);

  // Fills the controls from the settings (on every opening).
  void load();
  // load() and the dialog modal; answers whether OK stored the settings.
  bool run();

  // The welcome file the dialog holds (a full path or "<none>"), stored at OK.
  const std::string& welcomePath() const { return welcome_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  void onOk();
  void welcomeLostFocus();
  void browse();
  bool fail(const std::string& text, const std::string& caption, uint32_t style, QWidget* focus);

  Host& host_;
  bool displayChanged_ = false;
  bool centred_ = false;
  std::string welcome_;
  QString shownWelcome_;
  QRadioButton *optMonOnly_, *optDisplayBoth_;
  QCheckBox *chkHideMonitor_, *chkQuitOnClose_, *chkOneCallOnly_;
  QLineEdit *txtAnswerRings_, *txtInactivityTime_, *txtWelcomeFile_;
  QPushButton *btnBrowse_, *btnOK_, *btnCancel_;
};

}  // namespace host
