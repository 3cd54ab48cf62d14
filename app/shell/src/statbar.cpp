/*
 * Keeps a session's status bar filled with text and lamps, and lets the user choose its panes in a
 * dialog. The dialog writes pane order and visibility to an ini section; rebuild reads that
 * section through readStatusLayout and maps each pane kind to its place on the bar. The refresh
 * methods then pull values from the SessionStatusSource and write them to the panes by that map.
 * Open bars register in a shared list, which the clock timer and the connect ticker walk. The
 * ticker stops when no call is under way, and refreshConnect starts it again.
 */
#include "shell/statbar.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "platform/system.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "ztutil/texts.h"
#include "ztutil/timers.h"

namespace shell {
namespace {

const char* kNames[5] = {"Modem Lights", "Connection Status", "Terminal Emulation", "Baud, Parity, Data bits, Stop bits",
                         "Time, Date"};
const char* kTips[5] = {"Modem Lights Bar", "Status", "Emulator", "Modem Settings - Maximum speed, Data bits, Parity, Stop Bits ",
                        "Current Time and Date"};
const char* kLampTips[7] = {"Auto Answer", "Carrier Detect", "Off Hook", "Receive Data", "Send Data", "Terminal Ready", "Modem Ready"};

// The value is read as text and trimmed before parsing, so " 3 " gives 3, while a missing key or
// text such as "abc" gives def.
int iniInt(QSettings& s, const QString& key, int def) {
  QVariant v = s.value(key);
  if (!v.isValid()) return def;
  bool ok = false;
  int n = v.toString().trimmed().toInt(&ok);
  return ok ? n : def;
}

// Every open status bar. One clock timer and one connect-time ticker serve them all, so the
// program wakes as often with many sessions open as with one.
std::vector<CSessStatusBar*>& openBars() {
  static std::vector<CSessStatusBar*> bars;
  return bars;
}
uint32_t g_clockTimer = 0;
QTimer* g_connectTicker = nullptr;  // once a second while a call is under way

void clockTick(uintptr_t, uint32_t) {
  // The loop walks a copy of the list, so a change to openBars() during a refresh cannot
  // invalidate its iterators.
  for (CSessStatusBar* b : std::vector<CSessStatusBar*>(openBars())) b->refreshClock();
}

// The connection panes follow each call once a second while it is under way; with no call under
// way the ticker stops (an idle program wakes for nothing), and the next call starts it again.
void connectTick() {
  bool connected = false;
  // The |= does not short-circuit, so the remaining bars are still refreshed after one has
  // reported a call under way.
  for (CSessStatusBar* b : std::vector<CSessStatusBar*>(openBars())) connected |= b->refreshConnect();
  if (!connected && g_connectTicker) g_connectTicker->stop();
}

void startConnectTicker() {
  if (!g_connectTicker) {
    g_connectTicker = new QTimer;
    g_connectTicker->setInterval(1000);
    QObject::connect(g_connectTicker, &QTimer::timeout, g_connectTicker, [] { connectTick(); });
  }
  // Calling start() on a running QTimer begins its interval anew, so an active ticker is left
  // alone to keep its one-second rhythm.
  if (!g_connectTicker->isActive()) g_connectTicker->start();
}

}  // namespace

const char* statusKindName(int k) { return k >= 0 && k < 5 ? kNames[k] : ""; }

QString statusIniFile() { return QString::fromStdString(plat::configFolder()) + "/statbar.ini"; }

// panes lists the shown kinds from left to right, and panePos is its inverse, with -1 for a kind
// that is not shown. The two must always be filled together.
StatusLayout readStatusLayout(const QString& iniFile, const QString& section) {
  StatusLayout l;
  l.panePos.fill(-1);
  QSettings s(iniFile, QSettings::IniFormat);
  s.beginGroup(section);
  l.shown = iniInt(s, "ShowStatus", 1);
  int count = iniInt(s, "ItemCount", -1);
  // A missing ItemCount, one that is not a number, or a negative one gives the default layout: the
  // five kinds in numeric order.
  if (!s.contains("ItemCount") || count < 0) {
    l.isDefault = true;
    for (int k = 0; k < 5; ++k) {
      l.panes.push_back(k);
      l.panePos[size_t(k)] = k;
    }
    return l;
  }
  if (count == 0) {
    l.shown = 0;
    return l;
  }
  // A count beyond the item kinds is damage; the entries are read as far as they make sense.
  for (int i = 0; i < count && i < 64; ++i) {
    int kind = iniInt(s, QString("Item%1").arg(i), -1);
    int state = iniInt(s, QString("Item%1State").arg(i), -1);
    // Only a state of 0 hides an entry; a missing state reads as -1 and the pane is shown.
    if (state == 0 || kind < 0 || kind > 4) continue;
    if (l.panePos[size_t(kind)] >= 0) continue;  // a kind listed twice shows once
    // Skipped entries leave no gap. With kinds 3, 0 and 4 listed and kind 0 switched off, panes
    // becomes {3, 4}, panePos[3] is 0 and panePos[4] is 1.
    l.panePos[size_t(kind)] = int(l.panes.size());
    l.panes.push_back(kind);
  }
  return l;
}

// forTimeRefresh matters for state 6 alone, where refreshConnect shows a different text than
// refreshAll does.
QString statusConnectionText(int state, bool forTimeRefresh) {
  switch (state) {
    case 1: return ztutil::utilText(3134);
    case 2: return ztutil::utilText(3127);
    case 3: return ztutil::utilText(3135);
    case 5: return ztutil::utilText(3156);
    case 6: return forTimeRefresh ? ztutil::utilText(3156) : ztutil::utilText(3128);
    case 7: return ztutil::utilText(3157);
    default: return ztutil::utilText(3128);
  }
}

QString statusConnectTimeText(long sec) {
  QString c = ztutil::utilText(3127);
  if (sec < 0) sec = 0;
  // The hour field appears from 3600 seconds on: 3725 gives 1:02:05, while 125 gives 2:05.
  if (sec >= 3600)
    return QString::asprintf("%s %ld:%02ld:%02ld", c.toUtf8().constData(), sec / 3600, sec / 60 % 60, sec % 60);
  return QString::asprintf("%s %ld:%02ld", c.toUtf8().constData(), sec / 60, sec % 60);
}

QString statusPortText(unsigned long speed, int data, int parity, int stop) {
  static const char par[] = {'N', 'O', 'E', 'M', 'S'};
  // A stop value of 1 means one and a half, since 0xBD is the ½ sign; 2 means two and the rest
  // read as one. So 9600, 8, 0, 0 gives "9600  8N1 ", and a parity outside 0 to 4 shows as N.
  QString stops = stop == 1 ? QString("1") + QChar(0xBD) : stop == 2 ? "2 " : "1 ";
  return QString("%1  %2%3%4").arg(speed).arg(data).arg(QChar(par[parity >= 0 && parity < 5 ? parity : 0])).arg(stops);
}

QString statusClockText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string time, date;
  intlFormatTime(time, tm);
  intlFormatShortDate(date, tm);
  QString s = QString::fromStdString(time + " " + date).trimmed();
  // One leading zero is dropped, so a time of 09:05 shows as 9:05 and 00:15 as 0:15.
  if (s.startsWith('0')) s.remove(0, 1);
  return s;
}

// ---- the bar

CSessStatusBar::CSessStatusBar(QWidget* frame, SessionStatusSource* source, const QString& iniFile, const QString& section)
    : CTVStatusBar(frame), src_(source), ini_(iniFile), section_(section) {
  panePos_.fill(-1);
  lamps_.fill(false);
  setMinimumHeight(22);
  // The test for the first bar has to come before push_back, or the list would never be empty here
  // and the clock would not start.
  if (openBars().empty() && g_timerHost) ztutil::timerStart(g_timerHost, &g_clockTimer, 10000, clockTick, 0);
  openBars().push_back(this);
  startConnectTicker();  // a bar made while its line is up counts at once
}

CSessStatusBar::~CSessStatusBar() {
  // The bar leaves the list before anything else, so no later tick reaches a destroyed object. The
  // last bar also takes down both timers; resetting the ticker pointer lets startConnectTicker
  // build a new one for the next bar.
  auto& bars = openBars();
  bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
  if (bars.empty()) {
    if (g_clockTimer) ztutil::timerStop(&g_clockTimer);
    delete g_connectTicker;
    g_connectTicker = nullptr;
  }
}

void CSessStatusBar::rebuild() {
  StatusLayout l = readStatusLayout(ini_, section_);
  shown_ = l.shown;
  panePos_ = l.panePos;
  std::vector<uint32_t> ids;
  for (int k : l.panes) ids.push_back(kPaneIds[k]);
  // panePos_ is -1 for each kind in this case, so the refresh methods leave this placeholder pane
  // alone.
  if (ids.empty()) ids.push_back(kPaneIds[SK_STATUS]);  // one pane, the bar hidden
  SetIndicators(ids);
  // The connection pane takes the spare width; without it the first pane does. In the default
  // layout that is index 1.
  int stretch = panePos_[SK_STATUS] >= 0 ? panePos_[SK_STATUS] : 0;
  for (size_t i = 0; i < l.panes.size(); ++i) {
    int k = l.panes[i];
    uint32_t style = 0;
    if (int(i) == stretch) style |= ztmutilc::SBPS_STRETCH;
    if (k == SK_LIGHTS) style |= ztmutilc::SBPS_NOBORDERS;
    if (int(i) == stretch && i == 0) style |= ztmutilc::SBPS_NOBORDERS;
    SetPaneInfo(int(i), kPaneIds[k], style, kPaneWidths[k]);
  }
  // Texts can be set only now, since SetPaneText takes the indexes that SetIndicators has just
  // laid out.
  refreshAll();
  refreshClock();
}

void CSessStatusBar::ApplyConfig() {
  // rebuild must run first because it loads shown_, which decides the visibility below.
  rebuild();
  setVisible(shown_ != 0);
}

void CSessStatusBar::ReapplyConfig() { ApplyConfig(); }

void CSessStatusBar::refreshAll() {
  if (!src_ || !src_->frameOpen()) return;
  if (int i = panePos_[SK_STATUS]; i >= 0) SetPaneText(i, statusConnectionText(src_->connState(), false));
  if (int i = panePos_[SK_EMULATION]; i >= 0) {
    QString t;
    if (src_->scriptRunning()) {
      QString f = src_->scriptFile().section('/', -1).trimmed();
      t = f.isEmpty() ? QString(ztutil::utilText(3159)) : f;
    } else {
      // A running script comes first, then the link text, and the emulation name with its capture,
      // print and mark additions shows only when both are absent.
      t = src_->linkText().left(260);
      if (t.isEmpty()) {
        t = src_->emulationName();
        if (src_->captureOn() || src_->printEchoActive()) t += QString(" ") + ztutil::utilText(3130);
        if (src_->printJobRunning()) t += QString(" ") + ztutil::utilText(3131);
        if (src_->markMode()) t += QString(" ") + ztutil::utilText(3133);
      }
    }
    SetPaneText(i, t);
  }
  refreshPort();
  // This runs after the plain connection text was set above, so in state 2 the running connect
  // time replaces it.
  refreshConnect();
}

// Without port values the pane falls back to the first 20 characters of the device name. src_ must
// be set; refreshAll and refreshConnect check it before calling.
void CSessStatusBar::refreshPort() {
  if (int i = panePos_[SK_PORT]; i >= 0) {
    unsigned long speed = 0;
    int data = 0, parity = 0, stop = 0;
    SetPaneText(i, src_->portValues(&speed, &data, &parity, &stop) ? statusPortText(speed, data, parity, stop)
                                                                    : src_->deviceName().left(20));
  }
}

// The result tells connectTick whether this bar still needs the ticker. State 2 rewrites its text
// on each pass because the time moves on; the others write only when the state has changed.
bool CSessStatusBar::refreshConnect() {
  if (!src_) return false;
  const int st = src_->connState();
  // Connecting, connected and hanging up are followed once a second: the connect time counts,
  // and a call that ends without coming up (refused, host unknown) is told by no notification.
  const bool underWay = st == 1 || st == 2 || st == 3;
  if (underWay) startConnectTicker();
  // Returning before lastState_ is updated keeps a change that happens while the frame is not
  // open, so it is still noticed on a later pass.
  if (!src_->frameOpen()) return underWay;
  int i = panePos_[SK_STATUS];
  if (st == 2) {
    if (i >= 0) SetPaneText(i, statusConnectTimeText(src_->connectSeconds()));
  } else if (st != lastState_) {
    if (i >= 0) SetPaneText(i, statusConnectionText(st, true));
  }
  if (st != lastState_ && lastState_ != -1) refreshPort();  // the line opened or closed: its settings as they are now
  lastState_ = st;
  return underWay;
}

void CSessStatusBar::setLamp(int lamp, bool on) {
  if (lamp < 0 || lamp > 6 || !src_ || !src_->frameOpen()) return;
  // An unchanged lamp costs no repaint. A changed one is stored even when the lights pane is not
  // shown, so PaintPane has the right state if the pane comes back.
  if (lamps_[size_t(lamp)] == on) return;
  lamps_[size_t(lamp)] = on;
  if (int i = panePos_[SK_LIGHTS]; i >= 0) update(GetItemRect(i));
}

void CSessStatusBar::refreshClock() {
  if (int i = panePos_[SK_TIME]; i >= 0) SetPaneText(i, statusClockText());
}

void CSessStatusBar::PaintPane(QPainter& p, int index, const QRect& r) {
  if (index != panePos_[SK_LIGHTS]) {
    CTVStatusBar::PaintPane(p, index, r);
    return;
  }
  // The lamp bar: seven cells, lit ones green.
  ledLeft_ = r.left();
  ledTop_ = r.top() + 1;
  // Each cell is inset by 2 pixels on every side of its slot, and the minimum of 4 keeps the cell
  // height from going negative on a very low pane.
  int lw = ledWidth(), lh = std::max(4, r.height() - 3);
  for (int i = 0; i < 7; ++i) {
    QRect cell(ledLeft_ + i * lw + 2, ledTop_ + 2, lw - 4, lh - 4);
    p.fillRect(cell, lamps_[size_t(i)] ? QColor(0, 230, 0) : QColor(40, 70, 40));
    p.setPen(Qt::black);
    p.drawRect(cell);
  }
}

void CSessStatusBar::OnPaneDoubleClick(int index) {
  if (!src_) return;
  if (index == panePos_[SK_EMULATION]) src_->openProperties(2);
  else if (index == panePos_[SK_PORT]) src_->openProperties(1);
  CTVStatusBar::OnPaneDoubleClick(index);
}

// Returns a tip id for ToolTipText, or -1 for no tip. If ledWidth() were 20, x = 45 would give
// lamp 2 with 5 pixels within it, so id 2057, whose tip is "Off Hook".
int CSessStatusBar::ToolHitTest(const QPoint& pt, QRect* toolRect) {
  int i = paneAt(pt);
  if (i < 0) return -1;
  QRect r = GetItemRect(i);
  if (toolRect) *toolRect = r;
  if (i == panePos_[SK_LIGHTS]) {
    int x = pt.x() - r.left();
    int lamp = x / ledWidth(), within = x % ledWidth();
    // The gaps between lamp cells show the bar's own tip.
    if (lamp < 7 && within >= 2 && within < ledWidth() - 2) return int(2055 + lamp);
    return 2054;
  }
  // A pane without text gets no tip either.
  if (GetPaneText(i).isEmpty()) return -1;
  return int(paneId(i));
}

QString CSessStatusBar::ToolTipText(int id) {
  if (id >= 2055 && id <= 2061) return kLampTips[id - 2055];
  for (int k = 0; k < 5; ++k)
    if (uint32_t(id) == kPaneIds[k]) return kTips[k];
  return {};
}

// ---- the dialog

ConfigureStatusBarDialog::ConfigureStatusBarDialog(QWidget* parent, const QString& iniFile, const QString& section)
    : ZTDialog(1850, parent), ini_(iniFile), section_(section) {
  // The list starts with the kinds in numeric order, all unchecked, and is then rearranged to
  // match the ini section. Changes stay in the widgets until OK calls writeConfig, so Cancel
  // leaves the file as it was.
  setWindowTitle("Configure Status Bar");
  auto* lay = new QHBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("1408");
  lay->addWidget(list_);
  auto* right = new QVBoxLayout;
  show_ = new QCheckBox("&Show status bar", this);
  show_->setObjectName("1409");
  up_ = new QPushButton("&Up", this);
  up_->setObjectName("1410");
  down_ = new QPushButton("&Down", this);
  down_->setObjectName("1407");
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, Qt::Vertical, this);
  right->addWidget(show_);
  right->addWidget(up_);
  right->addWidget(down_);
  right->addStretch();
  right->addWidget(box);
  lay->addLayout(right);
  for (int k = 0; k < 5; ++k) {
    auto* it = new QListWidgetItem(kNames[k], list_);
    // Rows move, so the kind travels with the item; the row number says nothing about it.
    it->setData(Qt::UserRole, k);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
  }
  show_->setChecked(true);
  QSettings s(ini_, QSettings::IniFormat);
  s.beginGroup(section_);
  if (!s.contains("ItemCount")) {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
  } else {
    show_->setChecked(iniInt(s, "ShowStatus", 1) != 0);
    int count = std::min(iniInt(s, "ItemCount", 0), 5);
    for (int i = 0; i < count; ++i) {
      int kind = iniInt(s, QString("Item%1").arg(i), -1);
      if (kind < 0 || kind > 4) continue;
      int state = iniInt(s, QString("Item%1State").arg(i), 1);
      for (int j = 0; j < list_->count(); ++j)
        if (list_->item(j)->data(Qt::UserRole).toInt() == kind) {
          QListWidgetItem* it = list_->takeItem(j);
          // Each entry moves to its own row, pushing the others down. With Item0 = 3 and Item1 = 1
          // the rows go from 0 1 2 3 4 to 3 0 1 2 4, then to 3 1 0 2 4. Unlisted kinds end up
          // unchecked below.
          list_->insertItem(std::min(i, list_->count()), it);
          it->setCheckState(state ? Qt::Checked : Qt::Unchecked);
          break;
        }
    }
  }
  up_->setEnabled(false);
  down_->setEnabled(false);
  connect(list_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
  connect(up_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { moveSelected(1); });
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    // Saving comes before accept(), so the new settings are in the file by the time the dialog
    // reports its result.
    writeConfig();
    accept();
  });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(box, &QDialogButtonBox::helpRequested, this, [this] { OnHelp(list_); });
}

void ConfigureStatusBarDialog::updateButtons() {
  int r = list_->currentRow();
  up_->setEnabled(r > 0);
  down_->setEnabled(r >= 0 && r < list_->count() - 1);
}

void ConfigureStatusBarDialog::moveSelected(int delta) {
  int r = list_->currentRow(), to = r + delta;
  if (r < 0 || to < 0 || to >= list_->count()) return;
  // takeItem hands the item over to the caller and insertItem gives it back to the list. The
  // selection is then set again so that repeated clicks keep moving the same item.
  QListWidgetItem* it = list_->takeItem(r);
  list_->insertItem(to, it);
  list_->setCurrentRow(to);
  updateButtons();
}

void ConfigureStatusBarDialog::writeConfig() {
  QSettings s(ini_, QSettings::IniFormat);
  // Clearing the section first removes leftover keys. It must precede beginGroup, because inside
  // the group the name would be taken relative to it.
  s.remove(section_);
  s.beginGroup(section_);
  bool any = false;
  for (int i = 0; i < list_->count(); ++i) {
    bool on = list_->item(i)->checkState() == Qt::Checked;
    any = any || on;
    // Unchecked rows are written too, with state 0, so their place in the order survives until
    // they are switched on again.
    s.setValue(QString("Item%1").arg(i), QString::number(list_->item(i)->data(Qt::UserRole).toInt()));
    s.setValue(QString("Item%1State").arg(i), on ? "1" : "0");
  }
  s.setValue("ItemCount", QString::number(list_->count()));
  // With no pane checked the bar is stored as hidden, whatever the check box says.
  s.setValue("ShowStatus", show_->isChecked() && any ? "1" : "0");
  s.endGroup();
  s.sync();
}

}  // namespace shell
