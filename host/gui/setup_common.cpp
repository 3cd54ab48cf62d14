// What the host's set-up dialogs share.
#include "setup_common.h"

#include <strings.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <filesystem>

#include "host/host.h"
#include "platform/msgbox.h"

namespace host {
namespace {

// Only ever counts up, so to see one refusal compare the count before and after it.
int g_beeps = 0;

QString programFileDialog(const FileDialogRequest& r) {
  QFileDialog d(r.parent, r.title, r.folder, r.filter);
  d.setOption(QFileDialog::DontUseNativeDialog, true);
  d.setFileMode(QFileDialog::ExistingFile);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setDefaultSuffix(r.defaultSuffix);
  // Cancelling and an empty selection both give a null QString, which callers see as an empty
  // text.
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return d.selectedFiles().first();
}

// Made at the first call and empty until a runner is installed; empty stands for
// programFileDialog.
FileDialogRunner& runner() {
  static FileDialogRunner r;
  return r;
}

}  // namespace

int hostBox(const std::string& text, const std::string& caption, uint32_t style) {
  return plat::messageBox(0, text, caption, style);
}

void hostBeep() {
  ++g_beeps;
  QApplication::beep();
}

int hostBeepCount() { return g_beeps; }

FileDialogRunner setFileDialogRunner(FileDialogRunner r) {
  // The old runner is moved out before the slot is overwritten, so passing the returned value back
  // in restores it, even when it was empty.
  FileDialogRunner old = std::move(runner());
  runner() = std::move(r);
  return old;
}

QString runFileDialog(const FileDialogRequest& request) {
  return runner() ? runner()(request) : programFileDialog(request);
}

std::string resolveHostPath(const std::string& typed, const std::string& hostFolder) {
  // Without this an empty text would come back as the host folder itself.
  if (typed.empty()) return typed;
  std::filesystem::path p(typed);
  if (p.is_relative()) p = std::filesystem::path(hostFolder) / p;
  // Works on the text alone, so the file need not exist and links are not followed: "../a.txt" in
  // "/srv/host" gives "/srv/a.txt".
  return p.lexically_normal().string();
}

bool endsWithNoCase(const std::string& name, const std::string& suffix) {
  // The length test comes first because the subtraction below would wrap for a name shorter than
  // the suffix.
  return name.size() >= suffix.size() &&
         strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

QLabel* formLabel(QWidget* parent, const char* name, const QString& text, QRect place) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(name);
  l->setGeometry(place);
  return l;
}

QPushButton* formButton(QWidget* parent, const char* name, const QString& text, QRect place) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setGeometry(place);
  // In a QDialog push buttons are auto-default, so Enter could press one that merely has the
  // focus.
  b->setAutoDefault(false);
  return b;
}

void setUpForm(QWidget* form, const char* name, const QString& caption, int widthTwips, int heightTwips) {
  form->setObjectName(name);
  form->setWindowTitle(caption);
  form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                       Qt::CustomizeWindowHint);
  // Whole-number division drops the remainder: 4810 twips give 320 pixels.
  form->setFixedSize(widthTwips / 15, heightTwips / 15);
  // The system's font at the forms' size, as on the monitor.
  QFont f = QApplication::font();
  f.setPointSizeF(7.8);
  form->setFont(f);
}

void centreOnScreen(QWidget* form) {
  if (QScreen* s = form->screen()) {
    const QRect r = s->availableGeometry();
    // The screen's own origin is added because a second screen need not start at 0: at x 1920,
    // 1280 wide, a 320-pixel form goes to 2400.
    form->move(r.x() + (r.width() - form->width()) / 2, r.y() + (r.height() - form->height()) / 2);
  }
}

bool guardedSave(Host& host) {
  try {
    host.hostSaveSettings();
    return true;
  } catch (const HostExit&) {
    host.endAtNextCheck();
    return false;
  }
}

}  // namespace host
