/*
 * Converts the packed settings words of a session record to plain field structs and back, and lets
 * the user edit them in a dialog. xferShowProtocolSettings turns a protocol number into a template
 * number and runs a ProtocolDialog, whose constructor decodes the record's word and builds
 * controls named by numeric ids. On OK, accept finds those controls again by the same ids, encodes
 * their values over the current word and stores the result if it differs. Ids, bit positions and
 * list orders must therefore agree between the build, decode, encode and accept code.
 */
#include "sessionui/protocols.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "platform/window.h"
#include "shell/globals.h"
#include "ztutil/texts.h"

namespace sessionui {

// ---- the words ------------------------------------------------------------------------

namespace {
// A value outside lo..hi is replaced by dflt, not moved to the nearest limit: with 1, 60, 20 both
// 0 and 61 give 20.
uint32_t shownOr(uint32_t v, uint32_t lo, uint32_t hi, uint32_t dflt) { return (v < lo || v > hi) ? dflt : v; }
}  // namespace

// Bits 0-5 hold the packet seconds, 6-11 the byte seconds, 12-16 the attempts, 17-19 the check and
// 20-21 the compression. For example 0x250D4 gives 20 seconds, 3 seconds, 5 attempts, check 1 and
// compress 0.
XmodemFields xmodemDecode(uint32_t w) {
  XmodemFields f;
  f.packetSeconds = shownOr(w & 0x3F, 1, 60, 20);
  f.byteSeconds = shownOr((w >> 6) & 0x3F, 1, 60, 3);
  f.attempts = shownOr((w >> 12) & 0x1F, 1, 25, 5);
  // If several check bits are set the lowest one wins; with none set the result is 0, which leaves
  // all three radio buttons of the dialog off.
  f.check = (w & 0x20000) ? 1 : (w & 0x40000) ? 2 : (w & 0x80000) ? 3 : 0;
  f.compress = (w & 0x100000) ? 1 : (w & 0x200000) ? 2 : 0;
  return f;
}

uint32_t xmodemEncode(const XmodemFields& f, bool xmodemForm, uint32_t old) {
  uint32_t w = old & 0xFFC00000u;  // bits no field describes stay as they were
  // The mask above has already dropped the check bits, so a word encoded without the Xmodem form
  // has none of them.
  if (xmodemForm) w |= f.check == 1 ? 0x20000 : f.check == 2 ? 0x40000 : f.check == 3 ? 0x80000 : 0;
  w |= f.compress == 1 ? 0x100000 : f.compress == 2 ? 0x200000 : 0;
  // The masks keep each number inside its own bits, so it can't change a neighbouring field. A
  // stored 0 is shown as the default when the word is decoded again.
  w |= (f.packetSeconds & 0x3F) | (f.byteSeconds & 0x3F) << 6 | (f.attempts & 0x1F) << 12;
  return w;
}

// Each setting has a pair of opposite bits, and the unusual cases fall to checksum and compression
// on. A word of 0 therefore reads as block size 2048, no CRC, compression on.
ZezuvFields zezuvDecode(uint32_t w) {
  ZezuvFields f;
  f.blockSize = (w & 0xFFFF) ? (w & 0xFFFF) : 2048;
  f.crc = (w & 0x20000) && !(w & 0x10000);
  f.compression = !((w & 0x80000) && !(w & 0x40000));
  return f;
}

uint32_t zezuvEncode(const ZezuvFields& f, uint32_t old) {
  // The block size keeps to the protocol's range: a larger value would spill into the flag bits.
  const uint32_t size = std::clamp(f.blockSize, kZezuvBlockMin, kZezuvBlockMax);
  // Exactly one bit of each pair is written, so the result is never ambiguous to zezuvDecode. Size
  // 2048 with CRC and compression gives 0x60800, plus whatever the old word had from bit 20 up.
  return (old & 0xFFF00000u) | size | (f.crc ? 0x20000u : 0x10000u) | (f.compression ? 0x40000u : 0x80000u);
}

// A negative delta is the up arrow and doubles the size; otherwise it is halved. From 2048 that
// means 4096 or 1024, and a step that would leave the allowed range returns the size unchanged.
uint32_t zezuvArrow(uint32_t size, int delta) {
  const uint32_t next = delta < 0 ? size * 2 : size / 2;
  return (next >= kZezuvBlockMin && next <= kZezuvBlockMax) ? next : size;
}

ZmodemFields zmodemDecode(uint32_t w) {
  ZmodemFields f;
  f.autostart = w & 0x1;
  f.followSender = w & 0x2;
  // Bits 2 and 3 are read together: 0x8 is 1, 0xC is 2, and both 0x4 and 0 count as 0.
  const uint32_t dr = w & 0xC;
  f.downloadRecovery = dr == 0x8 ? 1 : dr == 0xC ? 2 : 0;
  f.appendIndex = (w >> 4) & 7;
  const uint32_t ur = w & 0x180;
  // Here the fallback is 2: 0x80 is 0, 0x180 is 1, and a word with bit 7 clear gives 2 whatever
  // bit 8 holds.
  f.uploadRecovery = ur == 0x180 ? 1 : ur == 0x80 ? 0 : 2;
  f.streaming = w & 0x800;
  f.windowIndex = (w >> 12) & 0xF;
  // The field has room for 15, but the dialog lists six packet sizes, so higher values are shown
  // as the last one.
  f.packetIndex = std::min<uint32_t>((w >> 16) & 0xF, 5);
  // No default is applied here: a stored 0 is shown as 0, and zmodemEncode turns it into 15 when
  // the dialog is accepted.
  f.retrySeconds = (w >> 20) & 0x3F;
  f.crc32 = w & 0x4000000;
  f.eolConversion = w & 0x8000000;
  f.escapeControls = w & 0x10000000;
  return f;
}

uint32_t zmodemEncode(const ZmodemFields& f, uint32_t old) {
  uint32_t w = old & 0xE0000600u;  // bits no field describes stay as they were
  if (f.autostart) w |= 0x1;
  if (f.followSender) w |= 0x2;
  // Negotiate is written as 0x4. A word that had neither bit set decodes to the same choice but
  // comes out different, so accept stores it even if the user changed nothing.
  w |= f.downloadRecovery == 1 ? 0x8 : f.downloadRecovery == 2 ? 0xC : 0x4;
  w |= (f.appendIndex & 7) << 4;
  w |= f.uploadRecovery == 0 ? 0x80 : f.uploadRecovery == 1 ? 0x180 : 0;
  w |= (f.windowIndex & 0xF) << 12;
  if (f.streaming) w |= 0x800;
  w |= (std::min<uint32_t>(f.packetIndex, 5) & 0xF) << 16;
  // Six bits hold at most 63, so a larger number would reach the flag at bit 26. Anything outside
  // 1..63, such as an empty field read as 0, becomes 15.
  const uint32_t retry = (f.retrySeconds >= 1 && f.retrySeconds <= 63) ? f.retrySeconds : 15;
  w |= retry << 20;
  if (f.crc32) w |= 0x4000000;
  if (f.eolConversion) w |= 0x8000000;
  if (f.escapeControls) w |= 0x10000000;
  return w;
}

KermitFields kermitDecode(const uint32_t w[3]) {
  KermitFields f;
  // The packet length is split: its low ten bits sit at the top of the word and its high four at
  // the bottom. 9024 is 8 * 1024 + 832, so 832 is in bits 22-31 and 8 in bits 0-3.
  f.maxPacket = ((w[0] >> 22) & 0x3FF) | (w[0] & 0xF) << 10;
  f.compress = w[0] & 0x20;
  f.attempts = (w[0] >> 6) & 0x1F;
  f.checkSize = (w[0] >> 11) & 0x1F;
  f.waitSeconds = (w[0] >> 16) & 0x3F;
  f.startChar = (w[1] >> 24) & 0xFF;
  f.endChar = (w[1] >> 16) & 0xFF;
  f.padCount = (w[1] >> 8) & 0xFF;
  f.padChar = w[1] & 0xFF;
  f.windows = w[2] & 0x1F;
  return f;
}

// The array is both input and output: the caller must fill it with the current words first,
// because the bits without a field are taken from it.
void kermitEncode(const KermitFields& f, uint32_t w[3]) {
  // The limits match those given to the dialog's number field. The upper one fits the 14 bits that
  // the two parts of the length provide.
  const uint32_t packet = std::clamp<uint32_t>(f.maxPacket, 20, 9024);
  // Bit 4 of the first word and the top of the third belong to no field: they stay.
  const uint32_t keep0 = w[0] & 0x10, keep2 = w[2] & ~0x1Fu;
  w[0] = keep0 | (packet & 0x3FF) << 22 | (packet >> 10 & 0xF) | (f.compress ? 0x20u : 0u) | (f.attempts & 0x1F) << 6 |
         (f.checkSize & 0x1F) << 11 | (f.waitSeconds & 0x3F) << 16;
  // Four whole bytes fill this word, so nothing of the old value is kept.
  w[1] = (f.startChar & 0xFF) << 24 | (f.endChar & 0xFF) << 16 | (f.padCount & 0xFF) << 8 | (f.padChar & 0xFF);
  // The count is limited rather than masked: 40 becomes 31, where a mask would have left 8.
  w[2] = keep2 | std::min<uint32_t>(f.windows, 31);
}

// Protocols that share a settings word share a template pair, and second picks the other number of
// the pair. 0 means the protocol has no settings dialog.
int protocolTemplate(int protocol, bool second) {
  switch (protocol) {
    case 1: case 5: return second ? 1926 : 1925;
    case 3: return second ? 1857 : 1856;
    case 4: return second ? 1862 : 1861;
    case 6: case 7: return second ? 1928 : 1927;
    case 8: return second ? 1930 : 1929;
    default: return 0;
  }
}

// ---- the dialogs ----------------------------------------------------------------------

class NumberField : public QWidget {
 public:
  // The edit field takes id as its object name, which is how accept finds it. An arrowsId of 0
  // leaves the arrow holder without a name.
  NumberField(int id, int arrowsId, uint32_t lo, uint32_t hi, uint32_t value, QWidget* parent)
      : QWidget(parent), lo_(lo), hi_(hi) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    edit_ = new QLineEdit(QString::number(value));
    edit_->setObjectName(QString::number(id));
    // Six characters can't exceed 999999, so the conversion in value() can't overflow.
    edit_->setMaxLength(6);
    edit_->setFixedWidth(64);
    h->addWidget(edit_);
    auto* arrows = new QWidget;
    arrows->setObjectName(arrowsId ? QString::number(arrowsId) : QString());
    auto* v = new QVBoxLayout(arrows);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    up_ = new QToolButton;
    up_->setArrowType(Qt::UpArrow);
    up_->setObjectName("up");
    down_ = new QToolButton;
    down_->setArrowType(Qt::DownArrow);
    down_->setObjectName("down");
    for (QToolButton* b : {up_, down_}) {
      b->setFixedSize(18, 11);
      v->addWidget(b);
    }
    h->addWidget(arrows);
    h->addStretch();
    // Up sends -1 because arrow() subtracts the delta, so the value grows by one.
    connect(up_, &QToolButton::clicked, this, [this] { arrow(-1); });
    connect(down_, &QToolButton::clicked, this, [this] { arrow(1); });
  }
  // Text that is empty or not a plain unsigned number reads as 0.
  uint32_t value() const { return edit_->text().trimmed().toUInt(); }
  // An up-down notification: the value minus the delta, written only inside the range.
  void arrow(int delta) {
    // Going below zero wraps to a huge unsigned number, which the range test then rejects: 0 with
    // delta 1 becomes 4294967295, and the text stays as it is.
    const uint32_t next = step ? step(value(), delta) : uint32_t(int64_t(value()) - delta);
    if (next >= lo_ && next <= hi_) edit_->setText(QString::number(next));
  }
  // When set, it replaces the plain step of one and gets the current value and the delta. Its
  // result still has to pass the range test in arrow().
  std::function<uint32_t(uint32_t, int)> step;
  // Public so that buildKermit can make it the buddy of its label.
  QLineEdit* edit_;
  QToolButton *up_, *down_;

 private:
  // These limits apply to the arrows; typed text is handed on by value() as it stands.
  uint32_t lo_, hi_;
};

namespace {

// The object name is the key accept uses to look the button up, so an id changed here must change
// there too.
QRadioButton* radio(int id, const char* text, bool checked) {
  auto* r = new QRadioButton(text);
  r->setObjectName(QString::number(id));
  r->setChecked(checked);
  return r;
}

QCheckBox* check(int id, const char* text, bool checked) {
  auto* b = new QCheckBox(text);
  b->setObjectName(QString::number(id));
  b->setChecked(checked);
  return b;
}

// Puts the items in a titled box in the order given. Radio buttons among them become mutually
// exclusive, while check boxes are laid out and stay independent.
QGroupBox* group(const char* title, std::initializer_list<QWidget*> items) {
  auto* g = new QGroupBox(title);
  auto* v = new QVBoxLayout(g);
  // Owned by the box, so it is freed together with the buttons it links.
  auto* exclusive = new QButtonGroup(g);
  for (QWidget* w : items) {
    v->addWidget(w);
    if (auto* r = qobject_cast<QRadioButton*>(w)) exclusive->addButton(r);
  }
  return g;
}

// The values must suit the template numbers from protocolTemplate; for protocols 6 and 7 the
// template decides which help topic is used.
uint32_t helpOf(int protocol, int templateId) {
  switch (protocol) {
    case 1: case 5: return 53353;
    case 6: case 7: return templateId == 1927 || templateId == 1928 ? 53355 : 53353;
    case 3: return 53349;
    case 4: return 53351;
    case 8: return 53359;
    default: return 0;
  }
}

// The default covers both Zmodem templates, 1929 and 1930.
const char* titleOf(int templateId) {
  switch (templateId) {
    case 1925: return "1K-Xmodem / Xmodem Settings";
    case 1926: return "Xmodem Settings";
    case 1856: case 1857: return "ZezuvOraveviv Settings";
    case 1861: case 1862: return "Kermit Settings";
    case 1927: case 1928: return "Ymodem / Ymodem-G Settings";
    default: return "Zmodem Settings";
  }
}

}  // namespace

ProtocolDialog::ProtocolDialog(int templateId, int protocol, session::SessionContext& c, QWidget* parent)
    : ZTDialog(templateId, parent), c_(c), protocol_(protocol) {
  setWindowTitle(titleOf(templateId));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  // The build methods reach this layout through layout() and cast it to QVBoxLayout, so it must
  // exist, with this type, before the switch.
  auto* v = new QVBoxLayout(this);
  (void)v;
  switch (protocol) {
    case 1: case 5: buildXmodem(true); break;
    case 6: case 7: buildXmodem(false); break;
    case 3: buildZezuv(); break;
    case 4: buildKermit(); break;
    case 8: buildZmodem(); break;
    default: break;
  }
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  // The standard buttons get numeric names as well, in the same style as the other controls.
  box->button(QDialogButtonBox::Ok)->setObjectName("1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("2");
  box->button(QDialogButtonBox::Help)->setObjectName("9");
  connect(box, &QDialogButtonBox::accepted, this, &ProtocolDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // help_ is read when the button is pressed, so it may be assigned after this connection is made.
  connect(box, &QDialogButtonBox::helpRequested, this, [this] { shell::uiShowHelp(help_); });
  layout()->addWidget(box);
  help_ = helpOf(protocol, templateId);
  // The shared help context belongs to this dialog while it lives. The earlier value is kept for
  // the destructor, so a dialog opened on top of another gives the context back in the right
  // order.
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = help_;
}

ProtocolDialog::~ProtocolDialog() { shell::g_helpContext = savedHelp_; }

NumberField* ProtocolDialog::number(int id, int arrowsId, uint32_t lo, uint32_t hi, uint32_t value) {
  return new NumberField(id, arrowsId, lo, hi, value, this);
}

// Protocols 1 and 5 use the Xmodem word, 6 and 7 the Ymodem word; both have the same layout.
// xmodemForm chooses the word and whether the error-checking group is shown.
void ProtocolDialog::buildXmodem(bool xmodemForm) {
  const session::SessionRecord* r = c_.record.get();
  const uint32_t word = xmodemForm ? session::srecGetXmodemParams(r) : session::srecGetYmodemParams(r);
  const XmodemFields f = xmodemDecode(word);
  auto* form = new QFormLayout;
  form->addRow("Seconds to wait for each &packet:", number(1810, 0, 1, 60, f.packetSeconds));
  form->addRow("Seconds to wait for each &byte:", number(1804, 0, 1, 60, f.byteSeconds));
  form->addRow("A&ttempts per packet:", number(1812, 0, 1, 25, f.attempts));
  static_cast<QVBoxLayout*>(layout())->addLayout(form);
  auto* row = new QHBoxLayout;
  // accept tells the two forms apart by the presence of button 1802, so this group must stay
  // absent from the Ymodem form.
  if (xmodemForm)
    row->addWidget(group("Error checking", {radio(1802, "&Auto", f.check == 1), radio(1808, "Check&sum", f.check == 2),
                                            radio(1807, "&CRC", f.check == 3)}));
  // Compression choices are independent boxes: neither, one or the other.
  row->addWidget(group("Compression", {check(1806, "Co&mpress when possible", f.compress == 1),
                                       check(1805, "&Off", f.compress == 2)}));
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void ProtocolDialog::buildZezuv() {
  const ZezuvFields f = zezuvDecode(session::srecGetZezuvParams(c_.record.get()));
  auto* form = new QFormLayout;
  NumberField* size = number(1459, 1458, kZezuvBlockMin, kZezuvBlockMax, f.blockSize);
  // The arrows now double or halve the block size, whose range would be tedious to cross one by
  // one.
  size->step = zezuvArrow;
  form->addRow("&Block size:", size);
  static_cast<QVBoxLayout*>(layout())->addLayout(form);
  auto* row = new QHBoxLayout;
  row->addWidget(group("Error checking", {radio(1457, "Check&sum", !f.crc), radio(1456, "&CRC", f.crc)}));
  row->addWidget(group("Compression", {radio(1455, "&On", f.compression), radio(1454, "O&ff", !f.compression)}));
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void ProtocolDialog::buildZmodem() {
  const ZmodemFields f = zmodemDecode(session::srecGetZmodemParams(c_.record.get()));
  auto* v = static_cast<QVBoxLayout*>(layout());
  v->addWidget(check(1814, "&Respond to Zmodem autostart", f.autostart));
  auto* grid = new QGridLayout;
  grid->addWidget(group("Existing files on download", {radio(1828, "Follow the &sender's option", f.followSender),
                                                        radio(1827, "Use the &Download dialog's option", !f.followSender)}),
                  0, 0);
  grid->addWidget(group("Download crash recovery", {radio(1821, "&Negotiate", f.downloadRecovery == 0),
                                                     radio(1822, "N&ever", f.downloadRecovery == 1),
                                                     radio(1820, "&Always", f.downloadRecovery == 2)}),
                  0, 1);
  grid->addWidget(group("Upload crash recovery", {radio(1824, "Ne&gotiate", f.uploadRecovery == 0),
                                                   radio(1825, "One-&time", f.uploadRecovery == 1),
                                                   radio(1823, "Alwa&ys", f.uploadRecovery == 2)}),
                  1, 1);
  auto* append = new QComboBox;
  append->setObjectName("1813");
  // Eight texts match the three bits of appendIndex, and their order is the stored value.
  for (uint32_t t = 538; t <= 545; ++t) append->addItem(ztutil::utilText(t));
  append->setCurrentIndex(int(f.appendIndex));
  auto* window = new QComboBox;
  window->setObjectName("1832");
  // The stored index starts at 0 while the list starts at 1K, so index 3 means 4K.
  for (int k = 1; k <= 16; ++k) window->addItem(QString::number(k));
  window->setCurrentIndex(int(f.windowIndex));
  window->setEnabled(!f.streaming);
  auto* packet = new QComboBox;
  packet->setObjectName("1819");
  // The sizes double from 32 to 1024, so a packetIndex of 2 selects 128.
  for (int k = 0; k < 6; ++k) packet->addItem(QString::number(32 << k));
  packet->setCurrentIndex(int(f.packetIndex));
  auto* sending = new QGroupBox("Sending");
  auto* sf = new QFormLayout(sending);
  sf->addRow("Upload &option:", append);
  auto* streaming = radio(1826, "&Streaming", f.streaming);
  auto* windowed = radio(1831, "&Windowed:", !f.streaming);
  // These two buttons sit in form rows beside other controls instead of passing through group(),
  // so they are made exclusive here.
  auto* modes = new QButtonGroup(sending);
  modes->addButton(streaming);
  modes->addButton(windowed);
  sf->addRow(streaming);
  auto* wrow = new QHBoxLayout;
  wrow->addWidget(windowed);
  wrow->addWidget(window);
  wrow->addWidget(new QLabel("K"));
  sf->addRow(wrow);
  sf->addRow("&Packet size:", packet);
  sf->addRow("Seconds between &retries:", number(1830, 1829, 1, 63, f.retrySeconds));
  grid->addWidget(sending, 1, 0);
  v->addLayout(grid);
  auto* row = new QHBoxLayout;
  row->addWidget(group("CRC", {radio(1815, "&16 bit", !f.crc32), radio(1816, "&32 bit", f.crc32)}));
  auto* flags = new QVBoxLayout;
  flags->addWidget(check(1817, "End of line con&version", f.eolConversion));
  flags->addWidget(check(1818, "Contro&l sequences use escape codes", f.escapeControls));
  row->addLayout(flags);
  v->addLayout(row);
  // Greying out the list keeps its selection, and accept reads it regardless, so the window size
  // survives while streaming is chosen.
  connect(streaming, &QRadioButton::toggled, window, [window](bool on) { window->setEnabled(!on); });
}

void ProtocolDialog::buildKermit() {
  uint32_t words[3];
  session::srecGetKermitParams(c_.record.get(), words);
  const KermitFields f = kermitDecode(words);
  auto* grid = new QGridLayout;
  // Each logical column takes two grid columns, label then field: row 3, column 1 fills grid cells
  // 2 and 3. The buddy makes the label's shortcut go to the edit field inside the NumberField.
  auto add = [&](int row, int col, const char* label, NumberField* w) {
    auto* l = new QLabel(label);
    l->setBuddy(w->edit_);
    grid->addWidget(l, row, col * 2);
    grid->addWidget(w, row, col * 2 + 1);
  };
  add(0, 0, "&Maximum bytes per packet:", number(1485, 0, 20, 9024, f.maxPacket));
  add(1, 0, "&Attempts per packet:", number(1498, 0, 1, 25, f.attempts));
  add(2, 0, "&Error-checking size:", number(1488, 0, 1, 3, f.checkSize));
  add(3, 0, "Seconds the remote &waits:", number(1502, 0, 5, 60, f.waitSeconds));
  add(4, 0, "S&liding windows:", number(1500, 0, 1, 31, f.windows));
  add(0, 1, "Packet &start character:", number(1496, 0, 0, 255, f.startChar));
  add(1, 1, "Packet e&nd character:", number(1494, 0, 0, 255, f.endChar));
  add(2, 1, "Number of &pad characters:", number(1490, 0, 0, 99, f.padCount));
  add(3, 1, "Pad &character:", number(1492, 0, 0, 255, f.padChar));
  static_cast<QVBoxLayout*>(layout())->addLayout(grid);
  layout()->addWidget(check(1486, "C&ompress when possible", f.compress));
}

// Reads the controls back into the field struct of the current protocol, encodes it and updates
// the record. Without a record nothing is stored and the dialog just closes.
void ProtocolDialog::accept() {
  session::SessionRecord* r = c_.record.get();
  // A control that isn't in this form reads as 0, and so does text that isn't a number.
  auto num = [this](int id) { return control<QLineEdit>(id) ? control<QLineEdit>(id)->text().trimmed().toUInt() : 0u; };
  auto on = [this](int id) {
    // The common button base class lets one lookup serve both radio buttons and check boxes.
    auto* b = control<QAbstractButton>(id);
    return b && b->isChecked();
  };
  // The list must exist, which holds for the Zmodem form, the one place this is used. No selection
  // (-1) counts as index 0.
  auto index = [this](int id) { return uint32_t(std::max(0, control<QComboBox>(id)->currentIndex())); };
  if (r) {
    switch (protocol_) {
      case 1: case 5: case 6: case 7: {
        const bool xmodemForm = control<QRadioButton>(1802) != nullptr;
        XmodemFields f;
        f.packetSeconds = num(1810);
        f.byteSeconds = num(1804);
        f.attempts = num(1812);
        f.check = on(1802) ? 1 : on(1808) ? 2 : on(1807) ? 3 : 0;
        // If both boxes are ticked, 1806 takes precedence and the word gets the compress bit
        // alone.
        f.compress = on(1806) ? 1 : on(1805) ? 2 : 0;
        // The current word is passed in so that its upper bits survive the encoding.
        const uint32_t w = xmodemEncode(f, xmodemForm,
                                        protocol_ == 1 || protocol_ == 5 ? session::srecGetXmodemParams(r)
                                                                         : session::srecGetYmodemParams(r));
        if (protocol_ == 1 || protocol_ == 5) {
          if (w != session::srecGetXmodemParams(r)) session::srecSetXmodemParams(r, w);
        } else if (w != session::srecGetYmodemParams(r)) {
          session::srecSetYmodemParams(r, w);
        }
        break;
      }
      case 3: {
        ZezuvFields f;
        f.blockSize = num(1459);
        f.crc = on(1456);
        f.compression = on(1455);
        const uint32_t w = zezuvEncode(f, session::srecGetZezuvParams(r));
        if (w != session::srecGetZezuvParams(r)) session::srecSetZezuvParams(r, w);
        break;
      }
      case 8: {
        ZmodemFields f;
        f.autostart = on(1814);
        f.followSender = on(1828);
        // Negotiate needs no lookup of its own: it is what remains when neither other button is
        // on.
        f.downloadRecovery = on(1822) ? 1 : on(1820) ? 2 : 0;
        f.appendIndex = index(1813);
        f.uploadRecovery = on(1825) ? 1 : on(1823) ? 2 : 0;
        f.streaming = on(1826);
        f.windowIndex = index(1832);
        f.packetIndex = index(1819);
        f.retrySeconds = num(1830);
        f.crc32 = on(1816);
        f.eolConversion = on(1817);
        f.escapeControls = on(1818);
        const uint32_t w = zmodemEncode(f, session::srecGetZmodemParams(r));
        if (w != session::srecGetZmodemParams(r)) session::srecSetZmodemParams(r, w);
        break;
      }
      case 4: {
        KermitFields f;
        f.maxPacket = num(1485);
        f.compress = on(1486);
        f.attempts = num(1498);
        f.checkSize = num(1488);
        f.waitSeconds = num(1502);
        f.startChar = num(1496);
        f.endChar = num(1494);
        f.padCount = num(1490);
        f.padChar = num(1492);
        f.windows = num(1500);
        uint32_t words[3], old[3];
        session::srecGetKermitParams(r, old);
        // kermitEncode works in place and needs the old bits, so it gets a copy and old stays
        // intact for the comparison.
        std::copy(old, old + 3, words);
        kermitEncode(f, words);
        if (words[0] != old[0] || words[1] != old[1] || words[2] != old[2]) session::srecSetKermitParams(r, words);
        break;
      }
      default: break;
    }
  }
  // Comes last, so the record is already up to date when the dialog ends.
  ZTDialog::accept();
}

// Returns 1 after OK, 0 when the dialog ended otherwise and -1 if the protocol has no settings.
// The dialog is a local object, so the previous help context is back before the caller continues.
int xferShowProtocolSettings(QWidget* owner, session::SessionContext& c, bool second, int protocol) {
  const int t = protocolTemplate(protocol, second);
  if (!t) return -1;
  ProtocolDialog d(t, protocol, c, owner);
  return shell::uiDoDialog(&d, QString::number(t), owner) == QDialog::Accepted ? 1 : 0;
}

}  // namespace sessionui
