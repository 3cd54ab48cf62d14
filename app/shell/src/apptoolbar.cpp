/*
 * Builds toolbars whose buttons run a menu command, a script or a macro, and the dialog that edits
 * them. A left release over a button stores its index in the bar and makes the bar current in its
 * array, which is then remembered as the last used array; GetCurrentButtonText reads that index
 * later. In the dialog each entry of working() has a kind: 0 for a menu command, 1 for a script, 2
 * for a macro. chooseKind changes the kind, while LoadInfo and SaveInfo carry the entry to and
 * from the controls.
 */
#include "shell/apptoolbar.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/filedlg.h"
#include "shell/globals.h"
#include "ztmutilc/propsheet.h"
#include "ztutil/texts.h"

namespace shell {
namespace {
// Not owned. SetCurrentBar sets it and the array's destructor clears it, so it does not outlive
// the array it points to.
CAppToolBarArray* g_lastArray = nullptr;
}

// Built once on the first call. The fixed list has 24 entries and the loop adds 9 to 25, which
// gives 41; each small number from 1 to 25 occurs once.
const std::vector<uint32_t>& appButtonTable() {
  static const std::vector<uint32_t> t = [] {
    std::vector<uint32_t> v = {33188, 33176, 33177, 1, 33240, 33224, 2, 3, 4, 5, 6, 57668, 33192, 33217, 33145, 7,
                               33157, 33148, 33167, 33210, 33209, 8, 33178, 33204};
    for (uint32_t i = 9; i <= 25; ++i) v.push_back(i);
    return v;
  }();
  return t;
}

// Each nonzero entry must also be found in appButtonTable, as all of them are now. Zero occurs in
// this layout but not in that table.
const std::vector<uint32_t>& defaultSessionToolbar() {
  static const std::vector<uint32_t> t = {33188, 33192, 33176, 33177, 0, 33178, 0, 33157, 33148, 33167,
                                          0, 33240, 33210, 33209, 33145, 33224, 33204, 0, 57668};
  return t;
}

// Here 22 fixed entries and the loop's 8 to 26 make 41 in all, with each small number from 1 to 26
// present once.
const std::vector<uint32_t>& phonebookButtonTable() {
  static const std::vector<uint32_t> t = [] {
    std::vector<uint32_t> v = {33078, 33025, 33026, 33275, 33107, 33083, 33121, 33125, 33124, 33118, 33127,
                               57668, 1,     33105, 2,     33267, 3,     4,     5,     6,     7,     33120};
    for (uint32_t i = 8; i <= 26; ++i) v.push_back(i);
    return v;
  }();
  return t;
}

const std::vector<uint32_t>& defaultPhonebookToolbar() {
  static const std::vector<uint32_t> t = {33078, 33025, 33026, 0,     33275, 0,     33107, 33083,
                                          0,     33121, 33125, 33124, 33118, 33127, 0,     57668};
  return t;
}

// ---- bar and array

CAppToolBar::CAppToolBar(CAppToolBarArray* array, QWidget* parent) : TVToolBar(array, parent) {
  setObjectName("CAppToolBar");
}

bool CAppToolBar::Customize() {
  CAppTBSetup setup(parentWidget(), this);
  return setup.DoModal() == QDialog::Accepted;
}

// The static_cast relies on the constructor, which accepts no other array type. Without an array
// just the index is kept.
void CAppToolBar::press(int index) {
  currentButton = index;
  if (auto* a = static_cast<CAppToolBarArray*>(array())) a->SetCurrentBar(this);
}

void CAppToolBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    int i = buttonIndexAt(e->position().toPoint());
    // Done before the base handler, so whatever that handler sets off already finds the new
    // current button. A release outside the buttons keeps the earlier index.
    if (i >= 0) press(i);
  }
  TVToolBar::mouseReleaseEvent(e);
}

CAppToolBarArray::CAppToolBarArray(const QString& key) : CToolBarArray(key) { setButtonTable(appButtonTable()); }
CAppToolBarArray::~CAppToolBarArray() {
  if (g_lastArray == this) g_lastArray = nullptr;
}

ztmutilc::TVToolBar* CAppToolBarArray::CreateToolBar(QWidget* parent) { return new CAppToolBar(this, parent); }

// A bar that is not in this array changes nothing, neither the current bar nor the last used
// array.
void CAppToolBarArray::SetCurrentBar(ztmutilc::TVToolBar* bar) {
  int i = indexOf(bar);
  if (i < 0) return;
  currentBar = i;
  g_lastArray = this;
}

CAppToolBarArray* CAppToolBarArray::lastArray() { return g_lastArray; }

QString GetCurrentButtonText(const CAppToolBar* bar, size_t size) {
  // The index is checked at each read because the button list can have become shorter since the
  // press.
  if (!bar || bar->currentButton < 0 || bar->currentButton >= int(bar->buttons().size())) return {};
  // The limit counts bytes of the stored string and is applied before the conversion to QString.
  size_t n = std::min<size_t>(size, ztmutilc::TOOLDATA_TEXT_MAX);
  return QString::fromStdString(bar->buttons()[size_t(bar->currentButton)].text.substr(0, n));
}

bool GetButtonTipText(const CAppToolBarArray* array, const QWidget* from, uint32_t command, size_t size, QString* out) {
  QString t;
  if (!array || !array->GetTipText(from, command, &t)) return false;
  // The size counts a terminator, as for a character buffer: 0 or 200 becomes 80 and gives up to
  // 79 characters, 20 gives 19, and 1 gives an empty text. A null out just asks whether there is a
  // tip.
  size_t cap = (size == 0 || size > 80) ? 80 : size;
  if (out) *out = t.left(int(cap - 1));
  return true;
}

// ---- set-up page

namespace {
std::function<int(CAppTBSetup*)>& setupHook() {
  static std::function<int(CAppTBSetup*)> h;
  return h;
}
}  // namespace

// The hook replaces the modal run in Customize and receives the built dialog; its result is
// compared with QDialog::Accepted. An empty function brings DoModal back.
void CAppToolProp::setSetupHook(std::function<int(CAppTBSetup*)> hook) { setupHook() = std::move(hook); }

bool CAppToolProp::Customize(ztmutilc::TVToolBar* bar) {
  if (!bar) return false;
  CAppTBSetup setup(this, bar);
  int r = setupHook() ? setupHook()(&setup) : setup.DoModal();
  return r == QDialog::Accepted;
}

int appRunToolbarSetup(QWidget* owner, CAppToolBarArray* array) {
  if (!array) return -1;
  ztmutilc::CTvcPropertySheet sheet(QString::fromUtf8(ztutil::utilText(5380)), owner);
  sheet.AddPage(new CAppToolProp(array));
  return sheet.exec();
}

CAppTBSetup::CAppTBSetup(QWidget* owner, ztmutilc::TVToolBar* bar) : TVTBSetup(owner, bar) {
  // The cast is unchecked, so the base dialog must give contents() a QVBoxLayout. The menu choice
  // goes above the base controls and the rest below them.
  auto* lay = static_cast<QVBoxLayout*>(contents()->layout());
  menu_ = new QRadioButton("&Menu item:", contents());
  // Numeric object names serve as control ids: ZTDialog::controlId parses them to find the help
  // topic, so a renamed control loses its topic.
  menu_->setObjectName("1269");
  script_ = new QRadioButton("&Script / program:", contents());
  script_->setObjectName("1271");
  macro_ = new QRadioButton("M&acro", contents());
  macro_->setObjectName("2071");
  edit_ = new QLineEdit(contents());
  edit_->setObjectName("1270");
  browse_ = new QPushButton("&Browse...", contents());
  browse_->setObjectName("1268");
  specific_ = new QCheckBox("T&oolbar is specific to this session only", contents());
  specific_->setObjectName("1272");
  lay->insertWidget(0, menu_);
  lay->addWidget(script_);
  lay->addWidget(macro_);
  lay->addWidget(edit_);
  lay->addWidget(browse_);
  lay->addWidget(specific_);
  // clicked comes from the user and not from setChecked, so LoadInfo can set the radio buttons
  // without starting chooseKind again.
  connect(menu_, &QRadioButton::clicked, this, [this] { chooseKind(0); });
  connect(script_, &QRadioButton::clicked, this, [this] { chooseKind(1); });
  connect(macro_, &QRadioButton::clicked, this, [this] { chooseKind(2); });
  connect(browse_, &QPushButton::clicked, this, &CAppTBSetup::browse);
  connect(edit_, &QLineEdit::editingFinished, this, [this] { SaveInfo(selected()); });
}

bool CAppTBSetup::OnInitDialog() {
  TVTBSetup::OnInitDialog();
  auto* arr = bar() ? dynamic_cast<CAppToolBarArray*>(bar()->array()) : nullptr;
  // A bar without an array, or with an array of another type, gets no macro choice.
  macroAllowed = arr && (arr->options & TB_OPTION_MACRO);
  edit_->setMaxLength(int(ztmutilc::TOOLDATA_TEXT_MAX) * 2);
  menu_->setChecked(true);
  // These stay disabled until EnableButtonContentsControls runs with a valid selection.
  for (QWidget* w : std::initializer_list<QWidget*>{menu_, script_, macro_, edit_, browse_}) w->setEnabled(false);
  macro_->setVisible(macroAllowed);
  specific_->setVisible(true);
  return true;
}

void CAppTBSetup::EnableButtonContentsControls() {
  TVTBSetup::EnableButtonContentsControls();
  int i = selected();
  if (i < 0 || i >= int(working().size())) return;
  menu_->setEnabled(true);
  script_->setEnabled(true);
  macro_->setEnabled(macroAllowed);
  // The combo and the text field take turns: kind 0 shows the combo, 1 and 2 show the field, and
  // browsing is for kind 1.
  uint32_t kind = working()[size_t(i)].kind;
  commandCombo()->setVisible(kind == 0);
  commandCombo()->setEnabled(kind == 0);
  browse_->setEnabled(kind == 1);
  edit_->setVisible(kind != 0);
  edit_->setEnabled(kind != 0);
}

void CAppTBSetup::DisableButtonContentsControls() {
  TVTBSetup::DisableButtonContentsControls();
  // The constructor creates these controls together, so testing one pointer covers all five.
  if (!menu_) return;
  for (QWidget* w : std::initializer_list<QWidget*>{menu_, script_, macro_, edit_, browse_}) w->setEnabled(false);
}

// Scripts are shown as stored, but macros pass through keyEscapeControls, which SaveInfo reverses
// with keyUnescapeControls. Keep the two in step.
void CAppTBSetup::LoadInfo(int index) {
  if (index < 0 || index >= int(working().size())) return;
  TVTBSetup::LoadInfo(index);
  const auto& b = working()[size_t(index)];
  menu_->setChecked(b.kind == 0);
  script_->setChecked(b.kind == 1);
  macro_->setChecked(b.kind == 2);
  if (b.kind == 1) edit_->setText(QString::fromStdString(b.text));
  else if (b.kind == 2) edit_->setText(QString::fromStdString(keyEscapeControls(b.text, 513)));
  else edit_->clear();
}

// Writes the controls back by the entry's present kind and leaves the kind itself to chooseKind. A
// menu entry with nothing chosen in the combo keeps its command.
void CAppTBSetup::SaveInfo(int index) {
  if (index < 0 || index >= int(working().size())) return;
  auto& b = working()[size_t(index)];
  if (b.kind == 0) {
    if (commandCombo()->currentIndex() >= 0) b.command = commandCombo()->currentData().toUInt();
  } else if (b.kind == 1) {
    b.command = ID_TOOL_SCRIPT;
    b.text = edit_->text().toStdString().substr(0, ztmutilc::TOOLDATA_TEXT_MAX);
  } else {
    b.command = ID_TOOL_MACRO;
    b.text = keyUnescapeControls(edit_->text().toStdString(), ztmutilc::TOOLDATA_TEXT_MAX + 1);
  }
}

void CAppTBSetup::chooseKind(uint32_t kind) {
  int i = selected();
  if (i < 0 || i >= int(working().size())) return;
  auto& b = working()[size_t(i)];
  if (kind == 2 && !macroAllowed) return;
  // Example: command 33188 turned into a script saves 33188. Going on to a macro does not
  // overwrite it, as the kind is then 1, and going back to 0 restores 33188.
  if (b.kind != kind) {
    // The menu command is kept aside while the button runs a script or a macro, and comes
    // back when it is a menu item again (also after going through both other kinds).
    if (b.kind == 0) b.savedCommand = b.command;
    if (kind == 0) {
      b.command = b.savedCommand;
    } else {
      b.command = kind == 1 ? ID_TOOL_SCRIPT : ID_TOOL_MACRO;
    }
    b.kind = kind;
  }
  LoadInfo(i);
  EnableButtonContentsControls();
  // Focus comes last because a disabled or hidden widget cannot take it, and the call above has
  // just enabled the right one.
  if (kind == 0)
    commandCombo()->setFocus();
  else
    edit_->setFocus();
}

void CAppTBSetup::browse() {
  std::string start = fdlgLastScriptFolder().empty() ? g_startFolder : fdlgLastScriptFolder();
  char* p = fdlgChooseFile(this, ztutil::utilText(562), start.c_str(), ztutil::utilText(563));
  if (!p) return;
  edit_->setText(QString::fromUtf8(p));
  std::free(p);
  // setText does not emit editingFinished, so the chosen path has to be stored here.
  SaveInfo(selected());
}

}  // namespace shell
