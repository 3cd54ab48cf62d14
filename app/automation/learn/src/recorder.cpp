// The recorder window and the recording of one session.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBlock>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "learn/learn.h"
#include "learn/script.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/record.h"
#include "session/scriptstate.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace automation {

using session::SessionContext;

namespace {

enum : uint32_t {
  ID_CLEAR = 33003, ID_COPY = 33004, ID_CUT = 33005, ID_PASTE = 33006, ID_UNDO = 33007,
  ID_INSERT_PASSWORD = 33008, ID_PAUSE = 33009, ID_SHRINK = 33010, ID_STOP = 33011,
  ID_INSERT_QUERY = 33012, ID_INSERT_USERID = 33013, ID_INSERT_NAME = 33014,
};

// When set, it takes the place of writeAll in writeScript. It gets an open descriptor and must
// leave it open, because writeScript still syncs and closes it.
LearnFileWriter g_writer;

// One write may take only part of the bytes, so the loop goes on from done. An interrupted call is
// repeated; a result of 0 counts as a failure, which keeps the loop from running forever.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

QString text(uint32_t n) { return QString::fromUtf8(ztutil::utilText(n)); }

sessionui::CSessFrame* frameOf(SessionContext& c) {
  sessionui::CSessDoc* d = sessionui::sessDocument(&c);
  return d ? d->GetSessionFrame() : nullptr;
}

// Ids start at 1 because forget stores 0 in the session record to say that no recorder window is
// there.
uint32_t g_nextWindowId = 1;

class RecorderWindow;
// Holds at most one window per session, keyed by the address of its context. The QPointer turns
// null when Qt deletes the window, and forget removes the entry, so a later context at the same
// address does not find an old window.
std::map<const SessionContext*, QPointer<RecorderWindow>>& windows() {
  static std::map<const SessionContext*, QPointer<RecorderWindow>> w;
  return w;
}

// The request is the number 18 and the sub-code, four bytes each, then the argument, padded with
// zeros to at least 12 bytes. The 4 bytes of learnInsertField make exactly 12, and the 256 of a
// response box make 264.
int sendRequest(SessionContext& c, uint32_t sub, const std::vector<uint8_t>& argument = {}) {
  std::vector<uint8_t> b(12, 0);
  plat::putU32(b.data(), 18);
  plat::putU32(b.data() + 4, sub);
  if (!argument.empty()) {
    b.resize(8);
    b.insert(b.end(), argument.begin(), argument.end());
    if (b.size() < 12) b.resize(12, 0);
  }
  return session::engSendRequest(c.channel, b.data(), b.size());
}

// The text in the edit control is the only copy of the script: the user may change it, and lines()
// reads it back for writeScript. c_ is null once the session has been let go, so closeEvent and
// stopCommand test it first.
class RecorderWindow : public QMainWindow {
 public:
  RecorderWindow(SessionContext& c, QWidget* owner) : QMainWindow(owner, Qt::Window), c_(&c), handle_(c.handle) {
    setObjectName("RecorderWindow");
    // Closing must not delete the window, since closeEvent makes it a Stop; destroyWindow deletes
    // it later.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(text(3332));
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName("RecorderText");
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setTabStopDistance(QFontMetrics(edit_->font()).averageCharWidth() * 4);
    setCentralWidget(edit_);
    QMenuBar* bar = menuBar();
    auto item = [this](QWidget* menu, const QString& label, uint32_t id, auto fn) {
      auto* a = new QAction(label, menu);
      a->setObjectName(QString::number(id));
      QObject::connect(a, &QAction::triggered, this, fn);
      menu->addAction(a);
      return a;
    };
    stop_ = item(bar, "&Stop", ID_STOP, [this] { stopCommand(); });
    QMenu* e = bar->addMenu("&Edit");
    e->setObjectName("RecorderEdit");
    item(e, "&Undo", ID_UNDO, [this] { edit_->undo(); });
    item(e, "&Cut", ID_CUT, [this] { edit_->cut(); });
    item(e, "C&opy", ID_COPY, [this] { edit_->copy(); });
    item(e, "&Paste", ID_PASTE, [this] { edit_->paste(); });
    item(e, "C&lear", ID_CLEAR, [this] { edit_->textCursor().removeSelectedText(); });
    QMenu* f = bar->addMenu("&Insert Field");
    f->setObjectName("RecorderInsert");
    item(f, "Insert Full &Name", ID_INSERT_NAME, [this] { field(1); });
    item(f, "Insert User &ID", ID_INSERT_USERID, [this] { field(2); });
    item(f, "Insert &Password", ID_INSERT_PASSWORD, [this] { field(3); });
    item(f, "Insert &Text Query", ID_INSERT_QUERY, [this] {
      learnResponseBoxDialog(*c_, this);
      learnRestoreFocus(*c_);
    });
    pause_ = item(bar, text(4309), ID_PAUSE, [this] { learnTogglePause(*c_); });
    item(bar, "Sh&rink/Expand", ID_SHRINK, [this] { shrinkOrExpand(); });
    // At least 32 average characters wide and the menu high.
    setMinimumSize(QFontMetrics(font()).averageCharWidth() * 32, menuBar()->sizeHint().height());
    place();
  }
  ~RecorderWindow() override {
    // c_ is still set only when the window goes without a detach, for example with the frame that
    // owns it. This has to happen here, while the widget part still exists and its geometry can be
    // read.
    if (c_) forget();
  }

  // LAST: the stop's closing line, which always goes in (room is kept for it).
  void addLine(const std::string& line, bool last = false) {
    // The window holds no more script than the engine compiles (the file's CR LF counted).
    // Once a line does not fit the user is told, and nothing more is added until the user
    // makes room (the text gets shorter than it was then).
    const QTextDocument* d = edit_->document();
    // characterCount has one separator for each block, and blockCount adds the second byte of each
    // CR LF. The lines "ab" and "cd" give 6 + 2 = 8, their size in the file.
    const size_t used = size_t(d->characterCount()) + size_t(d->blockCount());
    if (!last && full_ && used >= fullAt_) return;
    full_ = false;
    // The 2 is this line's own CR LF.
    if (!last && used + line.size() + 2 + kEndRoom > LEARN_MAX_SCRIPT) {
      full_ = true;
      fullAt_ = used;
      plat::messageBox(shell::g_hwndMainFrame, ztutil::utilText(3333), ztutil::utilText(3334),
                       plat::MB_OK | plat::MB_ICONSTOP);
      return;
    }
    const QString t = QString::fromLatin1(line.data(), int(line.size()));
    if (edit_->document()->isEmpty() && edit_->document()->blockCount() == 1 && !hasLines_)
      edit_->setPlainText(t);  // the first line takes the document's empty block
    else
      edit_->appendPlainText(t);
    hasLines_ = true;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (QTextBlock b = edit_->document()->begin(); b.isValid(); b = b.next()) {
      QByteArray l = b.text().toLatin1();
      out.emplace_back(l.constData(), size_t(l.size()));
    }
    // An empty document still has one block. It is no script line unless a line was really added,
    // and hasLines_ tells the two cases apart.
    if (!hasLines_ && out.size() == 1 && out[0].empty()) out.clear();
    return out;
  }
  void setPaused(bool paused) {
    setWindowTitle(text(paused ? 4311 : 3332));
    pause_->setText(text(paused ? 4310 : 4309));
  }
  void flash() {
    ++flashes;
    setProperty("flashes", flashes);
    for (int i = 0; i < 3; ++i) {
      QApplication::alert(this, 500);
      if (i < 2) QApplication::beep();
    }
  }
  // The stop event, or a Stop after a failed write: the script is written; on success the
  // window goes. False when it could not be written (the window and its lines stay).
  bool writeScript();
  void stopCommand();
  // The session goes: the place is kept in the logon data, the window forgotten.
  void detach() {
    if (c_) forget();
  }
  SessionContext* session() const { return c_; }
  uint32_t id = g_nextWindowId++;
  int flashes = 0;
  bool ended = false;      // the stop event came (or the recording was stopped)
  bool endLineAdded = false;
  bool writeFailed = false;

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (!c_) return QMainWindow::closeEvent(e);
    e->ignore();  // closing acts as Stop
    stopCommand();
  }

 private:
  void field(uint32_t kind) {
    learnInsertField(*c_, kind);
    learnRestoreFocus(*c_);
  }
  // Uses the stored place when its width and height are positive. Otherwise the window takes half
  // the width and a third of the height of the main frame, at least 320 by 160, at the top right:
  // a frame of 1000 by 900 at 0,0 gives 500 by 300 at x 499, since QRect::right() is 999. The
  // session record must exist.
  void place() {
    const session::LogonData& d = session::srecGetLogonData(*c_->record);
    if (d.recorderWidth > 0 && d.recorderHeight > 0) {
      setGeometry(d.recorderLeft, d.recorderTop, d.recorderWidth, d.recorderHeight);
      return;
    }
    QRect main;
    if (shell::CMainFrame* m = shell::mainFrame()) main = m->frameGeometry();
    if (main.isEmpty() && QGuiApplication::primaryScreen()) main = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = std::max(main.width() / 2, 320), h = std::max(main.height() / 3, 160);
    setGeometry(main.right() - w, main.top(), w, h);
  }
  void shrinkOrExpand() {
    if (shrunk_) {
      setGeometry(before_);
      shrunk_ = false;
    } else {
      before_ = geometry();
      const int w = QFontMetrics(font()).averageCharWidth() * 40;
      resize(w, menuBar()->sizeHint().height());
      shrunk_ = true;
    }
    learnRestoreFocus(*c_);
  }
  void forget() {
    for (auto it = windows().begin(); it != windows().end(); ++it)
      if (it->second == this) {
        windows().erase(it);
        break;
      }
    // A window that goes with its frame may outlive the session's context: it is read only
    // while the session is open.
    SessionContext* c = session::sessFromHandle(handle_) == c_ ? c_ : nullptr;
    // Cleared before the returns below, so a detach followed by the destructor does this work only
    // once.
    c_ = nullptr;
    if (!c) return;
    if (c->record) {
      session::LogonData d = session::srecGetLogonData(*c->record);
      // A shrunk window stores its full geometry, so the next recording does not open as a bare
      // menu bar.
      const QRect g = shrunk_ ? before_ : geometry();
      d.recorderLeft = g.x();
      d.recorderTop = g.y();
      d.recorderWidth = g.width();
      d.recorderHeight = g.height();
      session::srecSetLogonData(*c->record, d);
      // The id is cleared only while it is this window's own; one stored by a newer window stays.
      if (session::srecGetRecorderWindow(*c->record) == id) session::srecSetRecorderWindow(*c->record, 0);
    }
  }

  SessionContext* c_;
  uint32_t handle_;
  QPlainTextEdit* edit_ = nullptr;
  static constexpr size_t kEndRoom = 64;  // kept for the closing line
  bool full_ = false;  // out of space: the box was shown
  size_t fullAt_ = 0;  // how much text there was then
  QAction* stop_ = nullptr;
  QAction* pause_ = nullptr;
  bool shrunk_ = false;
  bool hasLines_ = false;
  QRect before_;
};

RecorderWindow* windowOf(const SessionContext& c) {
  auto it = windows().find(&c);
  if (it == windows().end() || !it->second) return nullptr;
  return it->second.data();
}

// detach comes first: it reads the geometry while the window is still shown and removes the map
// entry, so a new recording can open its own window at once. The deletion is deferred because
// stopCommand calls this from inside the same window.
void destroyWindow(RecorderWindow* w) {
  w->detach();
  w->hide();
  w->deleteLater();
}

bool RecorderWindow::writeScript() {
  // A failed write can be tried again from Stop; the flag keeps the closing line from going in
  // twice.
  if (!endLineAdded) {
    addLine(learnFormat(1914, {}), true);
    endLineAdded = true;
  }
  const std::string path = session::srecGetLogonData(*c_->record).recordedScriptFile;
  if (path.empty()) return false;
  std::string bytes;
  for (const std::string& l : lines()) bytes += l + "\r\n";
  // A temporary file beside the target becomes the script only once it is whole: a failed
  // write leaves the old file as it was.
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  bool ok = fd >= 0;
  if (ok) {
    // mkstemp gives access to the owner only, so the file gets the mode an ordinary new file would
    // have: a mask of 022 gives 0644. The mask can be read only by setting it, hence the two
    // calls.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    ok = g_writer ? g_writer(fd, bytes) : writeAll(fd, bytes);
    // The sync and the close run even after a failed write, so the descriptor is not left open,
    // and either can still turn ok false. The rename waits until the bytes are synced and then
    // replaces the old script in one step.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
  }
  if (!ok) {
    writeFailed = true;
    ztutil::utilErrorReport(shell::g_hwndMainFrame, plat::MB_ICONSTOP, 1064, path.c_str());
    return false;
  }
  writeFailed = false;
  return true;
}

void RecorderWindow::stopCommand() {
  // A disabled Stop means the dialog is already up, so a second Stop or a close of the window does
  // nothing.
  if (!c_ || !stop_->isEnabled()) return;
  SessionContext& c = *c_;
  stop_->setEnabled(false);
  // The window may be deleted while the dialog is up, so this is checked before a member is
  // touched again.
  QPointer<RecorderWindow> self(this);
  const int answer = learnStopDialog(c, frameOf(c));
  if (!self) return;
  stop_->setEnabled(true);
  if (answer == 1) {
    if (ended || writeFailed) {
      // The recording is over already (a write failed): the lines are written now.
      if (writeScript()) destroyWindow(this);
      return;
    }
    ended = true;
    learnStop(c);
    learnEnd(c);  // the script is written when the stop event comes
  } else if (answer == 2) {
    // A recording that is already over is not stopped again. The window then goes without
    // writeScript, and its lines with it.
    if (!ended) {
      learnStop(c);
      learnEnd(c);
    }
    destroyWindow(this);
  }
}

}  // namespace

void learnSetFileWriter(LearnFileWriter writer) { g_writer = std::move(writer); }

QWidget* learnRecorderWindow(const SessionContext& c) { return windowOf(c); }

std::vector<std::string> learnRecorderLines(const SessionContext& c) {
  RecorderWindow* w = windowOf(c);
  return w ? w->lines() : std::vector<std::string>{};
}

bool learnIsRecording(const SessionContext& c) { return c.record && session::srecGetLogonData(*c.record).recording; }

// Returns 1 when a recording was started, and 0 when the session has no record or already has a
// window, which is flashed instead. The window is in the map before the start request goes out,
// because learnRecordEvent drops the events of a session without one.
int learnStartOnConnect(SessionContext& c) {
  if (!c.record) return 0;
  if (RecorderWindow* w = windowOf(c)) {
    w->flash();
    return 0;
  }
  sessionui::CSessFrame* f = frameOf(c);
  auto* w = new RecorderWindow(c, f);
  windows()[&c] = w;
  session::srecSetRecorderWindow(*c.record, w->id);
  w->show();
  session::LogonData d = session::srecGetLogonData(*c.record);
  d.recording = 1;
  // A skip count or a pause left from before would swallow the first events of this recording.
  d.skipEvents = 0;
  session::srecSetLogonData(*c.record, d);
  session::sessSetRecorderPaused(c, false);
  sendRequest(c, 1);
  return 1;
}

int learnStartForSession(SessionContext& c) {
  if (session::sessIsLogonRecordPending(c)) return 0;
  return learnStartOnConnect(c);
}

void learnInsertField(SessionContext& c, uint32_t kind) {
  std::vector<uint8_t> a(4);
  plat::putU32(a.data(), kind);
  sendRequest(c, 8, a);
}

// Both texts and a zero byte after each must fit in 256 bytes: a title of 10 bytes leaves 244 for
// the instructions. The buffer starts as zeros, so placing the second text one byte past the first
// ends them both.
int learnInsertResponseBox(SessionContext& c, const std::string& title, const std::string& instructions) {
  if (title.size() + instructions.size() + 2 > 256) {
    ztutil::utilErrorReport(shell::g_hwndMainFrame, plat::MB_ICONSTOP, 1905);
    return 0;
  }
  std::vector<uint8_t> a(256, 0);
  std::memcpy(a.data(), title.data(), title.size());
  std::memcpy(a.data() + title.size() + 1, instructions.data(), instructions.size());
  sendRequest(c, 6, a);
  return 1;
}

// No request is sent here: learnRecordEvent drops the events that arrive while paused, except the
// stop.
void learnTogglePause(SessionContext& c) {
  const bool paused = !session::sessIsRecorderPaused(c);
  session::sessSetRecorderPaused(c, paused);
  if (RecorderWindow* w = windowOf(c)) w->setPaused(paused);
  learnRestoreFocus(c);
}

namespace {
// The recording flag goes to 0 and the engine gets sub-code SUB (2 stop, 9 end).
void endRecording(SessionContext& c, uint32_t sub) {
  if (c.record) {
    session::LogonData d = session::srecGetLogonData(*c.record);
    d.recording = 0;
    session::srecSetLogonData(*c.record, d);
  }
  sendRequest(c, sub);
}
}  // namespace

void learnStop(SessionContext& c) {
  session::sessSetRecorderPaused(c, false);
  if (RecorderWindow* w = windowOf(c)) w->setPaused(false);
  endRecording(c, 2);
}

void learnEnd(SessionContext& c) { endRecording(c, 9); }

// The pause, shrink and insert commands end here, because using the recorder's menu takes the
// focus away from the session's frame.
void learnRestoreFocus(SessionContext& c) {
  if (sessionui::CSessFrame* f = frameOf(c)) {
    f->activateWindow();
    f->setFocus();
  }
}

void learnRecordEvent(SessionContext& c, const std::vector<uint8_t>& block) {
  RecorderWindow* w = windowOf(c);
  if (!w || !c.record) return;
  LearnEvent e;
  const bool parsed = learnParseEvent(block.data(), block.size(), e);
  session::LogonData d = session::srecGetLogonData(*c.record);
  // The stop event counts even while paused or skipping, since it is what gets the script written.
  // The test uses the count before it goes down: with skipEvents at 2 the next two events are
  // dropped and the third is recorded.
  const bool handle = parsed && (e.kind == 2 || (d.skipEvents == 0 && !session::sessIsRecorderPaused(c)));
  // The skip count goes down for every event, handled or not.
  if (d.skipEvents > 0) {
    --d.skipEvents;
    session::srecSetLogonData(*c.record, d);
  }
  if (!handle) return;
  LearnLineSettings s;
  s.stopOnNoResponse = (d.logonFlags & 1) != 0;
  // Values outside the range go to the nearer bound: 0 becomes 5 and 300 becomes 120.
  s.responseSeconds = std::clamp<uint32_t>(d.recordTimeout, 5, 120);
  if (e.kind == 1) {
    s.sessionName = c.record->sessionName;
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale l;
    s.dateTime = (l.toString(now.date(), QLocale::LongFormat) + " " + l.toString(now.time(), QLocale::ShortFormat))
                     .toStdString();
  }
  if (e.kind == 2) {
    // Set before the write: if that fails the window stays, and the next Stop goes straight to
    // writeScript instead of waiting for an event that has already come.
    w->ended = true;
    if (w->writeScript()) {
      learnEnd(c);
      destroyWindow(w);
    }
    return;
  }
  if (e.kind == 7) {
    // The script names the field; its value goes to the host and is forgotten.
    char value[256] = {};
    // When there is no value, neither the script nor the host gets anything, so this test comes
    // before the lines are added.
    if (learnGetLogonValue(&c, e.value, true, 254, value) != 1 || !value[0]) {
      sodium_memzero(value, sizeof value);
      return;
    }
    for (const std::string& l : learnEventLines(e, s)) w->addLine(l);
    std::string line(value);
    line += '\r';
    if (c.link)
      ztutil::linkSendText(c.link, reinterpret_cast<const uint8_t*>(line.data()), line.size(),
                           ztutil::LINK_SRC_TEXT | ztutil::LINK_SRC_UNSEEN);
    sodium_memzero(line.data(), line.size());
    sodium_memzero(value, sizeof value);
    return;
  }
  for (const std::string& l : learnEventLines(e, s)) w->addLine(l);
  // The script has the question by now, and the user answers it here so that the live session can
  // go on. The answer goes to the host with a carriage return and is not recorded. Cancel sends
  // nothing, while an empty answer still sends the carriage return.
  if (e.kind == 6) {
    QPointer<RecorderWindow> guard(w);
    bool ok = false;
    QString answer = QInputDialog::getText(shell::mainFrame(), QString::fromLatin1(e.title.c_str()),
                                           QString::fromLatin1(e.instructions.c_str()), QLineEdit::Normal, {}, &ok);
    if (ok && c.link) {
      std::string line = answer.toLatin1().toStdString() + "\r";
      ztutil::linkSendText(c.link, reinterpret_cast<const uint8_t*>(line.data()), line.size(),
                           ztutil::LINK_SRC_TEXT | ztutil::LINK_SRC_UNSEEN);
    }
  }
}


}  // namespace automation
