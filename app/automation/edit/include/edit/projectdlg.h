// The Script Project Editor dialog: the list of a project's script sources, which the user adds
// to (before the selection), removes from, opens in the script editor and compiles; OK writes
// the list to the project file.
#pragma once
#include <QString>

#include "automation/project.h"
#include "shell/dialogs.h"

class QListWidget;

namespace automation {

class CScriptProjectDlg : public shell::ZTDialog {
  Q_OBJECT
 public:
  CScriptProjectDlg(CScriptProject* project, QWidget* parent);
  bool OnInitDialog() override;
  QListWidget* list() const { return list_; }

 public slots:
  void OnAdd();      // 1033
  void OnEdit();     // 1060 and a double click
  void OnRemove();   // 1130
  void OnCompile();  // 1039
  void OnOK();       // 1

 private:
  bool saveList();
  CScriptProject* project_;
  QListWidget* list_;
  QString title_;
};

// The program's script and project editing: sessEditFile sends ".qbs" files to the script
// editor job and ".qbp" files to the project editor.
void installScriptEditing();

}  // namespace automation
