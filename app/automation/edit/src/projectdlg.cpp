// The Script Project Editor dialog and the install of script and project editing.
#include "edit/projectdlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "edit/editjob.h"
#include "host/scripthost.h"
#include "platform/msgbox.h"
#include "session/context.h"
#include "session/editfile.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "ztutil/texts.h"

namespace automation {
namespace {

void tell(uint32_t text) {
  plat::messageBox(0, ztutil::utilText(text), ztutil::utilText(4301), plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

// Copies the entries from top to bottom, so the order on screen is the order that saveList hands
// to the project.
std::vector<std::string> itemsOf(const QListWidget* list) {
  std::vector<std::string> items;
  for (int k = 0; k < list->count(); ++k) items.push_back(list->item(k)->text().toStdString());
  return items;
}

}  // namespace

CScriptProjectDlg::CScriptProjectDlg(CScriptProject* project, QWidget* parent)
    : shell::ZTDialog(1899, parent), project_(project), list_(new QListWidget) {
  setWindowTitle(QString::fromUtf8("Script Project Editor"));
  resize(544, 364);  // 272 by 182 dialog units
  list_->setObjectName("1134");
  list_->setSortingEnabled(false);  // the order of insertion is the project's
  auto* text = new QLabel(QString::fromUtf8("Choose the Quillon Basic scripts that you want to include in this project."));
  text->setWordWrap(true);
  auto button = [this](const char* label, int id) {
    auto* b = new QPushButton(QString::fromUtf8(label));
    b->setObjectName(QString::number(id));
    // Without this, Enter would press whichever button has the focus. Now it goes to OK, the one
    // default button.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* add = button("&Add...", 1033);
  QPushButton* edit = button("&Edit", 1060);
  QPushButton* remove = button("&Remove", 1130);
  QPushButton* compile = button("&Compile", 1039);
  QPushButton* ok = button("OK", 1);
  QPushButton* cancel = button("Cancel", 2);
  ok->setDefault(true);
  connect(add, &QPushButton::clicked, this, &CScriptProjectDlg::OnAdd);
  connect(edit, &QPushButton::clicked, this, &CScriptProjectDlg::OnEdit);
  connect(remove, &QPushButton::clicked, this, &CScriptProjectDlg::OnRemove);
  connect(compile, &QPushButton::clicked, this, &CScriptProjectDlg::OnCompile);
  connect(ok, &QPushButton::clicked, this, &CScriptProjectDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The clicked item is dropped on purpose: OnEdit works on the current, selected item, so the
  // button and the double click share one path.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });

  auto* side = new QVBoxLayout;
  for (QPushButton* b : {ok, cancel}) side->addWidget(b);
  side->addSpacing(12);
  for (QPushButton* b : {add, edit, remove, compile}) side->addWidget(b);
  side->addStretch(1);
  auto* left = new QVBoxLayout;
  left->addWidget(text);
  left->addWidget(list_, 1);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(side);
}

bool CScriptProjectDlg::OnInitDialog() {
  const std::string& name = project_->projectFileName;
  auto slash = name.find_last_of('/');
  // The title shows the name after the last slash: "/data/set/run.qbp" gives "run.qbp", and a name
  // without a slash is used whole.
  title_ = QString::fromStdString(ztutil::utilFormatText(1915, (slash == std::string::npos ? name : name.substr(slash + 1)).c_str()));
  setWindowTitle(title_);
  std::vector<std::string> entries;
  project_->LoadIntoList(&entries);
  for (const std::string& e : entries) list_->addItem(QString::fromStdString(e));
  return shell::ZTDialog::OnInitDialog();
}

void CScriptProjectDlg::OnAdd() {
  char* chosen = shell::fdlgChooseFileEx(this, ztutil::utilText(602), shell::g_dataFolder.c_str(),
                                         ztutil::utilText(603), shell::OFN_FILEMUSTEXIST);
  if (!chosen) return;
  std::string path = chosen;
  // The chooser's buffer belongs to the caller. It is copied into the string first, so every later
  // return leaves nothing to free.
  std::free(chosen);
  if (!IsSourceFile(path)) {
    tell(4193);
    return;
  }
  QListWidgetItem* at = list_->currentItem();
  // A current item can exist without being selected, so both are checked. With three entries and
  // row 1 selected, the new one goes to row 1 and the old row 1 moves to 2; with no selection it
  // goes to row 3, the end.
  int row = at && at->isSelected() ? list_->row(at) : list_->count();
  list_->insertItem(row, QString::fromStdString(path));
}

void CScriptProjectDlg::OnRemove() {
  QListWidgetItem* at = list_->currentItem();
  // takeItem removes the entry from the list and passes its ownership to the caller, so it has to
  // be deleted here. The script file itself is not touched.
  if (at && at->isSelected()) delete list_->takeItem(list_->row(at));
}

void CScriptProjectDlg::OnEdit() {
  QListWidgetItem* at = list_->currentItem();
  if (!at || !at->isSelected()) return;
  std::string path = at->text().toStdString();
  // The check is repeated here because entries loaded from the project file did not pass through
  // the one in OnAdd.
  if (!IsSourceFile(path)) {
    tell(4193);
    return;
  }
  CScriptEditJob job(this);
  job.EditAndSave(path);
}

bool CScriptProjectDlg::saveList() {
  // False means the list was not written and the user has been told; the callers then neither
  // compile nor close the dialog.
  if (project_->SaveFromList(itemsOf(list_))) return true;
  tell(4194);
  return false;
}

void CScriptProjectDlg::OnCompile() {
  // The list is written before compiling, so pressing Cancel afterwards does not take back the
  // changes made to it up to this point.
  if (saveList()) project_->CompileAll();
}

void CScriptProjectDlg::OnOK() {
  if (saveList()) accept();
}

void installScriptEditing() {
  // editorRunner gives a reference to the stored function, which is replaced here. The dialog
  // keeps a pointer to the project, which is fine because exec does not return until the dialog
  // has closed.
  CScriptProject::editorRunner() = [](CScriptProject& project) {
    CScriptProjectDlg dlg(&project, QApplication::activeWindow());
    dlg.exec();
  };
  // Sources go to the editor job, projects to the project editor; both need the script
  // host's engine (without it the file goes to the text viewer).
  session::editFileHooks().script = [](session::SessionContext* c, const std::string& path) {
    // The result says whether the file was taken, not whether anything was saved: a source counts
    // as handled even when its edit was given up or failed. False is left for a null engine or a
    // path that is neither a source nor a project.
    CScriptHost& host = CScriptHost::instance();
    if (!host.engine) return false;
    if (IsSourceFile(path)) {
      CScriptEditJob job(nullptr);
      job.EditAndSave(path);
      return true;
    }
    if (IsProjectFile(path)) {
      CScriptProject project(c, session::sessProgramContext(), host.engine);
      project.EditFile(path);
      return true;
    }
    return false;
  };
}

}  // namespace automation
