// The C Interpreter Error dialog: the message, the script's name, and Continue, Cancel (the
// default) and Edit. A control's id is its object name.
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cint/errordialog.h"

namespace {

// Reuses the application object the process already has, or makes one on the first call, which
// later calls then find through instance(). Null means that no widget may be created.
QApplication* ensureApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  if (QCoreApplication::instance()) return nullptr;  // a core application cannot show widgets
  // QApplication keeps referring to argc and argv for as long as it lives, so they are static like
  // the pointer to it.
  static int argc = 1;
  static char name[] = "ZTCINT";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

}  // namespace

// Blocks until the dialog closes, then answers 1 for Continue, 0 for Cancel or Edit, and -1 when
// args is null or no widget can be shown.
extern "C" __attribute__((visibility("default"))) int ErrorDialog(const CintErrorDialogArgs* args) {
  if (!args || !ensureApplication()) return -1;
  QDialog dlg;
  dlg.setObjectName("ErrorDialog");
  dlg.setWindowTitle("C Interpreter Error");
  auto* outer = new QVBoxLayout(&dlg);
  auto* group = new QGroupBox("Error Message", &dlg);
  group->setObjectName("102");
  auto* inner = new QVBoxLayout(group);
  auto* message = new QLabel(QString::fromLocal8Bit(args->message ? args->message : ""), group);
  message->setObjectName("106");
  message->setWordWrap(true);
  // Left to detect the format, QLabel could take a message containing <b> for markup and hide the
  // tag.
  message->setTextFormat(Qt::PlainText);
  message->setMinimumWidth(340);
  inner->addWidget(message);
  QString file = "File : " + QString::fromLocal8Bit(args->scriptPath ? args->scriptPath : "");
  // The limit includes the 7 characters of "File : ", so a path keeps at most its first 92.
  if (file.size() > 99) file.truncate(99);
  auto* fileLine = new QLabel(file, group);
  fileLine->setObjectName("101");
  fileLine->setTextFormat(Qt::PlainText);
  inner->addWidget(fileLine);
  outer->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto* cont = new QPushButton("&Continue", &dlg);
  cont->setObjectName("1");
  auto* cancel = new QPushButton("Cancel", &dlg);
  cancel->setObjectName("2");
  auto* edit = new QPushButton("&Edit", &dlg);
  edit->setObjectName("105");
  for (QPushButton* b : {cont, cancel, edit}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  cancel->setDefault(true);
  cancel->setFocus();
  outer->addLayout(buttons);
  QObject::connect(cont, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(1); });
  QObject::connect(cancel, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(0); });
  // The callback runs while the dialog is still open; without a callback or source path, Edit acts
  // as Cancel.
  QObject::connect(edit, &QPushButton::clicked, &dlg, [&dlg, args] {
    if (args->edit && args->sourcePath) args->edit(args->sourcePath, args->context);
    dlg.done(0);
  });
  // Closing the window (or Escape) is Cancel.
  return dlg.exec() == 1 ? 1 : 0;
}
