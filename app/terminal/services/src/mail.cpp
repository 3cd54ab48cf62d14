/*
 * Mails text in the background through xdg-email or, failing that, sendmail, as found on PATH.
 * txtMailAsync picks the program, asks for an address only for sendmail, and starts a detached
 * mailThread with its own copy of the text. The thread converts the text from code page 437 to
 * UTF-8, runs the program, waits for it and removes its temporary file. Failures are posted to the
 * UI thread, since the caller has long returned. g_running counts the mails from just before the
 * thread starts until it ends.
 */
#include "termsvc/mail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "shell/dialogs.h"
#include "termsvc/cp437.h"
#include "ztsf/format.h"
#include "ztutil/errorreport.h"

namespace termsvc {

namespace fs = std::filesystem;

namespace {

// Atomic because the calling thread raises it and the mail threads lower it.
std::atomic<int> g_running{0};
MailAddressAsker g_asker;

std::string utf8Of(const std::string& cp437) {
  return QString::fromStdU16String(cp437ToUnicode(cp437)).toUtf8().toStdString();
}

// Keeps a header value on one line; a line break in it would start a new header. "a\r\nb" becomes
// "ab".
std::string oneLine(std::string s) {
  std::string out;
  for (char ch : s)
    if (ch != '\r' && ch != '\n') out.push_back(ch);
  return out;
}

// A private temporary file (0600) holding the bytes; empty on failure.
std::string privateTempFile(const std::string& bytes, const char* suffix) {
  std::string dir = plat::runtimeFolder();
  if (dir.empty() || !plat::ensureFolder(dir)) dir = fs::temp_directory_path().string();
  std::string tmpl = dir + "/mail-XXXXXX" + suffix;
  // mkstemps writes the chosen name into its argument, so it needs a writable, zero-terminated
  // buffer. The suffix length tells it where the six X end.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = ::mkstemps(name.data(), int(std::strlen(suffix)));  // created 0600
  if (fd < 0) return {};
  ::fchmod(fd, 0600);
  bool ok = ztsf::writeAll(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // close stands first so that it runs after a failed write too. Its own error counts as a
  // failure, since it can be the first sign of data not stored.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(name.data());
    return {};
  }
  return name.data();
}

// Called on the mail thread, while message boxes belong to the UI thread, so the text is copied
// into a queued call. Without an application object it is shown directly.
void reportFailure(const std::string& why) {
  std::string text = "The text could not be mailed: " + why;
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [text] { ztutil::utilShowText(0, plat::MB_ICONEXCLAMATION, text); },
                              Qt::QueuedConnection);
  else
    ztutil::utilShowText(0, plat::MB_ICONEXCLAMATION, text);
}

int runAndWait(const std::vector<std::string>& argv, const plat::SpawnOptions& o) {
  int pid = plat::spawnProcess(argv, o);
  if (pid < 0) return -1;
  return plat::waitProcess(pid);
}

void mailThread(MailProgram program, std::string text, MailAddress address) {
  plat::setCurrentThreadPriority(plat::ThreadPriority::Idle);
  std::string body = utf8Of(text);
  std::string temp;
  int rc = -1;
  std::string what;
  if (program == MailProgram::XdgEmail) {
    what = "xdg-email";
    std::vector<std::string> argv{findOnPath("xdg-email"), "--utf8"};
    // The system limits the size of program arguments, so a body above kMailBodyMax travels as an
    // attached file.
    if (body.size() > kMailBodyMax) {
      temp = privateTempFile(body, ".txt");
      if (!temp.empty()) argv.insert(argv.end(), {"--attach", temp});
    } else {
      argv.insert(argv.end(), {"--body", body});
    }
    // If the temporary file could not be made, nothing is run and rc stays -1, which is reported
    // as a program that could not be started.
    if (body.size() <= kMailBodyMax || !temp.empty()) rc = runAndWait(argv, {});
  } else {
    what = "sendmail";
    temp = privateTempFile(mailMessage(address, body), ".eml");
    if (!temp.empty()) {
      plat::SpawnOptions o;
      o.stdinFile = temp;
      // With -t sendmail takes the recipients from the To header that mailMessage wrote, and with
      // -oi a line holding a single dot does not end the message.
      rc = runAndWait({findOnPath("sendmail"), "-t", "-oi"}, o);
    }
  }
  if (!temp.empty()) ::unlink(temp.c_str());
  // A failing mail program is told to the user instead of passing in silence.
  if (rc != 0) reportFailure(rc < 0 ? what + " could not be started." : what + " ended with code " + std::to_string(rc) + ".");
  --g_running;
}

}  // namespace

MailAddressDialog::MailAddressDialog(QWidget* parent) : shell::ZTDialog(QStringLiteral("Mail"), parent) {
  setWindowTitle(tr("Mail"));
  auto* form = new QFormLayout(this);
  to_ = new QLineEdit(this);
  to_->setObjectName("to");
  subject_ = new QLineEdit(this);
  subject_->setObjectName("subject");
  form->addRow(tr("&To:"), to_);
  form->addRow(tr("&Subject:"), subject_);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setObjectName("1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("2");
  // OK does nothing while the address is blank; an empty subject is accepted.
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    if (!to_->text().trimmed().isEmpty()) accept();
  });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(box);
  setMinimumWidth(360);
}

// Returns the first match in PATH order, or an empty string. Empty entries are skipped:
// "/usr/bin::/bin" looks in two folders.
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  size_t start = 0;
  while (start <= p.size()) {
    size_t colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      // Folders pass the X_OK test as well, so the candidate must also be a regular file.
      if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

MailProgram mailProgram() {
  if (!findOnPath("xdg-email").empty()) return MailProgram::XdgEmail;
  if (!findOnPath("sendmail").empty()) return MailProgram::Sendmail;
  return MailProgram::None;
}

// Builds the headers, a blank line and the body. Only the subject is encoded for non-ASCII text;
// the address is written as entered apart from line breaks.
std::string mailMessage(const MailAddress& a, const std::string& utf8Body) {
  std::string subject = oneLine(a.subject);
  bool ascii = true;
  for (unsigned char ch : subject) ascii &= ch < 0x80;
  // Headers are plain ASCII, so other subjects become an encoded word: "ü" turns into
  // "=?UTF-8?B?w7w=?=".
  if (!ascii)
    subject = "=?UTF-8?B?" + QByteArray::fromStdString(subject).toBase64().toStdString() + "?=";
  std::string m = "To: " + oneLine(a.to) + "\n";
  m += "Subject: " + subject + "\n";
  m += "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
  for (size_t i = 0; i < utf8Body.size(); ++i) {
    char ch = utf8Body[i];
    // CR LF and a lone CR both become one LF, so "a\r\nb\rc" gives three lines.
    if (ch == '\r') {
      m.push_back('\n');
      if (i + 1 < utf8Body.size() && utf8Body[i + 1] == '\n') ++i;
    } else {
      m.push_back(ch);
    }
  }
  if (m.back() != '\n') m.push_back('\n');
  return m;
}

void setMailAddressAsker(MailAddressAsker asker) { g_asker = std::move(asker); }

// Returns 1 once the thread has started. It returns 0 without a mail program, for empty text, when
// the address is cancelled or when no thread can be created.
int txtMailAsync(QWidget* owner, session::SessionContext*, std::string text) {
  MailProgram program = mailProgram();
  if (program == MailProgram::None || text.empty()) return 0;
  MailAddress address;
  // xdg-email opens the user's own mail program, where the address is entered, so only sendmail
  // needs one here.
  if (program == MailProgram::Sendmail) {
    bool ok = false;
    if (g_asker) {
      ok = g_asker(owner, &address);
    } else {
      MailAddressDialog d(owner);
      ok = shell::uiDoDialog(&d, QStringLiteral("Mail"), owner) == QDialog::Accepted;
      address.to = d.to()->text().toUtf8().toStdString();
      address.subject = d.subject()->text().toUtf8().toStdString();
    }
    if (!ok) return 0;
  }
  // Raised before the thread exists; otherwise a quick thread could lower it first. The catch
  // branch takes it back when no thread was created.
  ++g_running;
  try {
    std::thread(mailThread, program, std::move(text), address).detach();
  } catch (...) {
    --g_running;
    return 0;
  }
  return 1;
}

int mailJobsRunning() { return g_running; }

}  // namespace termsvc
