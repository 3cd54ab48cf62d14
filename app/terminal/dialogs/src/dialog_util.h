// Small pieces the terminal's dialogs share.
#pragma once
#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "shell/dialogs.h"

namespace termdialogs::detail {

// A radio button whose object name is its control id.
inline QRadioButton* idRadio(int id, const QString& text, QWidget* parent) {
  auto* b = new QRadioButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

// A titled group of two exclusive radio buttons, one under the other.
inline QGroupBox* radioPair(QWidget* owner, const QString& title, QRadioButton** first, int firstId,
                            const QString& firstText, QRadioButton** second, int secondId, const QString& secondText) {
  auto* box = new QGroupBox(title, owner);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(owner);
  *first = idRadio(firstId, firstText, box);
  *second = idRadio(secondId, secondText, box);
  for (QRadioButton* b : {*first, *second}) {
    group->addButton(b);
    layout->addWidget(b);
  }
  return box;
}

// Runs a dialog modally through the shell's runner: 1 after OK, 0 otherwise, -1 when it could
// not be made.
inline int runModal(QDialog* dialog, int templateId, QWidget* parent) {
  std::unique_ptr<QDialog> owned(dialog);
  const int rc = shell::uiDoDialog(dialog, QString::number(templateId), parent);
  return rc == QDialog::Accepted ? 1 : rc < 0 ? -1 : 0;
}

}  // namespace termdialogs::detail
