/*
 * Holds a session's terminal settings and passes them to the emulation engine as byte requests.
 * Edits go into a working copy, while a committed copy is what a cancel returns to; termCreate
 * fills both, from the session file if there is one. termStartEmulation starts an emulation,
 * temuApplySettings restarts it if another one is wanted and then sends the settings block.
 * termInstallSessionPart connects the settings to the session's save passes.
 */
#include "session/terminal_standin.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "session/save.h"
#include "platform/msgbox.h"
#include "ztutil/errorreport.h"
#include "ztutil/sessfile.h"
#include "ztutil/texts.h"

namespace session {
namespace {

// Lets the terminal settings code read and write items without knowing the session file. The
// handle is borrowed and is not closed here.
class FileStore : public utility::TermItemStore {
 public:
  explicit FileStore(SessionFileHandle h) : h_(h) {}
  int getItem(uint32_t item, uint32_t* size, void* dest) override {
    return ztutil::utilReadSessionItem(h_, item, size, dest);
  }
  int putItem(uint32_t item, uint32_t size, const void* src) override {
    return ztutil::utilWriteSessionItem(h_, item, size, src);
  }

 private:
  SessionFileHandle h_;
};

// The emulations the engine offers, as the terminal object lists them (names and ids).
void registerEmulationList() {
  ztutil::ResModule m = 0;
  ztutil::utilOpenResources(&m);
  const uint8_t* data = nullptr;
  size_t size = 0;
  // A list that can already be loaded is kept, and the built-in table is then not registered.
  if (ztutil::utilLoadResource(m, utility::kEmulationListResource, &data, &size) == 0) {
    ztutil::utilFreeResource(m, data);
    ztutil::utilReleaseResources(m);
    return;
  }
  ztutil::utilReleaseResources(m);
  static const struct {
    const char* name;
    int16_t id;
  } kList[] = {{"ANSI", 101},  {"CompuServe", 102}, {"IBM3101", 104}, {"IBM3278", 105}, {"RENX3278", 106},
               {"TV925", 107}, {"TV950", 108},      {"TTY", 110},     {"VT100", 111},   {"VT102", 112},
               {"VT220", 113}, {"VT320", 114},      {"VT52", 115},    {"WANG", 116},    {"ADM3A", 118},
               {"RIPscrip", 123}};
  std::vector<uint8_t> bytes;
  for (auto& e : kList) {
    // Each entry is the name with its closing zero and a two-byte id, so "TTY" takes 4 + 2 = 6
    // bytes.
    bytes.insert(bytes.end(), e.name, e.name + std::strlen(e.name) + 1);
    uint8_t id[2];
    plat::putU16(id, uint16_t(e.id));
    bytes.insert(bytes.end(), id, id + 2);
  }
  ztutil::utilRegisterResource(utility::kEmulationListResource, std::move(bytes));
}

// The cast is unchecked: c.terminal must be null or point to a TerminalStandIn.
TerminalStandIn* term(SessionContext& c) { return static_cast<TerminalStandIn*>(c.terminal); }

int send(SessionContext& c, std::vector<uint8_t>& req) {
  // The request buffer also receives the reply, so callers size it for the larger of the two and
  // read the answer from req afterwards.
  int rc = engSendRequest(c.channel, req.data(), req.size(), req.data());
  return rc;
}

// Builds the common header, the number 1 at offset 0 and sub at offset 4. Arguments start at
// offset 8, and what a caller does not fill stays zero.
std::vector<uint8_t> terminalRequest(uint32_t sub, size_t size) {
  std::vector<uint8_t> r(size, 0);
  plat::putU32(r.data(), 1);
  plat::putU32(r.data() + 4, sub);
  return r;
}

}  // namespace

TerminalStandIn::TerminalStandIn() { ztutil::utilOpenResources(&settings.resModule); }
TerminalStandIn::~TerminalStandIn() { ztutil::utilReleaseResources(settings.resModule); }

std::unique_ptr<TerminalStandIn> termCreate(SessionContext& c) {
  if (c.light) return nullptr;
  auto t = std::make_unique<TerminalStandIn>();
  // Must run before temuLoadEmulationList, which needs the list to be there.
  registerEmulationList();
  utility::temuRegisterCharSetResources();
  utility::temuDefaultSettings(&t->settings.working);
  utility::temuLoadEmulationList(&t->settings);
  if (c.sessionFile) {
    t->store = std::make_unique<FileStore>(c.sessionFile);
    // A raw pointer into the same object: the store has to live as long as the settings that use
    // it.
    t->settings.store = t->store.get();
    utility::temuLoadSettings(&t->settings);
  }
  // Both copies start out equal, so temuApplySettings has nothing to commit until something is
  // edited.
  t->settings.committed = t->settings.working;
  return t;
}

int termStartEmulation(SessionContext& c) {
  TerminalStandIn* t = term(c);
  if (!t) return 0;
  int32_t id = t->settings.working.emulationId();
  const utility::EmulationListEntry* e = utility::temuFindById(&t->settings, id);
  std::string name = e ? std::string(e->name, strnlen(e->name, sizeof e->name)) : std::string();
  // An id that is not in the list falls back to TTY; the id is looked up again so that name and
  // number in the request agree.
  if (name.empty()) {
    name = "TTY";
    id = utility::temuFindByName(&t->settings, "TTY");
  }
  auto req = terminalRequest(0, 44);
  plat::putU32(req.data() + 8, uint32_t(id));
  // The name field runs from offset 12 to 43. Copying at most 31 bytes leaves the last one zero,
  // so a name of 40 characters is cut but still terminated.
  std::memcpy(req.data() + 12, name.data(), std::min<size_t>(name.size(), 31));
  if (send(c, req) != 0) return 0;
  // Set only once the engine has accepted the start, because temuApplySettings compares against it
  // to decide on a restart.
  t->runningId = id;
  t->settings.emulationId = id;
  return 1;
}

int termApplySettings(SessionContext& c) {
  TerminalStandIn* t = term(c);
  if (!t) return 0;
  auto req = terminalRequest(14, 8 + utility::kTermSettingsSize);
  std::memcpy(req.data() + 8, t->settings.working.bytes.data(), utility::kTermSettingsSize);
  if (send(c, req) != 0) return 0;
  // Committed only after the engine took the block; if sending fails, a cancel can still go back
  // to the earlier settings.
  t->settings.committed = t->settings.working;
  return 1;
}

utility::TerminalSettings* termSettings(SessionContext& c) {
  TerminalStandIn* t = term(c);
  return t ? &t->settings : nullptr;
}

TermApplyHooks& termApplyHooks() {
  static TermApplyHooks hooks;
  return hooks;
}

int temuApplySettings(SessionContext& c) {
  TerminalStandIn* t = term(c);
  if (!t) return 0;
  utility::TerminalSettings& s = t->settings;
  // The commit comes before the window test, so settings changed while no engine is running are
  // still kept and the call counts as a success.
  if (s.working != s.committed) utility::temuCommitSettings(&s);
  if (!c.channel || !c.channel->engineWindow || !plat::isWindow(c.channel->engineWindow)) return 1;
  const int32_t wanted = s.working.emulationId();
  if (wanted != t->runningId) {
    const utility::EmulationListEntry* e = utility::temuFindById(&s, wanted);
    std::string name = e ? std::string(e->name, strnlen(e->name, sizeof e->name)) : std::to_string(wanted);
    // A restart that fails is reported and the block is not sent: the engine would take the
    // options of one emulation as those of another, and the caller is told it did not apply.
    if (!e) {
      ztutil::utilErrorReport(c.msgWindow, plat::MB_ICONSTOP, 1070, name.c_str());
      return 0;
    }
    auto req = terminalRequest(0, 44);
    plat::putU32(req.data() + 8, uint32_t(wanted));
    std::memcpy(req.data() + 12, name.data(), std::min<size_t>(name.size(), 31));
    if (send(c, req) != 0) {
      ztutil::utilErrorReport(c.msgWindow, plat::MB_ICONSTOP, 1070, name.c_str());
      return 0;
    }
    t->runningId = wanted;
    s.emulationId = wanted;
  }
  auto req = terminalRequest(14, 8 + utility::kTermSettingsSize);
  std::memcpy(req.data() + 8, s.working.bytes.data(), utility::kTermSettingsSize);
  send(c, req);
  if (termApplyHooks().applied) termApplyHooks().applied(c);
  return 1;
}

int temuCancelSettings(SessionContext& c) {
  TerminalStandIn* t = term(c);
  if (!t) return 0;
  t->settings.working = t->settings.committed;
  // The committed copy can name an emulation whose restart failed. Putting in the running id keeps
  // the settings in line with what the engine really runs.
  if (t->runningId) t->settings.working.setEmulationId(uint16_t(t->runningId));
  return 0;
}

int temuRestoreDefaultTabs(SessionContext& c) {
  if (!c.channel || !c.channel->engineWindow) return 0;
  auto req = terminalRequest(16, 8);
  send(c, req);
  return 1;
}

bool termFetchEngineSettings(SessionContext& c, utility::TermSettingsBlock* out) {
  if (!c.channel || !c.channel->engineWindow) return false;
  auto req = terminalRequest(18, 8 + utility::kTermSettingsSize);
  if (send(c, req) != 0) return false;
  // The engine's block follows the 8 header bytes in the reply; out is left untouched when the
  // request fails.
  std::memcpy(out->bytes.data(), req.data() + 8, utility::kTermSettingsSize);
  return true;
}

bool temuSettingsChanged(SessionContext& c) {
  TerminalStandIn* t = term(c);
  // A session without a terminal object counts as unchanged, and the save calls below give 0 for
  // it, so the save pass goes on.
  return t && utility::temuSettingsChanged(&t->settings);
}
int temuSaveSettings(SessionContext& c) {
  TerminalStandIn* t = term(c);
  return t ? utility::temuSaveSettings(&t->settings) : 0;
}
int temuSaveAllSettings(SessionContext& c) {
  TerminalStandIn* t = term(c);
  return t ? utility::temuSaveAllSettings(&t->settings) : 0;
}
int temuRevertSettings(SessionContext& c) {
  TerminalStandIn* t = term(c);
  return t ? utility::temuRevertSettings(&t->settings) : 0;
}

void termInstallSessionPart() {
  // The hooks are shared by all sessions and find the right terminal through the context they are
  // given, so one installation is enough.
  SessionPart& p = sessionParts().terminal;
  p.modified = [](SessionContext& c) { return temuSettingsChanged(c); };
  p.saveChanged = [](SessionContext& c) { return temuSaveSettings(c); };
  p.saveAll = [](SessionContext& c) { return temuSaveAllSettings(c); };
  p.forget = [](SessionContext& c) { temuRevertSettings(c); };
}

int termSetJumpScroll(SessionContext& c, int lines) {
  auto req = terminalRequest(10, 12);
  plat::putU32(req.data() + 8, uint32_t(lines));
  // The engine reports success as 0, while this function reports it as 1.
  return send(c, req) == 0 ? 1 : 0;
}

int termSetBackscrollSize(SessionContext& c, uint32_t characters) {
  // Built by hand because this request starts with 0, where terminalRequest puts 1.
  std::vector<uint8_t> req(12, 0);
  plat::putU32(req.data(), 0);
  plat::putU32(req.data() + 4, 1);
  plat::putU32(req.data() + 8, characters);
  return send(c, req) == 0 ? 1 : 0;
}

bool termScreenSize(SessionContext& c, int* rows, int* columns) {
  auto req = terminalRequest(1, 16);
  if (send(c, req) != 0) return false;
  *rows = int32_t(plat::getU32(req.data() + 8));
  *columns = int32_t(plat::getU32(req.data() + 12));
  // Sizes of zero or less count as failure, so termScreenRows can divide by the row count.
  return *rows > 0 && *columns > 0;
}

std::vector<std::string> termScreenRows(SessionContext& c, int* origin) {
  int rows = 0, cols = 0;
  std::vector<std::string> out;
  if (!termScreenSize(c, &rows, &cols)) return out;
  auto req = terminalRequest(2, 20 + 240);
  req[20] = 0;  // a look: the changes stay for the terminal window's next frame
  if (send(c, req) != 0) return out;
  plat::HGLOBAL chars = plat::getU32(req.data() + 12);
  if (!chars) return out;
  // The remainder keeps the origin inside the screen: with 25 rows a value of 30 becomes 5.
  if (origin) *origin = rows > 0 ? int(plat::getU32(req.data() + 24) % uint32_t(rows)) : 0;
  const uint8_t* p = plat::globalLock(chars);
  size_t size = plat::globalSize(chars);
  // Rows lie two bytes further apart than their width: with 80 columns the pitch is 82, and a
  // block of 2050 bytes holds 25 rows.
  size_t pitch = size_t(cols) + 2;
  // The rows of the engine's copy in its own order (the terminal window follows its origin).
  for (size_t r = 0; p && (r + 1) * pitch <= size; ++r) {
    std::string row(reinterpret_cast<const char*>(p + r * pitch), size_t(cols));
    for (char& ch : row)
      if (ch == 0) ch = ' ';
    out.push_back(row);
  }
  plat::globalUnlock(chars);
  return out;
}

}  // namespace session
