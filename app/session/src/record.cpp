/*
 * Holds one session's settings in memory and moves them between a SessionRecord and the items of
 * its session file. srecLoad builds a record with defaults and lays the stored items over them, so
 * a missing item leaves its default in place. Setters then change fields and, for settings that
 * are to be saved, raise a bit in changeBits or changeBits2; srecSaveChanged uses those bits to
 * choose which groups to write. A save leaves the bits up, and srecForgetChanges clears them,
 * silent ones excepted. srecRelease wipes the password before it frees the record.
 */
#include "session/record.h"

#include <algorithm>

#include "platform/bytes.h"
#include "ztutil/sessfile.h"

namespace session {

// Optional hook, called by srecSetCaptureState after the new state is stored. It may stay empty;
// the setter tests it before the call.
std::function<void(SessionRecord&)> g_captureStateChanged;

namespace {

using ztutil::utilReadSessionItem;
using ztutil::utilWriteSessionItem;

constexpr uint32_t kMaxTextItem = 64 * 1024;   // a longer text item is damaged: read as missing
// A larger icon item is refused by readBytes, and the record then simply has no icon.
constexpr uint32_t kMaxIconItem = 1024 * 1024;

// Reads in two passes: a null buffer asks for the size, then the data is fetched into a buffer of
// that size. An empty item is a success with an empty vector, so callers that need content must
// test the length themselves.
bool readBytes(SessionFileHandle h, uint32_t item, std::vector<uint8_t>& out, uint32_t max) {
  uint32_t size = 0;
  if (!h || utilReadSessionItem(h, item, &size, nullptr) != 0 || size > max) return false;
  out.assign(size, 0);
  uint32_t got = size;
  if (size && utilReadSessionItem(h, item, &got, out.data()) != 0) return false;
  // The second read may report fewer bytes than the first promised. Taking the smaller count drops
  // the zero padding and can never grow the vector.
  out.resize(std::min(got, size));
  return true;
}

// The text ends at its first NUL, or at the end of the item if it has none. On failure out is
// untouched, so the caller's default survives.
bool readText(SessionFileHandle h, uint32_t item, std::string& out) {
  std::vector<uint8_t> b;
  if (!readBytes(h, item, b, kMaxTextItem)) return false;
  std::string s(b.begin(), b.end());
  out = s.substr(0, s.find('\0'));
  return true;
}

// A numeric item of N bytes (2 or 4); shorter items count as missing.
bool readWord(SessionFileHandle h, uint32_t item, uint32_t* v, size_t n = 4) {
  std::vector<uint8_t> b;
  // Items of up to 64 bytes are accepted and only their leading n bytes used. A 4-byte item read
  // with n = 2 therefore yields its first two bytes.
  if (!readBytes(h, item, b, 64) || b.size() < n) return false;
  *v = n == 2 ? plat::getU16(b.data()) : plat::getU32(b.data());
  return true;
}

// A stored -1 counts as missing: the default stays.
void readWithDefault(SessionFileHandle h, uint32_t item, uint32_t& field) {
  uint32_t v = 0;
  if (readWord(h, item, &v) && v != 0xFFFFFFFFu) field = v;
}
// The signed twin: the test is made on the raw bits, so 0xFFFFFFFF, which is -1 here, is skipped
// while other negative values such as -2 are taken.
void readWithDefault(SessionFileHandle h, uint32_t item, int32_t& field) {
  uint32_t v = 0;
  if (readWord(h, item, &v) && v != 0xFFFFFFFFu) field = int32_t(v);
}

// Both values are set or neither is. srecLoad relies on this when it tries a second item after the
// first one fails.
bool readPair(SessionFileHandle h, uint32_t item, int32_t* a, int32_t* b) {
  std::vector<uint8_t> bytes;
  if (!readBytes(h, item, bytes, 64) || bytes.size() < 8) return false;
  *a = int32_t(plat::getU32(bytes.data()));
  *b = int32_t(plat::getU32(bytes.data() + 4));
  return true;
}

// The terminating NUL is part of the stored item: "abc" takes four bytes, and an empty text is
// written as one byte, not as an empty item.
int writeText(SessionFileHandle h, uint32_t item, const std::string& s) {
  std::string z = s;
  z.push_back('\0');
  return utilWriteSessionItem(h, item, uint32_t(z.size()), z.data());
}
int writeU32(SessionFileHandle h, uint32_t item, uint32_t v) {
  uint8_t b[4];
  plat::putU32(b, v);
  return utilWriteSessionItem(h, item, 4, b);
}
// Only the low 16 bits are stored, so 0x12345 would be written as 0x2345.
int writeU16(SessionFileHandle h, uint32_t item, uint32_t v) {
  uint8_t b[2];
  plat::putU16(b, uint16_t(v));
  return utilWriteSessionItem(h, item, 2, b);
}
// Writes the layout readPair expects: a in the first four bytes, b in the next four. Negative
// values survive the trip through uint32_t.
int writePair(SessionFileHandle h, uint32_t item, int32_t a, int32_t b) {
  uint8_t buf[8];
  plat::putU32(buf, uint32_t(a));
  plat::putU32(buf + 4, uint32_t(b));
  return utilWriteSessionItem(h, item, 8, buf);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result is never empty and
// can be used as a folder as it stands.
std::string dirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
// Strips trailing slashes so that a folder can be joined with "/" and compared as text: "/a//"
// becomes "/a". The size test keeps the root "/" from turning into an empty string.
std::string normalFolder(std::string f) {
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

// SREC_XFER is raised even when the bit already had the wanted value, so calling one of these
// setters always schedules the transfer options for saving.
void setBool(SessionRecord& r, uint32_t bit, uint32_t on) {
  // Only 1 switches an option on; any other value (2 included) switches it off.
  if (on == 1)
    r.transferOptions |= bit;
  else
    r.transferOptions &= ~bit;
  r.changeBits |= SREC_XFER;
}

// Tells where a protocol's parameters lie in protocolParams: words is how many rows are used,
// column is the protocol's column, and bit is the change bit to raise after a write.
struct Cell {
  int words;
  uint32_t bit;
  int column;
};
// Variants share storage: PROTO_XMODEM1K uses the PROTO_XMODEM column and PROTO_YMODEMG the
// PROTO_YMODEM one, so setting either changes both. PROTO_KERMIT alone spans three rows. For other
// protocols the answer is false and c is left unset, so it must not be read.
bool cellOf(uint32_t protocol, Cell* c) {
  switch (protocol) {
    case PROTO_XMODEM1K:
    case PROTO_XMODEM: *c = {1, SREC_XMODEM, PROTO_XMODEM}; return true;
    case PROTO_ZEZUV: *c = {1, SREC_ZEZUV, PROTO_ZEZUV}; return true;
    case PROTO_KERMIT: *c = {3, SREC_KERMIT, PROTO_KERMIT}; return true;
    case PROTO_YMODEM:
    case PROTO_YMODEMG: *c = {1, SREC_YMODEM, PROTO_YMODEM}; return true;
    case PROTO_ZMODEM: *c = {1, SREC_ZMODEM, PROTO_ZMODEM}; return true;
    default: return false;
  }
}

}  // namespace

// These defaults hold even when no file is opened. The three Kermit words are not set here;
// srecLoad fills them in once it has a file handle.
SessionRecord::SessionRecord() {
  protocolParams[0][PROTO_ZEZUV] = kZezuvDefault;
  protocolParams[0][PROTO_XMODEM] = kXmodemDefault;
  protocolParams[0][PROTO_YMODEM] = kYmodemDefault;
  protocolParams[0][PROTO_ZMODEM] = kZmodemDefault;
}

// Always returns a record. Without an open file it carries just the context, the folder and file
// names and the defaults. A given path decides the folder; dataFolder stands in only when the path
// is empty, and fileName then stays empty.
std::unique_ptr<SessionRecord> srecLoad(const RecordSource& src, void* context) {
  auto r = std::make_unique<SessionRecord>();
  r->context = context;
  const SessionFileHandle h = src.file;
  if (!src.path.empty()) {
    r->folder = normalFolder(dirName(src.path));
    r->fileName = baseName(src.path);
  } else {
    r->folder = normalFolder(src.dataFolder);
  }
  if (h) {
    readText(h, ITEM_NAME, r->sessionName);
    readText(h, ITEM_NOTES, r->notes);
    std::vector<uint8_t> icon;
    if (readBytes(h, ITEM_ICON, icon, kMaxIconItem)) {
      // The item's length tells its kind: exactly two bytes are an icon id, any other non-empty
      // length is image data. An id outside 17000 to 17031 is dropped, leaving the default, and is
      // not mistaken for image data.
      if (icon.size() == 2) {
        uint16_t id = plat::getU16(icon.data());
        if (id >= 17000 && id <= 17031) r->iconId = id;
      } else if (!icon.empty()) {
        r->iconData = std::move(icon);
      }
    }
    r->logFile.load(h);
    r->translationFile.load(h);
    r->captureFile.load(h);
    uint32_t v = 0;
    // One stored value feeds both fields: captureState follows the running session from here on,
    // while savedCaptureState keeps what the file should hold.
    if (readWord(h, ITEM_CAPTURE_STATE, &v, 2)) r->savedCaptureState = r->captureState = int16_t(v);
    r->receiveFolders0.load(h);
    r->sendTextFile.load(h);
    // Read without readWithDefault, because this is a set of flags: a stored 0xFFFFFFFF means all
    // bits set, not a missing item.
    readWord(h, ITEM_XFER_OPTIONS, &r->transferOptions);

    readWithDefault(h, ITEM_ZEZUV, r->protocolParams[0][PROTO_ZEZUV]);
    readWithDefault(h, ITEM_ZMODEM, r->protocolParams[0][PROTO_ZMODEM]);
    readWithDefault(h, ITEM_XMODEM, r->protocolParams[0][PROTO_XMODEM]);
    readWithDefault(h, ITEM_YMODEM, r->protocolParams[0][PROTO_YMODEM]);
    readWithDefault(h, ITEM_BS_LINES, r->backscrollLines);
    readWithDefault(h, ITEM_SAVED_BS_LINES, r->savedBackscrollLines);
    readWithDefault(h, ITEM_JUMP, r->jumpScroll);
    // The defaults must come before the reads: each readWord below overwrites its word only if the
    // item exists, so a file with one Kermit item keeps the defaults for the other two.
    r->protocolParams[0][PROTO_KERMIT] = kKermitDefault0;
    r->protocolParams[1][PROTO_KERMIT] = kKermitDefault1;
    r->protocolParams[2][PROTO_KERMIT] = kKermitDefault2;
    readWord(h, ITEM_KERMIT0, &r->protocolParams[0][PROTO_KERMIT]);
    readWord(h, ITEM_KERMIT1, &r->protocolParams[1][PROTO_KERMIT]);
    readWord(h, ITEM_KERMIT2, &r->protocolParams[2][PROTO_KERMIT]);

    LogonData& d = r->logon;
    readWord(h, ITEM_LOGON_FLAGS, &d.logonFlags);
    if (readWord(h, ITEM_RECORD_TIMEOUT, &v, 2)) d.recordTimeout = uint16_t(v);
    // The older item is consulted only if the current one is missing or too short, so a file
    // holding both uses the current position.
    if (!readPair(h, ITEM_RECORDER_POS, &d.recorderLeft, &d.recorderTop))
      readPair(h, ITEM_RECORDER_POS_OLD, &d.recorderLeft, &d.recorderTop);
    if (!readPair(h, ITEM_RECORDER_SIZE, &d.recorderWidth, &d.recorderHeight))
      readPair(h, ITEM_RECORDER_SIZE_OLD, &d.recorderWidth, &d.recorderHeight);
    readText(h, ITEM_FULLNAME, d.fullName);
    readText(h, ITEM_USERID, d.userId);
    std::vector<uint8_t> sealed;
    if (readBytes(h, ITEM_PASSWORD, sealed, kMaxTextItem)) openSecret(sealed, &d.password);

    for (NameObject* n : {&r->recorderScriptFile, &r->preConnectProgram, &r->logonScript, &r->dropProgram,
                          &r->backscrollFile, &r->keyboardFile, &r->copyFile, &r->batchFile, &r->file488,
                          &r->receiveFolder, &r->sendFolder})
      n->load(h);

    // Two-byte items go through v because readWord writes a full uint32_t, which the field beside
    // them may be too narrow to hold; v is used only when the read succeeds.
    if (readWord(h, ITEM_RECV_PROTO, &v, 2)) r->receiveProtocol = v;
    if (readWord(h, ITEM_SEND_PROTO, &v, 2)) r->sendProtocol = v;
    if (readWord(h, ITEM_XFER_POS, &v)) {
      // Left is the low half and top the high half, each sign-extended through int16_t. For
      // example 0x00640032 gives left 50 and top 100, and a low half of 0xFFFB gives left -5.
      r->xferWindowLeft = int16_t(v & 0xFFFF);
      r->xferWindowTop = int16_t(v >> 16);
      // A position beyond the screen, perhaps saved on a larger one, moves to the middle: left
      // 3000 on a width of 1920 becomes 960. A screen size of zero or less turns the check off for
      // that axis.
      if (src.screenWidth > 0 && r->xferWindowLeft > src.screenWidth) r->xferWindowLeft = src.screenWidth / 2;
      if (src.screenHeight > 0 && r->xferWindowTop > src.screenHeight) r->xferWindowTop = src.screenHeight / 2;
    }
    if (readWord(h, ITEM_XFER_LARGE, &v, 2)) r->xferLargeView = v;
    if (readWord(h, ITEM_OPTION77, &v, 2)) r->xferOption77 = v;
    r->defaultCaptureFile.load(h);
    readWord(h, ITEM_DOWNLOAD_FLAGS, &r->downloadFlags);

    // Letter case matters on this file system: only the data folder's own default file counts.
    if (!src.path.empty())
      r->isDefaultSession = src.path == normalFolder(src.dataFolder) + "/" + src.defaultSessionName ? 1 : 0;
  }
  return r;
}

// Writes the marked groups in a fixed order and returns the first failing status from a step, or
// 0. Items written before a failure stay written, and the change bits are not touched, so a
// repeated call writes the same groups again.
int srecSaveChanged(SessionRecord& r, SessionFileHandle h, const std::function<void()>& touch) {
  const uint32_t b = r.changeBits;
  // Called before the first write, and only if some change bit is set.
  if ((b || r.changeBits2) && touch) touch();
  int rc = 0;
  // Keeps the first failure: once rc is nonzero, later statuses cannot replace it. The result says
  // whether to go on, which is why the callers return rc as soon as it is false.
  auto step = [&](int status) {
    if (rc == 0) rc = status;
    return rc == 0;
  };
  if ((b & SREC_NAME) && !step(writeText(h, ITEM_NAME, r.sessionName))) return rc;
  if ((b & SREC_NOTES) && !step(writeText(h, ITEM_NOTES, r.notes))) return rc;
  if (b & SREC_ICON) {
    int s;
    // Image data wins over an id. With neither, an empty item replaces the old one, and srecLoad
    // takes an empty item as no icon.
    if (!r.iconData.empty())
      s = utilWriteSessionItem(h, ITEM_ICON, uint32_t(r.iconData.size()), r.iconData.data());
    else if (r.iconId)
      s = writeU16(h, ITEM_ICON, r.iconId);
    else
      s = utilWriteSessionItem(h, ITEM_ICON, 0, nullptr);
    if (!step(s)) return rc;
  }
  if (b & SREC_LOG) r.logFile.save(h);
  if (b & SREC_TRANSLATION) r.translationFile.save(h);
  if (b & SREC_CAPTURE) r.captureFile.save(h);
  if ((b & SREC_CAPSTATE) && !step(writeU16(h, ITEM_CAPTURE_STATE, uint16_t(r.savedCaptureState)))) return rc;
  // One bit covers three folder objects, so a change to the receive or the send folder saves them
  // all.
  if (b & SREC_FOLDERS) {
    r.receiveFolders0.save(h);
    r.receiveFolder.save(h);
    r.sendFolder.save(h);
  }
  if (b & SREC_XFER) {
    // The option word and both protocols share SREC_XFER and are written together, whichever of
    // them changed.
    if (!step(writeU32(h, ITEM_XFER_OPTIONS, r.transferOptions))) return rc;
    if (!step(writeU16(h, ITEM_RECV_PROTO, r.receiveProtocol))) return rc;
    if (!step(writeU16(h, ITEM_SEND_PROTO, r.sendProtocol))) return rc;
  }
  if ((b & SREC_ZEZUV) && !step(writeU32(h, ITEM_ZEZUV, r.protocolParams[0][PROTO_ZEZUV]))) return rc;
  if ((b & SREC_ZMODEM) && !step(writeU32(h, ITEM_ZMODEM, r.protocolParams[0][PROTO_ZMODEM]))) return rc;
  if ((b & SREC_XMODEM) && !step(writeU32(h, ITEM_XMODEM, r.protocolParams[0][PROTO_XMODEM]))) return rc;
  if ((b & SREC_YMODEM) && !step(writeU32(h, ITEM_YMODEM, r.protocolParams[0][PROTO_YMODEM]))) return rc;
  if (b & SREC_KERMIT) {
    if (!step(writeU32(h, ITEM_KERMIT0, r.protocolParams[0][PROTO_KERMIT]))) return rc;
    if (!step(writeU32(h, ITEM_KERMIT1, r.protocolParams[1][PROTO_KERMIT]))) return rc;
    if (!step(writeU32(h, ITEM_KERMIT2, r.protocolParams[2][PROTO_KERMIT]))) return rc;
  }
  if ((b & SREC_BSLINES) && !step(writeU32(h, ITEM_BS_LINES, uint32_t(r.backscrollLines)))) return rc;
  if ((b & SREC_SAVEDBSLINES) && !step(writeU32(h, ITEM_SAVED_BS_LINES, uint32_t(r.savedBackscrollLines)))) return rc;
  if ((b & SREC_JUMP) && !step(writeU32(h, ITEM_JUMP, uint32_t(r.jumpScroll)))) return rc;
  // The logon group is written whole even if one field changed, since srecSetLogonData raises a
  // single bit for all of it.
  if (b & SREC_LOGON) {
    const LogonData& d = r.logon;
    if (!step(writeU32(h, ITEM_LOGON_FLAGS, d.logonFlags))) return rc;
    if (!step(writeU16(h, ITEM_RECORD_TIMEOUT, d.recordTimeout))) return rc;
    if (!step(writePair(h, ITEM_RECORDER_POS, d.recorderLeft, d.recorderTop))) return rc;
    if (!step(writePair(h, ITEM_RECORDER_SIZE, d.recorderWidth, d.recorderHeight))) return rc;
    if (!step(writeText(h, ITEM_FULLNAME, d.fullName))) return rc;
    if (!step(writeText(h, ITEM_USERID, d.userId))) return rc;
    // The password is stored sealed with the user's key, never as text; no key means no save.
    std::vector<uint8_t> sealed = sealSecret(d.password.get());
    // An empty result for a non-empty password means that sealing failed. Earlier failures have
    // already returned, so rc is still 0 here, step stores 405 in it, and the comma expression
    // returns that value. The old password item is left as it was.
    if (sealed.empty() && !d.password.empty()) return step(405), rc;
    if (!step(utilWriteSessionItem(h, ITEM_PASSWORD, uint32_t(sealed.size()), sealed.data()))) return rc;
  }
  if (b & SREC_RECSCRIPT) r.recorderScriptFile.save(h);
  if (b & SREC_PRECONNECT) r.preConnectProgram.save(h);
  if (b & SREC_LOGONSCRIPT) r.logonScript.save(h);
  if (b & SREC_DROPPROG) r.dropProgram.save(h);
  if (b & SREC_BSFILE) r.backscrollFile.save(h);
  // The keyboard file is the one group tested here whose bit lives in changeBits2; the same bit
  // value in changeBits would mean something else.
  if (r.changeBits2 & SREC2_KEYBOARD) r.keyboardFile.save(h);
  if (b & SREC_COPYFILE) r.copyFile.save(h);
  if (b & SREC_BATCHFILE) r.batchFile.save(h);
  if (b & SREC_FILE488) r.file488.save(h);
  if (b & SREC_XFERPOS) {
    // The inverse of the unpacking in srecLoad: left 50 and top 100 give 0x00640032. The mask
    // matters for a negative left, whose upper ones would otherwise overwrite top.
    uint32_t packed = (uint32_t(r.xferWindowLeft) & 0xFFFF) | (uint32_t(r.xferWindowTop) << 16);
    if (!step(writeU32(h, ITEM_XFER_POS, packed))) return rc;
  }
  if ((b & SREC_XFERLARGE) && !step(writeU16(h, ITEM_XFER_LARGE, r.xferLargeView))) return rc;
  if ((b & SREC_OPTION77) && !step(writeU16(h, ITEM_OPTION77, r.xferOption77))) return rc;
  if ((b & SREC_DOWNLOADFLAGS) && !step(writeU32(h, ITEM_DOWNLOAD_FLAGS, r.downloadFlags))) return rc;
  if (b & SREC_CAPTURE) r.defaultCaptureFile.save(h);
  // This object has no change bit and is asked directly whether it changed.
  if (r.sendTextFile.changed()) r.sendTextFile.save(h);
  return rc;
}

// Marks every group so that the whole record is written, whatever has changed, as when filling a
// new file. The marks remain after the call.
int srecSaveAll(SessionRecord& r, SessionFileHandle h, const std::function<void()>& touch) {
  r.changeBits = 0xFFFFFFFFu;
  r.changeBits2 = 0xFFFFFFFFu;
  return srecSaveChanged(r, h, touch);
}

// Reports whether changes were pending, so the answer has to be taken before the bits are cleared.
// Bits in SREC_SILENT stay up and will still be written by the next srecSaveChanged.
bool srecForgetChanges(SessionRecord& r) {
  bool any = r.changeBits != 0 || (r.changeBits2 & SREC2_KEYBOARD) != 0;
  r.changeBits &= SREC_SILENT;
  r.changeBits2 &= ~SREC2_KEYBOARD;
  return any;
}

// Looks only at bits within SREC_MODIFIED, so a record can answer false here and still have
// something for srecSaveChanged to write.
bool srecIsModified(const SessionRecord& r) {
  return (r.changeBits & SREC_MODIFIED) != 0 || (r.changeBits2 & SREC2_KEYBOARD) != 0;
}

// Wipes the password while its memory still belongs to the record, since freeing alone would not
// promise to clear it. The caller's pointer is null afterwards, so a second call does nothing.
void srecRelease(std::unique_ptr<SessionRecord>& r) {
  if (!r) return;
  r->tag = "JUNK";
  r->logon.password.wipe();
  r.reset();
}

// --- names --------------------------------------------------------------------------------

const std::string& srecGetFileName(const SessionRecord& r) { return r.fileName; }
// Returns a reference into the record, as the other text getters do: copy it if it must outlive
// the record or a later change.
const std::string& srecGetFolder(const SessionRecord& r) { return r.folder; }
const std::string& srecGetSessionName(const SessionRecord& r) { return r.sessionName; }
void srecSetSessionName(SessionRecord& r, const std::string& name) {
  // Cut at the first NUL because readText stops there too; otherwise the name in memory would
  // differ from the one loaded next time. The comparison uses the cut name, so "abc" followed by a
  // NUL and more text equals a stored "abc" and marks nothing.
  std::string cut = name.substr(0, name.find('\0'));
  if (cut == r.sessionName) return;
  r.sessionName = cut;
  r.changeBits |= SREC_NAME;
}
// Accepts a null record, which counts as incomplete. A record loaded without a path has no file
// name and is incomplete as well.
bool srecIsComplete(const SessionRecord* r) {
  return r && !r->fileName.empty() && !r->folder.empty() && !r->sessionName.empty();
}
bool srecIsDefaultSession(const SessionRecord& r) { return r.isDefaultSession != 0; }
// Raises no change bit: the flag is not stored in the file, and srecLoad works it out again from
// the path.
void srecSetDefaultSession(SessionRecord& r, bool on) { r.isDefaultSession = on ? 1 : 0; }
const std::string& srecGetNotes(const SessionRecord& r) { return r.notes; }
// Marks the notes as changed even when the text is the same, unlike srecSetSessionName. The result
// is always 0.
int srecSetNotes(SessionRecord& r, const std::string& notes) {
  r.notes = notes.substr(0, notes.find('\0'));
  r.changeBits |= SREC_NOTES;
  return 0;
}

// Works on a copy and leaves the stored name alone; a name of "ab", a line feed and "cd" comes
// back as "ab cd". The unsigned cast keeps bytes from 0x80 up, such as those of UTF-8 letters,
// from counting as negative and being blanked.
std::string srecLogSafeName(const SessionRecord& r) {
  std::string s = r.sessionName;
  // A line end in a name would split a log record in two.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return s;
}

NameObject& srecGetLogFile(SessionRecord& r) { return r.logFile; }
// The getter hands out a modifiable reference and cannot see what is done with it. After changing
// the object the caller must call this, or srecSaveChanged will skip it; the other getter and mark
// pairs below work the same way.
void srecMarkLogFileChanged(SessionRecord& r) { r.changeBits |= SREC_LOG; }

// --- capture ------------------------------------------------------------------------------

std::string srecGetActiveCaptureFile(const SessionRecord& r) {
  // The most specific choice wins: the file set for this run, then the default capture file, then
  // the session's own. The last may be empty, so the result can be empty too.
  if (!r.runCaptureFile.empty()) return r.runCaptureFile;
  if (!r.defaultCaptureFile.text().empty()) return r.defaultCaptureFile.text();
  return r.captureFile.text();
}
// Holds for this run only: no change bit is raised and the path is never written to the session
// file.
void srecSetRunCaptureFile(SessionRecord& r, const std::string& path) { r.runCaptureFile = path; }
// This bit covers both captureFile and defaultCaptureFile when saving.
void srecMarkCaptureFileChanged(SessionRecord& r) { r.changeBits |= SREC_CAPTURE; }
NameObject& srecGetCaptureFileName(SessionRecord& r) { return r.captureFile; }
NameObject& srecGetDefaultCaptureFile(SessionRecord& r) { return r.defaultCaptureFile; }
int16_t srecGetSavedCaptureState(const SessionRecord& r) { return r.savedCaptureState; }
void srecSetSavedCaptureState(SessionRecord& r, int16_t v) {
  // The mask clears the top two bits, so the saved value lies between 0 and 16383 and is never
  // negative: 0x4005 is kept as 5.
  r.savedCaptureState = int16_t(v & 0x3FFF);
  r.changeBits |= SREC_CAPSTATE;
}
int16_t srecGetCaptureState(const SessionRecord& r) { return r.captureState; }
// Changes the running state only; what the file keeps goes through srecSetSavedCaptureState. The
// hook runs on each call, even if the value is the same, and already sees the new state.
void srecSetCaptureState(SessionRecord& r, int16_t v) {
  r.captureState = v;
  if (g_captureStateChanged) g_captureStateChanged(r);
}

// --- folders ------------------------------------------------------------------------------

std::string srecGetActiveReceiveFolder(const SessionRecord& r) {
  // The receive folder takes precedence; the saved receive folders are used only while it has no
  // text.
  return !r.receiveFolder.text().empty() ? r.receiveFolder.text() : r.receiveFolders0.text();
}
NameObject& srecGetSavedReceiveFolders(SessionRecord& r) { return r.receiveFolders0; }
NameObject& srecGetReceiveFolder(SessionRecord& r) { return r.receiveFolder; }
void srecMarkReceiveFolderChanged(SessionRecord& r) { r.changeBits |= SREC_FOLDERS; }
NameObject& srecGetSendFolder(SessionRecord& r) { return r.sendFolder; }
void srecMarkSendFolderChanged(SessionRecord& r) { r.changeBits |= SREC_FOLDERS; }

// --- transfer options ---------------------------------------------------------------------

uint32_t srecGetTransferOptions(const SessionRecord& r) { return r.transferOptions; }
// Replaces the whole word without raising SREC_XFER. The new value reaches the file only when
// something else marks that group.
void srecSetTransferOptions(SessionRecord& r, uint32_t v) { r.transferOptions = v; }
uint32_t srecGetReceiveProtocol(const SessionRecord& r) { return r.receiveProtocol & 0xFFFF; }
void srecSetReceiveProtocol(SessionRecord& r, uint32_t p) {
  r.receiveProtocol = p & 0xFFFF;
  r.changeBits |= SREC_XFER;
}
// For a change that should not by itself cause a save. If SREC_XFER is raised later, this protocol
// is written along with the rest of the group.
void srecSetReceiveProtocolQuiet(SessionRecord& r, uint32_t p) { r.receiveProtocol = p & 0xFFFF; }
uint32_t srecGetSendProtocol(const SessionRecord& r) { return r.sendProtocol & 0xFFFF; }
void srecSetSendProtocol(SessionRecord& r, uint32_t p) {
  r.sendProtocol = p & 0xFFFF;
  r.changeBits |= SREC_XFER;
}
uint32_t srecGetExistingFileAction(const SessionRecord& r) { return r.transferOptions & XOPT_ACTION; }
void srecSetExistingFileAction(SessionRecord& r, uint32_t action) {
  // Replaces just the action field: its old bits are cleared first, and the new value is masked so
  // that stray bits cannot switch on other transfer options.
  r.transferOptions = (r.transferOptions & ~XOPT_ACTION) | (action & XOPT_ACTION);
  r.changeBits |= SREC_XFER;
}
// This getter and those after it reduce their option to 0 or 1, which are values setBool takes as
// off and on, so a result can be passed straight to the matching setter.
uint32_t srecGetUseReceivedNames(const SessionRecord& r) { return (r.transferOptions & XOPT_RECEIVED_NAMES) ? 1 : 0; }
void srecSetUseReceivedNames(SessionRecord& r, uint32_t on) { setBool(r, XOPT_RECEIVED_NAMES, on); }
uint32_t srecGetUseReceivedTimes(const SessionRecord& r) { return (r.transferOptions & XOPT_RECEIVED_TIMES) ? 1 : 0; }
void srecSetUseReceivedTimes(SessionRecord& r, uint32_t on) { setBool(r, XOPT_RECEIVED_TIMES, on); }
uint32_t srecGetSendSubfolders(const SessionRecord& r) { return (r.transferOptions & XOPT_SUBFOLDERS) ? 1 : 0; }
void srecSetSendSubfolders(SessionRecord& r, uint32_t on) { setBool(r, XOPT_SUBFOLDERS, on); }
uint32_t srecGetSendPaths(const SessionRecord& r) { return (r.transferOptions & XOPT_SEND_PATHS) ? 1 : 0; }
void srecSetSendPaths(SessionRecord& r, uint32_t on) { setBool(r, XOPT_SEND_PATHS, on); }
uint32_t srecGetUseReceivedFolders(const SessionRecord& r) {
  return (r.transferOptions & XOPT_RECEIVED_FOLDERS) ? 1 : 0;
}
void srecSetUseReceivedFolders(SessionRecord& r, uint32_t on) { setBool(r, XOPT_RECEIVED_FOLDERS, on); }
uint32_t srecGetKeepPartialFiles(const SessionRecord& r) { return (r.transferOptions & XOPT_KEEP_PARTIAL) ? 1 : 0; }
void srecSetKeepPartialFiles(SessionRecord& r, uint32_t on) { setBool(r, XOPT_KEEP_PARTIAL, on); }

// --- protocol parameters ------------------------------------------------------------------

void srecGetProtocolParams(const SessionRecord& r, uint32_t protocol, uint8_t block[12]) {
  Cell c;
  if (!cellOf(protocol, &c)) return;
  for (int w = 0; w < c.words; ++w) plat::putU32(block + 4 * w, r.protocolParams[w][c.column]);
}
void srecSetProtocolParams(SessionRecord& r, uint32_t protocol, const uint8_t block[12]) {
  Cell c;
  if (!cellOf(protocol, &c)) return;
  // Takes only the words the protocol uses: for PROTO_ZMODEM the last 8 bytes of the block are
  // ignored. The change bit is raised without comparing old and new values.
  for (int w = 0; w < c.words; ++w) r.protocolParams[w][c.column] = plat::getU32(block + 4 * w);
  r.changeBits |= c.bit;
}
// This group takes a pointer, so a caller without a record gets 0 and its setters do nothing. A
// result of 0 therefore does not prove that a record exists.
uint32_t srecGetZezuvParams(const SessionRecord* r) { return r ? r->protocolParams[0][PROTO_ZEZUV] : 0; }
void srecSetZezuvParams(SessionRecord* r, uint32_t v) {
  if (!r) return;
  r->protocolParams[0][PROTO_ZEZUV] = v;
  r->changeBits |= SREC_ZEZUV;
}
// cellOf has no case for this column, so the block functions above ignore it and this pair is the
// way to reach it.
uint32_t srecGetCisParams(const SessionRecord* r) { return r ? r->protocolParams[0][PROTO_CIS_B] : 0; }
void srecSetCisParams(SessionRecord* r, uint32_t v) {
  if (!r) return;
  r->protocolParams[0][PROTO_CIS_B] = v;
  r->changeBits |= SREC_CIS;
}
uint32_t srecGetZmodemParams(const SessionRecord* r) { return r ? r->protocolParams[0][PROTO_ZMODEM] : 0; }
void srecSetZmodemParams(SessionRecord* r, uint32_t v) {
  if (!r) return;
  r->protocolParams[0][PROTO_ZMODEM] = v;
  r->changeBits |= SREC_ZMODEM;
}
void srecGetKermitParams(const SessionRecord* r, uint32_t words[3]) {
  // All three words are set in either case, to zeros if there is no record, so the caller need not
  // clear the array.
  for (int w = 0; w < 3; ++w) words[w] = r ? r->protocolParams[w][PROTO_KERMIT] : 0;
}
void srecSetKermitParams(SessionRecord* r, const uint32_t words[3]) {
  if (!r) return;
  for (int w = 0; w < 3; ++w) r->protocolParams[w][PROTO_KERMIT] = words[w];
  r->changeBits |= SREC_KERMIT;
}
uint32_t srecGetXmodemParams(const SessionRecord* r) { return r ? r->protocolParams[0][PROTO_XMODEM] : 0; }
void srecSetXmodemParams(SessionRecord* r, uint32_t v) {
  if (!r) return;
  r->protocolParams[0][PROTO_XMODEM] = v;
  r->changeBits |= SREC_XMODEM;
}
uint32_t srecGetYmodemParams(const SessionRecord* r) { return r ? r->protocolParams[0][PROTO_YMODEM] : 0; }
void srecSetYmodemParams(SessionRecord* r, uint32_t v) {
  if (!r) return;
  r->protocolParams[0][PROTO_YMODEM] = v;
  r->changeBits |= SREC_YMODEM;
}

// --- scrolling ----------------------------------------------------------------------------

int32_t srecGetBackscrollLines(const SessionRecord& r) { return r.backscrollLines; }
void srecSetBackscrollLines(SessionRecord& r, int32_t v) {
  // Setting the current value again marks nothing, so applying unchanged settings does not make
  // the session look modified. The other scrolling setters follow the same rule.
  if (v == r.backscrollLines) return;
  r.backscrollLines = v;
  r.changeBits |= SREC_BSLINES;
}
int32_t srecGetSavedBackscrollLines(const SessionRecord& r) { return r.savedBackscrollLines; }
void srecSetSavedBackscrollLines(SessionRecord& r, int32_t v) {
  if (v == r.savedBackscrollLines) return;
  r.savedBackscrollLines = v;
  r.changeBits |= SREC_SAVEDBSLINES;
}
int32_t srecGetJumpScroll(const SessionRecord& r) { return r.jumpScroll; }
void srecSetJumpScroll(SessionRecord& r, int32_t v) {
  if (v == r.jumpScroll) return;
  r.jumpScroll = v;
  r.changeBits |= SREC_JUMP;
}

// --- logon and recorder -------------------------------------------------------------------

NameObject& srecGetRecorderScriptFile(SessionRecord& r) { return r.recorderScriptFile; }
void srecMarkRecorderScriptChanged(SessionRecord& r) { r.changeBits |= SREC_RECSCRIPT; }
const LogonData& srecGetLogonData(const SessionRecord& r) { return r.logon; }
void srecSetLogonData(SessionRecord& r, const LogonData& d) {
  LogonData& o = r.logon;
  bool differed = false;
  // Copies a field only if it differs and notes that in differed. It is generic because the fields
  // range from numbers to strings and the password object, each compared with its own ==.
  auto take = [&](auto& mine, const auto& theirs) {
    if (!(mine == theirs)) {
      mine = theirs;
      differed = true;
    }
  };
  take(o.logonFlags, d.logonFlags);
  take(o.recordTimeout, d.recordTimeout);
  take(o.fullName, d.fullName);
  take(o.userId, d.userId);
  take(o.password, d.password);
  take(o.recorderLeft, d.recorderLeft);
  take(o.recorderTop, d.recorderTop);
  take(o.recorderWidth, d.recorderWidth);
  take(o.recorderHeight, d.recorderHeight);
  // One bit for all the fields above, raised only on a real difference, so handing back unchanged
  // data causes no save and no new sealing of the password.
  if (differed) r.changeBits |= SREC_LOGON;
  // The recording's own fields live only while the session is open: copied, never saved.
  o.recording = d.recording;
  o.skipEvents = d.skipEvents;
  o.recordedScriptFile = d.recordedScriptFile;
}
uint32_t srecGetRecorderWindow(const SessionRecord& r) { return r.recorderWindow; }
// A value for the running session only: no change bit is raised and it is not saved.
void srecSetRecorderWindow(SessionRecord& r, uint32_t w) { r.recorderWindow = w; }
NameObject& srecGetLogonScript(SessionRecord& r) { return r.logonScript; }
void srecMarkLogonScriptChanged(SessionRecord& r) { r.changeBits |= SREC_LOGONSCRIPT; }
NameObject& srecGetDropProgram(SessionRecord& r) { return r.dropProgram; }
void srecMarkDropProgramChanged(SessionRecord& r) { r.changeBits |= SREC_DROPPROG; }
NameObject& srecGetPreConnectProgram(SessionRecord& r) { return r.preConnectProgram; }
void srecMarkPreConnectProgramChanged(SessionRecord& r) { r.changeBits |= SREC_PRECONNECT; }
NameObject& srecGetTranslationFile(SessionRecord& r) { return r.translationFile; }
void srecMarkTranslationFileChanged(SessionRecord& r) { r.changeBits |= SREC_TRANSLATION; }

// --- other files and lists ----------------------------------------------------------------

NameObject& srecGetCopyFile(SessionRecord& r) { return r.copyFile; }
void srecMarkCopyFileChanged(SessionRecord& r) { r.changeBits |= SREC_COPYFILE; }
NameObject& srecGetBatchFile(SessionRecord& r) { return r.batchFile; }
void srecMarkBatchFileChanged(SessionRecord& r) { r.changeBits |= SREC_BATCHFILE; }
NameObject& srecGetBackscrollFile(SessionRecord& r) { return r.backscrollFile; }
void srecMarkBackscrollFileChanged(SessionRecord& r) { r.changeBits |= SREC_BSFILE; }
NameObject& srecGetKeyboardFile(SessionRecord& r) { return r.keyboardFile; }
void srecMarkKeyboardFileChanged(SessionRecord& r) { r.changeBits2 |= SREC2_KEYBOARD; }
// There is no mark function to go with this getter, since srecSaveChanged asks the object itself
// whether it changed.
NameObject& srecGetSendTextFile(SessionRecord& r) { return r.sendTextFile; }

const std::vector<std::string>& srecGetSendList(const SessionRecord& r) { return r.sendList; }
// Swaps the lists and returns the previous one, which then belongs to the caller. No change bit is
// raised, because the list is not part of the session file.
std::vector<std::string> srecSetSendList(SessionRecord& r, std::vector<std::string> list) {
  std::swap(r.sendList, list);
  return list;
}
const std::vector<std::string>& srecGetDropList(const SessionRecord& r) { return r.dropList; }
std::vector<std::string> srecSetDropList(SessionRecord& r, std::vector<std::string> list) {
  std::swap(r.dropList, list);
  return list;
}

// --- transfer window and download flags ---------------------------------------------------

uint32_t srecGetTransferWindowPos(const SessionRecord& r) {
  // Uses the same packing as the stored item, so each coordinate keeps only its low 16 bits; the
  // caller must sign-extend the halves to get negative positions back.
  return (uint32_t(r.xferWindowLeft) & 0xFFFF) | (uint32_t(r.xferWindowTop) << 16);
}
void srecSetTransferWindowPos(SessionRecord& r, int32_t left, int32_t top) {
  if (left == r.xferWindowLeft && top == r.xferWindowTop) return;
  r.xferWindowLeft = left;
  r.xferWindowTop = top;
  r.changeBits |= SREC_XFERPOS;
}
uint32_t srecGetTransferLargeView(const SessionRecord& r) { return r.xferLargeView & 0xFFFF; }
void srecSetTransferLargeView(SessionRecord& r, uint32_t v) {
  // Compares only the 16 bits that are kept, so 0x10001 equals a stored 1 and marks nothing.
  if ((v & 0xFFFF) == (r.xferLargeView & 0xFFFF)) return;
  r.xferLargeView = v & 0xFFFF;
  r.changeBits |= SREC_XFERLARGE;
}
uint32_t srecGetTransferOption77(const SessionRecord& r) { return r.xferOption77 & 0xFFFF; }
void srecSetTransferOption77(SessionRecord& r, uint32_t v) {
  if ((v & 0xFFFF) == (r.xferOption77 & 0xFFFF)) return;
  r.xferOption77 = v & 0xFFFF;
  r.changeBits |= SREC_OPTION77;
}

uint32_t srecGetDownloadFlags(const SessionRecord& r) { return r.downloadFlags; }
// Answers 1 if at least one of the given bits is set, not only if all of them are.
uint32_t srecGetDownloadFlag(const SessionRecord& r, uint32_t bits) { return (r.downloadFlags & bits) ? 1 : 0; }
void srecSetDownloadFlag(SessionRecord& r, uint32_t bits, uint32_t on) {
  bool now = (r.downloadFlags & bits) != 0;
  // Any nonzero value counts as on here, whereas setBool accepts only 1. A call that would change
  // nothing returns before the change bit is raised.
  if (now == (on != 0)) return;
  if (on)
    r.downloadFlags |= bits;
  else
    r.downloadFlags &= ~bits;
  r.changeBits |= SREC_DOWNLOADFLAGS;
}

}  // namespace session
