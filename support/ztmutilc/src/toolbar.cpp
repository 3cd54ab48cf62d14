/*
 * Builds toolbars from lists of command numbers, groups them in an array, stores them in an ini
 * file and lets the user edit them in a dialog. A click becomes commandPressed on the bar, which
 * the array passes on as its own command signal. Array and bar point at each other while the
 * parent widget owns the bar, so whichever goes first must clear the link. The setup dialog edits
 * a copy of the buttons and hands it back through setButtons on OK. Labels come from commandText,
 * so its provider must be set before bars are filled.
 */
#include "ztmutilc/toolbar.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/system.h"

namespace ztmutilc {
namespace {
// A function-local static is built on first use, so a provider may be set even from another file's
// static initializer.
CommandTextFn& provider() {
  static CommandTextFn fn;
  return fn;
}
}  // namespace

void setCommandTextProvider(CommandTextFn fn) { provider() = std::move(fn); }
// The text may have two parts split by a newline: the first line labels the button, the rest is
// the longer fly-by text. Without a provider the number itself is the text, so command 57 reads
// "57".
QString commandText(uint32_t command) {
  if (provider()) return provider()(command);
  return QString::number(command);
}

// ---- TVToolBar

TVToolBar::TVToolBar(CToolBarArray* array, QWidget* parent) : QToolBar(parent), array_(array) {
  setObjectName("TVToolBar");
}
TVToolBar::~TVToolBar() {
  if (array_) array_->removeBar(this);
}

void TVToolBar::setButtons(const std::vector<TOOLDATA>& buttons) {
  buttons_ = buttons;
  // Only the bar's own copy is cut to TOOLDATA_TEXT_MAX bytes; the caller's list stays as it was.
  for (auto& b : buttons_)
    if (b.text.size() > TOOLDATA_TEXT_MAX) b.text.resize(TOOLDATA_TEXT_MAX);
  rebuild();
}

// Replaces the actions with one per entry of buttons_, where command 0 gives a separator. Each
// action keeps its index in buttons_, separators counted: for commands {1, 0, 2} the action of
// command 2 holds index 2.
void TVToolBar::rebuild() {
  clear();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const auto& b = buttons_[i];
    if (b.command == 0) {
      addSeparator();
      continue;
    }
    QString tip = commandText(b.command).section('\n', 0, 0);
    // An empty text would leave a button without a label, so the number stands in.
    QAction* a = addAction(tip.isEmpty() ? QString::number(b.command) : tip);
    a->setData(int(i));
    a->setObjectName(QString::number(b.command));
    a->setToolTip(tip);
    // The lambda holds the index, not the command, and looks the entry up at click time; the
    // bounds check covers a list that has become shorter since.
    connect(a, &QAction::triggered, this, [this, i] {
      if (i < buttons_.size()) emit commandPressed(buttons_[i].command, int(i));
    });
  }
}

// Answers an index into buttons_, or -1 over empty space and separators.
int TVToolBar::buttonIndexAt(const QPoint& pos) const {
  QAction* a = actionAt(pos);
  if (!a || a->isSeparator()) return -1;
  return a->data().toInt();
}

// "Open\nOpens a file" gives "Opens a file"; a text without a newline is returned whole.
QString TVToolBar::GetFlyByText(uint32_t command) const {
  QString t = commandText(command);
  return t.contains('\n') ? t.section('\n', 1) : t;
}

bool TVToolBar::Customize() {
  TVTBSetup setup(parentWidget(), this);
  return setup.DoModal() == QDialog::Accepted;
}

// ---- CToolBarArray

CToolBarArray::CToolBarArray(const QString& key) : key_(key) {}
// A bar can outlive the array. With array_ cleared, its destructor no longer calls removeBar on an
// object that is gone.
CToolBarArray::~CToolBarArray() {
  for (auto* b : bars_) b->array_ = nullptr;  // bars are owned by their parent widgets
}

TVToolBar* CToolBarArray::CreateToolBar(QWidget* parent) { return new TVToolBar(this, parent); }

// Each command becomes one TOOLDATA whose image is the command's position in table_; if it stands
// there twice, the later position wins. The bar joins bars_ at the end, so its index is the order
// of adding.
TVToolBar* CToolBarArray::AddToolBar(QWidget* parent, const QString& name, const std::vector<uint32_t>& commands) {
  TVToolBar* bar = CreateToolBar(parent);
  if (!bar) return nullptr;
  bar->setWindowTitle(name);
  std::vector<TOOLDATA> data;
  for (uint32_t c : commands) {
    TOOLDATA d;
    d.command = c;
    for (size_t i = 0; i < table_.size(); ++i)
      if (table_[i] == c) d.image = int(i);
    data.push_back(d);
  }
  bar->setButtons(data);
  // A bar of a main window docks in it.
  if (auto* main = qobject_cast<QMainWindow*>(parent)) {
    main->addToolBar(bar);
    bar->show();  // a bar added to a shown window stays hidden until it is shown
  }
  // Having the array as receiver ends the connection with the array, even if the bar lives on.
  connect(bar, &TVToolBar::commandPressed, this, [this](uint32_t c, int) { emit command(c); });
  bars_.push_back(bar);
  return bar;
}

// A negative value toggles, 0 hides and a positive value shows. The toggle treats the bars as one:
// if even one is visible, all are hidden.
void CToolBarArray::ShowActiveBars(int how) {
  bool show = how < 0 ? !AreBarsVisible() : how != 0;
  for (auto* b : bars_) b->setVisible(show);
}

// Tests isHidden rather than isVisible, so a bar not itself hidden counts even while its window is
// not on screen.
bool CToolBarArray::AreBarsVisible() const {
  for (auto* b : bars_)
    if (!b->isHidden()) return true;
  return false;
}

void CToolBarArray::Destroy() {
  std::vector<TVToolBar*> bars;
  // The list is emptied before the deletes, and each array_ is cleared, so no bar destructor
  // changes a list being walked.
  bars.swap(bars_);
  for (auto* b : bars) {
    b->array_ = nullptr;
    delete b;
  }
}

int CToolBarArray::indexOf(const TVToolBar* bar) const {
  for (size_t i = 0; i < bars_.size(); ++i)
    if (bars_[i] == bar) return int(i);
  return -1;
}

void CToolBarArray::removeBar(TVToolBar* bar) {
  std::erase(bars_, bar);
}

// The widget may be the bar itself or a child such as one of its tool buttons. False means it
// belongs to no bar here; text may be null when only that answer is wanted.
bool CToolBarArray::GetTipText(const QWidget* from, uint32_t command, QString* text) const {
  for (auto* b : bars_)
    if (b == from || (from && b->isAncestorOf(from))) {
      if (text) *text = b->GetFlyByText(command);
      return true;
    }
  return false;
}

QString CToolBarArray::storageFile() {
  return QString::fromStdString(plat::configFolder()) + "/toolbars.ini";
}

bool CToolBarArray::Save() const {
  if (key_.isEmpty()) return false;
  plat::ensureFolder(plat::configFolder());
  QSettings s(storageFile(), QSettings::IniFormat);
  // The old group goes first. Otherwise saving one bar over three would leave the entries of Bar1
  // and Bar2 in the file.
  s.remove(key_);
  s.beginGroup(key_);
  s.setValue("Count", int(bars_.size()));
  for (size_t i = 0; i < bars_.size(); ++i) {
    s.beginGroup(QString("Bar%1").arg(i));
    s.setValue("Name", bars_[i]->windowTitle());
    s.setValue("Visible", !bars_[i]->isHidden());
    const auto& bs = bars_[i]->buttons();
    s.beginWriteArray("Button", int(bs.size()));
    for (size_t j = 0; j < bs.size(); ++j) {
      s.setArrayIndex(int(j));
      s.setValue("Kind", bs[j].kind);
      s.setValue("Command", bs[j].command);
      s.setValue("Saved", bs[j].savedCommand);
      // Base64 carries the bytes of the text through the ini file unchanged, whatever their
      // encoding.
      s.setValue("Text", QByteArray::fromStdString(bs[j].text).toBase64());
    }
    s.endArray();
    s.endGroup();
  }
  s.endGroup();
  s.sync();
  return s.status() == QSettings::NoError;
}

// Adds the stored bars behind those already in the array; it does not remove existing ones. False
// means no usable count was found and no bar was made.
bool CToolBarArray::Load(QWidget* parent) {
  QSettings s(storageFile(), QSettings::IniFormat);
  s.beginGroup(key_);
  bool ok = false;
  int n = s.value("Count", -1).toInt(&ok);
  if (!ok || n < 0 || n > 64) return false;  // a damaged count is treated as nothing stored
  for (int i = 0; i < n; ++i) {
    s.beginGroup(QString("Bar%1").arg(i));
    int m = s.beginReadArray("Button");
    std::vector<uint32_t> cmds;
    std::vector<TOOLDATA> data;
    for (int j = 0; j < m && j < 256; ++j) {
      s.setArrayIndex(j);
      TOOLDATA d;
      d.kind = s.value("Kind").toUInt();
      if (d.kind > 2) d.kind = 0;
      d.command = s.value("Command").toUInt();
      d.savedCommand = s.value("Saved").toUInt();
      d.text = QByteArray::fromBase64(s.value("Text").toByteArray()).left(int(TOOLDATA_TEXT_MAX)).toStdString();
      data.push_back(d);
      cmds.push_back(d.command);
    }
    s.endArray();
    // Name and Visible belong to the bar's group, so they are read only after endArray has left
    // the button array.
    TVToolBar* bar = AddToolBar(parent, s.value("Name").toString(), cmds);
    // AddToolBar knows only the commands; this second fill brings in kind, saved command and text.
    if (bar) bar->setButtons(data);
    // Hiding must come after AddToolBar, which shows a bar docked in a main window.
    if (bar && !s.value("Visible", true).toBool()) bar->hide();
    s.endGroup();
  }
  return true;
}

// ---- TVTBSetup

TVTBSetup::TVTBSetup(QWidget* owner, TVToolBar* bar) : QDialog(owner), bar_(bar) {
  setObjectName("1838");
  setWindowTitle(tr("Customize Toolbar"));
  // Working on a copy means that Cancel leaves the bar untouched.
  if (bar_) working_ = bar_->buttons();
  auto* lay = new QHBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("24625");
  lay->addWidget(list_);
  auto* right = new QVBoxLayout;
  contents_ = new QWidget(this);
  auto* cl = new QVBoxLayout(contents_);
  combo_ = new QComboBox(contents_);
  combo_->setObjectName("24624");
  cl->addWidget(combo_);
  right->addWidget(contents_);
  right->addStretch();
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  right->addWidget(box);
  lay->addLayout(right);
  connect(box, &QDialogButtonBox::accepted, this, &TVTBSetup::accept);
  connect(box, &QDialogButtonBox::rejected, this, &TVTBSetup::reject);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { select(row); });
}
TVTBSetup::~TVTBSetup() = default;

void TVTBSetup::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only the first show fills the controls; showing the dialog again keeps the edits.
  if (!inited_) {
    inited_ = true;
    OnInitDialog();
  }
}

bool TVTBSetup::OnInitDialog() {
  inited_ = true;
  // Clearing the list can change its current row, which would call select in the middle of the
  // refill.
  list_->blockSignals(true);
  list_->clear();
  for (auto& b : working_)
    list_->addItem(b.command ? commandText(b.command).section('\n', 0, 0) : tr("(separator)"));
  list_->blockSignals(false);
  combo_->clear();
  std::vector<uint32_t> table = bar_ && bar_->array() ? bar_->array()->buttonTable() : std::vector<uint32_t>{};
  for (uint32_t c : table)
    if (c > 25) combo_->addItem(commandText(c).section('\n', 0, 0), c);
  DisableButtonContentsControls();
  return true;
}

void TVTBSetup::select(int index) {
  if (!inited_) OnInitDialog();
  // One combo box serves all rows, so the row being left must be stored before LoadInfo overwrites
  // the combo.
  if (selected_ >= 0 && selected_ < int(working_.size())) SaveInfo(selected_);
  selected_ = index;
  if (index < 0 || index >= int(working_.size()) || working_[size_t(index)].command == 0) {
    DisableButtonContentsControls();
    return;
  }
  LoadInfo(index);
  EnableButtonContentsControls();
  if (list_->currentRow() != index) {
    // Needed when select is called from code: moving the row with signals on would enter select
    // again.
    list_->blockSignals(true);
    list_->setCurrentRow(index);
    list_->blockSignals(false);
  }
}

void TVTBSetup::SaveInfo(int index) {
  if (index < 0 || index >= int(working_.size())) return;
  auto& b = working_[size_t(index)];
  if (b.kind == 0 && combo_->currentIndex() >= 0) b.command = combo_->currentData().toUInt();
}

void TVTBSetup::LoadInfo(int index) {
  if (index < 0 || index >= int(working_.size())) return;
  // A command the combo does not offer gives -1, which clears the choice; SaveInfo then leaves
  // that command alone.
  int i = combo_->findData(working_[size_t(index)].command);
  combo_->setCurrentIndex(i);
}

void TVTBSetup::EnableButtonContentsControls() { combo_->setEnabled(true); }
void TVTBSetup::DisableButtonContentsControls() { combo_->setEnabled(false); }

void TVTBSetup::accept() {
  // select stores a row only when it is left, so the row still selected has to be stored here.
  if (selected_ >= 0) SaveInfo(selected_);
  if (bar_) bar_->setButtons(working_);
  QDialog::accept();
}

// ---- CToolProp

CToolProp::CToolProp(CToolBarArray* array, int templateId) : CTvcPropertyPage(templateId, tr("Toolbars")), array_(array) {
  auto* lay = new QVBoxLayout(this);
  bars_ = new QListWidget(this);
  bars_->setObjectName("24593");
  lay->addWidget(bars_);
  auto* cust = new QPushButton(tr("&Customize..."), this);
  cust->setObjectName("24594");
  lay->addWidget(cust);
  connect(cust, &QPushButton::clicked, this, [this] {
    if (array_) Customize(array_->bar(bars_->currentRow()));
  });
}

// Rows follow the array's order, which lets the Customize button use the current row as the bar
// index.
bool CToolProp::OnInitDialog() {
  bars_->clear();
  if (array_)
    for (int i = 0; i < array_->count(); ++i) bars_->addItem(array_->bar(i)->windowTitle());
  return true;
}

bool CToolProp::Customize(TVToolBar* bar) { return bar && bar->Customize(); }

}  // namespace ztmutilc
