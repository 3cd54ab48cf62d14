/*
 * Ties a key map to its owner's file and carries out the actions of mapped keys. A null or program
 * context stands for the one global map, made at first use; other contexts hold a map of their
 * own. The owner's file setting decides where a map is read from and written to, and m_bModified
 * decides whether a save writes at all. The session code reaches the maps through the hooks set in
 * kbmInstallSessionParts.
 */
#include "keymap/sesskeymap.h"

#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/system.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/record.h"
#include "session/save.h"
#include "utility/filesys.h"
#include "ztsf/format.h"
#include "ztutil/conn.h"

namespace keymap {
namespace {

CSessKeyMap* g_globalMap = nullptr;  // made at first use; freed by kbmFreeGlobalMap

// The global map is created with a null owner, so this test has to come before any use of
// owner()->.
bool isGlobal(const session::SessionContext* c) { return !c || c->programContext; }

// The folder a relative map name lies in: the session's, else the data folder, else the program's.
std::string baseFolderOf(const session::SessionContext* c) {
  if (c && !c->programContext && c->record && !c->record->folder.empty() && !c->record->fileName.empty())
    return c->record->folder;
  KeyMapServices& s = keyMapServices();
  std::string data = s.dataFolder ? s.dataFolder() : std::string();
  if (data.empty()) data = plat::dataFolder();
  if (!data.empty()) return data;
  return s.programFolder ? s.programFolder() : plat::programFolder();
}

// An empty result means that no file is set; SaveIfModified then picks a default name.
std::string ownerSetting(const session::SessionContext* c) {
  if (isGlobal(c)) return keyMapServices().globalFileName ? keyMapServices().globalFileName() : std::string();
  return c->record ? c->record->keyboardFile.text() : std::string();
}

std::string absoluteOf(const session::SessionContext* c, const std::string& name) {
  // Empty and absolute names pass unchanged, and a name that does not resolve comes back as it was
  // given.
  if (name.empty() || name[0] == '/') return name;
  std::string out;
  if (!utility::flResolvePath(nullptr, name, baseFolderOf(c).c_str(), out, 1)) return name;
  return out;
}

CSessKeyMap* mapOf(session::SessionContext* c) {
  if (isGlobal(c)) return kbmGlobalMap();
  return static_cast<CSessKeyMap*>(c->keyMap);
}

}  // namespace

KeyMapServices& keyMapServices() {
  // One table for the whole program. Its callbacks may be unset, so each is tested before it is
  // called.
  static KeyMapServices s;
  return s;
}

CSessKeyMap::CSessKeyMap(session::SessionContext* owner) : ZTKBMapping(owner) {}

// Saving comes before the entries go. It asks the owner for its file setting, so a session's
// context and record must still be alive when its map is deleted.
CSessKeyMap::~CSessKeyMap() {
  SaveIfModified();
  RemoveAll();
}

std::string CSessKeyMap::GetFileName() {
  // Worked out anew at each call, so a change of the setting or of the folder shows at once.
  m_strFileName = absoluteOf(owner(), ownerSetting(owner()));
  return m_strFileName;
}

void CSessKeyMap::SetFileName(const std::string& name) {
  m_strFileName = name;
  std::string stored;
  if (!name.empty()) {
    stored = absoluteOf(owner(), name);
    const std::string base = baseFolderOf(owner());
    // The slash at the end keeps a sibling folder from matching: under /home/u the file
    // /home/u/a.KBM is stored as a.KBM, while /home/user/a.KBM stays absolute. A base of "/"
    // already ends in one.
    const std::string prefix = base == "/" ? base : base + "/";
    if (!base.empty() && stored.size() > prefix.size() && stored.compare(0, prefix.size(), prefix) == 0)
      stored = stored.substr(prefix.size());
  }
  // Only a setting that really changes counts as a change of the session.
  if (stored == ownerSetting(owner())) return;
  if (isGlobal(owner())) {
    if (keyMapServices().setGlobalFileName) keyMapServices().setGlobalFileName(stored);
  } else if (owner()->record) {
    owner()->record->keyboardFile.setText(stored);
    session::srecMarkKeyboardFileChanged(*owner()->record);
  }
}

std::string CSessKeyMap::GetDefaultFileName() const {
  if (isGlobal(owner())) return "TELVANE.KBM";
  const std::string& file = owner()->record ? owner()->record->fileName : std::string();
  if (file.empty()) return {};
  size_t dot = file.rfind('.');
  // Only the last extension is replaced: "a.b.c" gives "a.b.KBM", and a name without a dot just
  // gets the ending.
  return (dot == std::string::npos ? file : file.substr(0, dot)) + ".KBM";
}

// A file that cannot be opened or read returns 0 before anything is touched, so the present
// entries stay. Bytes that are no valid archive empty the map, and the cleared m_bModified keeps
// that emptiness from being saved over the file. The setting changes only after a successful read.
int CSessKeyMap::Load(const std::string& file) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (file.empty() || ztsf::readWholeFile(file, bytes, &error) != ztsf::ReadStatus::Ok) return 0;
  RemoveAll();
  if (!load(bytes, &error)) {
    // What does not read leaves the map empty; the file stays as it is.
    RemoveAll();
    m_bModified = 0;
    return 0;
  }
  m_bModified = 0;
  SetFileName(file);
  return 1;
}

// On failure m_bModified keeps its value, so a later save can try again.
int CSessKeyMap::Save(const std::string& file) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (file.empty() || !store(bytes, &error)) return 0;
  // The file is replaced whole: a write that fails midway leaves the old map on disk.
  if (!ztsf::writeFileAtomically(file, bytes, &error)) return 0;
  m_bModified = 0;
  return 1;
}

void CSessKeyMap::SaveIfModified() {
  if (!m_bModified) return;
  if (ownerSetting(owner()).empty()) {
    std::string def = GetDefaultFileName();
    if (def.empty()) return;  // a session without a file name has nowhere to keep its map
    // The default name goes into the setting first, because GetFileName builds the path from
    // there.
    SetFileName(def);
  }
  Save(GetFileName());
}

void CSessKeyMap::RemoveAll() { m_pKeys.reset(); }

void CSessKeyMap::Forget() {
  if (!m_bModified) return;
  RemoveAll();
  std::string file = GetFileName();
  if (!file.empty()) Load(file);
  // Load leaves the flag alone when the file cannot be read, so it is cleared here for that case
  // and for a map without a file.
  m_bModified = 0;
}

// The caller owns the map. One is returned even when no file is set or the file does not load; it
// is then empty.
CSessKeyMap* kbmCreateSessionMap(session::SessionContext* ctx) {
  auto* map = new CSessKeyMap(ctx);
  std::string file = map->GetFileName();
  if (!file.empty()) map->Load(file);
  return map;
}

CSessKeyMap* kbmGlobalMap() {
  // The file name is asked for at this first call, so the services have to be filled in before it.
  if (!g_globalMap) g_globalMap = kbmCreateSessionMap(nullptr);
  return g_globalMap;
}

void kbmReloadGlobalMap() {
  if (!g_globalMap) return;
  // Emptied beforehand because Load keeps the old entries when it cannot read the file. Unsaved
  // changes are dropped.
  g_globalMap->RemoveAll();
  g_globalMap->m_bModified = 0;
  std::string file = g_globalMap->GetFileName();
  if (!file.empty()) g_globalMap->Load(file);
}

void kbmFreeGlobalMap() {
  // The destructor saves a modified map, so the services must still work here.
  delete g_globalMap;
  g_globalMap = nullptr;
}

// A session's key is looked up in that session's map alone; the global map is no fallback.
bool kbmIsMapped(session::SessionContext* ctx, uint16_t keyCode) {
  CSessKeyMap* map = mapOf(ctx);
  return map && kbmFindMappedKey(map->m_pKeys.get(), keyCode) != nullptr;
}

// Returns 0 when an entry took the key, even if its action had nothing to do, and the unchanged
// code when there is no entry and the key is still to be handled.
uint16_t kbmRunMappedKey(session::SessionContext* ctx, uint16_t keyCode) {
  CSessKeyMap* map = mapOf(ctx);
  const ZTMappedKey* e = map ? kbmFindMappedKey(map->m_pKeys.get(), keyCode) : nullptr;
  if (!e) return keyCode;
  // The entry may go while its action runs (a script edits the map): the action works on copies.
  const std::string text = e->m_strText;
  const int16_t action = e->m_nAction;
  const int32_t command = e->m_nCommandId;
  KeyMapServices& s = keyMapServices();
  switch (action) {
    case MKA_RUN:
      if (!text.empty() && s.runScriptOrProgram) s.runScriptOrProgram(isGlobal(ctx) ? nullptr : ctx, text);
      break;
    case MKA_MENU_COMMAND:
      // The command is posted, not run here, and travels as 16 bits; an id such as 57601 fits.
      if (s.mainWindow) plat::postMessage(s.mainWindow(), plat::WM_COMMAND, plat::WPARAM(uint16_t(command)), 0);
      break;
    case MKA_SEND_TEXT:
      // The text goes out by its length, so zero bytes inside it are sent too. Without a link the
      // key is still used up.
      if (ctx && ctx->link && !text.empty())
        ztutil::linkSendText(ctx->link, reinterpret_cast<const uint8_t*>(text.data()), text.size(), ztutil::LINK_SRC_MACRO);
      break;
    default: break;  // unassigned: the key is swallowed
  }
  return 0;
}

// The emulation is asked only on a live connection; before and after one it claims no key.
bool kbmEmulationClaims(session::SessionContext* ctx, uint16_t keyCode) {
  if (!ctx || !ctx->channel || !ctx->connection) return false;
  if (ztutil::cnctState(ctx->connection) != ztutil::CNCT_CONNECTED) return false;
  return session::engEmulationClaimsKey(ctx->channel, keyCode) == 1;
}

void kbmInstallSessionParts() {
  session::KeyMapHooks& h = session::keyMapHooks();
  h.create = [](session::SessionContext& c) -> void* { return kbmCreateSessionMap(&c); };
  // Deleting runs the destructor, so a map that is still modified is saved on release.
  h.release = [](session::SessionContext& c) { delete static_cast<CSessKeyMap*>(c.keyMap); };
  session::SessionPart& p = session::sessionParts().keyMap;
  // The pointer went out as void* from a CSessKeyMap*, so it has to be cast back to that same
  // type. The hooks below capture this helper by value, as they outlive the function.
  auto map = [](session::SessionContext& c) { return static_cast<CSessKeyMap*>(c.keyMap); };
  p.modified = [map](session::SessionContext& c) { return map(c) && map(c)->m_bModified != 0; };
  // A failed save is silent: the map stays modified and the next save tries again.
  p.saveChanged = [map](session::SessionContext& c) {
    if (map(c)) map(c)->SaveIfModified();
    return 0;
  };
  p.saveAll = p.saveChanged;
  p.forget = [map](session::SessionContext& c) {
    if (map(c)) map(c)->Forget();
  };
}

}  // namespace keymap
