#include "ztmutilc/tips.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

#include "ztmutilc/propsheet.h"

namespace ztmutilc {

QStringList tvReadTips(const QString& tipsFile) {
  QStringList tips;
  QFile f(tipsFile);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return tips;
  // A tips file is a short text; anything beyond 1 MB is not read.
  QTextStream in(f.read(1 << 20));
  while (!in.atEnd()) {
    QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(';')) continue;
    tips << line;
  }
  return tips;
}

int tvTipsDialog(QWidget* parent, const QString& title, const QString& tipsFile, int* tipIndex, bool* showAtStartup) {
  QStringList tips = tvReadTips(tipsFile);
  if (tips.isEmpty()) tips << QObject::tr("No tips are available.");
  int index = tipIndex ? *tipIndex : 0;
  if (index < 0 || index >= tips.size()) index = 0;
  QDialog dlg(parent);
  dlg.setObjectName("TipsDialog");
  dlg.setWindowTitle(title);
  auto* lay = new QVBoxLayout(&dlg);
  auto* label = new QLabel(tips[index], &dlg);
  label->setWordWrap(true);
  label->setMinimumSize(320, 80);
  lay->addWidget(label);
  auto* check = new QCheckBox(QObject::tr("&Show tips at startup"), &dlg);
  check->setChecked(showAtStartup ? *showAtStartup : true);
  lay->addWidget(check);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* next = box->addButton(QObject::tr("&Next Tip"), QDialogButtonBox::ActionRole);
  lay->addWidget(box);
  QObject::connect(next, &QPushButton::clicked, &dlg, [&] {
    index = (index + 1) % int(tips.size());
    label->setText(tips[index]);
  });
  QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  int r = dlg.exec() == QDialog::Accepted ? 1 : 2;
  if (tipIndex) *tipIndex = index;
  if (showAtStartup && r == 1) *showAtStartup = check->isChecked();
  return r;
}

namespace {

class InfoPage : public CTvcPropertyPage {
 public:
  InfoPage(int id, const QString& caption, const QString& text) : CTvcPropertyPage(id, caption) {
    auto* lay = new QVBoxLayout(this);
    auto* l = new QLabel(text, this);
    l->setWordWrap(true);
    lay->addWidget(l);
    lay->addStretch();
  }
};

int infoDialog(QWidget* parent, const QString& title, const QString& text) {
  QDialog dlg(parent);
  dlg.setWindowTitle(title);
  auto* lay = new QVBoxLayout(&dlg);
  auto* l = new QLabel(text, &dlg);
  l->setWordWrap(true);
  lay->addWidget(l);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  lay->addWidget(box);
  QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

const char* kDialingText =
    "Dialing locations and calling cards are taken from the system here: numbers are dialed "
    "as the session gives them.";
const char* kModemText =
    "Modems are the serial ports of this machine (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*); "
    "choose one in a session's connection settings.";

}  // namespace

int doDialingSetup(QWidget* window, int /*mode*/, int direct) {
  if (!direct) {
    if (auto* sheet = qobject_cast<CTvcPropertySheet*>(window)) {
      sheet->AddPage(new InfoPage(1960, QObject::tr("Dialing"), QObject::tr(kDialingText)));
      return 1;
    }
    return 0;
  }
  return infoDialog(window, QObject::tr("Dialing Properties"), QObject::tr(kDialingText));
}

int doModemSetup(QWidget* window, int /*mode*/, int state) {
  QString text = QObject::tr(kModemText);
  if (state == 2) text += "\n\n" + QObject::tr("Sessions are open: changes apply to the next connection.");
  return infoDialog(window, QObject::tr("Modems"), text);
}

}  // namespace ztmutilc
