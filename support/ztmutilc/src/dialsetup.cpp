/*
 * Builds the dialing and modem dialogs and moves their contents to and from stored settings. The
 * dialing rules sit on a property page: the sheet has it filled by OnInitDialog, checked by
 * OnKillActive and saved by UpdatePageData, and the last two read the controls through rules().
 * Modems use two dialogs: the list works directly on storage and reloads after a change, while the
 * single-modem dialog edits a copy that goes back only when its checks pass. The functions at the
 * end open these windows for callers.
 */
#include "ztmutilc/dialsetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/msgbox.h"
#include "ztmutilc/tips.h"
#include "ztmutili/country.h"
#include "ztmutili/serialports.h"

namespace ztmutilc {
namespace {

QLineEdit* ruleEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(int(kDialRuleMax));
  return e;
}

// The box is modal, so focus moves to the control only after it is closed. The void result lets
// accept() report and leave in one return statement.
void complain(QWidget* w, const QString& text) {
  plat::messageBox(0, text.toUtf8().constData(), "Telvane", plat::MB_ICONSTOP);
  if (w) w->setFocus();
}

// 0 comes first because index 0 is also the fallback for a modem speed that is not in this table;
// the dialog shows it as "As the port is set".
const uint32_t kSpeeds[] = {0, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

}  // namespace

// ---- dialing rules

CDialingRulesPage::CDialingRulesPage() : CTvcPropertyPage(1960, QObject::tr("My Location")) {
  auto* lay = new QVBoxLayout(this);
  auto* where = new QGroupBox(tr("I am dialing from"), this);
  auto* f = new QFormLayout(where);
  country_ = new QComboBox(where);
  country_->setObjectName("country");
  for (const Country* c = countryTable(); c->code; ++c)
    country_->addItem(QString("%1 (%2)").arg(QString::fromUtf8(c->name)).arg(c->code), int(c->code));
  f->addRow(tr("&Country:"), country_);
  area_ = ruleEdit(where, "area");
  f->addRow(tr("&Area code:"), area_);
  lay->addWidget(where);
  auto* how = new QGroupBox(tr("How I dial from this location"), this);
  auto* g = new QFormLayout(how);
  localOutside_ = ruleEdit(how, "localOutside");
  g->addRow(tr("To reach an outside line, for &local calls dial:"), localOutside_);
  ldOutside_ = ruleEdit(how, "longDistanceOutside");
  g->addRow(tr("for long &distance calls dial:"), ldOutside_);
  ldPrefix_ = ruleEdit(how, "longDistancePrefix");
  g->addRow(tr("Long-distance &prefix:"), ldPrefix_);
  intlPrefix_ = ruleEdit(how, "internationalPrefix");
  g->addRow(tr("&International prefix:"), intlPrefix_);
  auto* waitRow = new QHBoxLayout;
  disableWaiting_ = new QCheckBox(tr("This location has call &waiting. To disable it, dial:"), how);
  disableWaiting_->setObjectName("disableCallWaiting");
  callWaiting_ = ruleEdit(how, "callWaiting");
  waitRow->addWidget(disableWaiting_);
  waitRow->addWidget(callWaiting_);
  g->addRow(waitRow);
  auto* modeRow = new QHBoxLayout;
  tone_ = new QRadioButton(tr("&Tone dial"), how);
  tone_->setObjectName("tone");
  pulse_ = new QRadioButton(tr("P&ulse dial"), how);
  pulse_->setObjectName("pulse");
  modeRow->addWidget(new QLabel(tr("The phone system at this location uses:"), how));
  modeRow->addWidget(tone_);
  modeRow->addWidget(pulse_);
  g->addRow(modeRow);
  lay->addWidget(how);
  lay->addStretch();
  connect(disableWaiting_, &QCheckBox::toggled, callWaiting_, &QWidget::setEnabled);
}

// Runs once, when the sheet first activates the page. A stored country index wins over the code,
// because findData stops at the first entry with that code and countries may share one. If neither
// gives a row, as when the code is not found and i is -1, entry 0 is selected.
bool CDialingRulesPage::OnInitDialog() {
  DialingRules r = dialLoadRules();
  // The combo lists the table in order, so its index is the table's.
  int i = r.countryIndex >= 0 ? r.countryIndex : country_->findData(int(r.countryCode));
  country_->setCurrentIndex(i >= 0 && i < country_->count() ? i : 0);
  area_->setText(QString::fromStdString(r.areaCode));
  localOutside_->setText(QString::fromStdString(r.localOutside));
  ldOutside_->setText(QString::fromStdString(r.longDistanceOutside));
  ldPrefix_->setText(QString::fromStdString(r.longDistancePrefix));
  intlPrefix_->setText(QString::fromStdString(r.internationalPrefix));
  callWaiting_->setText(QString::fromStdString(r.callWaiting));
  disableWaiting_->setChecked(!r.callWaiting.empty());
  // A new check box is already off, so setChecked(false) emits no toggled signal; without this
  // line the edit would stay enabled beside a cleared box.
  callWaiting_->setEnabled(!r.callWaiting.empty());
  (r.pulse ? pulse_ : tone_)->setChecked(true);
  return true;
}

// Starts from the stored rules so that fields without a control here keep their values on saving.
// Texts are trimmed, so " 9 " is checked and stored as "9".
DialingRules CDialingRulesPage::rules() const {
  DialingRules r = dialLoadRules();
  r.countryCode = uint16_t(country_->currentData().toInt());
  r.countryIndex = country_->currentIndex();
  r.areaCode = area_->text().trimmed().toStdString();
  r.localOutside = localOutside_->text().trimmed().toStdString();
  r.longDistanceOutside = ldOutside_->text().trimmed().toStdString();
  r.longDistancePrefix = ldPrefix_->text().trimmed().toStdString();
  r.internationalPrefix = intlPrefix_->text().trimmed().toStdString();
  // A cleared box drops the code even though its text is still in the disabled edit; OnInitDialog
  // reads an empty code back as a cleared box.
  r.callWaiting = disableWaiting_->isChecked() ? callWaiting_->text().trimmed().toStdString() : std::string();
  r.pulse = pulse_->isChecked() ? 1 : 0;
  return r;
}

// The sheet calls this before it leaves the page and before it commits, so UpdatePageData gets
// text that has passed. Each rule is paired with its edit, and the first failure ends the loop
// with one message and the focus on that field.
bool CDialingRulesPage::OnKillActive() {
  DialingRules r = rules();
  struct {
    const std::string* text;
    QLineEdit* edit;
  } fields[] = {{&r.areaCode, area_},     {&r.localOutside, localOutside_}, {&r.longDistanceOutside, ldOutside_},
                {&r.longDistancePrefix, ldPrefix_}, {&r.internationalPrefix, intlPrefix_}, {&r.callWaiting, callWaiting_}};
  for (auto& f : fields) {
    bool ok = dialIsRuleText(*f.text);
    // The area code must be digits only, on top of the common rule: "212" passes, "2*2" does not.
    // An empty one passes this part, as there is no character to find.
    if (f.edit == area_) ok = ok && f.text->find_first_not_of("0123456789") == std::string::npos;
    if (!ok) {
      complain(f.edit, tr("Use only digits and the dial characters * # , W @ ! (at most %1).").arg(kDialRuleMax));
      return false;
    }
  }
  return true;
}

void CDialingRulesPage::UpdatePageData() {
  if (!dialSaveRules(rules())) plat::messageBox(0, "The dialing rules could not be saved.", "Telvane", plat::MB_ICONSTOP);
}

// ---- one modem

CModemDialog::CModemDialog(const CModemData& modem, QWidget* parent, const std::vector<std::string>& ports)
    : QDialog(parent), modem_(modem) {
  setObjectName("ModemDialog");
  setWindowTitle(tr("Modem Properties"));
  auto* lay = new QVBoxLayout(this);
  auto* f = new QFormLayout;
  name_ = new QLineEdit(QString::fromUtf8(modem.name.c_str()), this);
  name_->setObjectName("name");
  name_->setMaxLength(80);
  f->addRow(tr("&Name:"), name_);
  kind_ = new QComboBox(this);
  kind_->setObjectName("kind");
  kind_->addItem(tr("Direct to the port"), 1);
  kind_->addItem(tr("Modem on the port"), 2);
  kind_->setCurrentIndex(modem.kind == 2 ? 1 : 0);
  f->addRow(tr("&Connection:"), kind_);
  device_ = new QComboBox(this);
  device_->setObjectName("device");
  device_->setEditable(true);
  std::vector<std::string> list = ports.empty() ? scanSerialPorts() : ports;
  for (const auto& p : list) device_->addItem(QString::fromStdString(p));
  QString dev = QString::fromUtf8(modem.device.c_str());
  // The stored device may be missing from the list, for instance an unplugged adapter; adding it
  // keeps a plain OK from switching the modem to another port.
  if (!dev.isEmpty() && device_->findText(dev) < 0) device_->addItem(dev);
  if (!dev.isEmpty()) device_->setCurrentText(dev);
  f->addRow(tr("&Port:"), device_);
  speed_ = new QComboBox(this);
  speed_->setObjectName("speed");
  for (uint32_t s : kSpeeds) speed_->addItem(s ? QString::number(s) : tr("As the port is set"), s);
  int si = speed_->findData(modem.speed);
  speed_->setCurrentIndex(si >= 0 ? si : 0);
  f->addRow(tr("Maximum &speed:"), speed_);
  // An empty command is shown as its default, so OK without touching the field stores that default
  // text.
  auto cmd = [this, f](const char* name, const QString& label, const DString& value, const char* dflt) {
    auto* e = new QLineEdit(value.IsEmpty() ? QString(dflt) : QString::fromUtf8(value.c_str()), this);
    e->setObjectName(name);
    e->setMaxLength(int(kModemCommandMax));
    f->addRow(label, e);
    return e;
  };
  init_ = cmd("init", tr("&Initialise:"), modem.initCommand, "ATZ");
  setup_ = cmd("setup", tr("S&et up:"), modem.setupCommand, "ATE0V1");
  dial_ = cmd("dial", tr("&Dial:"), modem.dialCommand, "ATDT");
  lay->addLayout(f);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  lay->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &CModemDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// All checks come before the first write to modem_, so a refused OK leaves the copy as it was and
// the dialog open.
void CModemDialog::accept() {
  QString name = name_->text().trimmed();
  if (name.isEmpty()) return complain(name_, tr("Enter a name for the modem."));
  QString dev = device_->currentText().trimmed();
  if (!dev.startsWith('/')) return complain(device_, tr("Choose the port the modem is on."));
  for (QLineEdit* e : {init_, setup_, dial_}) {
    // toLatin1 replaces characters outside Latin-1, typically with '?', which is itself printable;
    // converting back and comparing catches that loss before duIsModemCommand sees the bytes.
    QByteArray b = e->text().toLatin1();
    if (e->text() != QString::fromLatin1(b) || !duIsModemCommand(b.constData()))
      return complain(e, tr("A modem command is one line of printable characters."));
  }
  modem_.name = DString(name.toUtf8().toStdString());
  modem_.kind = uint16_t(kind_->currentData().toInt());
  modem_.type = modem_.kind == 2 ? "TAPI" : "";
  modem_.tapi = modem_.kind == 2 ? 1 : 0;
  modem_.device = DString(dev.toUtf8().toStdString());
  // The port name is the last part of the path: /dev/ttyUSB0 gives ttyUSB0.
  modem_.portName = DString(dev.section('/', -1).toUtf8().toStdString());
  modem_.speed = speed_->currentData().toUInt();
  modem_.initCommand = DString(init_->text().toLatin1().toStdString());
  modem_.setupCommand = DString(setup_->text().toLatin1().toStdString());
  modem_.dialCommand = DString(dial_->text().toLatin1().toStdString());
  QDialog::accept();
}

// Returns 1 with modem replaced after OK, or 0 with modem untouched; saving is left to the caller.
int runModemDialog(QWidget* parent, CModemData& modem) {
  CModemDialog d(modem, parent);
  if (d.exec() != QDialog::Accepted) return 0;
  modem = d.modem();
  return 1;
}

// ---- the modem list

CModemSetupDialog::CModemSetupDialog(QWidget* parent, bool sessionsOpen) : QDialog(parent) {
  setObjectName("ModemSetup");
  setWindowTitle(tr("Modems"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(tr("The following modems and ports are set up:"), this));
  auto* row = new QHBoxLayout;
  list_ = new QListWidget(this);
  list_->setObjectName("modems");
  row->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout;
  auto* add = new QPushButton(tr("&Add..."), this);
  add->setObjectName("add");
  props_ = new QPushButton(tr("&Properties..."), this);
  props_->setObjectName("properties");
  remove_ = new QPushButton(tr("&Remove"), this);
  remove_->setObjectName("remove");
  for (auto* b : {add, props_, remove_}) buttons->addWidget(b);
  buttons->addStretch();
  row->addLayout(buttons);
  lay->addLayout(row);
  if (sessionsOpen) {
    auto* note = new QLabel(tr("Sessions are open: changes apply to their next connection."), this);
    note->setObjectName("sessionsOpen");
    lay->addWidget(note);
  }
  auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
  lay->addWidget(box);
  // Close has the reject role, so the button box reports it through rejected. Adding, editing and
  // removing write to storage at once, which leaves nothing to confirm or undo here.
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::accept);
  connect(add, &QPushButton::clicked, this, &CModemSetupDialog::addModem);
  connect(props_, &QPushButton::clicked, this, &CModemSetupDialog::editModem);
  connect(remove_, &QPushButton::clicked, this, &CModemSetupDialog::removeModem);
  connect(list_, &QListWidget::itemDoubleClicked, this, &CModemSetupDialog::editModem);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int r) {
    remove_->setEnabled(r >= 0);
    props_->setEnabled(r >= 0);
  });
  resize(420, 260);
  reload();
}

void CModemSetupDialog::reload() {
  list_->clear();
  for (int i = 0, n = duGetModemCount(); i < n; ++i) {
    CModemData m;
    if (!duLoadModem(i, m)) continue;
    QString text = QString::fromUtf8(m.name.c_str());
    if (!m.device.IsEmpty()) text += QString(" (%1)").arg(QString::fromUtf8(m.device.c_str()));
    auto* item = new QListWidgetItem(text, list_);
    // A row is not a modem index, because an entry that fails to load is skipped: if index 1 of 0
    // to 2 fails, row 1 holds index 2. The modem's own number therefore travels with the item and
    // finds it again for editing or removal.
    item->setData(Qt::UserRole, m.number);
  }
  if (list_->count()) list_->setCurrentRow(0);
  // In a list that is empty from the start the current row stays -1 and no currentRowChanged
  // arrives, so the buttons are set here as well.
  remove_->setEnabled(list_->currentRow() >= 0);
  props_->setEnabled(list_->currentRow() >= 0);
}

namespace {
// Reads storage afresh until the number matches. out doubles as the scratch record, so after false
// it may hold some other modem.
bool loadByNumber(uint32_t number, CModemData& out) {
  for (int i = 0, n = duGetModemCount(); i < n; ++i)
    if (duLoadModem(i, out) && out.number == number) return true;
  return false;
}
void saveOrComplain(const CModemData& m) {
  if (!duSaveModem(m)) plat::messageBox(0, "The modem could not be saved.", "Telvane", plat::MB_ICONSTOP);
}
}  // namespace

void CModemSetupDialog::addModem() {
  CModemData m;
  m.number = duGetNextModemNumber();
  m.kind = 2;
  m.created = 0;
  // A number above 0xFFFF (65535) ends the call before the dialog opens.
  if (m.number > 0xFFFF || !runModemDialog(this, m)) return;
  saveOrComplain(m);
  reload();
}

void CModemSetupDialog::editModem() {
  auto* item = list_->currentItem();
  CModemData m;
  if (!item || !loadByNumber(item->data(Qt::UserRole).toUInt(), m)) return;
  if (!runModemDialog(this, m)) return;
  saveOrComplain(m);
  reload();
}

void CModemSetupDialog::removeModem() {
  auto* item = list_->currentItem();
  if (!item) return;
  duDeleteModem(item->data(Qt::UserRole).toUInt());
  reload();
}

// ---- the entry points

int doDialingSetup(QWidget* window, int /*mode*/, int direct) {
  // With direct zero, window must itself be a property sheet: the page is added to it and that
  // sheet is run; null or another kind of window gives 0. Otherwise a local sheet is used with
  // window as parent. Either way the sheet owns the page, since adding a tab reparents it.
  if (!direct) {
    auto* sheet = qobject_cast<CTvcPropertySheet*>(window);
    if (!sheet) return 0;
    sheet->AddPage(new CDialingRulesPage);
    return sheet->DoModal() == 1 ? 1 : 0;
  }
  CTvcPropertySheet sheet(QObject::tr("Dialing Properties"), window, 0);
  sheet.AddPage(new CDialingRulesPage);
  return sheet.DoModal() == 1 ? 1 : 0;
}

// A state of 2 adds the dialog's note about open sessions. The result is 1 whatever was done, as
// changes are stored inside the dialog.
int doModemSetup(QWidget* window, int /*mode*/, int state) {
  CModemSetupDialog d(window, state == 2);
  d.exec();
  return 1;
}

}  // namespace ztmutilc
