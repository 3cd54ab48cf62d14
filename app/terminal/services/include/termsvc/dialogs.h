// The text services' dialogs: Copy to File (1847), Paste from File (1871), Find Text (1853,
// modeless), Capture to File (1839), ASCII Setup (1837), Copy Link (1845) with its pattern
// dialog (1846), and the backscroll progress dialogs (1905, 1864). Control ids are the
// widgets' object names.
#pragma once
#include <QPointer>
#include <QRect>
#include <functional>

#include "shell/dialogs.h"
#include "termsvc/backscroll_file.h"
#include "termsvc/services.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class QCheckBox;
class QSpinBox;
class QListWidget;
class QLabel;

namespace shell {
class Meter;
}

namespace termsvc {

// Saves the help context, sets the dialog's own while it is open, puts it back at the end.
class HelpContextScope {
 public:
  explicit HelpContextScope(uint32_t id);
  ~HelpContextScope();

 private:
  uint32_t saved_;
};

class CopyFileDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  CopyFileDialog(session::SessionContext& c, QWidget* parent);
  bool OnInitDialog() override;
  void onCopy();
  void onBrowse();
  QComboBox* name() const { return name_; }
  QRadioButton* append() const { return append_; }
  QRadioButton* overwrite() const { return overwrite_; }
  std::string writtenTo() const { return written_; }

 private:
  session::SessionContext& c_;
  QComboBox* name_;
  QRadioButton *append_, *overwrite_;
  HelpContextScope help_{53268};
  std::string written_;
};

class PasteFileDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  PasteFileDialog(session::SessionContext& c, QWidget* parent);
  bool OnInitDialog() override;
  void onOK();
  void onBrowse();
  QComboBox* name() const { return name_; }
  QRadioButton* host() const { return host_; }
  QRadioButton* scratchPad() const { return pad_; }

 private:
  session::SessionContext& c_;
  QComboBox* name_;
  QRadioButton *host_, *pad_;
  HelpContextScope help_{53290};
};

class FindTextDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  FindTextDialog(session::SessionContext& c, QWidget* parent);
  ~FindTextDialog() override;
  bool OnInitDialog() override;
  // Find (1429): searches and selects the match; false when not found (the box was shown).
  bool onFind();
  QLineEdit* text() const { return text_; }
  QCheckBox* wholeWord() const { return word_; }
  QCheckBox* matchCase() const { return case_; }
  QRadioButton* up() const { return up_; }
  QRadioButton* down() const { return down_; }
  static QRect& lastRect();

 protected:
  bool event(QEvent* e) override;

 private:
  session::SessionContext& c_;
  QLineEdit* text_;
  QCheckBox *word_, *case_;
  QRadioButton *up_, *down_;
  uint32_t savedHelp_;
};

class CaptureDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  CaptureDialog(session::SessionContext& c, QWidget* parent);
  bool OnInitDialog() override;
  void onStart();
  void onSnapshot();
  void onBrowse();
  QComboBox* name() const { return name_; }
  QRadioButton* action(int i) const { return actions_[i]; }  // 0 Append .. 3 Rename sequentially
  QRadioButton* mode(int i) const { return modes_[i]; }      // 0 Characters, 1 Lines, 2 Screens, 3 Raw
  QCheckBox* makeDefault() const { return default_; }
  uint16_t word() const;

 private:
  session::SessionContext& c_;
  QComboBox* name_;
  QRadioButton* actions_[4];
  QRadioButton* modes_[4];
  QCheckBox* default_;
  QLabel* folder_;
  HelpContextScope help_{53255};
};

class AsciiSetupDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  AsciiSetupDialog(session::SessionContext& c, QWidget* parent);
  bool OnInitDialog() override;
  void accept() override;
  QCheckBox* check(int id) const;
  QSpinBox* spin(int editId) const;  // 2044 .. 2047
  QLineEdit* waitChar() const { return wait_; }
  // Define... (1263) runs the Character Filtering dialog modally on the session; the
  // translation tables install it (none: the button is disabled).
  static std::function<void(session::SessionContext&, QWidget* owner)> g_defineTables;

 private:
  session::SessionContext& c_;
  QLineEdit* wait_;
  HelpContextScope help_{53252};
};

class CopyLinkDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  CopyLinkDialog(session::SessionContext& c, QWidget* parent);
  bool OnInitDialog() override;
  void accept() override;
  QComboBox* item() const { return item_; }

 private:
  session::SessionContext& c_;
  QComboBox* item_;
  HelpContextScope help_{53266};
};

class LinkPatternDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  LinkPatternDialog(session::SessionContext& c, QWidget* parent);
  bool OnInitDialog() override;
  void accept() override;
  QLineEdit* pattern() const { return pattern_; }
  QListWidget* kind() const { return kind_; }

 private:
  session::SessionContext& c_;
  QLineEdit* pattern_;
  QListWidget* kind_;
  HelpContextScope help_{53267};
};

// "Backscroll Buffer": "Storing buffer..." (1905) or "Loading buffer..." (1864) with meter 1504.
class BackscrollProgressDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  BackscrollProgressDialog(int templateId, uint32_t range, QWidget* parent);
  shell::Meter* meter() const { return meter_; }

 private:
  shell::Meter* meter_;
};
// Installs the Qt progress dialog into the backscroll file's hooks.
void installBackscrollProgressDialog();

// The find dialog of a session (modeless), made when none is open.
FindTextDialog* findOpenDialog(session::SessionContext& c, QWidget* owner);

}  // namespace termsvc
