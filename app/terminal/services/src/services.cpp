/*
 * Keeps one state object for each session context in a process-wide map and does the file, name,
 * capture and number work behind the terminal's commands. A typed name goes through resolveName,
 * which places it in the session's folder, before it is opened. Screen text comes from textSource,
 * which builds its source on first use and keeps it in the session's state. Capture commands turn
 * the record's stored word into a new one and send it to the engine in a fixed-size block. The
 * state has to be let go with termsvcRelease, since the map is keyed by the context's address.
 */
#include "termsvc/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/bytes.h"
#include "platform/system.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/record.h"
#include "termsvc/backscroll_file.h"
#include "termsvc/engine_source.h"
#include "utility/filesys.h"
#include "ztsf/format.h"

namespace termsvc {

namespace fs = std::filesystem;

// ---- per-session state and the text source -------------------------------------------------

namespace {
// Built on the first call, so it does not depend on the order in which other globals are set up.
// There is no lock around it here.
std::map<session::SessionContext*, std::unique_ptr<ServiceState>>& states() {
  static std::map<session::SessionContext*, std::unique_ptr<ServiceState>> m;
  return m;
}
TextSourceFactory& factory() {
  static TextSourceFactory f;
  return f;
}
}  // namespace

ServiceState::ServiceState() = default;
// Counterpart of findCreateState in serviceState. It runs while the other members, the text source
// among them, still exist.
ServiceState::~ServiceState() { findDestroyState(&find); }

// Creates the state on first use. The slot is filled before findCreateState runs, so a lookup made
// from inside that call would find this state instead of building a second one. The reference
// stays valid until termsvcRelease.
ServiceState& serviceState(session::SessionContext& c) {
  auto& slot = states()[&c];
  if (!slot) {
    slot = std::make_unique<ServiceState>();
    findCreateState(&slot->find, &c);
  }
  return *slot;
}

// Looks without creating: null means that nothing has asked for this session's state yet, or that
// it was released.
ServiceState* findServiceState(session::SessionContext& c) {
  auto it = states().find(&c);
  return it == states().end() ? nullptr : it->second.get();
}

// A second call does nothing, but a later serviceState call with the same context would build a
// new, empty state.
void termsvcRelease(session::SessionContext& c) {
  auto it = states().find(&c);
  if (it == states().end()) return;
  // Off the list first: what the state's parts do as they go must not find it half-destroyed.
  std::unique_ptr<ServiceState> gone = std::move(it->second);
  states().erase(it);
}

// Affects sessions that have no source yet; a source already held in a state is kept.
void setTextSourceFactory(TextSourceFactory f) { factory() = std::move(f); }

void setTextSource(session::SessionContext& c, std::unique_ptr<TextSource> source) {
  serviceState(c).source = std::move(source);
}

// A source set by hand wins, then the factory's, then the engine's. A factory that returns null
// also ends at the engine source, so the result can be dereferenced. The reference dies when
// setTextSource replaces the source or the state is released.
TextSource& textSource(session::SessionContext& c) {
  ServiceState& s = serviceState(c);
  if (!s.source) s.source = factory() ? factory()(c) : nullptr;
  if (!s.source) s.source = std::make_unique<EngineTextSource>(c);
  return *s.source;
}

// ---- folders and names ----------------------------------------------------------------------

std::string sessionFolder(session::SessionContext& c) {
  // The first folder that is known wins: the record's, the session file's, the data folder, and
  // last the program's.
  if (c.record && !session::srecGetFolder(*c.record).empty()) return session::srecGetFolder(*c.record);
  if (!c.path.empty()) return fs::path(c.path).parent_path().string();
  std::string data = plat::dataFolder();
  if (!data.empty()) return data;
  return plat::programFolder();
}

std::string resolveName(session::SessionContext& c, const std::string& nameIn) {
  std::string name = nameIn;
  // Wildcards are replaced before the folder is added, so the folder's own characters stay as they
  // are: "lo*g?.txt" in "/a" gives "/a/lo_g_.txt".
  std::replace(name.begin(), name.end(), '*', '_');
  std::replace(name.begin(), name.end(), '?', '_');
  // An empty name stays empty; otherwise it would turn into the folder itself.
  if (name.empty() || name.front() == '/') return name;
  std::string folder = sessionFolder(c);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

std::string withExtension(const std::string& name, const std::string& ext) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  // A dot counts only behind the last slash: "/a.b/log" gets the extension, "/a.b/log.x" and
  // "log." do not.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + ext;
}

// ---- Copy to File / Paste from File ---------------------------------------------------------

int copyFilePrepare(session::SessionContext& c, const std::string& typed, std::string* path) {
  std::string name = typed.substr(0, 260);
  if (name.empty()) return 1062;
  std::string full = resolveName(c, withExtension(name, ".TXT"));
  // Opening for append proves that the file can be written without touching what it holds. A
  // missing file is created empty, and *path is set only once this has worked.
  int fd = ::open(full.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 1062;
  ::close(fd);
  *path = full;
  return 0;
}

int pasteFileRead(const std::string& path, std::string* text) {
  std::error_code ec;
  // On an error file_size gives its largest value, not 0, so ec has to be tested after it. A
  // missing file, a folder and an empty file all give 1088; a failed read gives 1029.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0 || ec) return 1088;
  std::vector<uint8_t> bytes;
  std::string error;
  if (ztsf::readWholeFile(path, bytes, &error) != ztsf::ReadStatus::Ok) return 1029;
  // The text is exactly the file's bytes: no terminating byte is added to what is pasted.
  text->assign(bytes.begin(), bytes.end());
  return text->empty() ? 1088 : 0;
}

bool textSendFileRead(session::SessionContext& c, const std::string& name, std::string* text) {
  // Needed because pasteFileRead leaves *text alone when it returns early, and an empty file
  // counts as success here.
  text->clear();
  const std::string path = resolveName(c, name);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const int rc = pasteFileRead(path, text);
  return rc == 0 || rc == 1088;  // 1088 for a regular file: an empty one
}

// ---- Copy Link ------------------------------------------------------------------------------

const char* const kLinkItems[18] = {"SessionData0", "SessionData1", "SessionData2", "SessionData3", "SessionData4",
                                    "SessionData5", "SessionData6", "SessionData7", "SessionData8", "SessionData9",
                                    "PortType",     "PortName",     "BaudRate",     "ConnectTime",  "UserName",
                                    "UserID",       "LastInputLine", "PatternSearch"};

// Finds the first item that begins with the typed text, whatever its case. Table order decides
// between several: "port" gives 10 (PortType), and "userid" gives 15.
int copyLinkLookup(const std::string& typed) {
  if (typed.empty()) return -1;
  for (int i = 0; i < 18; ++i) {
    std::string item = kLinkItems[i];
    // Keeps item[k] below within the item's length.
    if (item.size() < typed.size()) continue;
    bool same = true;
    for (size_t k = 0; k < typed.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(item[k])) == std::tolower(static_cast<unsigned char>(typed[k]));
    if (same) return i;
  }
  return -1;
}

std::vector<uint8_t> copyLinkData(const std::string& topic, const std::string& item) {
  std::vector<uint8_t> d;
  for (const std::string& s : {std::string("TELVANE"), topic, item}) {
    d.insert(d.end(), s.begin(), s.end());
    d.push_back(0);
  }
  // One more zero ends the list of zero-ended strings. With topic "A" and item "B" the block has 8
  // + 2 + 2 + 1 = 13 bytes.
  d.push_back(0);
  return d;
}

// ---- capture --------------------------------------------------------------------------------

uint16_t captWordFor(uint16_t stored, uint32_t command, bool* store) {
  *store = true;
  // *store tells the caller whether the new word belongs in the record. The snapshot bit goes out
  // with one request and must not stay behind in the stored word.
  switch (command) {
    case ID_CAPT_PAUSE: return uint16_t(stored | CAPT_PAUSED);
    case ID_CAPT_RESUME: return uint16_t(stored & ~CAPT_PAUSED);
    case ID_CAPT_SNAPSHOT: *store = false; return uint16_t(stored | CAPT_SNAPSHOT);
    // Clears the top two bits, which takes away capturing and paused and leaves the mode and
    // action bits for the next start.
    case ID_CAPT_STOP: return uint16_t(stored & 0x3FFF);
    default: *store = false; return stored;
  }
}

std::vector<uint8_t> captRequestBlock(uint16_t word, const std::string& absolutePath) {
  std::vector<uint8_t> b(268, 0);
  plat::putU32(b.data(), 13);
  plat::putU16(b.data() + 4, word);
  // The path starts at byte 6 and is cut to 259 bytes, so it ends by byte 265 and the zeros after
  // it close the string.
  std::memcpy(b.data() + 6, absolutePath.data(), std::min<size_t>(absolutePath.size(), 259));
  return b;
}

int captControl(session::SessionContext& c, uint32_t, uint32_t command, uint32_t) {
  if (!c.record) return 0;
  std::string name = session::srecGetActiveCaptureFile(*c.record);
  if (name.empty()) return 0;
  bool store = false;
  uint16_t word = captWordFor(uint16_t(session::srecGetCaptureState(*c.record)), command, &store);
  // The record is changed before the request goes out, and stays changed whatever the engine
  // answers.
  if (store) session::srecSetCaptureState(*c.record, int16_t(word));
  std::vector<uint8_t> b = captRequestBlock(word, resolveName(c, name));
  return session::engSendRequest(c.channel, b.data(), b.size(), b.data()) & 0xFFFF;
}

int captSnapshot(session::SessionContext& c, const std::string& path, uint16_t action, std::string* written) {
  TextSource& s = textSource(c);
  int rows = 0, columns = 0;
  if (!s.screenSize(&rows, &columns)) return 1029;
  std::string screen = s.copyRange({0, 1}, {columns, rows}, false);
  std::string text;
  for (char ch : screen) {
    text.push_back(ch);
    // The source ends rows with a lone CR; the file gets CR LF.
    if (ch == '\r') text.push_back('\n');
  }
  std::string target = path;
  // Only the low byte chooses the action. Any value other than the append and rename ones ends in
  // the replacing branch.
  uint8_t a = uint8_t(action & 0xFF);
  if (a == CAPT_RENAME_DATE || a == CAPT_RENAME_SEQ) {
    // A new name beside an existing file, the name itself when there is none.
    int rc = a == CAPT_RENAME_DATE ? utility::flUniqueDatedName(nullptr, path, target)
                                   : utility::flUniqueName(nullptr, path, target);
    if (rc < 0 || target.empty()) return 1029;
  }
  if (a == CAPT_APPEND) {
    int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 1029;
    bool ok = ztsf::writeAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // The close comes first in the expression so that it runs even after a failed write, and its
    // own failure counts too.
    ok = ::close(fd) == 0 && ok;
    if (!ok) return 1029;
  } else {
    // Overwrite replaces the whole file, so no tail of a longer old file is left behind.
    if (!ztsf::writeFileAtomically(target, std::vector<uint8_t>(text.begin(), text.end()), nullptr)) return 1029;
  }
  if (written) *written = target;
  return 0;
}

// ---- ASCII Setup ----------------------------------------------------------------------------

bool parseWaitChar(const std::string& textIn, uint32_t* value) {
  // After this cut at most nine decimal digits, or eight hexadecimal ones and the h, remain, and
  // both fit into 32 bits. Blanks are trimmed after the cut, so leading ones use up part of the
  // nine.
  std::string text = textIn.substr(0, 9);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  if (text.empty()) {
    *value = 0;
    return true;
  }
  // Only a final h makes the number hexadecimal: "1Bh" is 27, "13" is 13, and "1B" is refused at
  // the B.
  int base = 10;
  if (text.back() == 'h' || text.back() == 'H') {
    base = 16;
    text.pop_back();
    if (text.empty()) return false;
  }
  uint64_t v = 0;
  for (char ch : text) {
    int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
            : base == 16 && std::isxdigit(static_cast<unsigned char>(ch))
                ? std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10
                : -1;
    if (d < 0) return false;
    v = v * uint64_t(base) + uint64_t(d);
    if (v > 0xFFFFFFFFu) return false;
  }
  *value = uint32_t(v);
  return true;
}

std::string formatWaitChar(uint32_t value) {
  char b[8];
  // A value that does not fit two hexadecimal digits is shown as 0Dh, so 256 and 70000 look like
  // 13.
  std::snprintf(b, sizeof b, "%02Xh", value <= 255 ? unsigned(value) : 0x0Du);
  return b;
}

int tdlgAsciiSpinBuddy(int spinId) {
  switch (spinId) {
    case 1264: return 2044;
    case 1265: return 2045;
    case 1266: return 2046;
    case 1267: return 2047;
    default: return spinId;
  }
}

int spinStep(int value, int delta, int lo, int hi) {
  // The delta is subtracted, so -1 raises the value. A step that would leave the range is dropped
  // whole, not shortened: 2 with delta 3 and a low end of 0 stays 2.
  int v = value - delta;
  return v >= lo && v <= hi ? v : value;
}

}  // namespace termsvc
