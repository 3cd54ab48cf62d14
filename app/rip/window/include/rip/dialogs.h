// The RIPscrip host's questions to the user: the upload confirmation (template 11), the text
// query (12) and the pick list (13). Each is its own object; host texts show as plain text.
#pragma once
#include <string>
#include <vector>

#include "ripcore/host.h"
#include "shell/dialogs.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace rip {

class RipUploadDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  RipUploadDialog(const std::string& fileName, QWidget* parent);
};

class RipTextQueryDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  // MAXLENGTH: the width the host gave (the answer is never longer).
  RipTextQueryDialog(const std::string& prompt, const std::string& def, int maxLength, bool required,
                     QWidget* parent);
  std::string answer() const;
  void accept() override;

 private:
  QLineEdit* edit_ = nullptr;
  bool required_ = false;
};

class RipPickDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  RipPickDialog(const std::string& title, const std::vector<RipPickItem>& items, bool cancelRefused,
                QWidget* parent);
  int chosen() const { return chosen_; }  // the line's index, -1 when none
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QListWidget* list_ = nullptr;
  bool refused_ = false, closing_ = false;
  int chosen_ = -1;
};

// Host bytes (the PC character set) as shown, and typed text back as bytes.
QString ripText(const std::string& bytes);
std::string ripBytes(const QString& text);

}  // namespace rip
