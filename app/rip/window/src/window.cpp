/*
 * Puts a RIPscrip core behind a Qt terminal window. Host text, clicks and keys enter through
 * inCore, the rectangles the core changed leave through show to the flushed callback, and paint
 * draws its indexed pixels through a colour table. The core calls back for dialogs and sending. A
 * dialog runs an event loop inside a core call, so host text that arrives meanwhile waits in
 * waiting_ and is fed in order before the outermost call ends. The core is given plain pointers to
 * the folders and the shared database, so it is built after them and destroyed before them.
 */
#include "rip/window.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QInputDevice>
#include <QPainter>
#include <ctime>
#include <filesystem>

#include "platform/system.h"
#include "rip/dialogs.h"
#include "terminal/view.h"
#include "session/context.h"
#include "terminal/pane.h"
#include "terminal/session_terminal.h"
#include "terminal/temu.h"
#include "ztutil/conn.h"

namespace rip {

// Backslashes become slashes, and what does not then start with a slash is taken under the data
// folder: "icons\mine" gives data + "/icons/mine", while "\icons" gives "/icons" and stays as it
// is.
std::string ripFolderPath(const std::string& setting) {
  const std::string data = plat::dataFolder();
  if (setting.empty() || ripUpper(setting) == "RIP\\ICONS") return data + "/rip/icons";
  std::string p = setting;
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  // An empty setting has returned above, so p has a first character to look at.
  return p.front() == '/' ? p : data + "/" + p;
}

namespace {

// A private folder for the saved screens of one terminal: under the runtime folder (0700),
// else under the data folder's rip/temp.
std::string makeTempFolder() {
  for (const std::string& base : {plat::runtimeFolder(), plat::dataFolder() + "/rip/temp"}) {
    // An empty or unusable base is passed over and the next one is tried.
    if (base.empty() || !plat::ensureFolder(base, 0700)) continue;
    std::string t = base + "/rip-XXXXXX";
    // mkdtemp writes the unique letters over the X's in t itself, so t is the real name once it
    // succeeds.
    if (mkdtemp(t.data())) return t;
  }
  // With an empty path the constructor leaves temp_ null, and removeTempFolder has nothing to do.
  return {};
}

// Takes away only plain files directly in the folder. A link or a subfolder stays, and the last
// remove then fails quietly into ec, because the folder is not empty.
void removeTempFolder(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path, ec))
    if (e.is_regular_file(ec) && !e.is_symlink(ec)) std::filesystem::remove(e.path(), ec);
  std::filesystem::remove(path, ec);
}

}  // namespace

// The database works through a pointer to the folder, so the folder is declared first: it is built
// before db and destroyed after it.
struct RipSharedDatabase {
  RipDiskFolder folder;
  VariableDatabase db;
  explicit RipSharedDatabase(const std::string& path) : folder(path), db(&folder, "database.dat") {}
};

namespace {

// The terminals' one database, counted: the first terminal opens it, the last releases it.
std::shared_ptr<RipSharedDatabase> sharedDatabase() {
  // A weak pointer counts for nothing itself; a static shared one would keep the database open
  // until the program ends.
  static std::weak_ptr<RipSharedDatabase> open;
  std::shared_ptr<RipSharedDatabase> p = open.lock();
  if (!p) {
    p = std::make_shared<RipSharedDatabase>(plat::dataFolder() + "/rip");
    open = p;
  }
  return p;
}

// Both corners belong to the rectangle, as in QRect's two-point form: corners 100,100 and 150,130
// give 51 x 31 dots.
QRect qrect(const RipRect& r) { return QRect(QPoint(r.x0, r.y0), QPoint(r.x1, r.y1)); }

}  // namespace

RipTerminal::RipTerminal(terminal::TerminalEmulation& t, const terminal::GraphicsStart& start)
    : t_(t), start_(start) {
  // The core keeps the address of ripFolder_, not of the folder inside it, so setOptions can point
  // it elsewhere without building a new core.
  ripFolder_.point(std::make_unique<RipDiskFolder>(ripFolderPath({})));
  base_ = std::make_unique<RipDiskFolder>(plat::dataFolder() + "/rip");
  tempPath_ = makeTempFolder();
  if (!tempPath_.empty()) temp_ = std::make_unique<RipDiskFolder>(tempPath_);
  fonts_ = std::make_unique<RipDiskFolder>(plat::programFolder() + "/rip");
  database_ = sharedDatabase();
  core_ = std::make_unique<RipCore>(*this, RipFolders{&ripFolder_, base_.get(), temp_.get(), fonts_.get()},
                                    &database_->db);
}

RipTerminal::~RipTerminal() {
  // The hold is a bit on the session's link, not on this object, so it must be cleared while t_
  // can still be reached.
  holdLine(false);
  core_.reset();
  // What this session defined is on disk at its end, whoever else still uses the database.
  database_->db.Save();
  database_.reset();
  temp_.reset();
  // The folder goes last, when neither the core nor temp_ can use it any more.
  removeTempFolder(tempPath_);
}

void RipTerminal::open() { core_->Open(); }

// Runs f with the core marked busy. Only the outermost call drains the waiting text; a nested one,
// such as a click handled by a dialog's loop, runs f at once and leaves the rest to the outer
// call. The result of f is made before the drain runs.
template <class F>
auto RipTerminal::inCore(F&& f) {
  struct Drain {
    RipTerminal& r;
    bool outer;
    ~Drain() {
      if (!outer) return;
      // What came while the core was busy (a dialog open), in the order it came.
      while (!r.waiting_.empty()) {
        // The piece is taken off the queue before the core sees it, because it may open another
        // dialog whose loop adds more at the back.
        const std::string text = std::move(r.waiting_.front());
        r.waiting_.pop_front();
        r.waitingBytes_ -= text.size();
        r.core_->PutHostText(text);
      }
      // Cleared only when the queue is empty; cleared sooner, newly arriving text would overtake
      // what still waits.
      r.inCore_ = false;
      r.holdLine(false);
    }
  } drain{*this, !inCore_};
  // Set after drain was built, since drain reads the old value to learn whether this call is the
  // outer one.
  inCore_ = true;
  return f();
}

// Sets or clears the link's bit only on a change. Without a link lineHeld_ stays as it was, so it
// tells what was really set.
void RipTerminal::holdLine(bool on) {
  if (on == lineHeld_ || !t_.session || !t_.session->link) return;
  lineHeld_ = on;
  ztutil::linkSetStatusBit(t_.session->link, ztutil::LINK_RIP_DIALOG, on);
}

void RipTerminal::putHostText(std::string_view text) {
  if (inCore_) {
    // The core is in the middle of a command (a query's dialog runs its own loop): the text
    // waits; past kWaitHoldBytes the line is held until the dialog closes.
    waiting_.emplace_back(text);
    // inCore takes the same size off as each piece leaves, so the sum matches what waiting_ holds.
    waitingBytes_ += text.size();
    if (waitingBytes_ > kWaitHoldBytes) holdLine(true);
    return;
  }
  inCore([&] { core_->PutHostText(text); });
}

QWidget* RipTerminal::owner() const {
  if (!t_.session) return nullptr;
  return terminal::terminalWindowOf(*t_.session);
}

void RipTerminal::drawCells(const uint8_t* chars, const uint32_t* attrs, int row, int firstColumn, int count) {
  // Must come before the cast, where a negative count would turn into a huge size.
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  std::vector<uint8_t> fg(n), bg(n), sel(n);
  const int bold = terminal::temuBoldSetting(&t_);
  for (int i = 0; i < count; ++i) {
    terminal::RunColours c = terminal::cellColours(attrs[i], 123, bold, 0);
    fg[size_t(i)] = uint8_t(c.fg & 15);
    bg[size_t(i)] = uint8_t(c.bg & 15);
    sel[size_t(i)] = (attrs[i] & terminal::ATTR_SELECTED) ? 1 : 0;
  }
  core_->DrawCells(chars, attrs, fg.data(), bg.data(), sel.data(), row, firstColumn, count);
}

// The table is kept between paints and built again only when the core's sixteen colours differ
// from those it was made of.
const QList<QRgb>& RipTerminal::colourTable() const {
  const std::array<uint32_t, 16> now = core_->BuildColours();
  if (table_.isEmpty() || now != tableColours_) {
    tableColours_ = now;
    table_.clear();
    // The top byte makes the colour opaque: 0x00AA0000 becomes 0xFFAA0000.
    for (uint32_t c : now) table_.push_back(0xFF000000u | c);
    // Indexes beyond the sixteen never occur; they show black rather than garbage.
    while (table_.size() < 256) table_.push_back(0xFF000000u);
  }
  return table_;
}

// The image is laid over the core's own bytes with a row step of kRipWidth, so a narrow area still
// finds its next row. With 640 dots a row, an area at 8,10 starts at byte 10 * 640 + 8 = 6408. The
// area must lie inside the picture; nothing here clips it.
QImage RipTerminal::pictureArea(const QRect& area) const {
  QImage img(core_->pixels() + static_cast<size_t>(area.top()) * kRipWidth + area.left(), area.width(), area.height(),
             kRipWidth, QImage::Format_Indexed8);
  img.setColorTable(colourTable());
  return img;
}

QImage RipTerminal::picture() const { return pictureArea(QRect(0, 0, kRipWidth, kRipHeight)); }

void RipTerminal::paint(QPainter& p, const QPoint& origin, const QRect& update) {
  const QRect placed(origin, QSize(kRipWidth, kRipHeight));
  QRect target = placed.intersected(update);
  if (target.isEmpty()) return;
  // Only the part to paint is converted for the screen: an image over the whole picture would
  // be converted whole at every paint. Its rows start on a word (a dot or three more are drawn).
  QRect area = target.translated(-origin);
  // Rounds down to a multiple of four while the right edge stays: 13 becomes 12, and the area is
  // one dot wider.
  area.setLeft(area.left() & ~3);
  // Placed by the widened area rather than by target, or the dots would shift sideways by the
  // rounding.
  p.drawImage(area.topLeft() + origin, pictureArea(area));
}

void RipTerminal::show() {
  QRegion r = takeRegion();
  if (!r.isEmpty() && flushed) flushed(r);
}

QRegion RipTerminal::takeRegion() {
  QRegion out;
  for (const RipRect& r : core_->TakeUpdate())
    if (!r.empty()) out += qrect(r);
  return out;
}

void RipTerminal::flushNow() { show(); }

// The state is stored before the core is called, and for every button, so that a command run by
// the click reads the new state through mouse(). Only the left button goes on to the core.
bool RipTerminal::mouseButton(int button, bool down, const QPoint& at, int buttons) {
  mouse_.x = at.x();
  mouse_.y = at.y();
  mouse_.left = buttons & terminal::GB_LEFT;
  mouse_.right = buttons & terminal::GB_RIGHT;
  mouse_.middle = buttons & terminal::GB_MIDDLE;
  if (button != terminal::GB_LEFT) return false;
  bool took = inCore([&] { return core_->OnMouseButton(down, at.x(), at.y()); });
  // By now inCore has also drained the waiting text, so this shows what that text drew as well.
  show();
  return took;
}

void RipTerminal::mouseMove(const QPoint& at, int buttons) {
  mouse_.x = at.x();
  mouse_.y = at.y();
  mouse_.left = buttons & terminal::GB_LEFT;
  mouse_.right = buttons & terminal::GB_RIGHT;
  mouse_.middle = buttons & terminal::GB_MIDDLE;
  core_->OnMouseMove(at.x(), at.y());
  show();
}

// Turns a key into the one code the core compares with its hot keys. The modifier bits are 1 Ctrl,
// 2 Shift, 4 Alt and 8 extended. The result tells whether the core took the key.
bool RipTerminal::handleChar(uint32_t ch, uint32_t scan, uint32_t modifiers) {
  (void)ch;
  const bool shift = modifiers & 2, extended = modifiers & 8;
  int key = 0;
  if (extended && scan == 53) {
    key = '/';
  } else if (scan == 78 || scan == 74 || scan == 55) {
    key = scan == 78 ? '+' : scan == 74 ? '-' : '*';
  } else if ((scan >= 71 && scan <= 73) || (scan >= 75 && scan <= 77) || (scan >= 79 && scan <= 83)) {
    // The keypad: its digits with Shift, else a blank; the cursor block (extended) none.
    static const char digits[] = "789-456+1230.";
    // Scan 75 is a blank without Shift; with it, digits[75 - 71] is '4'. The '-' and '+' in the
    // table only fill the places of 74 and 78, which were handled above.
    if (!shift && !extended) key = ' ';
    else if (shift && !extended) key = digits[scan - 71];
  } else {
    // Any other key gives its character as the key shows it: upper case; with Ctrl its control
    // code; with Alt none.
    key = int(ch & 0xFF);
    if (key >= 'a' && key <= 'z') key -= 32;
    // Alt is tested first, so Ctrl with Alt gives no key either. Ctrl alone turns 'A', 0x41, into
    // 1.
    if (modifiers & 4) key = 0;
    else if ((modifiers & 1) && key >= '@' && key <= '_') key &= 0x1F;
  }
  bool took = inCore([&] { return core_->OnKey(key, int(modifiers & 7)); });
  show();
  return took;
}

// Puts a Qt key into the scan code and character that handleChar reads. False leaves the key to
// the terminal.
bool RipTerminal::keyPress(const QKeyEvent& e) {
  const Qt::KeyboardModifiers m = e.modifiers();
  uint32_t mods = (m & Qt::ControlModifier ? 1u : 0u) | (m & Qt::ShiftModifier ? 2u : 0u) | (m & Qt::AltModifier ? 4u : 0u);
  const int k = e.key();
  uint32_t scan = 0, ch = 0;
  if (m & Qt::KeypadModifier) {
    // Qt names a keypad key by what it does under Num Lock, so each digit shares its scan code
    // with its cursor name.
    switch (k) {
      case Qt::Key_Slash: scan = 53; mods |= 8; break;
      case Qt::Key_Plus: scan = 78; break;
      case Qt::Key_Minus: scan = 74; break;
      case Qt::Key_Asterisk: scan = 55; break;
      case Qt::Key_7: case Qt::Key_Home: scan = 71; break;
      case Qt::Key_8: case Qt::Key_Up: scan = 72; break;
      case Qt::Key_9: case Qt::Key_PageUp: scan = 73; break;
      case Qt::Key_4: case Qt::Key_Left: scan = 75; break;
      case Qt::Key_5: case Qt::Key_Clear: scan = 76; break;
      case Qt::Key_6: case Qt::Key_Right: scan = 77; break;
      case Qt::Key_1: case Qt::Key_End: scan = 79; break;
      case Qt::Key_2: case Qt::Key_Down: scan = 80; break;
      case Qt::Key_3: case Qt::Key_PageDown: scan = 81; break;
      case Qt::Key_0: case Qt::Key_Insert: scan = 82; break;
      case Qt::Key_Period: case Qt::Key_Delete: scan = 83; break;
      // Has no scan code here, so handleChar takes it by its character.
      case Qt::Key_Enter: ch = 13; mods |= 8; break;
      default: return false;
    }
    // Num Lock's digits count as the shifted keypad.
    if (scan >= 71 && scan != 78 && scan != 74 && ((k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Period)) mods |= 2;
  } else if (k == Qt::Key_Tab || k == Qt::Key_Backtab) {
    ch = 9;
    // Qt reports Shift+Tab as a key of its own, so the Shift bit is set even if the event lacks
    // it.
    if (k == Qt::Key_Backtab) mods |= 2;
  } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
    ch = 13;
  } else if (k == Qt::Key_Escape) {
    ch = 27;
  } else if (k == Qt::Key_Backspace) {
    ch = 8;
  } else if (k >= 0x20 && k <= 0x7E) {
    ch = uint32_t(k);
  } else {
    return false;  // cursor, function and modifier keys are the terminal's
  }
  return handleChar(ch, scan, mods);
}

void RipTerminal::textOrigin(int* column, int* row) const {
  *column = core_->textWindow().x0;
  *row = core_->textWindow().y0;
}

void RipTerminal::textSize(int* columns, int* rows) const {
  *columns = core_->columns();
  *rows = core_->rows();
}

void RipTerminal::textCursor(int* column, int* row) const {
  *column = core_->cursorColumn();
  *row = core_->cursorRow();
}

// The mark is taken and the change shown before the picture is read. An empty mark leaves the
// clipboard untouched.
bool RipTerminal::copyImageToClipboard() {
  RipRect r = core_->TakeMarkedRect();
  show();
  if (r.empty()) return false;
  QImage img = picture().copy(qrect(r)).convertToFormat(QImage::Format_RGB32);
  QApplication::clipboard()->setImage(img);
  return true;
}

// Bit 1 of flags sets x and bit 2 sets y; a part whose bit is missing keeps its value.
void RipTerminal::setScrollOffset(int x, int y, int flags) {
  if (flags & 1) scroll_.setX(x);
  if (flags & 2) scroll_.setY(y);
}

void RipTerminal::scrollText(int dx, int dy, const QRect& area, const QRect&) {
  core_->ScrollArea(dx, dy, RipRect{area.left(), area.top(), area.right(), area.bottom()});
}

void RipTerminal::setOptions(const terminal::GraphicsOptions& o) {
  // Starts from the core's present options, so those not named here survive.
  RipOptions r = core_->GetOptions();
  r.buttonHotKeys = o.buttonHotKeys ? 1 : 0;
  r.tabAndEnter = o.fieldTabbing ? 1 : 0;
  r.confirm = o.protectedMode ? 1 : 0;
  if (r.ripFolder != o.iconFolder) {
    r.ripFolder = o.iconFolder;
    ripFolder_.point(std::make_unique<RipDiskFolder>(ripFolderPath(o.iconFolder)));
  }
  core_->SetOptions(r);
}

terminal::GraphicsOptions RipTerminal::options() const {
  RipOptions r = core_->GetOptions();
  terminal::GraphicsOptions o;
  o.buttonHotKeys = r.buttonHotKeys;
  o.fieldTabbing = r.tabAndEnter;
  o.protectedMode = r.confirm;
  o.iconFolder = r.ripFolder;
  return o;
}

void RipTerminal::sendToHost(const std::string& bytes) {
  if (bytes.empty() || !t_.session || !t_.session->link) return;
  ztutil::linkSendText(t_.session->link, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                       ztutil::LINK_SRC_MACRO);
}

// The dialog's loop runs inside the core's call, which is why putHostText must queue. Cancelling
// gives false and an empty answer.
bool RipTerminal::queryText(const std::string& prompt, const std::string& def, int maxLength, bool required,
                            std::string& answer) {
  RipTextQueryDialog d(prompt, def, maxLength, required, owner());
  const int code = shell::uiDoDialog(&d, "12", owner());
  answer = code == QDialog::Accepted ? d.answer() : std::string();
  return code == QDialog::Accepted;
}

int RipTerminal::queryPick(const std::string& title, const std::vector<RipPickItem>& items, bool cancelRefused) {
  RipPickDialog d(title, items, cancelRefused, owner());
  return shell::uiDoDialog(&d, "13", owner()) == QDialog::Accepted ? d.chosen() : -1;
}

bool RipTerminal::confirmUpload(const std::string& name) {
  RipUploadDialog d(name, owner());
  return shell::uiDoDialog(&d, "11", owner()) == QDialog::Accepted;
}

void RipTerminal::beep() { QApplication::beep(); }

RipMouseState RipTerminal::mouse() {
  RipMouseState m = mouse_;
  // Looked up anew at each call, since a mouse can be plugged in or out; position and buttons are
  // those of the last event.
  m.present = false;
  for (const QInputDevice* d : QInputDevice::devices())
    if (d->type() == QInputDevice::DeviceType::Mouse) m.present = true;
  return m;
}

std::time_t RipTerminal::now() { return std::time(nullptr); }

std::tm RipTerminal::localTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::string RipTerminal::zoneName() {
  std::tm now = localTime(std::time(nullptr));
  // A std::string must not be built from a null pointer, so a missing zone name becomes empty.
  return now.tm_zone ? now.tm_zone : "";
}

void RipTerminal::clearTextSelection() {
  if (!t_.session) return;
  if (terminal::SessionTerminal* st = terminal::sessionTerminal(*t_.session); st && st->view) st->view->clearSelection();
}

}  // namespace rip
