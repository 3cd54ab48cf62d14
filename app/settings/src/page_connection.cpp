// The Connection page: the device list, retries, carrier wait, callback and parity detection.
#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "pages.h"
#include "shell/globals.h"
#include "shell/icons.h"
#include "shell/neighbours.h"
#include "ztmutili/tapi.h"

namespace settings {
namespace {

// Shows a session's connection device and call settings, and writes them back. OnInitDialog fills
// the device list, makes one row per entry and selects the row that fits the session's port text.
// Each row carries its index in list_, because sorting changes the row order. RecordChoice stores
// the selected device and runs when the page is left, when it is saved and before either button's
// dialog, so these work on the device on screen. Changes are made under a HoldScope, which is
// released before cnctCommit is called.
QImage iconOf(const std::string& name) {
  // The program's icons by resource name: the session, modem and Telnet pictures.
  const uint32_t number = name == "IconModem" ? 17004 : name == "IconTelnet" ? 17008 : 17000;
  return shell::builtInIcon(number);
}

// The id becomes the object name in decimal, so 1089 is stored as "1089". The parent owns the new
// widget and deletes it.
template <typename W>
W* make(QWidget* parent, int id) {
  auto* w = new W(parent);
  w->setObjectName(QString::number(id));
  return w;
}

}  // namespace

CSetupConnectionPage::CSetupConnectionPage(session::SessionContext* c)
    : CTvcPropertyPage(1877, "Connection"), c_(c) {}

CSetupConnectionPage::~CSetupConnectionPage() { ReleaseDeviceList(); }

// The indexes kept in the tree rows mean nothing after this until the list is filled and the rows
// are made again.
void CSetupConnectionPage::ReleaseDeviceList() { list_ = DeviceList(); }

// Returns an index into list_, not a row number. The result is -1 while the view does not exist or
// nothing is selected, so callers must test it before using it as an index.
int CSetupConnectionPage::selected() const {
  if (!view_) return -1;
  auto items = view_->selectedItems();
  if (items.isEmpty()) return -1;
  return items.front()->data(0, Qt::UserRole).toInt();
}

bool CSetupConnectionPage::OnInitDialog() {
  trace("connection.init");
  setHelpContext(53269);
  shell::g_helpContext = 53269;
  HoldScope hold(c_->connection);
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel("&Connect using:", this));
  view_ = make<QTreeWidget>(this, 1089);
  view_->setColumnCount(2);
  view_->setHeaderHidden(true);
  view_->setRootIsDecorated(false);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setIconSize(QSize(16, 16));
  top->addWidget(view_);
  auto* grid = new QGridLayout;
  auto* cb = make<QCheckBox>(this, 1037);
  cb->setText("Acc&ept callback from remote system");
  grid->addWidget(cb, 0, 0, 1, 2);
  auto* ad = make<QCheckBox>(this, 1038);
  ad->setText("Auto detect parity/data &bits");
  grid->addWidget(ad, 1, 0, 1, 2);
  const std::pair<int, const char*> fields[] = {
      {1414, "Number of &retries:"}, {1415, "Seconds &between retries:"}, {1411, "Seconds to &wait for carrier:"}};
  int row = 2;
  for (auto [id, text] : fields) {
    grid->addWidget(new QLabel(text, this), row, 0);
    auto* e = make<QLineEdit>(this, id);
    e->setMaxLength(5);
    // Each position takes a digit or stays empty, so values up to 99999 can be typed.
    // UpdatePageData brings them down to 65535.
    e->setInputMask("00000");
    grid->addWidget(e, row++, 1);
    // textEdited comes only from the user's typing, so the setText calls further down do not mark
    // the page as changed.
    connect(e, &QLineEdit::textEdited, this, [this] { SetModified(); });
  }
  top->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  auto* props = make<QPushButton>(this, 1126);
  props->setText("&Properties...");
  auto* adv = make<QPushButton>(this, 1124);
  adv->setText("A&dvanced Settings...");
  buttons->addWidget(props);
  buttons->addWidget(adv);
  buttons->addStretch();
  top->addLayout(buttons);

  list_.fill();
  const QFontMetrics fm(font());
  const int col1 = fm.horizontalAdvance("Modem line ");
  view_->header()->setStretchLastSection(false);
  view_->setColumnWidth(1, col1);
  view_->setColumnWidth(0, std::max(80, view_->viewport()->width() - col1));
  view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  const auto& entries = list_.entries();
  std::vector<QTreeWidgetItem*> items;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DeviceEntry& e = entries[i];
    auto* it = new QTreeWidgetItem;
    it->setText(0, QString::fromUtf8(e.modem.name.c_str()));
    it->setText(1, QString::fromStdString(shownPortType(e)));
    it->setIcon(0, QIcon(QPixmap::fromImage(iconOf(e.iconName))));
    // Stored before the sort, while i is still the entry's place in list_.
    it->setData(0, Qt::UserRole, int(i));
    items.push_back(it);
  }
  for (auto* it : items) view_->addTopLevelItem(it);
  view_->sortItems(0, Qt::AscendingOrder);

  // The session's device: the first entry in list order that its port text selects.
  const std::string portText = ztutil::cnctDeviceAssignment(c_->connection).portText.empty()
                                   ? c_->connSettings.port
                                   : ztutil::cnctDeviceAssignment(c_->connection).portText;
  int pick = -1;
  // The search goes down the sorted rows, so when two entries fit the port text the one shown
  // higher is taken.
  for (int row = 0; row < view_->topLevelItemCount() && pick < 0; ++row) {
    int idx = view_->topLevelItem(row)->data(0, Qt::UserRole).toInt();
    if (list_.matches(size_t(idx), portText)) pick = row;
  }
  if (pick < 0 && view_->topLevelItemCount() > 0) pick = 0;
  if (pick >= 0) {
    view_->topLevelItem(pick)->setSelected(true);
    view_->setCurrentItem(view_->topLevelItem(pick));
  }
  // Connected after the first selection is made, so opening the page does not count as a change.
  // enabling() is called once by hand at the end instead.
  connect(view_, &QTreeWidget::itemSelectionChanged, this, [this] {
    enabling();
    SetModified();
  });
  // In any state but 0 the device cannot be changed here, though its selection stays and the
  // buttons still use it.
  if (ztutil::cnctState(c_->connection) != 0) view_->setEnabled(false);

  ctl<QLineEdit>(this, 1411)->setText(QString::number(ztutil::cnctCarrierWait(c_->connection)));
  ctl<QLineEdit>(this, 1414)->setText(QString::number(uint16_t(ztutil::cnctCallRetries(c_->connection))));
  ctl<QLineEdit>(this, 1415)->setText(QString::number(ztutil::cnctRetryInterval(c_->connection)));
  cb->setChecked(ztutil::cnctCallback(c_->connection) != 0);
  // Room for a one-character answer and its terminator. Without a port, q becomes 1 and is treated
  // like a refused query: the box is disabled and unchecked.
  char answer[2] = {};
  PortObject* port = sessionDevicePort(c_);
  const int q = port ? ztutil::portSpecial(port, "Query AutoDetect", answer, sizeof answer) : 1;
  ad->setEnabled(q == 0);
  ad->setChecked(q == 0 && answer[0] == '1');
  connect(cb, &QCheckBox::toggled, this, [this] { SetModified(); });
  connect(ad, &QCheckBox::toggled, this, [this] { SetModified(); });
  connect(props, &QPushButton::clicked, this, [this] { properties(); });
  connect(adv, &QPushButton::clicked, this, [this] { advanced(); });
  enabling();
  bindLabels(this);
  return true;
}

// Telnet has no use for the call settings, so they are disabled for it. Box 1038 is treated apart:
// this method can disable it but never enables it, because that depends on the port's answer in
// OnInitDialog.
void CSetupConnectionPage::enabling() {
  const int s = selected();
  ctl<QWidget>(this, 1126)->setEnabled(s >= 0);
  const bool telnet = s >= 0 && list_.entries()[size_t(s)].modem.kind == DEVICE_KIND_TELNET;
  for (int id : {1037, 1038, 1414, 1415, 1411, 1124})
    if (id != 1038 || !telnet) ctl<QWidget>(this, id)->setEnabled(!telnet);
  if (telnet) ctl<QWidget>(this, 1038)->setEnabled(false);
}

// Does nothing without a selection. An entry that cannot be recorded leaves the session's device
// as it was, but the commit still runs.
void CSetupConnectionPage::RecordChoice() {
  const int s = selected();
  if (s < 0) return;
  const auto a = assignmentFor(list_.entries()[size_t(s)]);
  trace("connection.record");
  {
    HoldScope hold(c_->connection);
    if (a) {
      ztutil::CnctDeviceNames names{a->portText, a->setupModule, a->displayName, a->portLabel};
      ztutil::cnctSetDeviceAssignment(c_->connection, names);
      // A link that already has a port gets the new name on the port itself as well as in the
      // connection's settings.
      if (PortObject* port = c_->link ? ztutil::linkPort(c_->link) : nullptr)
        ztutil::portSetName(port, a->portText);
    }
  }
  // Released before the commit, and not taken again: the change reaches an open port now.
  ztutil::cnctCommit(c_->connection);
}

bool CSetupConnectionPage::OnKillActive() {
  trace("connection.kill");
  RecordChoice();
  return true;
}

void CSetupConnectionPage::UpdatePageData() {
  trace("connection.update");
  RecordChoice();
  {
    HoldScope hold(c_->connection);
    auto* ad = ctl<QCheckBox>(this, 1038);
    // sessionDevicePort attaches a device if there is none yet, so it is not called when the
    // disabled box gives nothing to send.
    PortObject* port = ad->isEnabled() ? sessionDevicePort(c_) : nullptr;
    if (port && ad->isEnabled())
      ztutil::portSpecial(port, ad->isChecked() ? "SET AUTODETECT= 1" : "SET AUTODETECT= 0", nullptr, 0);
    // An empty field counts as 0, and 70000 is stored as 65535 instead of wrapping round to 4464.
    auto num = [this](int id) { return uint16_t(std::min<uint32_t>(ctl<QLineEdit>(this, id)->text().toUInt(), 0xFFFF)); };
    ztutil::cnctSetCarrierWait(c_->connection, num(1411));
    ztutil::cnctSetCallRetries(c_->connection, num(1414));
    ztutil::cnctSetRetryInterval(c_->connection, num(1415));
    ztutil::cnctSetCallback(c_->connection, ctl<QCheckBox>(this, 1037)->isChecked() ? 1 : 0);
  }
  // The commit inside RecordChoice came before these values were set, so they need one of their
  // own.
  ztutil::cnctCommit(c_->connection);
}

// The choice is recorded first, because the dialogs work from the session and not from the
// selected row. Serial-like devices get the connection dialog, modem lines the modem set-up, and
// everything else its driver's own dialog.
void CSetupConnectionPage::properties() {
  RecordChoice();
  const int s = selected();
  if (s < 0) return;
  const CModemData& m = list_.entries()[size_t(s)].modem;
  if (m.kind == DEVICE_KIND_SERIAL || (m.kind == DEVICE_KIND_TAPI && !isTapiEntry(m))) {
    propShowConnectionProperties(window(), c_);
  } else if (isTapiEntry(m)) {
    // The modem line's own settings are the modem's set-up.
    if (shell::neighbours().propShowModemSetup) shell::neighbours().propShowModemSetup(0);
    ztutil::cnctCommit(c_->connection);
  } else {
    advanced();
  }
}

// Nothing happens when there is no port or its driver exports no DeviceDialog. The export comes
// back untyped, so DeviceDialogFn must agree with the driver's real signature.
void CSetupConnectionPage::advanced() {
  RecordChoice();
  // The device is attached now when no call has made it yet, so its page shows before any call.
  if (PortObject* port = sessionDevicePort(c_))
    if (auto* fn = reinterpret_cast<DeviceDialogFn>(ztutil::portDriverExport(port, "DeviceDialog")))
      fn(ztutil::portDevice(port), 0);
}

}  // namespace settings
