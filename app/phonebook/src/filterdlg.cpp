/*
 * Lets the user edit the phonebook filter and try it on the list before deciding. The dialog edits
 * a working copy in the global preferences, while the state at opening waits in savedFilter_,
 * savedBlock_ and savedDisplay_. takeOut() makes that split, fill() shows the copy in the
 * controls, readControls() brings edits back, and apply() or done() packs them. Cancel, Reset and
 * closing without an answer return through putBack(); OK deletes the saved filter.
 */
#include "phonebook/filterdlg.h"

#include <strings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "phonebook/document.h"
#include "phonebook/filter.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "ztutil/conn.h"

namespace phonebook {

namespace {

// The display setting that stands for the filtered list. The Filter menu item has the same number
// as its id and is ticked on this value.
constexpr uint16_t kDisplayFilter = 33126;

QString textOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  return {};
}

}  // namespace

PhoneFilterDialog::PhoneFilterDialog(QWidget* parent) : shell::ZTDialog(1911, parent) {
  setWindowTitle("Filter");
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = 53318;
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel("Entries which match ALL selected criteria below will be displayed"));
  auto* grid = new QGridLayout;
  top->addLayout(grid);
  struct {
    int check, control;
    const char* label;
    uint16_t bit;
    int slot;
    int kind;  // 0 edit, 1 drop-down list, 2 editable combo
  } defs[] = {
      {1783, 1784, "&Session names beginning with:", PBF_NAME_BEGINS, 0, 0},
      {1781, 1782, "Session names &containing:", PBF_NAME_CONTAINS, 1, 0},
      {1772, 1773, "File names &beginning with:", PBF_FILE_BEGINS, 2, 0},
      {1770, 1771, "&File names containing:", PBF_FILE_CONTAINS, 3, 0},
      {1774, 1775, "Phone &numbers beginning with:", PBF_PHONE_BEGINS, 8, 0},
      {1778, 1779, "Port &type:", PBF_PORT_TYPE, 4, 1},
      {1776, 1777, "Port na&me:", PBF_PORT_NAME, 5, 2},
  };
  int r = 0;
  for (auto& d : defs) {
    auto* check = new QCheckBox(d.label);
    check->setObjectName(QString::number(d.check));
    QWidget* control;
    if (d.kind == 0) {
      auto* e = new QLineEdit;
      e->setMaxLength(int(kFilterTextMax));
      connect(e, &QLineEdit::textEdited, this, [this] { edited(); });
      control = e;
    } else {
      auto* c = new QComboBox;
      c->setEditable(d.kind == 2);
      if (d.kind == 2) c->lineEdit()->setMaxLength(int(kFilterTextMax));
      connect(c, &QComboBox::currentIndexChanged, this, [this] { edited(); });
      // Typing into the editable combo arrives here and a pick from the list arrives above, so
      // both are counted as edits.
      connect(c, &QComboBox::editTextChanged, this, [this] { edited(); });
      (d.kind == 1 ? portType_ : portName_) = c;
      control = c;
    }
    control->setObjectName(QString::number(d.control));
    // The handler below takes its own copy of the row, since a reference into rows_ could dangle
    // when rows_ grows.
    Row row{check, control, d.bit, d.slot};
    connect(check, &QCheckBox::toggled, this, [this, row](bool on) {
      row.text->setEnabled(on);
      edited();
      if (on) row.text->setFocus();
    });
    grid->addWidget(check, r, 0);
    grid->addWidget(control, r++, 1);
    rows_.push_back(row);
  }
  auto* box = new QDialogButtonBox;
  box->addButton(QDialogButtonBox::Ok)->setObjectName("1");
  box->addButton(QDialogButtonBox::Cancel)->setObjectName("2");
  applyButton_ = box->addButton("&Apply", QDialogButtonBox::ApplyRole);
  applyButton_->setObjectName("1769");
  auto* resetButton = box->addButton("&Reset", QDialogButtonBox::ResetRole);
  resetButton->setObjectName("1780");
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(applyButton_, &QPushButton::clicked, this, &PhoneFilterDialog::apply);
  connect(resetButton, &QPushButton::clicked, this, &PhoneFilterDialog::reset);
  top->addWidget(box);
  // Drivers are asked for by number from 0 until the first result that is not 0.
  for (uint32_t i = 0;; ++i) {
    std::string name;
    if (ztutil::ComEnumDrivers(i, &name) != 0) break;
    portType_->addItem(QString::fromStdString(name));
  }
  // The order matters: fill() shows the working copy that takeOut() makes, and it looks the port
  // type up among the drivers added above.
  takeOut();
  fill();
}

PhoneFilterDialog::~PhoneFilterDialog() {
  shell::g_helpContext = savedHelp_;
  if (!answered_) putBack();  // closed without an answer: the opening's filter comes back
}

// The filter of the opening is set aside and a working copy made from the packed block.
void PhoneFilterDialog::takeOut() {
  shell::ProgramPrefs* p = shell::g_prefs;
  if (!p) return;
  savedDisplay_ = uint16_t(shell::prefsGetPbDisplay(p));
  savedFilter_ = static_cast<PhoneFilter*>(p->activeFilter);
  // Cleared before the load, because pbfLoadCriteria() deletes whatever activeFilter points to and
  // savedFilter_ would dangle.
  p->activeFilter = nullptr;
  savedBlock_ = p->filterBlock;
  pbfLoadCriteria(p);
}

// Deletes the working copy and gives the saved filter back to the preferences. savedFilter_ is
// nulled so that the filter has one owner.
void PhoneFilterDialog::putBack() {
  shell::ProgramPrefs* p = shell::g_prefs;
  if (!p) return;
  pbfFreeCriteria(p);
  p->activeFilter = savedFilter_;
  savedFilter_ = nullptr;
  p->filterBlock = savedBlock_;
  shell::prefsSetPbDisplay(p, savedDisplay_);
}

void PhoneFilterDialog::fill() {
  // Setting check boxes and combos from code sends the same signals as the user does. edited()
  // ignores them while this is set.
  filling_ = true;
  PhoneFilter* f = pbfActive(shell::g_prefs);
  PhoneFilter none;
  if (!f) f = &none;
  for (auto& r : rows_) {
    r.check->setChecked(f->flags & r.bit);
    const QString t = QString::fromStdString(f->texts[size_t(r.slot)]);
    if (auto* e = qobject_cast<QLineEdit*>(r.text)) e->setText(t);
    // Set directly, because toggled is sent only on a change: a box that was and stays unticked
    // would leave its control enabled.
    r.text->setEnabled(r.check->isChecked());
  }
  // The stored texts are upper-cased by every load, so the driver is found ignoring case.
  portType_->setCurrentIndex(portType_->findText(QString::fromStdString(f->texts[4]), Qt::MatchFixedString));
  portName_->setEditText(QString::fromStdString(f->texts[5]));
  // Apply is available from the start, so the stored filter can be switched on without an edit.
  applyButton_->setEnabled(true);
  changed_ = false;
  filling_ = false;
}

void PhoneFilterDialog::edited() {
  if (filling_) return;
  changed_ = true;
  applyButton_->setEnabled(true);
}

void PhoneFilterDialog::readControls() {
  PhoneFilter* f = pbfActive(shell::g_prefs);
  if (!f) return;
  for (auto& r : rows_) {
    if (r.check->isChecked())
      f->flags |= r.bit;
    else
      f->flags &= uint16_t(~r.bit);
    std::string t = textOf(r.text).left(int(kFilterTextMax)).toStdString();
    // A text that differs only in case is left as stored, since matching ignores case anyway.
    if (strcasecmp(t.c_str(), f->texts[size_t(r.slot)].c_str()) != 0) f->texts[size_t(r.slot)] = t;
  }
}

void PhoneFilterDialog::refresh() {
  // The filter works on the entries kept: nothing is read again.
  if (thePhonebook) thePhonebook->Refilter();
}

void PhoneFilterDialog::apply() {
  applied_ = true;
  shell::prefsSetPbDisplay(shell::g_prefs, kDisplayFilter);
  readControls();
  pbfPackCriteria(shell::g_prefs);
  applyButton_->setEnabled(false);
  changed_ = false;  // what was applied is no longer an edit of its own
  refresh();
}

void PhoneFilterDialog::reset() {
  // putBack() has to come first: takeOut() alone would save the working copy over savedFilter_ and
  // lose the filter of the opening.
  putBack();
  takeOut();
  fill();
  refresh();
}

void PhoneFilterDialog::done(int r) {
  if (r == QDialog::Accepted) {
    readControls();
    pbfPackCriteria(shell::g_prefs);
    delete savedFilter_;
    savedFilter_ = nullptr;
    // False after an Apply with no later edit, so OK does not filter the list a second time.
    if (changed_) {
      applied_ = true;
      shell::prefsSetPbDisplay(shell::g_prefs, kDisplayFilter);
      readControls();
      pbfPackCriteria(shell::g_prefs);
      refresh();
    }
    if (applied_) shell::prefsSetPbDisplay(shell::g_prefs, kDisplayFilter);
  } else {
    putBack();
    // Without an Apply the list still shows the old state and needs no refresh.
    if (applied_) refresh();
  }
  // Keeps the destructor from calling putBack() again, which would delete the filter just restored
  // and leave none active.
  answered_ = true;
  shell::ZTDialog::done(r);
}

}  // namespace phonebook
