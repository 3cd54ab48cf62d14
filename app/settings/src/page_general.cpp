// The General page: name, icon, destination and dialing, logon data and notes.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "pages.h"
#include "settings/props.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/icons.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"

namespace settings {

// Builds one settings page and moves its values between the widgets, the session record and the
// connection object. OnInitDialog creates the widgets and fills the fields taken from the record,
// then OnSetActive rereads the connection on each activation, because the destination fields
// depend on the kind of device. Leaving or applying the page stores the name, notes and logon data
// first, and goes on to the destination only if the name is accepted. Handlers find widgets by
// numeric id, and mode_, longDistance_, logonFlags_ and visibleCountry_ carry the choices between
// them. The widget signals also drive the modified mark, so code that fills a widget must avoid or
// block signals that would set it.
int runChangeIcon(QWidget* parent, session::SessionContext* c);                 // icons.cpp
bool renameRecord(session::SessionContext& c, const std::string& typed, int newSession, bool* refused);  // sheet.cpp

namespace {
// Bits of the translation word exchanged with the connection. OnSetActive splits them into mode_
// and longDistance_, and storeDestination puts them together again.
constexpr uint16_t TR_OWN = 2, TR_TAPI = 4, TR_LONG = 8;
// Upper limit on phone numbers both when the number combo is filled and when it is stored.
constexpr int kSlots = 9;

// Gives each control its id as object name, which is how the rest of the page addresses it. An id
// must therefore stay the same here and in every ctl call that uses it.
template <typename W>
W* make(QWidget* parent, int id) {
  auto* w = new W(parent);
  w->setObjectName(QString::number(id));
  return w;
}
QLabel* label(QWidget* parent, int id, const QString& text) {
  auto* l = make<QLabel>(parent, id);
  l->setText(text);
  return l;
}
}  // namespace

// Only keeps its arguments; no widget exists until OnInitDialog calls build. newSession_ is handed
// to renameRecord when the name is stored.
CSetupSessionGeneralPage::CSetupSessionGeneralPage(session::SessionContext* c, int newSession)
    : CTvcPropertyPage(1880, "General"), c_(c), newSession_(newSession) {}

CSetupSessionGeneralPage::~CSetupSessionGeneralPage() = default;

// Creates the controls, lays them out and wires their signals, without loading any values. The
// built_ guard lets OnInitDialog run again without a second set of widgets and connections, and
// NameCheck reads it too.
void CSetupSessionGeneralPage::build() {
  if (built_) return;
  built_ = true;
  auto* top = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* icon = make<QLabel>(this, 1580);
  icon->setFixedSize(40, 40);
  head->addWidget(icon);
  auto* nameBox = new QVBoxLayout;
  nameBox->addWidget(new QLabel("Session &name:", this));
  auto* name = make<QLineEdit>(this, 1587);
  name->setMaxLength(63);
  nameBox->addWidget(name);
  head->addLayout(nameBox, 1);
  auto* chg = make<QPushButton>(this, 1573);
  chg->setText("Change &Icon...");
  head->addWidget(chg);
  top->addLayout(head);

  auto* dest = new QGridLayout;
  dest->addWidget(label(this, 1583, "Host &name:"), 0, 0);
  auto* host = make<QLineEdit>(this, 1574);
  host->setMaxLength(79);
  dest->addWidget(host, 0, 1, 1, 3);
  dest->addWidget(label(this, 1582, "Countr&y code:"), 1, 0);
  // This combo is editable so that a dialing code missing from the list can be typed;
  // storeDestination parses such text. Combo 2049 shares its grid cell and only allows a choice
  // from the list.
  auto* own = make<QComboBox>(this, 1569);
  own->setEditable(true);
  dest->addWidget(own, 1, 1);
  auto* win = make<QComboBox>(this, 2049);
  dest->addWidget(win, 1, 1);
  win->setVisible(false);  // one country combo shows at a time
  dest->addWidget(label(this, 1581, "Area &code:"), 1, 2);
  auto* area = make<QLineEdit>(this, 1568);
  area->setMaxLength(32);
  dest->addWidget(area, 1, 3);
  dest->addWidget(label(this, 1585, "Num&ber:"), 2, 0);
  dest->addWidget(label(this, 1584, "#0:"), 2, 1);
  auto* num = make<QComboBox>(this, 1570);
  num->setEditable(true);
  num->setInsertPolicy(QComboBox::NoInsert);
  dest->addWidget(num, 2, 2, 1, 2);
  top->addLayout(dest);

  auto* dial = make<QGroupBox>(this, 2053);
  dial->setTitle("Dialing");
  // The three ways of dialing on one row, the long-distance choice and the rules' button below.
  auto* dl = new QGridLayout(dial);
  auto* none = make<QRadioButton>(dial, 2050);
  none->setText("&None");
  auto* windows = make<QRadioButton>(dial, 2052);
  windows->setText("&Windows");
  auto* ours = make<QRadioButton>(dial, 2051);
  ours->setText("&Quillon");
  // The button ids equal the values of mode_: 0 for none, 1 for Windows, 2 for the program's own
  // dialing. The clicked handlers pass the same numbers to applyLook.
  auto* group = new QButtonGroup(dial);
  group->addButton(none, 0);
  group->addButton(windows, 1);
  group->addButton(ours, 2);
  dl->addWidget(none, 0, 0);
  dl->addWidget(windows, 0, 1);
  dl->addWidget(ours, 0, 2);
  auto* ld = make<QCheckBox>(dial, 1571);
  ld->setText("Dia&l as long distance");
  dl->addWidget(ld, 1, 0, 1, 2);
  auto* props = make<QPushButton>(dial, 2048);
  props->setText("Dial &Properties...");
  dl->addWidget(props, 1, 2);
  top->addWidget(dial);

  auto* logon = new QGroupBox("Logon", this);
  auto* lg = new QGridLayout(logon);
  lg->addWidget(new QLabel("&Full name:", logon), 0, 0);
  lg->addWidget(make<QLineEdit>(logon, 1578), 0, 1, 1, 2);
  lg->addWidget(new QLabel("&User ID:", logon), 1, 0);
  lg->addWidget(make<QLineEdit>(logon, 1577), 1, 1, 1, 2);
  lg->addWidget(new QLabel("Pass&word:", logon), 2, 0);
  // Both password fields occupy one grid cell, so exactly one of them may be visible. OnInitDialog
  // and togglePassword switch them as a pair.
  auto* plain = make<QLineEdit>(logon, 1576);
  auto* hidden = make<QLineEdit>(logon, 1575);
  hidden->setEchoMode(QLineEdit::Password);
  lg->addWidget(plain, 2, 1);
  lg->addWidget(hidden, 2, 1);
  auto* hide = make<QPushButton>(logon, 1567);
  lg->addWidget(hide, 2, 2);
  top->addWidget(logon);
  top->addWidget(new QLabel("N&otes:", this));
  auto* notes = make<QPlainTextEdit>(this, 1579);
  notes->setMaximumHeight(60);
  top->addWidget(notes);
  top->addStretch();

  connect(chg, &QPushButton::clicked, this, [this] { changeIcon(); });
  connect(hide, &QPushButton::clicked, this, [this] { togglePassword(); });
  // The radio buttons use clicked, which setChecked does not emit. OnSetActive can thus select a
  // button without marking the page as modified.
  connect(none, &QRadioButton::clicked, this, [this] { applyLook(0); SetModified(); });
  connect(windows, &QRadioButton::clicked, this, [this] { applyLook(1); SetModified(); });
  connect(ours, &QRadioButton::clicked, this, [this] { applyLook(2); SetModified(); });
  // Unlike clicked, toggled also fires when code changes the box, so OnSetActive blocks signals
  // while it sets the check mark.
  connect(ld, &QCheckBox::toggled, this, [this](bool on) { longDistance_ = on; SetModified(); });
  connect(props, &QPushButton::clicked, this, [this] {
    if (mode_ != 1 && shell::neighbours().propShowDialingProperties) shell::neighbours().propShowDialingProperties(0);
  });
  // Items read "slot:number". Choosing index 2 with the text "3:555" sets the label to "#3:" and
  // leaves "555" in the edit. Only the first colon splits, and text without one is kept whole,
  // because indexOf then gives -1 and mid starts at 0.
  connect(num, qOverload<int>(&QComboBox::activated), this, [this, num](int i) {
    ctl<QLabel>(this, 1584)->setText(QString("#%1:").arg(i + 1));
    const QString t = num->itemText(i);
    num->setEditText(t.mid(t.indexOf(':') + 1));
    SetModified();
  });
  connect(num, &QComboBox::editTextChanged, this, [this](const QString& t) { slotEdited(t); });
  for (int id : {1568})
    connect(ctl<QLineEdit>(this, id), &QLineEdit::textEdited, this, [this] { SetModified(); });
  connect(own, &QComboBox::editTextChanged, this, [this] { SetModified(); });
  connect(win, qOverload<int>(&QComboBox::activated), this, [this] { SetModified(); });
  // textEdited reports typing by the user but not setText, so loading these fields leaves the
  // modified mark alone.
  for (int id : {1587, 1574, 1578, 1577, 1576, 1575})
    connect(ctl<QLineEdit>(this, id), &QLineEdit::textEdited, this, [this] { SetModified(); });
  connect(notes, &QPlainTextEdit::textChanged, this, [this] { SetModified(); });
}

// The number slot named by label 1584 takes the typed text.
void CSetupSessionGeneralPage::slotEdited(const QString& text) {
  auto* num = ctl<QComboBox>(this, 1570);
  const int cur = num->currentIndex();
  if (cur >= 0 && text == num->itemText(cur)) {
    // A slot was chosen: the label names it and the edit shows its number without the prefix.
    QSignalBlocker b(num);
    ctl<QLabel>(this, 1584)->setText(QString("#%1:").arg(cur + 1));
    num->setEditText(text.mid(text.indexOf(':') + 1));
    return;
  }
  // The label "#3:" loses its first and last character and gives 3. Text that is no number gives 0
  // and is turned away by the range check below.
  const int slot = ctl<QLabel>(this, 1584)->text().mid(1).chopped(1).toInt();
  if (slot < 1 || slot > num->count()) return;
  const QString entry = QString("%1:%2").arg(slot).arg(text);
  if (num->itemText(slot - 1) != entry) {
    // Changing the current item makes the combo copy the whole entry, prefix included, into its
    // edit and move the caret. Blocked signals keep this from calling slotEdited again, and the
    // typed text and the caret saved below are then put back.
    QSignalBlocker b(num);
    const int caret = num->lineEdit() ? num->lineEdit()->cursorPosition() : 0;
    num->setItemText(slot - 1, entry);
    num->setEditText(text);  // keeps what is typed, without the slot prefix
    if (num->lineEdit()) num->lineEdit()->setCursorPosition(caret);
    SetModified();
  }
}

// Draws from the record, not from page state, so it must run again after the record's icon
// changes. Icon data that yields no image falls back to a built-in icon.
void CSetupSessionGeneralPage::showIcon() {
  const session::SessionRecord& r = *c_->record;
  QImage img = shell::iconFromData(r.iconId, r.iconData.data(), r.iconData.size());
  if (img.isNull()) img = shell::builtInIcon(17000);
  ctl<QLabel>(this, 1580)->setPixmap(QPixmap::fromImage(img));
}

bool CSetupSessionGeneralPage::OnInitDialog() {
  trace("general.init");
  build();
  ctl<QComboBox>(this, 1569)->setEnabled(false);
  setHelpContext(53269);
  shell::g_helpContext = 53269;
  firstActivation_ = true;
  // Keeps a hold on the connection beyond this method. It is released by the first
  // storeDestination or by OnCancel.
  initHold_.emplace(c_->connection);
  const session::SessionRecord& r = *c_->record;
  ctl<QLineEdit>(this, 1587)->setText(QString::fromStdString(session::srecGetSessionName(r)));
  showIcon();
  {
    // textChanged fires for setPlainText too, so without the blocker loading the notes would mark
    // the page as modified.
    QSignalBlocker b(ctl<QPlainTextEdit>(this, 1579));
    ctl<QPlainTextEdit>(this, 1579)->setPlainText(QString::fromStdString(session::srecGetNotes(r)));
  }
  const session::LogonData& d = session::srecGetLogonData(r);
  ctl<QLineEdit>(this, 1578)->setText(QString::fromStdString(d.fullName));
  ctl<QLineEdit>(this, 1577)->setText(QString::fromStdString(d.userId));
  logonFlags_ = d.logonFlags;
  const QString pw = QString::fromStdString(d.password.get());
  // Bit 2 of the logon flags reveals the password; without it (a new session too) it is hidden.
  const bool hidden = !(logonFlags_ & 2);
  auto* plain = ctl<QLineEdit>(this, 1576);
  auto* masked = ctl<QLineEdit>(this, 1575);
  // The password sits only in the field that is shown; the plain one stays empty while hidden.
  ctl<QPushButton>(this, 1567)->setText(tx(hidden ? 3381 : 3380));
  (hidden ? masked : plain)->setText(pw);
  (hidden ? plain : masked)->clear();
  plain->setVisible(!hidden);
  plain->setEnabled(!hidden);
  masked->setVisible(hidden);
  masked->setEnabled(hidden);
  ctl<QLineEdit>(this, 1587)->setFocus();
  bindLabels(this);
  return true;
}

// Reloads the destination part on every activation, since the device may have changed on another
// page. It picks the phone or the host layout first, and returns early for a host because the
// number, country and dialing controls do not apply.
bool CSetupSessionGeneralPage::OnSetActive() {
  trace("general.active");
  HoldScope hold(c_->connection);
  ztutil::ConnectionObject* k = c_->connection;
  std::string lab;
  // Starts with the low bit set, so the phone layout is used if the query leaves the value as it
  // is.
  kind_ = 3;
  ztutil::cnctQueryDestinationLabels(k, &lab, &kind_);
  ctl<QLabel>(this, 1585)->setText(lab.empty() ? tx(2439) : QString::fromStdString(lab));
  const bool phone = kind_ & 1;
  std::string numbers, area;
  int country = 0;
  countries_.clear();
  const int rc = ztutil::cnctQueryDestinationEx(k, &numbers, &area, &countries_, &country, 1);
  // Equals TR_OWN. If the labels say phone but the destination query answers that it is no
  // telephone, the flags are not read and the page starts with its own dialing, mode_ 2.
  uint16_t flags = 2;
  std::string plainText;
  if (rc == ztutil::CNCT_NOT_TELEPHONE || !phone) {
    plainText = ztutil::cnctGetDestination(k).substr(0, 265);
  } else {
    flags = ztutil::cnctQueryTranslation(k);
  }
  // The first activation records what the connection holds. Later ones use the remembered number
  // or area when the connection reports none, so an entry survives a change to another device and
  // back. storeDestination refreshes these values, and for a host it remembers the host text.
  if (firstActivation_) {
    rememberedNumbers_ = numbers;
    rememberedArea_ = area;
    rememberedLong_ = flags & TR_LONG;
    firstActivation_ = false;
  } else {
    if (numbers.empty()) numbers = rememberedNumbers_;
    if (area.empty()) area = rememberedArea_;
  }
  for (int id : {1570, 1581, 1568, 1584, 1585, 1582, 2053}) ctl<QWidget>(this, id)->setVisible(phone);
  for (int id : {1574, 1583}) ctl<QWidget>(this, id)->setVisible(!phone);
  ctl<QWidget>(this, 1574)->setEnabled(!phone);
  ctl<QWidget>(this, 1583)->setEnabled(!phone);
  if (!phone) {
    ctl<QWidget>(this, 1569)->setVisible(false);
    ctl<QWidget>(this, 2049)->setVisible(false);
    ctl<QLineEdit>(this, 1574)->setText(QString::fromStdString(plainText));
    return true;
  }
  auto* num = ctl<QComboBox>(this, 1570);
  {
    QSignalBlocker b(num);
    num->clear();
    int slot = 1;
    std::string cur;
    // Adds the collected number under the next slot and skips empty pieces, so "A", an empty piece
    // and "B" become "1:A" and "2:B". Numbers after the ninth are dropped.
    auto flush = [&] {
      if (!cur.empty() && slot <= kSlots) num->addItem(QString("%1:%2").arg(slot++).arg(QString::fromStdString(cur)));
      cur.clear();
    };
    for (char ch : numbers) {
      // The split is done on bytes before the conversion to QString. The byte FF never occurs in
      // valid UTF-8, so it cannot cut a character in two.
      if (ch == '\xFF' || ch == '\r') flush();
      else cur += ch;
    }
    // The last number has no separator after it and would be lost without this call. The loop
    // below then pads the combo with empty entries, so that slotEdited finds an item for each
    // slot.
    flush();
    while (num->count() < kSlots) num->addItem(QString("%1:").arg(num->count() + 1));
    num->setCurrentIndex(0);
    const QString t = num->itemText(0);
    num->setEditText(t.mid(t.indexOf(':') + 1));
  }
  ctl<QLabel>(this, 1584)->setText("#1:");
  ctl<QLineEdit>(this, 1568)->setText(QString::fromStdString(area));
  const bool tapi = ztutil::cnctQueryTapiTranslateCaps(k) != 0;
  ctl<QRadioButton>(this, 2052)->setEnabled(tapi);
  // TR_OWN wins if both bits are set. Flags of 12 give mode_ 1 with long distance on; if the
  // connection reports no TAPI translation, mode_ 1 becomes 2 just below.
  mode_ = (flags & TR_OWN) ? 2 : (flags & TR_TAPI) ? 1 : 0;
  longDistance_ = (flags & TR_LONG) ? 1 : 0;
  if (!tapi && mode_ == 1) mode_ = 2;
  ctl<QRadioButton>(this, mode_ == 0 ? 2050 : mode_ == 1 ? 2052 : 2051)->setChecked(true);
  {
    QSignalBlocker b(ctl<QCheckBox>(this, 1571));
    ctl<QCheckBox>(this, 1571)->setChecked(longDistance_);
  }
  if (countries_.size() > 1) {
    // applyLook(0) only disables the combo already shown and selects none, so the editable one is
    // chosen here first.
    if (mode_ == 0) switchCountryCombo(1569, 0);
    applyLook(mode_);
    auto* combo = ctl<QComboBox>(this, visibleCountry_ ? visibleCountry_ : 1569);
    // country is an index into countries_, while the rows of combo 2049 are sorted, so the row is
    // looked up by name. A negative index turns into a huge size_t and fails the range test; an
    // unknown name selects row 0.
    const QString want = size_t(country) < countries_.size() ? QString::fromStdString(countries_[size_t(country)].name)
                                                             : QString();
    int at = combo->findText(want);
    QSignalBlocker b(combo);
    combo->setCurrentIndex(at >= 0 ? at : 0);
  } else {
    applyLook(0);
  }
  return true;
}

// Empties and hides the combo shown so far, then fills the requested one from countries_. Each
// item carries its index in countries_ as data, which storeDestination needs because a row number
// is no such index once the list is sorted.
void CSetupSessionGeneralPage::switchCountryCombo(int id, uint16_t) {
  if (id == visibleCountry_) return;
  if (visibleCountry_) {
    auto* old = ctl<QComboBox>(this, visibleCountry_);
    QSignalBlocker b(old);
    old->clear();
    old->setVisible(false);
  }
  visibleCountry_ = id;
  auto* combo = ctl<QComboBox>(this, id);
  combo->setVisible(true);
  combo->setEnabled(true);
  QSignalBlocker b(combo);
  combo->clear();
  // An entry with code 0 ends the list, even if more elements follow.
  for (size_t i = 0; i < countries_.size() && countries_[i].code; ++i)
    combo->addItem(QString::fromStdString(countries_[i].name), int(i));
  if (id == 2049) combo->model()->sort(0);
  combo->setCurrentIndex(0);
}

// Records the dialing mode and adapts the controls. Mode 0 leaves the country combo visible but
// disabled, mode 2 uses the editable combo, and mode 1 the sorted one. The long-distance box can
// be changed only in mode 2, yet longDistance_ keeps its value in the others.
void CSetupSessionGeneralPage::applyLook(int mode) {
  mode_ = mode;
  const bool on = mode != 0;
  for (int id : {1581, 1568, 1582, 2048}) ctl<QWidget>(this, id)->setEnabled(on);
  if (mode == 0) {
    if (visibleCountry_) ctl<QWidget>(this, visibleCountry_)->setEnabled(false);
    ctl<QWidget>(this, 1571)->setEnabled(false);
  } else if (mode == 2) {
    ctl<QWidget>(this, 1571)->setEnabled(true);
    switchCountryCombo(1569, TR_OWN);
  } else {
    ctl<QWidget>(this, 1571)->setEnabled(false);
    switchCountryCombo(2049, TR_TAPI);
  }
}

// Reports an empty name and puts the focus back on the field. A page whose widgets were never
// built passes, since there is nothing to check.
bool CSetupSessionGeneralPage::NameCheck() {
  if (!built_ || !ctl<QLineEdit>(this, 1587)) return true;
  auto* f = ctl<QLineEdit>(this, 1587);
  if (!f->text().left(511).isEmpty()) return true;
  f->setFocus();
  report(plat::MB_ICONQUESTION, 5345);
  f->setFocus();
  return false;
}

// Writes name, notes and logon data to the record. The name goes first: if renameRecord fails, the
// field returns to the stored name and nothing else is written, and both callers then skip the
// destination.
bool CSetupSessionGeneralPage::storeNameNotesLogon() {
  session::SessionRecord& r = *c_->record;
  auto* f = ctl<QLineEdit>(this, 1587);
  bool refused = false;
  if (!renameRecord(*c_, f->text().left(511).toStdString(), newSession_, &refused)) {
    f->setText(QString::fromStdString(session::srecGetSessionName(r)));
    return false;
  }
  const std::string notes = ctl<QPlainTextEdit>(this, 1579)->toPlainText().left(511).toStdString();
  if (notes != session::srecGetNotes(r)) session::srecSetNotes(r, notes);
  // Works on a copy of the stored data, so members without a field on this page keep their values.
  // The copy is written back only if one of the four compared values differs.
  session::LogonData d = session::srecGetLogonData(r);
  d.fullName = ctl<QLineEdit>(this, 1578)->text().toStdString();
  d.userId = ctl<QLineEdit>(this, 1577)->text().toStdString();
  const bool hidden = !(logonFlags_ & 2);
  // Reads the field that is shown, as the other one is kept empty. The wrong choice here would
  // store an empty password.
  d.password.set(ctl<QLineEdit>(this, hidden ? 1575 : 1576)->text().toStdString());
  d.logonFlags = logonFlags_;
  if (!(d.fullName == session::srecGetLogonData(r).fullName && d.userId == session::srecGetLogonData(r).userId &&
        d.password == session::srecGetLogonData(r).password && d.logonFlags == session::srecGetLogonData(r).logonFlags))
    session::srecSetLogonData(r, d);
  return true;
}

// Writes the destination in the form that kind_, set by the last activation, calls for: numbers,
// area, country and dialing flags for a phone, or one host text otherwise.
void CSetupSessionGeneralPage::storeDestination() {
  initHold_.reset();  // the hold of OnInitDialog ends at the first write-back
  HoldScope hold(c_->connection);
  ztutil::ConnectionObject* k = c_->connection;
  if (kind_ & 1) {
    auto* num = ctl<QComboBox>(this, 1570);
    std::string text;
    int taken = 0;
    // Collects the slots that are not empty, so gaps close up: numbers in slots 1 and 3 are stored
    // as two, and the next activation shows them in slots 1 and 2. At most 9 times 79 characters
    // and 8 separators result, 719 in all.
    for (int i = 0; i < num->count() && taken < kSlots; ++i) {
      QString t = num->itemText(i);
      std::string one = t.mid(t.indexOf(':') + 1).trimmed().left(79).toStdString();
      if (one.empty()) continue;
      // Every number is kept (nine of 79 characters fit the destination).
      if (!text.empty()) text += '\xFF';
      text += one;
      ++taken;
    }
    const std::string area = ctl<QLineEdit>(this, 1568)->text().left(32).toStdString();
    // A copy, so that a typed code can replace the list for this call while countries_ stays as
    // the connection delivered it.
    std::vector<ztutil::CnctCountry> list = countries_;
    int index = 0;
    if (visibleCountry_) {
      auto* combo = ctl<QComboBox>(this, visibleCountry_);
      const QString typed = combo->currentText().left(32);
      index = combo->currentData().isValid() ? combo->currentData().toInt() : 0;
      if (mode_ == 2) {
        // A typed dialing code not in the list is stored as a one-country list.
        QString digits;
        int i = 0;
        if (i < typed.size() && (typed[i] == '+' || typed[i] == '-')) digits += typed[i++];
        while (i < typed.size() && typed[i].isDigit()) digits += typed[i++];
        const int code = digits.toInt();
        const int matchText = combo->findText(typed, Qt::MatchExactly);
        // Only items filled from countries_ carry data. A typed code inserted by an earlier store
        // matches by text but has none, so it is still stored as a one-country list and is not
        // inserted twice.
        const bool country = matchText >= 0 && combo->itemData(matchText).isValid();
        if (!country && code > 0 && code < 65536) {
          // The second entry with code 0 marks the end of the list, the same end that
          // switchCountryCombo looks for.
          list = {{typed.toStdString(), uint16_t(code)}, {"", 0}};
          index = 0;
          if (matchText < 0) {
            QSignalBlocker b(combo);
            combo->insertItem(0, typed);
            combo->setCurrentIndex(0);
          }
        } else if (country) {
          index = combo->itemData(matchText).toInt();
        } else {
          index = combo->itemData(0).isValid() ? combo->itemData(0).toInt() : 0;
        }
      }
    }
    const int rc = ztutil::cnctSetDestinationEx(k, text, area, list, index);
    // If the connection does not accept a telephone destination, the joined numbers go in as plain
    // text and no dialing flags are set.
    if (rc == ztutil::CNCT_NOT_TELEPHONE_SET) {
      ztutil::cnctSetDestination(k, text);
    } else {
      const uint16_t flags = uint16_t((mode_ == 2 ? TR_OWN : mode_ == 1 ? TR_TAPI : 0) | (longDistance_ ? TR_LONG : 0));
      ztutil::cnctSetTranslation(k, flags);
    }
    rememberedArea_ = area;
    rememberedNumbers_ = text;
  } else {
    const std::string host = ctl<QLineEdit>(this, 1574)->text().left(265).toStdString();
    ztutil::cnctSetDestination(k, host);
    rememberedNumbers_ = host;
  }
}

// Returns false if the name could not be stored, before the destination is touched.
bool CSetupSessionGeneralPage::OnKillActive() {
  trace("general.kill");
  // The destination depends on the device: a changed Connection page is recorded first.
  if (auto* sh = sheet())
    for (int i = 0; i < sh->GetPageCount(); ++i)
      if (auto* conn = dynamic_cast<CSetupConnectionPage*>(sh->GetPage(i)); conn && conn->isChanged()) {
        // A Connection page that refuses to be left is not written and keeps its changed mark;
        // storing this page goes on regardless.
        if (!conn->OnKillActive()) continue;
        conn->UpdatePageData();
        conn->ClearChanged();
      }
  if (!storeNameNotesLogon()) return false;
  storeDestination();
  return true;
}

// Stores the same data as OnKillActive, but clears newSession_ first, so this rename and later
// ones are made with 0. A refused name ends the update before the destination.
void CSetupSessionGeneralPage::UpdatePageData() {
  trace("general.update");
  newSession_ = 0;
  if (!storeNameNotesLogon()) return;
  storeDestination();
}

// Writes nothing; it only releases the hold taken by OnInitDialog.
void CSetupSessionGeneralPage::OnCancel() {
  trace("general.cancel");
  initHold_.reset();
}

// Switches between the masked and the plain field by moving the text across and emptying the
// source. The state is bit 2 of logonFlags_, which is stored with the logon data, so the next
// OnInitDialog opens the page the same way.
void CSetupSessionGeneralPage::togglePassword() {
  auto* plain = ctl<QLineEdit>(this, 1576);
  auto* masked = ctl<QLineEdit>(this, 1575);
  if (!(logonFlags_ & 2)) {
    // Revealing asks for the program password, or else for the session's current one.
    if (shell::g_prefs && shell::prefsHasPassword(shell::g_prefs)) {
      // Any result other than 0 leaves the password hidden and the page unchanged. With no program
      // password and an empty field, nothing is asked.
      if (shell::appAskPassword(this, 1) != 0) return;
    } else if (!masked->text().isEmpty()) {
      shell::PasswordConfirmDialog d(masked->text(), this);
      if (d.exec() != QDialog::Accepted) return;
    }
    logonFlags_ |= 2u;
    ctl<QPushButton>(this, 1567)->setText(tx(3380));
    plain->setText(masked->text());
    masked->clear();
    plain->setEnabled(true);
    plain->setVisible(true);
    masked->setEnabled(false);
    masked->setVisible(false);
    plain->setFocus();
  } else {
    logonFlags_ &= ~2u;
    ctl<QPushButton>(this, 1567)->setText(tx(3381));
    masked->setText(plain->text());
    plain->clear();  // the plain field keeps no copy while hidden
    masked->setEnabled(true);
    masked->setVisible(true);
    plain->setEnabled(false);
    plain->setVisible(false);
    masked->setFocus();
  }
  SetModified();
}

// showIcon reads the record again, so it has to follow runChangeIcon.
void CSetupSessionGeneralPage::changeIcon() {
  runChangeIcon(this, c_);
  showIcon();
  SetModified();
}

}  // namespace settings
