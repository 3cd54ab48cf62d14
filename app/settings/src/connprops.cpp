// Connection Properties of a serial device, and the speed warning.
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <strings.h>

#include "connprops.h"
#include "pages.h"
#include "shell/globals.h"

namespace settings {

namespace {
// Edits the port settings, priority and extra modem commands of a serial session, and warns when
// one of two speeds is newly chosen. OnInitDialog remembers the opening state, takes a hold on the
// connection and lets portSettings() switch on the controls the device supports. OnOK may ask
// about the speed, then store() copies the controls back, gives up the hold and commits. OnCancel
// puts back the opening device instead. The methods share no widget pointers: they find controls
// by numeric id.
const uint32_t kSpeeds[] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 115200};

// The id becomes the object name, which is what ctl() searches for; a widget made without it
// cannot be found later.
template <typename W>
W* make(QWidget* parent, int id) {
  auto* w = new W(parent);
  w->setObjectName(QString::number(id));
  return w;
}

PortObject* portOf(session::SessionContext* c) { return sessionDevicePort(c); }
}  // namespace

CSpeedWarning::CSpeedWarning(session::SessionContext* c, uint32_t speed, QWidget* parent)
    : QDialog(parent), c_(c), speed_(speed) {
  setObjectName("CSpeedWarning");
  setWindowTitle("Warning");
  auto* lay = new QVBoxLayout(this);
  // Only 14400 and 28800 are expected here; OnOK asks for no other speed.
  const char* rate = speed == 14400 ? "14,400" : "28,800";
  auto* text = make<QLabel>(this, 4005);
  text->setWordWrap(true);
  text->setText(QString::fromStdString(ztutil::utilFormatText(3187, rate, rate, rate)).left(255));
  lay->addWidget(text);
  auto* row = new QHBoxLayout;
  auto* next = make<QPushButton>(this, 4003);
  next->setText(tx(3184));
  auto* keep = make<QPushButton>(this, 4004);
  keep->setText(tx(speed == 14400 ? 3185 : 3186));
  auto* cancel = make<QPushButton>(this, 2);
  cancel->setText("Cancel");
  row->addWidget(next);
  row->addWidget(keep);
  row->addWidget(cancel);
  lay->addLayout(row);
  // The result codes are a contract with OnOK: -1 moves to the next speed in the list, -2 keeps
  // the chosen one, and 2 returns to the dialog without storing.
  connect(next, &QPushButton::clicked, this, [this] { done(-1); });
  connect(keep, &QPushButton::clicked, this, [this] { done(-2); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

CSetupCommunications::CSetupCommunications(session::SessionContext* c, QWidget* parent)
    : shell::ZTDialog(1842, parent), c_(c) {
  setObjectName("CSetupCommunications");
  setWindowTitle("Connection Properties");
  auto* lay = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  g->addWidget(new QLabel("Port type:", this), 0, 0);
  g->addWidget(make<QLabel>(this, 1217), 0, 1);
  g->addWidget(make<QLabel>(this, 1374), 1, 0);
  g->addWidget(make<QLabel>(this, 1216), 1, 1);
  g->addWidget(make<QLabel>(this, 1371), 2, 0);
  g->addWidget(make<QLabel>(this, 1215), 2, 1);
  auto* sl = make<QLabel>(this, 1367);
  sl->setText("&Maximum speed:");
  g->addWidget(sl, 3, 0);
  auto* speed = make<QComboBox>(this, 1366);
  speed->setEditable(true);
  g->addWidget(speed, 3, 1);
  auto* pl = make<QLabel>(this, 1373);
  pl->setText("&Parity:");
  g->addWidget(pl, 4, 0);
  g->addWidget(make<QComboBox>(this, 1372), 4, 1);
  g->addWidget(new QLabel("P&riority:", this), 5, 0);
  g->addWidget(make<QComboBox>(this, 1375), 5, 1);
  lay->addLayout(g);
  auto* bits = new QHBoxLayout;
  auto* db = new QGroupBox("Data bits", this);
  auto* dbl = new QHBoxLayout(db);
  auto* dbg = new QButtonGroup(db);
  for (int b = 5; b <= 8; ++b) {
    // Ids follow the bit count: 1982 + 5 = 1987 up to 1982 + 8 = 1990. portSettings() and store()
    // use the same sum.
    auto* r = make<QRadioButton>(db, 1982 + b);
    r->setText(QString("&%1").arg(b));
    dbg->addButton(r);
    dbl->addWidget(r);
  }
  auto* sb = new QGroupBox("Stop bits", this);
  auto* sbl = new QHBoxLayout(sb);
  auto* sbg = new QButtonGroup(sb);
  const char* stops[] = {"&1", "1&.5", "&2"};
  for (int k = 0; k < 3; ++k) {
    // Ids 1991 to 1993 stand for the stored stop-bit values 0, 1 and 2, that is 1, 1.5 and 2 stop
    // bits.
    auto* r = make<QRadioButton>(sb, 1991 + k);
    r->setText(stops[k]);
    sbg->addButton(r);
    sbl->addWidget(r);
  }
  bits->addWidget(db);
  bits->addWidget(sb);
  lay->addLayout(bits);
  auto* ex = new QGroupBox("&Extra modem commands for this session", this);
  auto* exl = new QVBoxLayout(ex);
  auto* extra = make<QLineEdit>(ex, 1370);
  extra->setMaxLength(39);
  // One command line of printable characters.
  extra->setValidator(new QRegularExpressionValidator(QRegularExpression("[\\x20-\\x7E]{0,39}"), extra));
  exl->addWidget(extra);
  lay->addWidget(ex);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setObjectName("1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("2");
  lay->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(box, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  // Data bits, stop bits, speed and parity start switched off; portSettings() enables those the
  // device reports as valid.
  for (int id = 1987; id <= 1993; ++id) ctl<QWidget>(this, id)->setEnabled(false);
  for (int id : {1367, 1366, 1373, 1372}) ctl<QWidget>(this, id)->setEnabled(false);
}

CSetupCommunications::~CSetupCommunications() {
  // Does nothing if store() or OnCancel() already gave the hold back; otherwise the dialog's end
  // does it.
  hold_.reset();
  shell::g_helpContext = savedHelp_;
}

void CSetupCommunications::portSettings() {
  PortObject* port = portOf(c_);
  DeviceCommonSettings s{};
  // Without a port, or if reading it fails, the mask is ignored: the speed and parity lists stay
  // empty and the controls stay off.
  const bool have = port && ztutil::portGetCommon(port, &s) == 0;
  auto* speed = ctl<QComboBox>(this, 1366);
  speed->clear();
  // Each bit of validMask vouches for one setting: 1 speed, 2 data bits, 4 stop bits, 8 parity.
  if (have && (s.validMask & 1)) {
    ctl<QWidget>(this, 1367)->setEnabled(true);
    speed->setEnabled(true);
    for (uint32_t v : kSpeeds) speed->addItem(QString::number(v));
    speed->setCurrentIndex(speed->findText(QString::number(s.speed)));
    // A speed outside the list, 110 for example, gives findText() -1 and no selected item, so its
    // number has to be put in the edit field directly.
    speed->setEditText(QString::number(s.speed));
  }
  if (have && (s.validMask & 2)) {
    // A value outside 5 to 8 shows as 8, since no button exists for it.
    const int b = s.dataBits >= 5 && s.dataBits <= 8 ? s.dataBits : 8;
    for (int k = 5; k <= 8; ++k) ctl<QWidget>(this, 1982 + k)->setEnabled(true);
    ctl<QRadioButton>(this, 1982 + b)->setChecked(true);
  }
  auto* parity = ctl<QComboBox>(this, 1372);
  parity->clear();
  if (have && (s.validMask & 8)) {
    ctl<QWidget>(this, 1373)->setEnabled(true);
    parity->setEnabled(true);
    // The row equals the parity value, 0 to 4, and store() writes the row number back, so the
    // order must not change.
    for (int k = 0; k < 5; ++k) parity->addItem(tx(2304 + uint32_t(k)), k);
    parity->setCurrentIndex(s.parity > 4 ? 0 : s.parity);
  }
  if (have && (s.validMask & 4)) {
    for (int k = 0; k < 3; ++k) ctl<QWidget>(this, 1991 + k)->setEnabled(true);
    ctl<QRadioButton>(this, 1991 + (s.stopBits > 2 ? 0 : s.stopBits))->setChecked(true);
  }
}

// Sets the captions for a device type in two passes, first for the port and then for the
// connection. A failed lookup falls back to a standard text and leaves the labels enabled; a
// successful lookup with an empty name uses the same text but greys them.
void CSetupCommunications::labels(const std::string& type) {
  const uint16_t kind = ztutil::cnctTypeToKind(type);
  for (int pass = 0; pass < 2; ++pass) {
    std::string a, b;
    const int rc = pass == 0 ? ztutil::cnctPortLabels(kind, &a, &b) : ztutil::cnctConnectionLabels(kind, &a, &b);
    // Must be worked out before the next line fills in the standard text, after which a is no
    // longer a sign of a missing name.
    const bool missing = rc == 0 && a.empty();
    if (rc != 0 || a.empty()) a = ztutil::utilText(pass == 0 ? 2309 : 2311);
    const int caption = pass == 0 ? 1216 : 1371, value = pass == 0 ? 1374 : 1215;
    if (pass == 0) {
      // The port name's caption keeps its text; the label names what the kind calls a port.
      ctl<QLabel>(this, 1374)->setText("Port name:");
      ctl<QLabel>(this, 1216)->setText(QString::fromStdString(a).left(25));
    } else {
      ctl<QLabel>(this, 1371)->setText(QString::fromStdString(a).left(25));
    }
    ctl<QWidget>(this, caption)->setEnabled(!missing);
    ctl<QWidget>(this, value)->setEnabled(!missing);
  }
}

bool CSetupCommunications::OnInitDialog() {
  ZTDialog::OnInitDialog();
  k_ = c_ ? c_->connection : nullptr;
  // Saved before the dialog sets its own help context; the destructor puts it back.
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = 53263;
  ctl<QLineEdit>(this, 1370)->setText(QString::fromStdString(ztutil::cnctExtraModemCommands(k_)).left(40));
  PortObject* port = portOf(c_);
  DeviceCommonSettings s{};
  // Kept as decimal text because OnOK compares it with the text of the speed box. It is empty if
  // the port could not be read.
  openSpeed_ = port && ztutil::portGetCommon(port, &s) == 0 ? std::to_string(s.speed) : std::string();
  openType_ = ztutil::cnctDeviceName(k_).substr(0, 40);
  openName_ = (port ? ztutil::portName(port) : ztutil::cnctDeviceAssignment(k_).portText).substr(0, 120);
  // Held from here until store(), OnCancel() or the destructor gives it back.
  hold_.emplace(k_);
  auto* prio = ctl<QComboBox>(this, 1375);
  const int p = c_ && c_->link ? ztutil::linkGetPriority(c_->link) : 50;
  prio->addItem(tx(3329));
  prio->addItem(tx(3330));
  prio->addItem(tx(3331));
  // Priority 100 selects the second row, 0 the third and any other value the first; without a link
  // 50 is assumed.
  prio->setCurrentIndex(p == 100 ? 1 : p == 0 ? 2 : 0);
  portSettings();
  ctl<QLabel>(this, 1217)->setText(QString::fromStdString(openType_));
  labels(openType_);
  // Has to follow labels(), which writes the kind's word for a port into the same label; a known
  // port name replaces it.
  if (!openName_.empty()) ctl<QLabel>(this, 1216)->setText(QString::fromStdString(openName_));
  // OnCancel compares the device with this name to see whether it was changed while the dialog was
  // open.
  openDevice_ = ztutil::cnctDeviceName(k_).substr(0, 80);
  ctl<QLabel>(this, 1215)->setText(QString::fromStdString(ztutil::cnctQueryDeviceTrueName(k_)).left(80));
  if (c_ && c_->record)
    setWindowTitle(QString::fromStdString(session::srecGetSessionName(*c_->record)) + " - Connection Properties");
  bindLabels(this);
  return true;
}

bool CSetupCommunications::store() {
  if (!c_ || !k_) return false;
  ztutil::cnctSetExtraModemCommands(k_, ctl<QLineEdit>(this, 1370)->text().left(39).toStdString());
  const std::string type = ctl<QLabel>(this, 1217)->text().left(39).toStdString();
  const std::string name = ctl<QLabel>(this, 1216)->text().left(119).toStdString();
  const std::string device = ctl<QLabel>(this, 1215)->text().left(79).toStdString();
  // Checked in this order; the first empty text is reported with its own message, and the dialog
  // stays open because OnOK sees false.
  const std::pair<const std::string*, uint32_t> checks[] = {{&type, 3188}, {&name, 3189}, {&device, 3190}};
  for (auto [text, msg] : checks)
    if (text->empty()) {
      report(plat::MB_ICONEXCLAMATION, msg);
      return false;
    }
  // Starts from the present assignment so that the fields not set here survive; a port text
  // already there also wins over the label.
  ztutil::CnctDeviceNames names = ztutil::cnctDeviceAssignment(k_);
  names.displayName = type;
  names.setupModule = ztutil::cnctSetupModuleOf(type);
  if (names.portText.empty()) names.portText = name;
  ztutil::cnctSetDeviceAssignment(k_, names);
  PortObject* port = portOf(c_);
  if (port) {
    DeviceCommonSettings s{};
    // Reads the settings again and changes them in place, so data bits, parity and stop bits whose
    // controls are off go back as they were read.
    if (ztutil::portGetCommon(port, &s) == 0) {
      s.speed = ztutil::cnctTextToSpeed(ctl<QComboBox>(this, 1366)->currentText().left(255).toStdString());
      if (ctl<QWidget>(this, 1987)->isEnabled()) {
        // Only 5 to 7 are tested; 8 is the result for its own button and also if none is checked.
        s.dataBits = 8;
        for (int b = 5; b <= 7; ++b)
          if (ctl<QRadioButton>(this, 1982 + b)->isChecked()) {
            s.dataBits = uint16_t(b);
            break;
          }
      }
      if (ctl<QWidget>(this, 1372)->isEnabled()) {
        const int i = ctl<QComboBox>(this, 1372)->currentIndex();
        s.parity = uint16_t(i < 0 ? 0 : i);
      }
      if (ctl<QWidget>(this, 1991)->isEnabled())
        s.stopBits = ctl<QRadioButton>(this, 1993)->isChecked() ? 2 : ctl<QRadioButton>(this, 1992)->isChecked() ? 1 : 0;
      ztutil::portSetCommon(port, &s);
    }
  }
  const QString prio = ctl<QComboBox>(this, 1375)->currentText();
  // The reverse of the choice made in OnInitDialog, but found by text and not by row: text 3330
  // gives 100, 3331 gives 0 and anything else 50.
  const int p = prio.compare(tx(3330), Qt::CaseInsensitive) == 0 ? 100
                : prio.compare(tx(3331), Qt::CaseInsensitive) == 0 ? 0
                                                                    : 50;
  if (c_->link) ztutil::linkSetPriority(c_->link, p);
  // The hold goes back before the commit, which would otherwise be left waiting for this dialog.
  hold_.reset();
  ztutil::cnctCommit(k_);
  return true;
}

void CSetupCommunications::OnOK() {
  QString text = ctl<QComboBox>(this, 1366)->currentText().left(36);
  // A session that already ran at 14400 or 28800 is not asked again if the speed was left alone.
  const bool changed = text.toStdString() != openSpeed_;
  bool ok = false;
  const uint32_t v = text.toUInt(&ok);
  if (ok && changed && (v == 14400 || v == 28800)) {
    const int answer = speedWarning(v);
    if (answer == 2) return;  // back to the dialog; nothing stored
    if (answer == -1) {
      auto* speed = ctl<QComboBox>(this, 1366);
      const int at = speed->findText(QString::number(v));
      // Relies on the ascending speed list: 14400 in row 6 becomes 19200 in row 7, and 28800 in
      // row 8 becomes 38400 in row 9. store() then reads the new text.
      if (at >= 0 && at + 1 < speed->count()) {
        speed->setCurrentIndex(at + 1);
        speed->setEditText(speed->itemText(at + 1));
      }
    }
  }
  if (store()) accept();
}

int CSetupCommunications::speedWarning(uint32_t speed) {
  // A hook that is set answers in place of the dialog and must use its result codes; OnOK takes
  // any answer other than 2 and -1 as keeping the speed.
  if (speedWarningHook()) return speedWarningHook()(speed);
  CSpeedWarning w(c_, speed, this);
  return w.exec();
}

// Returns a reference, so a caller installs a hook by assigning to it; an empty function brings
// the real dialog back.
std::function<int(uint32_t)>& speedWarningHook() {
  static std::function<int(uint32_t)> hook;
  return hook;
}

void CSetupCommunications::OnCancel() {
  // Cancel gives back the hold of the opening as well (the layer counts holds).
  const std::string device = ztutil::cnctDeviceName(k_);
  // Ignores letter case, and skips the restore if no device was known at opening. Only the display
  // name and its setup module are put back; the other fields keep their present values.
  if (strcasecmp(device.c_str(), openDevice_.c_str()) != 0 && !openDevice_.empty()) {
    ztutil::CnctDeviceNames names = ztutil::cnctDeviceAssignment(k_);
    names.displayName = openDevice_;
    names.setupModule = ztutil::cnctSetupModuleOf(openDevice_);
    ztutil::cnctSetDeviceAssignment(k_, names);
  }
  if (c_ && terminalHooks().cancelSettings) terminalHooks().cancelSettings(*c_);
  hold_.reset();
  reject();
}

int propShowConnectionProperties(QWidget*, session::SessionContext* c) {
  CSetupCommunications d(c, nullptr);
  const int rc = d.exec();
  // Runs after OK and Cancel alike, and on Cancel therefore after the cancel hook. The dialog
  // object still exists, so the help context is restored only afterwards.
  if (c && terminalHooks().applySettings) terminalHooks().applySettings(*c);
  return rc;
}

}  // namespace settings
