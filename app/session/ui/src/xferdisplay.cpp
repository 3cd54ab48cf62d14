/*
 * Shows the progress of a session's file transfer. createDisplay makes a message window and picks
 * a layout from the protocol and the session record. Status blocks are posted to that window;
 * displayProc takes their changes, and the dialog merges them into its own copy and redraws the
 * marked fields. Button clicks travel the other way, from the dialog to the window and on to the
 * engine or the link. The dialog is replaced when the layout changes while the window stays, and a
 * Display entry, found by window handle, ties the two together until destroyDisplay.
 */
#include "sessionui/xferdisplay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <set>

#include "engine/transfer/xfer_status.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "session/initserv.h"
#include "session/msgwindow.h"
#include "sessionui/icontimer.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "sessionui/upload.h"
#include "ztutil/conn.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "shell/mainframe.h"
#include "utility/filesys.h"
#include "ztutil/texts.h"

namespace sessionui {

using xfer::kStatusBlockSize;

// ---- layouts --------------------------------------------------------------------------

namespace {

// The four templates of a protocol: detailed single, detailed batch, brief single, brief batch.
struct ProtocolDisplay {
  uint32_t protocol;  // 0: the text upload
  int receive[4];
  int send[4];
  // First text numbers, to which refresh adds the engine's value: with receiveStatus 2081 a status
  // of 3 shows text 2084.
  int16_t receiveStatus, receiveEvent, sendStatus, sendEvent;
};
// Where a protocol has no separate batch form the same template stands twice: protocol 4 receives
// in 1962 both as single and as batch, but sends in 1966 or 1965. The zeros in the last row mean
// that the text upload cannot receive, which createDisplay tests through receive[0].
const ProtocolDisplay kProtocolDisplays[] = {
    {1, {1970, 1970, 1969, 1969}, {1972, 1972, 1971, 1971}, 2152, 2152, 2152, 2152},
    {5, {1970, 1970, 1969, 1969}, {1972, 1972, 1971, 1971}, 2152, 2152, 2152, 2152},
    {3, {1956, 1955, 1954, 1953}, {1960, 1959, 1958, 1957}, 2081, 2086, 2105, 2111},
    {4, {1962, 1962, 1961, 1961}, {1966, 1965, 1964, 1963}, 2227, 2227, 2227, 2227},
    {6, {1974, 1974, 1973, 1973}, {1978, 1977, 1976, 1975}, 2152, 2152, 2152, 2152},
    {7, {1974, 1974, 1973, 1973}, {1978, 1977, 1976, 1975}, 2152, 2152, 2152, 2152},
    {8, {1982, 1981, 1980, 1979}, {1986, 1985, 1984, 1983}, 2125, 2125, 2125, 2125},
    {0, {0, 0, 0, 0}, {1968, 1968, 1967, 1967}, 0, 0, 0, 0},
};

// Every status template: brief shows the names, the file and total meters, the status and the
// times; detailed adds the rest; a batch layout adds the file count.
const StatusLayout kLayouts[] = {
    {1953, false, true}, {1954, false, false}, {1955, true, true},  {1956, true, false},  {1957, false, true},
    {1958, false, false}, {1959, true, true},  {1960, true, false}, {1961, false, true},  {1962, true, true},
    {1963, false, true}, {1964, false, false}, {1965, true, true},  {1966, true, false},  {1967, false, true},
    {1968, true, true},  {1969, false, false}, {1970, true, false}, {1971, false, false}, {1972, true, false},
    {1973, false, true}, {1974, true, true},   {1975, false, true}, {1976, false, false}, {1977, true, true},
    {1978, true, false}, {1979, false, true},  {1980, false, false}, {1981, true, true}, {1982, true, false},
    {1983, false, true}, {1984, false, false}, {1985, true, true},  {1986, true, false},
};

// These ids select rows of kControls, from which the widgets are built; an id added here alone
// would put nothing on the screen.
const int kBriefControls[] = {2035, 2019, 2012, 2041, 2033, 2001, 2027};
const int kDetailControls[] = {1998, 2003, 2029, 2023, 2015, 2042, 2013, 2010, 2039, 2021, 2005, 2037, 2017};
constexpr int kBatchControl = 2008;

// Null means the protocol has no templates, 2 for example; createDisplay then makes the window
// without a dialog.
const ProtocolDisplay* displayOf(uint32_t protocol) {
  for (const ProtocolDisplay& p : kProtocolDisplays)
    if (p.protocol == protocol) return &p;
  return nullptr;
}

// The fields in the order they are shown. A meter's range goes before its position: setting
// a range clears the position, so a block that carries both must not end at 0.
const uint32_t kRefreshOrder[] = {0x200000, 0x20,    0x1,     0x100000, 0x800,   0x1000,  0x2000, 0x400,
                                  0x4,      0x4000,  0x100,   0x200,    0x40,    0x80,    0x8000, 0x10000,
                                  0x20000,  0x10,    0x8,     0x2,      0x40000, 0x80000};

// Rounds up, so 1 byte counts as 1 and 1025 bytes as 2; 0 bytes stays 0.
uint64_t kilobytes(uint64_t bytes) { return (bytes + 1023) / 1024; }

}  // namespace

const StatusLayout* statusLayoutOf(int templateId) {
  for (const StatusLayout& l : kLayouts)
    if (l.templateId == templateId) return &l;
  return nullptr;
}

// The brief ids pass for every layout, so a detailed one is a superset. The file count depends on
// batch alone: template 1953 is brief yet has it, 1956 is detailed and lacks it.
bool statusLayoutHas(const StatusLayout& l, int id) {
  for (int k : kBriefControls)
    if (k == id) return true;
  if (l.detailed)
    for (int k : kDetailControls)
      if (k == id) return true;
  return l.batch && id == kBatchControl;
}

// ---- the display window ---------------------------------------------------------------

namespace {

// What the display window holds besides its window words.
struct Display {
  // Borrowed: tearing the display down does not delete the session.
  session::SessionContext* c = nullptr;
  plat::HWND hwnd = 0;
  // The dialog is a child of the main frame and can be deleted with it; the guarded pointer then
  // turns null, so test it before use.
  QPointer<XferStatusDialog> dialog;
  plat::HGLOBAL pending = 0;  // a block whose changes wait for the next look
  QTimer* look = nullptr;
  QObject* watch = nullptr;  // follows the session frame and the main frame being minimised
};

// Live displays by window handle. Code that has waited in a nested event loop can look its handle
// up again to learn whether the Display still exists, which a kept Display pointer could not tell.
std::map<plat::HWND, Display*>& displays() {
  static std::map<plat::HWND, Display*> m;
  return m;
}

Display* displayFor(plat::HWND h) {
  auto it = displays().find(h);
  return it == displays().end() ? nullptr : it->second;
}

bool framesMinimised(session::SessionContext& c) {
  if (shell::mainFrame() && shell::mainFrame()->isMinimized()) return true;
  CSessDoc* d = sessDocument(&c);
  return d && d->GetSessionFrame() && d->AllFramesIconic();
}

// Modes 1 and 5 share the brief batch template; 4 and 6 are the detailed and brief single ones; 2,
// 3 and the rest take the detailed batch one. The Details button pairs them: 1 with 2, 5 with 3, 6
// with 4.
int templateForMode(const session::TransferState& t) {
  switch (t.displayMode) {
    case 1: case 5: return int(t.briefBatch);
    case 4: return int(t.detailedSingle);
    case 6: return int(t.briefSingle);
    default: return int(t.detailedBatch);
  }
}

void savePosition(session::SessionContext& c, XferStatusDialog* d) {
  if (!d || !c.record) return;
  const QPoint p = d->pos();
  // Both coordinates share one word, x in the low 16 bits and y in the high: 100, 50 becomes 100 +
  // 50 * 65536 = 3276900. The record is written only when that word differs.
  if (session::srecGetTransferWindowPos(*c.record) != (uint32_t(p.x()) & 0xFFFF) + (uint32_t(p.y()) << 16))
    session::srecSetTransferWindowPos(*c.record, p.x(), p.y());
}

XferStatusDialog* makeDialog(Display& d, int templateId) {
  session::SessionContext& c = *d.c;
  if (!statusLayoutOf(templateId)) return nullptr;
  auto* dlg = new XferStatusDialog(c, d.hwnd, templateId, shell::mainFrame());
  if (c.record) {
    // The casts to int16_t bring back negative coordinates, as on a screen left of the main one:
    // 0xFFF6 gives -10. A stored 0 counts as no position, so a dialog left at 0, 0 gets the
    // default placement next time.
    const uint32_t pos = session::srecGetTransferWindowPos(*c.record);
    if (pos) dlg->move(int16_t(pos & 0xFFFF), int16_t(pos >> 16));
  }
  d.dialog = dlg;
  // This is the display window's handle, not one for the dialog itself, so it stays the same when
  // the layout is switched.
  if (c.transfer) c.transfer->statusDialog = d.hwnd;
  if (!framesMinimised(c)) {
    dlg->show();
  } else {
    // Nothing shows the progress but the minimised windows: they repaint on the icon timer.
    xferAcquireIconTimer(c, IconHolder::Display);
    xferAcquireIconTimerIfMainIconic(c);
  }
  return dlg;
}

// Minimising and restoring the session frame or the main frame while the display exists:
// each takes one use of the icon timer while minimised and gives it back on restore; the
// status dialog shows again once neither is minimised.
class MinimiseWatch : public QObject {
 public:
  explicit MinimiseWatch(Display* d) : d_(d) {
    if (CSessDoc* doc = sessDocument(d->c)) frame_ = doc->GetSessionFrame();
    main_ = shell::mainFrame();
    if (frame_) frame_->installEventFilter(this);
    if (main_) main_->installEventFilter(this);
    // Accounts for frames that are minimised already. createDisplay makes the watch before the
    // dialog, so this first call ends at the dialog test.
    follow();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::WindowStateChange && (o == frame_ || o == main_)) follow();
    return false;
  }

 private:
  void follow() {
    session::SessionContext& c = *d_->c;
    if (frame_ && frame_->isMinimized()) xferAcquireIconTimer(c, IconHolder::Frame);
    else xferReleaseIconTimer(c, IconHolder::Frame);
    if (main_ && main_->isMinimized()) xferAcquireIconTimer(c, IconHolder::MainFrame);
    else xferReleaseIconTimer(c, IconHolder::MainFrame);
    if (!d_->dialog) return;
    if (framesMinimised(c)) {
      d_->dialog->hide();
    } else if (!d_->dialog->isVisible()) {
      d_->dialog->show();
      // Gives back the use makeDialog takes when it creates a dialog while the frames are
      // minimised.
      xferReleaseIconTimer(c, IconHolder::Display);
    }
  }
  Display* d_;
  QPointer<QWidget> frame_, main_;
};

// Looks at the engine's block: its changes go to the dialog (the engine keeps collecting
// changes until they are taken, so a look now and then misses nothing).
void take(Display& d, plat::HGLOBAL h) {
  std::array<uint8_t, kStatusBlockSize> block{};
  // The changes are taken even when there is no dialog, and are then dropped. A mask of 0 leaves
  // the dialog as it is, without a redraw.
  const uint32_t mask = xfer::xferStatusTake(h, block.data());
  if (mask && d.dialog) d.dialog->merge(block.data());
}

// The order matters. The dialog lets go of the window handle first, then the map entry goes so
// that later messages fall to defWindowProc, and the timer and the watch, which both hold the
// Display pointer, are deleted before the Display. Callers must not use d afterwards. Null is
// accepted.
void destroyDisplay(Display* d) {
  if (!d) return;
  session::SessionContext* c = d->c;
  if (d->dialog) {
    if (c) savePosition(*c, d->dialog);
    d->dialog->retire();
  }
  // The transfer's handles are cleared only if they still name this window, so those of another
  // display are left alone.
  if (c && c->transfer && c->transfer->displayWindow == d->hwnd) {
    c->transfer->displayWindow = 0;
    c->transfer->statusDialog = 0;
  }
  displays().erase(d->hwnd);
  delete d->look;
  delete d->watch;
  // The transfer's progress is no longer shown anywhere: every use of the session goes back.
  if (c) xferReleaseIconTimerUses(*c);
  plat::HWND h = d->hwnd;
  delete d;
  plat::setWindowUserPtr(h, nullptr);
  plat::destroyWindow(h);
}

// Swaps the dialog while the display window and the transfer carry on. The shown block is copied
// first and loaded into the new dialog, because the engine hands over a change only once. The
// position is saved first because makeDialog reads it back from the record. An unknown template
// leaves everything as it was, the mode included.
void switchLayout(Display& d, uint32_t mode, int templateId) {
  session::SessionContext& c = *d.c;
  if (!d.dialog || !statusLayoutOf(templateId)) return;
  std::array<uint8_t, kStatusBlockSize> copy;
  std::memcpy(copy.data(), d.dialog->copy(), copy.size());
  savePosition(c, d.dialog);
  QWidget* focus = QApplication::focusWidget();
  d.dialog->retire();
  c.transfer->displayMode = mode;
  XferStatusDialog* next = makeDialog(d, templateId);
  if (next) next->replace(copy.data());
  // The widget may have been deleted meanwhile, so its address is looked up among the live widgets
  // before it is used.
  if (focus && QApplication::allWidgets().contains(focus)) focus->setFocus();
}

// Acts on a click forwarded by the dialog. The display may be deleted in here, so the caller must
// not touch d after the call.
void button(Display& d, int id) {
  session::SessionContext& c = *d.c;
  session::TransferState* t = c.transfer.get();
  if (!t) return;
  switch (id) {
    case XFER_BTN_CANCEL:
    case XFER_BTN_SKIP: {
      if (t->protocol == PROTO_TEXT && xferTextUploadRunning(c)) {
        // The text upload is the link's: Skip drops what is left of the file, Cancel the rest.
        if (id == XFER_BTN_SKIP) {
          if (c.link) ztutil::linkCancelUpload(c.link);
        } else if (plat::messageBox(c.ownerWindow, ztutil::utilText(2080), ztutil::utilText(276),
                                    plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) {
          xferCancelTextUpload(c);
        }
        return;
      }
      if (!c.channel) {
        // Without a channel no request can be sent, so the display is taken down directly; d and
        // what it held are gone after this call.
        destroyDisplay(&d);
        return;
      }
      // Copied because d may be deleted while the question below runs its event loop; the handle
      // can still be looked up then.
      const plat::HWND self = d.hwnd;
      if (id == XFER_BTN_CANCEL) {
        const int a = plat::messageBox(c.ownerWindow, ztutil::utilText(2080), ztutil::utilText(276),
                                       plat::MB_YESNO | plat::MB_ICONQUESTION);
        // The transfer may have ended while the question was up: then there is nothing to cancel.
        if (a != plat::IDYES || !displayFor(self)) return;
      }
      uint8_t req[8];
      // The request is 8 bytes: its own size, then 1 for Cancel or 2 for Skip. Sending it does not
      // close the display.
      plat::putU32(req, 8);
      plat::putU32(req + 4, id == XFER_BTN_CANCEL ? 1 : 2);
      session::engSendRequest(c.channel, req, sizeof req);
      return;
    }
    case XFER_BTN_DETAILS: {
      // Kept in the record, where createDisplay reads it to start the next transfer in mode 4
      // instead of 6.
      if (c.record) session::srecSetTransferLargeView(*c.record, 1);
      // Batch or single is kept and only the detail changes: mode 6, brief single, becomes 4,
      // detailed single.
      switch (t->displayMode) {
        case 1: switchLayout(d, 2, int(t->detailedBatch)); break;
        case 5: switchLayout(d, 3, int(t->detailedBatch)); break;
        case 6: switchLayout(d, 4, int(t->detailedSingle)); break;
        default: switchLayout(d, t->displayMode, int(t->detailedSingle)); break;
      }
      return;
    }
    case XFER_BTN_NO_DETAILS: {
      if (c.record) session::srecSetTransferLargeView(*c.record, 0);
      switch (t->displayMode) {
        case 2: switchLayout(d, 1, int(t->briefBatch)); break;
        case 3: switchLayout(d, 5, int(t->briefBatch)); break;
        case 4: switchLayout(d, 6, int(t->briefSingle)); break;
        default: switchLayout(d, t->displayMode, int(t->detailedSingle)); break;
      }
      return;
    }
    default: return;
  }
}

plat::LRESULT displayProc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  Display* d = displayFor(h);
  // Messages can arrive before the window is registered in the map or after its display is torn
  // down; there is no state to act on then.
  if (!d) return plat::defWindowProc(h, msg, w, l);
  switch (msg) {
    case xfer::XFER_STATUS_MSG: {
      const plat::HGLOBAL block = plat::HGLOBAL(l);
      if (!block) return 0;
      if (w == 0) {
        // Changes are looked at ten times a second at most; the last post is looked at at once.
        d->pending = block;
        // A running timer is not restarted, so a steady stream cannot put the look off: posts at
        // 0, 30 and 60 ms lead to one look at 100 ms.
        if (!d->look->isActive()) d->look->start();
        return 0;
      }
      // The timer and the pending handle go first: the block may be freed below, and a late look
      // would read freed memory.
      d->look->stop();
      d->pending = 0;
      take(*d, block);
      const uint8_t* p = plat::globalLock(block);
      const bool handedOver = p && (plat::getU16(p) & xfer::XFER_STATUS_RELEASE);
      if (p) plat::globalUnlock(block);
      // The release flag passes the block to this window, which frees it after the last changes
      // are taken and the lock is dropped. Without the flag the block is left to its owner.
      if (handedOver) {
        plat::globalFree(block);
        if (!d->c || !d->c->transfer || !d->c->transfer->closeOnDone) destroyDisplay(d);
      }
      return 0;
    }
    case MSG_XFER_BUTTON:
      // button may delete the display. w is 1 in that case, so the next test fails before it reads
      // d.
      if (w == 1) button(*d, int(l));
      if (w == 3 && d->c->transfer) {
        session::TransferState& t = *d->c->transfer;
        // refresh posts this once it knows of more than one file: 4 becomes 3 and 6 becomes 5,
        // keeping the detail level. Batch modes match neither test, so a repeated message changes
        // nothing.
        if (t.displayMode == 4) switchLayout(*d, 3, int(t.detailedBatch));
        else if (t.displayMode == 6) switchLayout(*d, 5, int(t.briefBatch));
      }
      return 0;
    default: return plat::defWindowProc(h, msg, w, l);
  }
}

// Fills in the transfer's templates, text bases and mode, then makes the window, its Display and
// the dialog. Returns 0 without a transfer or record, or if the window cannot be created; for a
// protocol without templates the window is still returned, with no dialog. Where templates exist
// the display starts in a single-file mode and moves to batch later.
plat::HWND createDisplay(session::SessionContext& c, bool receive, bool textUpload) {
  session::TransferState* t = c.transfer.get();
  if (!t || !c.record) return 0;
  if (!plat::isClassRegistered(kDisplayClass)) {
    plat::WindowClass cls;
    cls.name = kDisplayClass;
    cls.proc = displayProc;
    cls.extraBytes = 8;
    plat::registerClass(cls);
  }
  const uint32_t protocol = textUpload ? 0
                            : receive  ? session::srecGetReceiveProtocol(*c.record) & 0xF
                                       : session::srecGetSendProtocol(*c.record) & 0xF;
  const ProtocolDisplay* p = displayOf(protocol);
  if (p && receive && !p->receive[0]) p = nullptr;
  // The text upload is looked up in the table as 0 but recorded as 9, the number the dialog tests
  // for its title.
  t->protocol = textUpload ? 9 : protocol;
  t->direction = receive ? 1 : 0;
  t->lastProtocolText.clear();
  if (p) {
    const int* ids = receive ? p->receive : p->send;
    t->detailedSingle = uint32_t(ids[0]);
    t->detailedBatch = uint32_t(ids[1]);
    t->briefSingle = uint32_t(ids[2]);
    t->briefBatch = uint32_t(ids[3]);
    t->statusTextBase = receive ? p->receiveStatus : p->sendStatus;
    t->eventTextBase = receive ? p->receiveEvent : p->sendEvent;
    t->displayMode = session::srecGetTransferLargeView(*c.record) ? 4 : 6;
  } else {
    t->detailedSingle = t->detailedBatch = t->briefSingle = t->briefBatch = 0;
    t->statusTextBase = t->eventTextBase = 0;
    t->displayMode = receive ? 3 : 0;
  }
  plat::HWND h = plat::createWindow(kDisplayClass, {}, shell::g_hwndMainFrame);
  if (!h) return 0;
  plat::setWindowLong(h, 0, int32_t(c.handle));
  auto* d = new Display;
  d->c = &c;
  d->hwnd = h;
  // Has no parent, so destroyDisplay must delete it; its handler holds the Display pointer.
  d->look = new QTimer;
  d->look->setSingleShot(true);
  d->look->setInterval(100);
  QObject::connect(d->look, &QTimer::timeout, [d] {
    if (d->pending) take(*d, d->pending);
  });
  // From here on displayProc recognises the window, which it must before the dialog can send it a
  // click.
  displays()[h] = d;
  d->watch = new MinimiseWatch(d);
  t->displayWindow = h;
  t->statusDialog = 0;
  const int templateId = templateForMode(*t);
  // The layout chosen becomes the session's detail level for the next transfer.
  const StatusLayout* l = statusLayoutOf(templateId);
  if (l) session::srecSetTransferLargeView(*c.record, l->detailed ? 1 : 0);
  makeDialog(*d, templateId);
  return h;
}

}  // namespace

plat::HWND xferCreateReceiveDisplayWindow(session::SessionContext& c) { return createDisplay(c, true, false); }
plat::HWND xferCreateDisplayWindow(session::SessionContext& c, bool textUpload) {
  return createDisplay(c, false, textUpload);
}

// displayFor gives null when the display is already gone, and destroyDisplay accepts that.
void xferDestroyDisplayWindow(session::SessionContext& c) {
  if (c.transfer && c.transfer->displayWindow) destroyDisplay(displayFor(c.transfer->displayWindow));
}

XferStatusDialog* xferStatusDialog(const session::SessionContext& c) {
  if (!c.transfer || !c.transfer->displayWindow) return nullptr;
  Display* d = displayFor(c.transfer->displayWindow);
  return d ? d->dialog.data() : nullptr;
}

void installTransferDisplay() {
  session::sessionServices().destroyTransferDisplay = [](session::SessionContext& c) { xferDestroyDisplayWindow(c); };
}

// ---- the status dialog ----------------------------------------------------------------

namespace {

struct ControlInfo {
  int id;
  const char* label;
  bool meter;
};
// The order decides the placement: in a detailed layout the first eight entries fill the left
// column and the rest, from Status on, the right. A null label becomes Download or Upload by
// direction; an empty one leaves the label cell blank.
const ControlInfo kControls[] = {
    {2035, nullptr, false},         {2019, "Storing as:", false},  {2012, "File:", true},
    {2010, "", false},              {2013, "File size:", false},   {2041, "Total:", true},
    {2039, "", false},              {2008, "Files:", false},       {2033, "Status:", false},
    {2005, "Last event:", false},   {2015, "Last error:", false},  {2017, "Message:", false},
    {1998, "Compression:", false},  {2003, "Error checking:", false}, {2042, "Virus filter:", false},
    {2029, "Total retries:", false}, {2023, "Retries:", false},    {2021, "Packet:", false},
    {2037, "Throughput:", false},   {2001, "Elapsed:", false},     {2027, "Remaining:", false},
};

}  // namespace

// Builds just the controls its layout has and fills them with waiting texts, which stand until
// merge or replace brings a block. It does not show itself: makeDialog chooses between showing it
// and using the icon timer.
XferStatusDialog::XferStatusDialog(session::SessionContext& c, plat::HWND display, int templateId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), c_(c), display_(display),
      template_(templateId) {
  setObjectName(QString::number(templateId));
  // The window appears without being activated, so it does not take the keyboard from the window
  // in use.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setModal(false);
  const StatusLayout* layout = statusLayoutOf(templateId);
  const session::TransferState* t = c.transfer.get();
  const bool receive = t && t->direction == 1;
  // Every field counts as changed, so the first refresh fills every control.
  plat::putU32(copy_.data() + 4, 0x3FFFFF);
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* anim = new QLabel;
  anim->setObjectName("1035");
  anim->setFixedSize(48, 40);
  movie_ = new QMovie(QString::fromStdString(shell::g_programFolder + (receive ? "/ztxdown.gif" : "/ztxup.gif")), {}, this);
  movie_->setCacheMode(QMovie::CacheAll);  // its few frames are decoded once, not at every turn
  anim->setMovie(movie_);
  movie_->jumpToFrame(0);
  top->addWidget(anim);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  // A detailed layout puts the counts and states in a second column beside the names and meters.
  int rows[2] = {0, 0};
  for (size_t k = 0; k < std::size(kControls); ++k) {
    const ControlInfo& ci = kControls[k];
    if (!layout || !statusLayoutHas(*layout, ci.id)) continue;
    // Each side counts its own rows and takes two grid columns, label then control. In a detailed
    // layout Status is entry 8 and so lands in row 0, columns 2 and 3; a brief layout uses side 0
    // throughout.
    const int side = layout->detailed && k >= 8 ? 1 : 0;
    const int row = rows[side]++, col = side * 2;
    const char* label = ci.label ? ci.label : (receive ? "Download:" : "Upload:");
    if (ci.id == 2019 && !receive) label = "Sending:";
    QWidget* w;
    if (ci.meter) {
      auto* m = new shell::Meter(ci.id, this);
      m->setMinimumSize(220, 16);
      meters_[ci.id] = m;
      w = m;
    } else {
      auto* f = new shell::TextField(ci.id, 0, this);
      f->setMinimumSize(side ? 150 : 220, 18);
      texts_[ci.id] = f;
      w = f;
    }
    w->setObjectName(QString::number(ci.id));
    if (*label) grid->addWidget(new QLabel(label), row, col);
    grid->addWidget(w, row, col + 1);
  }
  top->addLayout(grid, 1);
  v->addLayout(top);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto addButton = [&](int id, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default otherwise, and Enter could press one of them,
    // Cancel included.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, id] { forward(id); });
  };
  addButton(XFER_BTN_CANCEL, "Cancel");
  if (layout && layout->batch) addButton(XFER_BTN_SKIP, "S&kip File");
  if (layout && layout->detailed)
    addButton(XFER_BTN_NO_DETAILS, "No &Details <<");
  else
    addButton(XFER_BTN_DETAILS, "&Details >>");
  v->addLayout(buttons);
  if (c.transfer) c.transfer->finalStatus = 0;
  const uint32_t protocol = t ? t->protocol : 0;
  // A protocol found neither here nor in the list below leaves the name in the title empty.
  QString name = protocol == 9 ? ztutil::utilText(3368) : QString();
  for (const auto& [code, text] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
           {1, 528}, {3, 525}, {4, 526}, {5, 527}, {6, 529}, {7, 530}, {8, 531}})
    if (code == protocol) name = ztutil::utilText(text);
  const std::string session = c.record ? c.record->sessionName : std::string();
  setWindowTitle(QString::fromStdString(
      ztutil::utilFormatText(receive ? 2208 : 2217, name.toUtf8().constData(), session.c_str())));
  elapsedSince_.start();
  ticker_ = new QTimer(this);
  ticker_->setInterval(1000);
  connect(ticker_, &QTimer::timeout, this, [this] { tick(); });
  ticker_->start();
  refresh();
}

// Counts on between the engine's reports: 12 seconds reported and 3400 ms passed since then show
// as 15. refresh takes the new base and restarts the stopwatch with each report, so the two do not
// drift apart.
void XferStatusDialog::tick() {
  if (!display_) {
    ticker_->stop();  // the transfer is over: its time stands
    return;
  }
  std::string s;
  shell::intlFormatDuration(s, (unsigned long)(elapsedBase_ + uint64_t(elapsedSince_.elapsed()) / 1000));
  if (shell::TextField* f = text(2001)) f->setFieldText(QString::fromStdString(s));
}

XferStatusDialog::~XferStatusDialog() = default;

// With display_ cleared, forward ignores further clicks and tick stops the clock, while the object
// itself lives on until the deferred delete.
void XferStatusDialog::retire() {
  // Goes once control is back in the event loop: a button of this dialog may be what asked.
  display_ = 0;
  hide();
  deleteLater();
}

// Null when the layout lacks the control. refresh relies on this to run the same code for brief
// and detailed layouts.
shell::TextField* XferStatusDialog::text(int id) const {
  auto it = texts_.find(id);
  return it == texts_.end() ? nullptr : it->second;
}

shell::Meter* XferStatusDialog::meter(int id) const {
  auto it = meters_.find(id);
  return it == meters_.end() ? nullptr : it->second;
}

QPushButton* XferStatusDialog::button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

// Copies the fields marked in the incoming mask over the dialog's own block, adds their bits to
// the waiting ones and redraws. Unmarked fields keep their earlier values, which refresh still
// needs: a new amount done is shown against a total that came in an older block.
void XferStatusDialog::merge(const uint8_t* in) {
  const uint32_t mask = plat::getU32(in + 4);
  heard_ = true;
  if (mask & 0x10) errorHeard_ = true;
  uint32_t mine = plat::getU32(copy_.data() + 4);
  for (int f = 0; f < int(xfer::SF_COUNT); ++f) {
    const xfer::FieldInfo& fi = xfer::statusFieldInfo(xfer::StatusField(f));
    if (!(mask & fi.bit)) continue;
    // Must run before the memcpy below overwrites the old number. Going from 3 to 5 adds 2; a
    // number that stays or falls adds nothing.
    if (fi.bit == 0x1000) {
      // The session counts the files it moved: the new file number minus the one shown before.
      const uint16_t before = plat::getU16(copy_.data() + fi.offset), now = plat::getU16(in + fi.offset);
      if (now > before) session::usageSetFilesTransferred(c_.usage, session::usageGetFilesTransferred(c_.usage) + (now - before));
    }
    std::memcpy(copy_.data() + fi.offset, in + fi.offset, fi.size);
    // Fields longer than 4 bytes are treated as text; a 0 in the last byte makes sure reading ends
    // inside the field.
    if (fi.size > 4) copy_[fi.offset + fi.size - 1] = 0;
    mine |= fi.bit;
  }
  plat::putU32(copy_.data() + 4, mine);
  refresh();
  if (!animationStarted_ && movie_->isValid()) {
    movie_->start();
    animationStarted_ = true;
  }
}

// Loads the whole block of the previous dialog and marks all 22 fields as changed. Unlike merge it
// counts no files: those in the block were counted when they arrived.
void XferStatusDialog::replace(const uint8_t* block) {
  std::memcpy(copy_.data(), block, copy_.size());
  heard_ = true;
  // The block carries no flag for this, so it is worked out from the value: anything but 0 counts
  // as an error heard.
  errorHeard_ = xfer::statusGet(block, xfer::SF_LAST_ERROR) != 0;
  plat::putU32(copy_.data() + 4, 0x3FFFFF);
  refresh();
  if (!animationStarted_ && movie_->isValid()) {
    movie_->start();
    animationStarted_ = true;
  }
}

// Writes the marked fields to the controls and the transfer, then clears the mask so that the next
// merge starts from its own changes.
void XferStatusDialog::refresh() {
  using xfer::statusGet;
  using xfer::statusGetText;
  const uint8_t* b = copy_.data();
  uint32_t mask = plat::getU32(b + 4);
  session::TransferState* t = c_.transfer.get();
  const int16_t statusBase = t ? t->statusTextBase : 0, eventBase = t ? t->eventTextBase : 0;
  auto setText = [this](int id, const QString& s) {
    if (shell::TextField* f = text(id)) f->setFieldText(s);
  };
  // 0xFFFF stands for no text and gives an empty string; any other value is added to the base.
  auto numbered = [](int16_t base, uint32_t value) {
    return value == 0xFFFF ? QString() : QString::fromUtf8(ztutil::utilText(uint32_t(base + int32_t(value))));
  };
  auto format = [](uint32_t number, auto... args) { return QString::fromStdString(ztutil::utilFormatText(number, args...)); };
  // A total of 0 selects the format that takes the amount done alone.
  auto sizes = [&](uint64_t done, uint64_t total) {
    return total ? format(2077, unsigned(kilobytes(done)), unsigned(kilobytes(total))) : format(2079, unsigned(kilobytes(done)));
  };
  auto duration = [](int64_t seconds) {
    std::string s;
    shell::intlFormatDuration(s, seconds < 0 ? 0ul : (unsigned long)seconds);
    return QString::fromStdString(s);
  };
  for (uint32_t bit : kRefreshOrder) {
    if (!(mask & bit)) continue;
    mask &= ~bit;
    switch (bit) {
      case 0x1: setText(1998, ztutil::utilText(statusGet(b, xfer::SF_COMPRESSION) ? 2070 : 2071)); break;
      case 0x2: {
        const uint32_t v = statusGet(b, xfer::SF_CHECK);
        setText(2003, ztutil::utilText(v == 1 ? 2073 : v == 2 ? 2226 : 2072));
        break;
      }
      case 0x4: setText(2029, format(2074, int(statusGet(b, xfer::SF_TOTAL_RETRIES)))); break;
      case 0x8: setText(2023, format(2074, int(statusGet(b, xfer::SF_RETRIES)))); break;
      case 0x10: {
        const QString e = errorHeard_ ? numbered(statusBase, statusGet(b, xfer::SF_LAST_ERROR)) : QString("None");
        setText(2015, e);
        // Status comes before error in kRefreshOrder, so when a block carries both, the error is
        // the text that remains here.
        if (t && errorHeard_ && !e.isEmpty()) t->lastProtocolText = e.toStdString();
        break;
      }
      case 0x20: setText(2042, ztutil::utilText(statusGet(b, xfer::SF_VIRUS) ? 2070 : 2071)); break;
      case 0x40:
        if (shell::Meter* m = meter(2041)) m->setRange(statusGet(b, xfer::SF_TOTAL_BYTES));
        break;
      case 0x80: {
        const uint64_t total = statusGet(b, xfer::SF_TOTAL_BYTES), done = statusGet(b, xfer::SF_TOTAL_DONE);
        if (shell::Meter* m = meter(2041)) m->setFirst(uint32_t(done));
        setText(2039, sizes(done, total));
        if (t) {
          t->totalSize = total;
          // The operands are 64 bits wide because done * 100 outgrows 32 bits at about 43 million
          // bytes. 50,000,000 of 200,000,000 gives 25. A total of 0 is left out, as it would
          // divide by zero.
          if (total) t->setPercent(uint32_t(done * 100 / total));
        }
        break;
      }
      case 0x100: {
        const uint32_t size = statusGet(b, xfer::SF_FILE_SIZE);
        if (shell::Meter* m = meter(2012)) m->setRange(size);
        setText(2013, format(2079, unsigned(kilobytes(size))));
        break;
      }
      case 0x200: {
        const uint64_t size = statusGet(b, xfer::SF_FILE_SIZE), done = statusGet(b, xfer::SF_FILE_DONE);
        if (shell::Meter* m = meter(2012)) m->setFirst(uint32_t(done));
        setText(2010, sizes(done, size));
        break;
      }
      case 0x400: setText(2021, format(2075, unsigned(statusGet(b, xfer::SF_PACKET)))); break;
      case 0x800:
        // Posted, not sent: the switch to a batch layout retires this dialog, and refresh is still
        // at work on it.
        if (statusGet(b, xfer::SF_FILES) > 1 && display_) plat::postMessage(display_, MSG_XFER_BUTTON, 3, 0);
        break;
      case 0x1000: {
        const uint32_t files = statusGet(b, xfer::SF_FILES), number = statusGet(b, xfer::SF_FILE_NUMBER);
        // While the file count is 0 the file number is shown alone.
        setText(2008, files ? format(2076, int(number), int(files)) : format(2074, int(number)));
        break;
      }
      // Until the engine reports, the window says what it waits for (the block holds no event yet).
      case 0x2000:
        setText(2005, heard_ ? numbered(eventBase, statusGet(b, xfer::SF_LAST_EVENT)) : QString("Transfer started"));
        break;
      case 0x4000:
        if (heard_) {
          const QString st = numbered(statusBase, statusGet(b, xfer::SF_STATUS));
          setText(2033, st);
          if (t && !st.isEmpty()) t->lastProtocolText = st.toStdString();
        } else {
          setText(2033, t && t->direction == 1 ? "Waiting for the sender" : "Waiting for the receiver");
        }
        break;
      case 0x8000:
        elapsedBase_ = statusGet(b, xfer::SF_ELAPSED);
        elapsedSince_.restart();
        setText(2001, duration(elapsedBase_));
        break;
      // The engine's word is signed: a remaining time below 0 shows as 0.
      case 0x10000: setText(2027, duration(int32_t(statusGet(b, xfer::SF_REMAINING)))); break;
      case 0x20000: setText(2037, format(2276, unsigned(statusGet(b, xfer::SF_THROUGHPUT)))); break;
      case 0x80000: {
        const std::string m = statusGetText(b, xfer::SF_MESSAGE);
        // Before the first block an empty message gives way to a hint; after it, an empty one
        // clears the field.
        setText(2017, !m.empty() || heard_ ? QString::fromStdString(m) : QString("Cancel stops the wait"));
        break;
      }
      case 0x100000: {
        std::string s;
        utility::flShortenPath(&c_, statusGetText(b, xfer::SF_NAME), s, 39);
        setText(2019, QString::fromStdString(s));
        break;
      }
      case 0x200000: {
        std::string s;
        utility::flShortenPath(&c_, statusGetText(b, xfer::SF_PATH), s, 31);
        setText(2035, QString::fromStdString(s));
        break;
      }
      // Bit 0x40000 ends here: it has a place in the order but no control.
      default: break;
    }
  }
  // Brought up to date at every refresh, whether or not its bit was set.
  if (t) t->bytesDone = statusGet(b, xfer::SF_TOTAL_DONE);
  plat::putU32(copy_.data() + 4, 0);
}

// sendMessage returns only after the click is handled, which can include a question on the screen.
// forwarding_ turns further clicks away meanwhile, and self tells whether the dialog outlived the
// call, since its member may be written only then.
void XferStatusDialog::forward(int id) {
  if (forwarding_ || !display_) return;
  forwarding_ = true;
  QPointer<XferStatusDialog> self(this);
  plat::sendMessage(display_, MSG_XFER_BUTTON, 1, plat::LPARAM(id));
  if (self) forwarding_ = false;
}

// Esc arrives here. It acts as the Cancel button and leaves the dialog open, where QDialog's own
// reject would hide it.
void XferStatusDialog::reject() { forward(XFER_BTN_CANCEL); }

}  // namespace sessionui
