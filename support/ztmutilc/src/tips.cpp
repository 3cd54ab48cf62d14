/*
 * Reads tips from a text file, one per line, and shows them one at a time in a modal dialog. Blank
 * lines and lines starting with ';' are skipped, and a file that cannot be opened gives an empty
 * list.
 */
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
    // Wraps after the last tip: with 3 tips, index 2 goes to 0.
    index = (index + 1) % int(tips.size());
    label->setText(tips[index]);
  });
  QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  int r = dlg.exec() == QDialog::Accepted ? 1 : 2;
  // The index of the tip on screen goes back even after Cancel, so a caller wanting a new tip next
  // time must advance it. The check box counts only after OK.
  if (tipIndex) *tipIndex = index;
  if (showAtStartup && r == 1) *showAtStartup = check->isChecked();
  return r;
}

}  // namespace ztmutilc
