/*
 * Runs file uploads for a session, both through the transfer engine and as plain text over the
 * link. The dialog gathers files into a list and logs every change in the session's transfer
 * state, so a batch can be saved and replayed. Upload then branches: engine protocols send one add
 * request per file and afterwards a single send request, while text goes out one file at a time,
 * driven by a timer that also fills the status block for the display. Both paths share the
 * transfer state, which must exist before either starts. The list-entry and add-files functions
 * let callers queue files without the dialog.
 */
#include "sessionui/upload.h"

#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/transfer/xfer_status.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "dialog_standin.h"
#include "session/initserv.h"
#include "session/mailbox.h"
#include "sessionui/protocols.h"
#include "sessionui/receive.h"
#include "sessionui/sessframe.h"
#include "sessionui/xferdisplay.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace fs = std::filesystem;

namespace sessionui {

// Each entry pairs a protocol code with the text id of its label. The order is the order in the
// combo box, and selectProtocol falls back to position 6, so moving or inserting entries changes
// the default protocol.
const UploadProtocol kUploadProtocols[8] = {{1, 528}, {3, 525}, {4, 526}, {5, 527},
                                            {6, 529}, {7, 530}, {8, 531}, {PROTO_TEXT, 3368}};

namespace {

constexpr uint32_t kUploadHelp = 53313;
constexpr const char* kDialogClass = "ZTUploadDialog";

// Size of a regular file; 0 for a missing or empty one.
uint64_t fileSize(const std::string& p) {
  // Zero doubles as "do not send": callers skip or refuse such a path, which also covers
  // directories and devices because only regular files report a size. stat follows symbolic links,
  // so a link to a file gives the target's size.
  struct stat st {};
  if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return uint64_t(st.st_size);
}

// An empty string stays empty rather than becoming "/", so joining a name to a blank folder does
// not move it to the root.
std::string withSlash(std::string p) {
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

// Strips blanks and tabs at both ends only. For " a b " the first kept index is 1 and the last is
// 3, so substr(1, 3) gives "a b"; text of nothing but blanks gives an empty string.
std::string trimmed(const std::string& t) {
  size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

void tellRefused(session::SessionContext& c) {
  plat::messageBox(c.ownerWindow, "The upload could not be started.", ztutil::utilErrorCaption(),
                   plat::MB_ICONEXCLAMATION);
}

std::map<plat::HWND, UploadDialog*>& openDialogs() { return DialogStandIns<UploadDialog>::open(); }
plat::HWND makeStandIn(UploadDialog* d) { return DialogStandIns<UploadDialog>::make(d, kDialogClass, "Upload"); }

}  // namespace

// ---- the send requests ----------------------------------------------------------------

std::vector<uint8_t> xferAddFileRequest(const std::string& path, uint64_t size) {
  // The buffer starts zeroed, so bytes past the path stay zero. The path is copied up to
  // kTransferPathMax without notice, which is why engAddSendFile rejects longer ones first.
  std::vector<uint8_t> b(272, 0);
  plat::putU32(b.data(), ADD_FILE_REQUEST);
  // The size field has 32 bits, so larger files are reported as the maximum instead of wrapping: 5
  // GiB is sent as 0xFFFFFFFF, not as 1 GiB.
  plat::putU32(b.data() + 4, uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu)));
  std::memcpy(b.data() + 12, path.data(), std::min(path.size(), kTransferPathMax));
  return b;
}

// Builds the 44-byte request: 32 bytes of fixed fields, then 12 bytes of protocol parameters. It
// reads the record without a check, so the caller must make sure c.record is set.
std::vector<uint8_t> xferSendRequest(const session::SessionContext& c, uint32_t fileCount, uint64_t totalBytes,
                                     uint32_t flags, uint32_t cookie, plat::HWND display) {
  std::vector<uint8_t> b(44, 0);
  const session::SessionRecord& r = *c.record;
  const uint32_t protocol = session::srecGetSendProtocol(r) & 0xF;
  plat::putU32(b.data(), SEND_REQUEST);
  plat::putU32(b.data() + 4, cookie);
  plat::putU32(b.data() + 8, display);
  plat::putU32(b.data() + 12, flags);
  // The cookie always goes into offset 4, but is repeated here only when the caller asked for a
  // done event; otherwise this field is zero.
  plat::putU32(b.data() + 16, (flags & XFER_DONE_EVENT) ? cookie : 0);
  plat::putU32(b.data() + 20, fileCount);
  plat::putU32(b.data() + 24, uint32_t(std::min<uint64_t>(totalBytes, 0xFFFFFFFFu)));
  // The low four bits of the options are replaced by the protocol and the rest is kept. Options
  // 0x1237 with protocol 6 become 0x1236.
  plat::putU32(b.data() + 28, (session::srecGetTransferOptions(r) & ~0xFu) | protocol);
  uint8_t params[12] = {};
  session::srecGetProtocolParams(r, protocol, params);
  std::memcpy(b.data() + 32, params, sizeof params);
  return b;
}

// Returns 1 when the engine took the file and 0 otherwise. Missing and empty files are refused
// silently; an overlong path also shows a message. Accepted files take effect with the later
// engStartSend, whose count and byte total must describe them.
int engAddSendFile(session::SessionContext& c, const std::string& path) {
  if (!c.channel) return 0;
  const uint64_t size = fileSize(path);
  if (size == 0) return 0;
  if (path.size() > kTransferPathMax) {
    // A longer path would be cut in the request and another file sent: refused.
    std::string text = "The path is longer than " + std::to_string(kTransferPathMax) + " characters:\n" + path;
    plat::messageBox(c.ownerWindow, text, ztutil::utilErrorCaption(), plat::MB_ICONEXCLAMATION);
    return 0;
  }
  std::vector<uint8_t> b = xferAddFileRequest(path, size);
  return session::engSendRequest(c.channel, b.data(), b.size()) > 0 ? 1 : 0;
}

// Returns 1 when the transfer has started. Negative engine results become 0 and other codes pass
// through, so callers must compare with 1 and not just test for nonzero.
int engStartSend(session::SessionContext& c, uint32_t fileCount, uint64_t totalBytes, uint32_t flags, uint32_t cookie) {
  if (!c.record || !c.channel || !c.transfer) return 0;
  // The display has to exist before the request is built, because its window handle travels inside
  // the request.
  const plat::HWND display = xferCreateDisplayWindow(c);
  std::vector<uint8_t> b = xferSendRequest(c, fileCount, totalBytes, flags, cookie, display);
  int rc = session::engSendRequest(c.channel, b.data(), b.size());
  if (rc != 1) {
    // A request the engine did not take leaves no display and no running transfer behind.
    if (display) xferDestroyDisplayWindow(c);
    tellRefused(c);
    return rc < 0 ? 0 : rc;
  }
  // The transfer state changes only after the engine has accepted, so a refused request leaves the
  // earlier state, byte counts and closeOnDone as they were.
  session::cobjQueueTransferEvent(1, c.handle);
  session::TransferState& t = *c.transfer;
  t.state = 1;
  t.bytesDone = 0;
  t.totalSize = totalBytes;
  t.closeOnDone = flags & XFER_DONE_NOTIFY;
  return rc;
}

// ---- send lists -------------------------------------------------------------------------

namespace {

// "*" any run, "?" any one character, case-insensitive.
bool wildMatch(const char* p, const char* s) {
  for (; *p; ++p, ++s) {
    if (*p == '*') {
      // A star tries the rest of the pattern against every tail of the text, the empty one
      // included. For "*.TXT" and "a.txt" the tail "a.txt" fails and ".txt" matches. The loop ends
      // only by returning, so the outer loop never steps past a star.
      for (const char* t = s;; ++t) {
        if (wildMatch(p + 1, t)) return true;
        if (!*t) return false;
      }
    }
    if (!*s || (*p != '?' && std::tolower((unsigned char)*p) != std::tolower((unsigned char)*s))) return false;
  }
  // The pattern is used up here, so the text must be too; otherwise "ab" would match "abc".
  return !*s;
}

// Makes the path absolute and folds "." and ".." by text alone, without resolving links. If no
// absolute path can be formed, the input comes back unchanged.
std::string absoluteText(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

}  // namespace

// Applies one entry to a send list. "+mask" appends the matching files of one directory, "-path"
// removes a file, and anything else is appended as it stands, without checking that it exists.
// Entries act in sequence, so a removal affects only what earlier ones added.
void xferApplyListEntry(std::vector<std::string>& list, const std::string& entry) {
  std::error_code ec;
  if (entry.empty()) return;
  if (entry[0] == '+') {
    fs::path pat = fs::absolute(entry.substr(1), ec);
    if (ec) return;
    const fs::path dir = pat.parent_path();
    const std::string mask = pat.filename().string();
    std::vector<std::string> found;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec) && wildMatch(mask.c_str(), it->path().filename().c_str()))
        found.push_back((dir / it->path().filename()).string());
    // Directory iteration has no defined order, so the matches are sorted to give the same send
    // order each time. Only the new matches are sorted; names already in the list keep their
    // places.
    std::sort(found.begin(), found.end());
    list.insert(list.end(), found.begin(), found.end());
  } else if (entry[0] == '-') {
    const std::string gone = absoluteText(entry.substr(1));
    // A file matches either by normalized text, ignoring case, or by being the same file on disk,
    // which finds it through a link or another spelling. The error-code overload yields false for
    // missing files instead of throwing. Only the first match is erased.
    auto it = std::find_if(list.begin(), list.end(), [&](const std::string& e) {
      std::error_code e2;
      return strcasecmp(absoluteText(e).c_str(), gone.c_str()) == 0 || fs::equivalent(e, gone, e2);
    });
    if (it != list.end()) list.erase(it);
  } else {
    list.push_back(entry);
  }
}

// Queues files with the engine and totals what it took. Empty or missing files are skipped without
// counting as a refusal. The first real refusal ends the loop, yet the files before it are already
// queued and stay in the returned totals.
SendBatchAdded xferAddSendFiles(uint32_t handle, const std::vector<std::string>& files) {
  SendBatchAdded added;
  for (const std::string& f : files) {
    const uint64_t size = fileSize(f);
    if (size == 0) continue;
    // A refusal may have shown a message, and the session closed meanwhile.
    session::SessionContext* c = session::sessFromHandle(handle);
    if (!c || !engAddSendFile(*c, f)) {
      added.refused = true;
      break;
    }
    ++added.files;
    added.bytes += size;
  }
  return added;
}

// ---- the text upload ------------------------------------------------------------------

namespace {

// A text upload: one file at a time through the link; the status block is ours.
struct TextUpload {
  session::SessionContext* c = nullptr;
  std::vector<std::string> files;
  std::vector<uint64_t> sizes;
  size_t index = 0;
  uint64_t total = 0, doneBefore = 0;
  size_t queued = 0;  // what the link held right after this file was handed over
  plat::HGLOBAL block = 0;
  plat::HWND display = 0;
  QElapsedTimer clock;
  QTimer timer;
};

// An entry exists from the start of a text upload until finishText, so presence in the map means
// "running" and limits each session context to one upload at a time.
std::map<const session::SessionContext*, TextUpload*>& textUploads() {
  static std::map<const session::SessionContext*, TextUpload*> m;
  return m;
}

// Writes a number at the width given by the field table and sets the field's bit in the mask at
// offset 4, which marks the field as filled. Two-byte fields keep only the low 16 bits.
void putField(uint8_t* p, xfer::StatusField f, uint32_t v) {
  const xfer::FieldInfo& fi = xfer::statusFieldInfo(f);
  if (fi.size == 2) plat::putU16(p + fi.offset, uint16_t(v));
  else plat::putU32(p + fi.offset, v);
  plat::putU32(p + 4, plat::getU32(p + 4) | fi.bit);
}

void putText(uint8_t* p, xfer::StatusField f, const std::string& s) {
  const xfer::FieldInfo& fi = xfer::statusFieldInfo(f);
  // The field is cleared first so a shorter name leaves no tail of the previous one. Copying at
  // most size - 1 bytes keeps a terminating zero even when the text is cut.
  std::memset(p + fi.offset, 0, fi.size);
  std::memcpy(p + fi.offset, s.data(), std::min<size_t>(s.size(), fi.size - 1));
  plat::putU32(p + 4, plat::getU32(p + 4) | fi.bit);
}

template <class F>
void withBlock(TextUpload& u, F f) {
  uint8_t* p = u.block ? plat::globalLock(u.block) : nullptr;
  if (!p) return;
  xfer::xferStatusLock();
  f(p);
  xfer::xferStatusUnlock();
  plat::globalUnlock(u.block);
}

// Ends an upload, deletes u and removes it from the map, so no caller may touch u afterwards. A
// final status of 0 means success and 2 means cancelled or nothing could be sent.
void finishText(TextUpload* u, bool ok) {
  session::SessionContext& c = *u->c;
  u->timer.stop();
  if (c.transfer) {
    c.transfer->state = 0;
    c.transfer->finalStatus = ok ? 0 : 2;
  }
  if (u->block) {
    // The release flag is set before the last post, while the block is still ours; once the post
    // succeeds, the display may free it at any moment.
    withBlock(*u, [](uint8_t* p) { plat::putU16(p, uint16_t(plat::getU16(p) | xfer::XFER_STATUS_RELEASE)); });
    // The last post hands the block to the display, which frees it; without one it is ours.
    if (!(u->display && plat::isWindow(u->display) &&
          plat::postMessage(u->display, xfer::XFER_STATUS_MSG, 1, plat::LPARAM(u->block))))
      plat::globalFree(u->block);
    u->block = 0;
  }
  textUploads().erase(&c);
  delete u;
}

// Hands the next usable file to the link, starting at u.index, and returns false when none is
// left. The whole file is read into memory. A file that cannot be opened reads as empty and is
// passed over like an empty one or one the link refuses.
bool startFile(TextUpload& u) {
  while (u.index < u.files.size()) {
    std::ifstream in(u.files[u.index], std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    if (in.bad() || data.empty() ||
        ztutil::linkSendText(u.c->link, reinterpret_cast<const uint8_t*>(data.data()), data.size(), ztutil::LINK_SRC_TEXT) != 0) {
      ++u.index;
      continue;
    }
    // This is the base for the progress share in tick. The minimum of 1 avoids a division by zero
    // when the link has already sent everything by the time it is asked.
    u.queued = std::max<size_t>(1, ztutil::linkPendingUpload(u.c->link));
    const std::string path = u.files[u.index];
    const uint64_t size = u.sizes[u.index];
    withBlock(u, [&](uint8_t* p) {
      putField(p, xfer::SF_FILE_NUMBER, uint32_t(u.index + 1));
      putText(p, xfer::SF_PATH, path);
      putText(p, xfer::SF_NAME, fs::path(path).filename().string());
      putField(p, xfer::SF_FILE_SIZE, uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu)));
      putField(p, xfer::SF_FILE_DONE, 0);
    });
    return true;
  }
  return false;
}

// Runs on each timer beat, and once directly from xferStartTextUpload. It may finish the upload
// and delete u, so nothing may use u after the call.
void tick(TextUpload* u) {
  const size_t pending = ztutil::linkPendingUpload(u->c->link);
  const uint64_t size = u->sizes[u->index];
  // Progress is derived from how far the link's queue has drained. With size 1000, 400 queued and
  // 100 still pending, done is 1000 - 1000 * 100 / 400 = 750. A queue at or above its starting
  // level counts as 0 and keeps the subtraction from wrapping.
  const uint64_t done = pending >= u->queued ? 0 : size - size * pending / u->queued;
  const uint64_t totalDone = u->doneBefore + done;
  const int64_t secs = u->clock.elapsed() / 1000;
  // The rate is the average since the start, held at 0 during the first second. With 4000 of 10000
  // bytes done after 2 seconds it is 2000 per second, and the remaining time is 6000 / 2000 = 3
  // seconds. A zero rate reports zero remaining.
  const uint64_t rate = secs > 0 ? totalDone / uint64_t(secs) : 0;
  withBlock(*u, [&](uint8_t* p) {
    putField(p, xfer::SF_FILE_DONE, uint32_t(std::min<uint64_t>(done, 0xFFFFFFFFu)));
    putField(p, xfer::SF_TOTAL_DONE, uint32_t(std::min<uint64_t>(totalDone, 0xFFFFFFFFu)));
    putField(p, xfer::SF_ELAPSED, uint32_t(secs));
    putField(p, xfer::SF_THROUGHPUT, uint32_t(rate));
    putField(p, xfer::SF_REMAINING, rate ? uint32_t((u->total - totalDone) / rate) : 0);
  });
  if (u->display) plat::postMessage(u->display, xfer::XFER_STATUS_MSG, 0, plat::LPARAM(u->block));
  // An empty queue means this file has left the link. Its full size moves into doneBefore before
  // the next file starts, so the running total does not fall back when done returns to 0.
  if (pending == 0) {
    u->doneBefore += size;
    ++u->index;
    if (!startFile(*u)) finishText(u, true);
  }
}

}  // namespace

// Returns false if an upload is already running for this session or if no file could be handed to
// the link, which includes an empty list. On true the upload continues from the timer, so the
// caller must keep the event loop running.
bool xferStartTextUpload(session::SessionContext& c, const std::vector<std::string>& files) {
  if (!c.link || !c.transfer || textUploads().count(&c)) return false;
  auto* u = new TextUpload;
  u->c = &c;
  for (const std::string& f : files) {
    u->files.push_back(f);
    u->sizes.push_back(fileSize(f));
    u->total += u->sizes.back();
  }
  u->block = xfer::xferStatusAlloc();
  // The quiet flag is set just for the creation of the display window and removed straight
  // afterwards.
  if (c.record) c.record->status |= session::SSTAT_QUIET_DISPLAY;
  u->display = xferCreateDisplayWindow(c, true);
  if (c.record) c.record->status &= ~uint32_t(session::SSTAT_QUIET_DISPLAY);
  if (c.transfer) c.transfer->closeOnDone = 0;
  withBlock(*u, [&](uint8_t* p) {
    putField(p, xfer::SF_FILES, uint32_t(files.size()));
    putField(p, xfer::SF_TOTAL_BYTES, uint32_t(std::min<uint64_t>(u->total, 0xFFFFFFFFu)));
    putField(p, xfer::SF_TOTAL_DONE, 0);
    putField(p, xfer::SF_STATUS, 0xFFFF);
    putField(p, xfer::SF_LAST_EVENT, 0xFFFF);
  });
  // Registered before the first file starts, because a failing start goes through finishText,
  // which erases the entry and frees u.
  textUploads()[&c] = u;
  c.transfer->state = 1;
  u->clock.start();
  if (!startFile(*u)) {
    finishText(u, false);
    return false;
  }
  u->timer.setInterval(200);
  // The lambda holds a bare pointer to u. The timer is a member of u, so the connection goes away
  // together with it.
  QObject::connect(&u->timer, &QTimer::timeout, [u] { tick(u); });
  u->timer.start();
  tick(u);
  return true;
}

void xferCancelTextUpload(session::SessionContext& c) {
  auto it = textUploads().find(&c);
  if (it == textUploads().end()) return;
  // The link drops its queued text before the upload is torn down.
  if (c.link) ztutil::linkCancelUpload(c.link);
  finishText(it->second, false);
}

bool xferTextUploadRunning(const session::SessionContext& c) { return textUploads().count(&c) != 0; }

// ---- the dialog -----------------------------------------------------------------------

UploadDialog::UploadDialog(session::SessionContext& c, QWidget* parent) : ZTDialog(kTemplate, parent), c_(c) {
  setWindowTitle("Upload");
  setAttribute(Qt::WA_DeleteOnClose);
  setAcceptDrops(true);
  auto* grid = new QGridLayout(this);
  auto label = [](const char* t, QWidget* buddy) {
    auto* l = new QLabel(t);
    l->setBuddy(buddy);
    return l;
  };
  folder_ = new QLineEdit;
  // Object names are the numeric control ids as text. button(id) finds the push buttons by them,
  // so renaming one makes that lookup return null.
  folder_->setObjectName("1713");
  fileName_ = new QComboBox;
  fileName_->setObjectName("1714");
  fileName_->setEditable(true);
  fileName_->lineEdit()->setMaxLength(256);
  fileName_->setMinimumWidth(300);
  auto mkButton = [](int id, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* browse = mkButton(1712, "B&rowse...");
  QPushButton* add = mkButton(1711, "&Add to Batch");
  subfolders_ = new QCheckBox("In&clude matching files from subfolders");
  subfolders_->setObjectName("1726");
  paths_ = new QCheckBox("Inc&lude paths when sending file names");
  paths_->setObjectName("1719");
  protocols_ = new QComboBox;
  protocols_->setObjectName("1720");
  QPushButton* settings = mkButton(1725, "&Settings...");
  list_ = new QListWidget;
  list_->setObjectName("1716");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setMinimumHeight(120);
  QPushButton* save = mkButton(1724, "Sa&ve as Batch...");
  QPushButton* restore = mkButton(1723, "R&estore Batch...");
  QPushButton* remove = mkButton(1722, "Re&move");
  QPushButton* removeAll = mkButton(1721, "Remove A&ll");
  count_ = new QLabel("0");
  count_->setObjectName("1715");
  countText_ = new QLabel("files listed, totalling");
  countText_->setObjectName("1718");
  total_ = new QLabel("0K");
  total_->setObjectName("1717");
  hint_ = new QLabel("You may also drag and drop files from Explorer to the list box.");
  hint_->setObjectName("1727");
  hint_->setWordWrap(true);
  QPushButton* ok = mkButton(1, "&Upload");
  ok->setDefault(true);
  QPushButton* cancel = mkButton(2, "Cancel");

  grid->addWidget(label("F&older:", folder_), 0, 0);
  grid->addWidget(folder_, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(label("File &name:", fileName_), 1, 0);
  grid->addWidget(fileName_, 1, 1);
  grid->addWidget(add, 1, 2);
  grid->addWidget(subfolders_, 2, 1);
  grid->addWidget(paths_, 3, 1);
  grid->addWidget(label("&Protocol:", protocols_), 4, 0);
  grid->addWidget(protocols_, 4, 1);
  grid->addWidget(settings, 4, 2);
  grid->addWidget(label("A&dditional files to upload:", list_), 5, 0, 1, 2);
  grid->addWidget(list_, 6, 0, 4, 2);
  grid->addWidget(save, 6, 2);
  grid->addWidget(restore, 7, 2);
  grid->addWidget(remove, 8, 2);
  grid->addWidget(removeAll, 9, 2);
  auto* totals = new QHBoxLayout;
  totals->addWidget(count_);
  totals->addWidget(countText_);
  totals->addWidget(total_);
  totals->addStretch();
  grid->addLayout(totals, 10, 0, 1, 2);
  // The hint shares its grid cell with the totals row; showTotals shows one and hides the other
  // depending on whether the list is empty.
  grid->addWidget(hint_, 10, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 11, 0, 1, 3);

  // Each item carries the protocol code as its data, which selectedProtocol reads back. The combo
  // is filled before its signal is connected, so the selection made by the first item does not run
  // the handler.
  for (const UploadProtocol& p : kUploadProtocols) protocols_->addItem(ztutil::utilText(p.text), p.code);
  connect(ok, &QPushButton::clicked, this, [this] { upload(); });
  connect(cancel, &QPushButton::clicked, this, &UploadDialog::reject);
  connect(add, &QPushButton::clicked, this, [this] { addToBatch(); });
  connect(remove, &QPushButton::clicked, this, [this] { removeSelected(); });
  connect(removeAll, &QPushButton::clicked, this, [this] {
    // Going through the selection lets removeSelected log a "-" line for every row and lower the
    // totals, which clearing the list directly would not do.
    list_->selectAll();
    removeSelected();
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    char** chosen = shell::fdlgChooseFiles(this, ztutil::utilText(587), folder_->text().toUtf8().constData(),
                                           ztutil::utilText(594));
    if (!chosen) return;
    const std::string dir = chosen[0] ? chosen[0] : "";
    // The result holds the folder first, then the names up to a null pointer. Folder and name are
    // joined without adding a separator. Just the first name is shown in the edit fields, while
    // all are added to the list.
    for (char** n = chosen + 1; *n; ++n) {
      const std::string path = dir + *n;
      if (n == chosen + 1) {
        folder_->setText(QString::fromStdString(dir));
        fileName_->setEditText(QString::fromUtf8(*n));
      }
      c_.transfer->batchLog.push_back((subfolders_->isChecked() ? "*" : "+") + path);
      addPattern(path, false);
    }
    shell::fdlgFreeFiles(chosen);
    refreshButtons();
  });
  connect(save, &QPushButton::clicked, this, [this] {
    if (char* f = shell::fdlgChooseFileEx(this, ztutil::utilText(3418), folder_->text().toUtf8().constData(),
                                          ztutil::utilText(5344), 0)) {
      saveBatch(f);
      std::free(f);
    }
  });
  connect(restore, &QPushButton::clicked, this, [this] {
    if (char* f = shell::fdlgChooseFileEx(this, ztutil::utilText(3419), folder_->text().toUtf8().constData(),
                                          ztutil::utilText(5344), shell::OFN_FILEMUSTEXIST)) {
      restoreBatch(f);
      std::free(f);
    }
  });
  connect(settings, &QPushButton::clicked, this, [this] {
    if (selectedProtocol() != PROTO_TEXT) xferShowProtocolSettings(this, c_, true, int(selectedProtocol()));
    shell::g_helpContext = kUploadHelp;
  });
  connect(protocols_, &QComboBox::currentIndexChanged, this, [this, settings] {
    settings->setEnabled(selectedProtocol() != PROTO_TEXT);
    refreshButtons();
  });
  connect(fileName_, &QComboBox::editTextChanged, this, [this] { refreshButtons(); });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { refreshButtons(); });
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = kUploadHelp;
  if (c_.transfer) c_.transfer->uploadDialog = makeStandIn(this);
}

UploadDialog::~UploadDialog() { finish(); }

// Releases the session's hold on the dialog and restores the help context. Upload, cancel, close
// and the destructor all come through here, often more than once for one dialog, so finished_ lets
// only the first call act.
void UploadDialog::finish() {
  if (finished_) return;
  finished_ = true;
  if (c_.transfer && c_.transfer->uploadDialog) {
    openDialogs().erase(c_.transfer->uploadDialog);
    plat::destroyWindow(c_.transfer->uploadDialog);
    c_.transfer->uploadDialog = 0;
    c_.transfer->batchLog.clear();
  }
  shell::g_helpContext = savedHelp_;
  shell::uiUnregisterModeless(this);
}

bool UploadDialog::OnInitDialog() {
  if (c_.record) {
    session::SessionRecord& r = *c_.record;
    selectProtocol(session::srecGetSendProtocol(r));
    std::string f = session::srecGetSendFolder(r).text(0);
    // The folder is chosen in steps: the stored send folder, then the record's general folder,
    // then the directory part of the current history entry. "/data/in/a.txt" gives "/data/in/"; a
    // name without a slash gives an empty folder, since npos + 1 is 0.
    if (f.empty()) f = r.folder;
    for (const std::string& n : session::srecGetSendList(r)) fileName_->addItem(QString::fromStdString(n));
    if (!f.empty()) {
      // An editable combo shows the first item added to it, so the name is cleared when the folder
      // is already known.
      fileName_->setEditText({});
    } else {
      const std::string cur = fileName_->currentText().toStdString();
      f = cur.substr(0, cur.find_last_of('/') + 1);
    }
    folder_->setText(QString::fromStdString(f));
    subfolders_->setChecked(session::srecGetSendSubfolders(r) != 0);
    paths_->setChecked(session::srecGetSendPaths(r) != 0);
  }
  if (c_.transfer) {
    // The log and the totals must start from zero together with the list, because addOne and
    // removeSelected only adjust them by differences.
    c_.transfer->batchLog.clear();
    c_.transfer->fileCount = 0;
    c_.transfer->totalBytes = 0;
  }
  list_->clear();
  showTotals();
  refreshButtons();
  return ZTDialog::OnInitDialog();
}

uint32_t UploadDialog::selectedProtocol() const { return protocols_->currentData().toUInt(); }

void UploadDialog::selectProtocol(uint32_t code) {
  int i = protocols_->findData(code);
  // An unknown code falls back to position 6, which is the entry for code 8.
  protocols_->setCurrentIndex(i >= 0 ? i : 6);
}

QPushButton* UploadDialog::button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

std::vector<std::string> UploadDialog::files() const {
  std::vector<std::string> out;
  for (int i = 0; i < list_->count(); ++i) out.push_back(list_->item(i)->text().toStdString());
  return out;
}

void UploadDialog::showTotals() {
  const session::TransferState* t = c_.transfer.get();
  const uint32_t n = t ? t->fileCount : 0;
  const uint64_t bytes = t ? t->totalBytes : 0;
  count_->setText(QString::number(n));
  // Rounds up to whole kilobytes, so 1 byte shows as 1K and 2049 bytes as 3K.
  total_->setText(QString("%1K").arg((bytes + 1023) / 1024));
  const bool any = list_->count() > 0;
  hint_->setVisible(!any);
  count_->setVisible(any);
  countText_->setVisible(any);
  total_->setVisible(any);
  button(1724)->setEnabled(any);
}

void UploadDialog::refreshButtons() {
  button(1)->setEnabled(true);
  const uint32_t p = selectedProtocol();
  // XMODEM and YMODEM take one name: Add to Batch only while nothing is listed or typed.
  const bool single = p == 1 || p == 5 || p == 6;
  button(1711)->setEnabled(!single || (list_->count() == 0 && fileName_->currentText().isEmpty() &&
                                       fileName_->currentIndex() <= 0));
  const bool selected = !list_->selectedItems().isEmpty();
  button(1722)->setEnabled(selected);
  button(1721)->setEnabled(list_->count() > 0);
}

// The one place where rows enter the list, which keeps the file count and byte total in step with
// it. Returns false for a path already listed, ignoring case, and for a missing or empty file.
bool UploadDialog::addOne(const std::string& path) {
  const QString q = QString::fromStdString(path);
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->text().compare(q, Qt::CaseInsensitive) == 0) return false;
  const uint64_t size = fileSize(path);
  if (size == 0) return false;
  list_->addItem(q);
  if (c_.transfer) {
    ++c_.transfer->fileCount;
    c_.transfer->totalBytes += size;
  }
  showTotals();
  return true;
}

// Returns how many files were newly listed. A relative pattern is taken from the folder field.
// With subfolders even a plain name is searched for: "/d/a.txt" finds both "/d/a.txt" and
// "/d/x/a.txt". Unlike wildMatch, fnmatch without flags respects case and also accepts bracket
// sets.
int UploadDialog::addPattern(const std::string& pattern, bool subfolders) {
  std::string full = pattern;
  if (full.empty()) return 0;
  if (full.front() != '/') full = withSlash(folder_->text().trimmed().toStdString()) + full;
  const size_t cut = full.find_last_of('/');
  const std::string dir = full.substr(0, cut + 1), name = full.substr(cut + 1);
  const bool wild = name.find_first_of("*?[") != std::string::npos;
  if (!wild && !subfolders) return addOne(full) ? 1 : 0;
  int added = 0;
  std::vector<std::string> found;
  std::error_code ec;
  auto consider = [&](const fs::directory_entry& e) {
    if (e.is_regular_file(ec) && fnmatch(name.c_str(), e.path().filename().c_str(), 0) == 0)
      found.push_back(e.path().string());
  };
  if (subfolders) {
    // Folders that may not be read are passed over instead of ending the walk.
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      consider(*it);
  } else {
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) consider(*it);
  }
  std::sort(found.begin(), found.end());
  for (const std::string& f : found) added += addOne(f) ? 1 : 0;
  return added;
}

// Lists the typed name or pattern. Returns the number of files added, 0 when nothing was typed,
// and -1 after an error message when nothing new came of it, whether the files are missing, empty
// or already listed. upload relies on telling 0 from -1.
int UploadDialog::addToBatch() {
  const std::string name = trimmed(fileName_->currentText().toStdString());
  int result = 0;
  if (!name.empty()) {
    const std::string merged = name.front() == '/' ? name : withSlash(folder_->text().trimmed().toStdString()) + name;
    fileName_->setEditText(QString::fromStdString(merged));
    if (c_.record) {
      std::vector<std::string> history = session::srecGetSendList(*c_.record);
      if (history.empty() || history.front() != merged) {
        // Moves the entry to the front of the history without leaving a second copy: b typed into
        // a, b, c gives b, a, c. At most 10 are kept. When it is already in front, neither the
        // record nor its change bits are touched.
        history.erase(std::remove(history.begin(), history.end(), merged), history.end());
        history.insert(history.begin(), merged);
        if (history.size() > 10) history.resize(10);
        session::srecSetSendList(*c_.record, history);
        c_.record->changeBits |= session::SREC_BATCHFILE;
        fileName_->clear();
        for (const std::string& n : history) fileName_->addItem(QString::fromStdString(n));
      }
    }
    const bool sub = subfolders_->isChecked();
    if (c_.transfer) c_.transfer->batchLog.push_back((sub ? "*" : "+") + merged);
    result = addPattern(merged, sub);
    if (result == 0) {
      ztutil::utilErrorReport(c_.ownerWindow, plat::MB_ICONEXCLAMATION, 1072, merged.c_str());
      result = -1;
    }
  }
  fileName_->setEditText({});
  refreshButtons();
  return result;
}

int UploadDialog::removeSelected() {
  QList<QListWidgetItem*> chosen = list_->selectedItems();
  std::vector<int> rows;
  for (QListWidgetItem* i : chosen) rows.push_back(list_->row(i));
  // Rows are taken from the bottom up, because removing one shifts those below it. With rows 1 and
  // 3 chosen, taking 1 first would move the other to 2.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) {
    // takeItem gives up ownership of the item, so the unique_ptr has to free it.
    std::unique_ptr<QListWidgetItem> item(list_->takeItem(row));
    const std::string path = item->text().toStdString();
    if (c_.transfer) {
      c_.transfer->batchLog.push_back("-" + path);
      --c_.transfer->fileCount;
      const uint64_t size = fileSize(path);
      // The size is read again and may have changed since the file was added. Capping it at the
      // total keeps the unsigned value from wrapping below zero.
      c_.transfer->totalBytes -= std::min(size, c_.transfer->totalBytes);
    }
  }
  fileName_->setEditText({});
  showTotals();
  refreshButtons();
  return int(rows.size());
}

// Saves the log of steps and not the resulting list, so patterns are expanded afresh on restore
// and pick up files that appeared since.
bool UploadDialog::saveBatch(const std::string& path) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  if (c_.transfer)
    for (const std::string& line : c_.transfer->batchLog) out << line << '\n';
  return bool(out);
}

// Rebuilds the list by replaying a saved log: "*" adds with subfolders, "+" adds without, "-"
// removes. The steps are logged again, so the restored batch can itself be saved. Lines shorter
// than two characters or with another first character are ignored.
bool UploadDialog::restoreBatch(const std::string& path) {
  if (!c_.transfer) return false;
  c_.transfer->batchLog.clear();
  std::ifstream in(path);
  if (!in) return false;
  fileName_->setEditText({});
  list_->clear();
  c_.transfer->fileCount = 0;
  c_.transfer->totalBytes = 0;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() < 2) continue;
    const std::string rest = line.substr(1);
    if (line[0] == '*' || line[0] == '+') {
      c_.transfer->batchLog.push_back(line);
      addPattern(rest, line[0] == '*');
    } else if (line[0] == '-') {
      const QString q = QString::fromStdString(rest);
      for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->text().compare(q, Qt::CaseInsensitive) != 0) continue;
        list_->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
        // removeSelected writes the "-" line to the log itself, so this branch does not add one as
        // the branch above does. addOne bars duplicates, so the search can stop at the first hit.
        removeSelected();
        break;
      }
    }
  }
  showTotals();
  refreshButtons();
  return true;
}

// Dropped files are added without subfolders whatever the check box says, and are logged as "+" to
// match. A dropped folder has no file size and is not listed.
void UploadDialog::dropFiles(const std::vector<std::string>& dropped) {
  fileName_->setEditText({});
  for (const std::string& f : dropped) {
    if (c_.transfer) c_.transfer->batchLog.push_back("+" + f);
    addPattern(f, false);
  }
  refreshButtons();
}

void UploadDialog::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void UploadDialog::dropEvent(QDropEvent* e) {
  std::vector<std::string> dropped;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) dropped.push_back(u.toLocalFile().toStdString());
  dropFiles(dropped);
  e->acceptProposedAction();
}

// Copies the dialog's choices into the record, calling a setter only for a value that differs.
void UploadDialog::saveSettings() {
  if (!c_.record) return;
  session::SessionRecord& r = *c_.record;
  if (session::srecGetSendProtocol(r) != selectedProtocol()) session::srecSetSendProtocol(r, selectedProtocol());
  if ((session::srecGetSendSubfolders(r) != 0) != subfolders_->isChecked())
    session::srecSetSendSubfolders(r, subfolders_->isChecked());
  if ((session::srecGetSendPaths(r) != 0) != paths_->isChecked()) session::srecSetSendPaths(r, paths_->isChecked());
}

// Returns true once the transfer has started and the dialog is closing. On false the dialog stays
// open with its list, so the user can correct something and try again.
bool UploadDialog::upload() {
  if (sessConnectionState(c_) != 2) {
    ztutil::utilErrorReport(c_.ownerWindow, plat::MB_ICONEXCLAMATION, 1075);
    return false;
  }
  // A name still in the edit field joins the batch first, so typing one and pressing Upload is
  // enough. An empty field gives 0 and the listed files go alone. The single-file check below then
  // counts the typed file too.
  if (addToBatch() == -1) return false;
  const uint32_t protocol = selectedProtocol();
  if ((protocol == 1 || protocol == 5) && list_->count() > 1) {
    ztutil::utilErrorReport(c_.ownerWindow, plat::MB_ICONEXCLAMATION, 1077);
    return false;
  }
  // Must come before sending: xferSendRequest takes the protocol from the record and not from the
  // dialog.
  saveSettings();
  const std::vector<std::string> batch = files();
  if (protocol == PROTO_TEXT) {
    if (!xferStartTextUpload(c_, batch)) {
      tellRefused(c_);
      return false;
    }
  } else {
    // Request 6 counts only the files the engine took.
    uint32_t accepted = 0;
    uint64_t bytes = 0;
    for (const std::string& f : batch) {
      if (engAddSendFile(c_, f) != 1) continue;
      ++accepted;
      bytes += fileSize(f);
    }
    if (accepted == 0) {
      // Nothing went to the engine: the batch stays listed for another try.
      if (!batch.empty()) tellRefused(c_);
      return false;
    }
    if (engStartSend(c_, accepted, bytes, XFER_DONE_NOTIFY, 0) != 1) return false;
  }
  // finish clears the session's handle to this dialog before the close, so sessUploadDialog no
  // longer returns it while deletion is pending.
  finish();
  close();
  return true;
}

void UploadDialog::reject() {
  finish();
  ZTDialog::reject();
  close();
}

void UploadDialog::closeEvent(QCloseEvent* e) {
  finish();
  ZTDialog::closeEvent(e);
}

// Returns the open dialog of a session, or null when there is none or its handle is no longer in
// the map.
UploadDialog* sessUploadDialog(const session::SessionContext& c) {
  if (!c.transfer || !c.transfer->uploadDialog) return nullptr;
  auto it = openDialogs().find(c.transfer->uploadDialog);
  return it == openDialogs().end() ? nullptr : it->second;
}

// Allows one upload dialog per session: if one is open already, the result is null and not the
// existing dialog, which callers can get from sessUploadDialog.
UploadDialog* sessOpenUploadDialog(session::SessionContext& c, QWidget* owner) {
  if (sessUploadDialog(c)) return nullptr;
  QWidget* w = shell::uiCreateModeless([&]() -> QWidget* { return new UploadDialog(c, owner); }, "1901");
  if (w) w->show();
  return qobject_cast<UploadDialog*>(w);
}

}  // namespace sessionui
