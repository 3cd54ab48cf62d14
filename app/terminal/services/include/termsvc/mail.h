// Mail of terminal text: handed to the desktop's mail program (xdg-email) or, where only a
// sendmail is found, sent as an RFC 5322 message to the address the user gives. The program
// runs on a thread of idle priority, which waits for it to end and reports a failure.
#pragma once
#include <functional>
#include <string>

#include "shell/dialogs.h"

class QLineEdit;

namespace session {
struct SessionContext;
}

namespace termsvc {

enum class MailProgram { None, XdgEmail, Sendmail };
// Which program mail goes through: xdg-email first, else sendmail, looked up on PATH.
MailProgram mailProgram();
// The full path of a program on PATH, empty when none.
std::string findOnPath(const std::string& name);

constexpr size_t kMailBodyMax = 100 * 1024;  // longer texts go as a 0600 attachment file

struct MailAddress {
  std::string to, subject;
};
// The RFC 5322 message sendmail reads: To, Subject (non-ASCII as an encoded word), a plain
// UTF-8 body with LF line ends. Line breaks in To and Subject are removed.
std::string mailMessage(const MailAddress& a, const std::string& utf8Body);
// The To and Subject of a message that goes through sendmail.
class MailAddressDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  explicit MailAddressDialog(QWidget* parent);
  QLineEdit* to() const { return to_; }
  QLineEdit* subject() const { return subject_; }

 private:
  QLineEdit *to_, *subject_;
};

// Asks To and Subject for sendmail (dialog on the UI thread); false when cancelled.
using MailAddressAsker = std::function<bool(QWidget* owner, MailAddress* a)>;
void setMailAddressAsker(MailAddressAsker asker);  // null: the To/Subject dialog

// Starts the mail thread for the terminal text (CP437 bytes): 1 when it started, else 0.
int txtMailAsync(QWidget* owner, session::SessionContext* c, std::string text);
// Mail threads still running (tests wait for 0).
int mailJobsRunning();

}  // namespace termsvc
