/*
 * Keeps the program's preferences in one ProgramPrefs record, read from the profile by prefsLoad
 * and written back by prefsSave. Setters change the record and mark a bit in changeBits, and a
 * save writes just the marked items before flushing the file. Loading marks bits too, where it had
 * to fill in or repair a value. The phonebook folders live both as a list for use and as a packed
 * block for storage, and the two must be kept in step. prefsMoveDataFolder switches record, list,
 * profile handle and data folder together.
 */
#include "shell/prefs.h"

#include <QListWidget>

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "shell/globals.h"
#include "utility/filesys.h"
#include "ztmutili/settings.h"
#include "ztsf/ztsf.h"
#include "ztutil/errorreport.h"
#include "ztutil/list.h"

namespace shell {

ProgramPrefs* g_prefs = nullptr;
ztutil::UtilList* g_pbFolders = nullptr;
// Points to the handle's own variable, so prefsMoveDataFolder can replace the open profile for
// everyone who reads it through here.
SFHANDLE* g_profileHandle = nullptr;

PrefsHooks& prefsHooks() {
  static PrefsHooks h;
  return h;
}

namespace {

constexpr uint32_t S5000 = 5000, S5100 = 5100, S5201 = 5201;

// An entry holds its column id in the low 12 bits and is visible when 0x8000 is set, so 0x8003 is
// column 3 shown and 0x0003 is column 3 hidden.
const std::vector<uint16_t> kColumns4000 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const std::vector<uint16_t> kColumns5000 = {257, 258, 259, 260, 261, 262, 263};

// Low byte first, whatever the machine's own order: 0x8101 becomes 01 81, which read16 turns back
// into 0x8101.
std::vector<uint8_t> u16Bytes(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> u32Bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The calls below read and write the selected settings source (the profile).
bool readBytes(uint32_t sec, uint32_t key, std::vector<uint8_t>* out) {
  // False leaves *out as it was. A setting that exists with no bytes is a success with an empty
  // vector, so callers check the size themselves.
  if (!duSettingExists(sec, key)) return false;
  uint32_t n = duGetBinaryLen(sec, key);
  std::vector<uint8_t> b(n);
  if (n && !duReadBinary(b.data(), n, sec, key)) return false;
  *out = std::move(b);
  return true;
}

// 16- and 32-bit settings are little-endian words; a shorter value keeps the default.
uint16_t read16(uint32_t sec, uint32_t key, uint16_t def) {
  std::vector<uint8_t> b;
  if (!readBytes(sec, key, &b) || b.size() < 2) return def;
  return uint16_t(b[0] | (b[1] << 8));
}
uint32_t read32(uint32_t sec, uint32_t key, uint32_t def) {
  std::vector<uint8_t> b;
  if (!readBytes(sec, key, &b) || b.size() < 4) return def;
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// A settings source over the profile for the life of the object, selected on this thread.
class ProfileScope {
 public:
  explicit ProfileScope(SFHANDLE profile) : source_(duSettingsOnSessionFile(profile)), scope_(source_) {}
  ~ProfileScope() {
    if (source_) duCloseSettingsSource(source_);
  }
  bool ok() const { return source_ != 0; }

 private:
  // The order of these two members matters: scope_ is built from source_, so source_ must be
  // declared first.
  DUSOURCE source_;
  DuSettingsScope scope_;
};

void loadColumns(uint32_t key, const std::vector<uint16_t>& builtIn, uint32_t bit,
                 std::vector<uint16_t>& cols, uint32_t& changes) {
  std::vector<uint8_t> b;
  // A missing or unusable list becomes the built-in one with all columns visible, and the bit
  // makes the next save store it.
  if (!readBytes(S5100, key, &b) || b.size() < 2) {
    cols.clear();
    for (uint16_t id : builtIn) cols.push_back(uint16_t(id | 0x8000));
    changes |= bit;
    return;
  }
  cols.clear();
  // The stored order is the column order. With built-in ids 1 to 9, a stored 0x8002, 0x0001,
  // 0x80FF loses the last entry (id 255), keeps 2 shown and 1 hidden, and gets 3 to 9 added at the
  // end. An odd last byte is ignored.
  for (size_t i = 0; i + 1 < b.size(); i += 2) cols.push_back(uint16_t(b[i] | (b[i + 1] << 8)));
  bool repaired = false;
  // Entries with an unknown id go; built-in ids that are missing come back, visible.
  auto known = [&](uint16_t e) { return std::find(builtIn.begin(), builtIn.end(), uint16_t(e & 0x0FFF)) != builtIn.end(); };
  size_t before = cols.size();
  std::erase_if(cols, [&](uint16_t e) { return !known(e); });
  repaired = cols.size() != before;
  for (uint16_t id : builtIn) {
    bool have = std::any_of(cols.begin(), cols.end(), [&](uint16_t e) { return (e & 0x0FFF) == id; });
    if (!have) {
      cols.push_back(uint16_t(id | 0x8000));
      repaired = true;
    }
  }
  if (repaired) changes |= bit;
}

std::vector<uint8_t> columnBytes(const std::vector<uint16_t>& cols) {
  std::vector<uint8_t> b;
  for (uint16_t c : cols) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
  return b;
}

void reportNoMemory() { ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 257, ztutil::utilErrorText(262, nullptr).c_str()); }

void reportTooLong(const std::string& path) {
  ztutil::utilErrorReport(0, plat::MB_ICONEXCLAMATION, ztutil::ERR_TEXT_ALONE,
                          ("The folder is too long to be kept as a phonebook folder: " + path).c_str());
}

// A block's folders as a fresh block: every whole folder that fits in the largest block.
std::vector<uint8_t> packFolders(const std::vector<std::string>& folders, bool* allFit) {
  std::vector<uint8_t> b;
  *allFit = true;
  for (const auto& f : folders) {
    if (f.empty()) continue;
    // A folder that does not fit is left out whole: a cut path would name another folder.
    if (b.size() + f.size() + 1 + 1 > kFoldersBlockMax) {
      *allFit = false;
      reportTooLong(f);
      continue;
    }
    b.insert(b.end(), f.begin(), f.end());
    b.push_back(0);
  }
  // An empty string ends the block: "/a" and "/b" pack to 2F 61 00 2F 62 00 00. With no folders
  // the block is a single zero byte.
  b.push_back(0);
  return b;
}

void repaint() {
  if (prefsHooks().repaintMinimised) prefsHooks().repaintMinimised();
}

// The password hash is taken over the text with ASCII letters folded to upper case, so the
// prompt accepts any mix of cases.
std::string foldCase(const char* text) {
  // Setting and checking a password must both fold this way, or a stored hash would no longer
  // match. Null counts as empty text, and bytes outside a to z stay as they are.
  std::string s(text ? text : "");
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

bool sodiumReady() {
  // sodium_init gives 1 when the library is already set up, so only a negative result is a
  // failure. The static keeps the first answer for the rest of the run.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::vector<std::string> prefsUnpackFolders(const std::vector<uint8_t>& block) {
  std::vector<std::string> out;
  size_t i = 0;
  size_t end = std::min<size_t>(block.size(), kFoldersBlockMax);
  // Reads what packFolders writes: strings follow one another, and an empty one ends the list. 2F
  // 61 00 2F 62 00 00 gives "/a" and "/b", while 2F 61 00 2F 62 gives just "/a".
  while (i < end && block[i] != 0) {
    size_t j = i;
    while (j < end && block[j] != 0) ++j;
    if (j == end) break;  // an unterminated last string is not a folder
    out.emplace_back(reinterpret_cast<const char*>(block.data() + i), j - i);
    i = j + 1;
  }
  return out;
}

std::vector<uint8_t> prefsPathToBytes(const std::string& path) {
  // Stored as a 16-bit length and then the text without a terminator: "ab" becomes 02 00 61 62. A
  // path that is too long is cut to FL_MAX_PATH - 1 bytes.
  size_t n = std::min<size_t>(path.size(), utility::FL_MAX_PATH - 1);
  std::vector<uint8_t> b = u16Bytes(uint16_t(n));
  b.insert(b.end(), path.begin(), path.begin() + long(n));
  return b;
}

std::string prefsPathFromBytes(const std::vector<uint8_t>& b) {
  if (b.size() < 2) return {};
  // The stored length is not relied on beyond the bytes present: a length of 10 followed by 3
  // bytes reads 3. A zero byte inside the text ends it early.
  size_t n = std::min<size_t>(size_t(b[0] | (b[1] << 8)), b.size() - 2);
  std::string s(reinterpret_cast<const char*>(b.data() + 2), n);
  if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

int prefsLoad(SFHANDLE profile, ProgramPrefs** out) {
  *out = nullptr;
  // The reads below take no handle; they use the source this object selects, so it must live until
  // the last of them. On success the caller owns the record and releases it with prefsFree.
  ProfileScope scope(profile);
  if (!scope.ok()) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, ztutil::ERR_TEXT_ALONE,
                            (std::string("The program settings could not be read from TELVANE.PRF: ") + duLastError()).c_str());
    return -1;
  }
  auto* p = new (std::nothrow) ProgramPrefs;
  if (!p) {
    reportNoMemory();
    *out = nullptr;
    return -1;
  }
  loadColumns(5102, kColumns4000, PCB_COLUMNS_4000, p->columns4000, p->changeBits);
  loadColumns(5103, kColumns5000, PCB_COLUMNS_5000, p->columns5000, p->changeBits);
  p->wallpaper = read16(S5100, 5106, 1);
  p->viewMode = int16_t(read16(S5100, 5107, 0));
  // 0 stands for a missing value here, and it is replaced by 4096 and marked for saving. The
  // restore setting below is treated the same way, with 1 as its default.
  if (p->viewMode == 0) {
    p->viewMode = 4096;
    p->changeBits |= PCB_VIEW_MODE;
  }
  p->sortOrder = read16(S5100, 5108, 0);
  p->restoreSessions = read16(S5000, 5109, 0);
  if (p->restoreSessions == 0) {
    p->restoreSessions = 1;
    p->changeBits |= PCB_RESTORE;
  }
  std::vector<uint8_t> b;
  if (readBytes(S5000, 5002, &b) && b.size() >= 2) p->openSessions = b;
  // The whole stored block is read (up to the largest block size); a folder that does not
  // fit is left out whole rather than cut.
  b.clear();
  std::vector<std::string> folders;
  if (readBytes(S5201, 5202, &b)) folders = prefsUnpackFolders(b);
  // packFolders cannot notice this case, because unpacking has already stopped at the limit. The
  // mark makes the next save replace the oversized block.
  if (b.size() > kFoldersBlockMax) p->changeBits |= PCB_FOLDERS;
  if (folders.empty()) {
    // The folder list is never left empty: the data folder takes the place of a missing or empty
    // block. g_dataFolder must therefore be set before loading.
    folders = {g_dataFolder};
    p->changeBits |= PCB_FOLDERS;
  }
  bool fit = true;
  p->foldersBlock = packFolders(folders, &fit);
  if (!fit) p->changeBits |= PCB_FOLDERS;
  if (!g_pbFolders) g_pbFolders = ztutil::listCreate();
  // The list is filled from the packed block and not from the folders read, so a folder that was
  // left out is missing from both. Entries are appended, so a caller that loads again has to clear
  // the list first.
  for (const auto& f : prefsUnpackFolders(p->foldersBlock)) ztutil::listAppendText(g_pbFolders, f.c_str());
  p->displayMode = read16(S5100, 5110, 33117);
  b.clear();
  if (readBytes(S5100, 5111, &b) && b.size() >= 2) p->filterBlock = b;
  b.clear();
  if (readBytes(S5000, 5021, &b)) p->startupProgram = prefsPathFromBytes(b);
  b.clear();
  if (readBytes(S5000, 5379, &b)) p->keyMapFile = prefsPathFromBytes(b);
  b.clear();
  if (readBytes(S5000, 5022, &b)) p->textViewer = prefsPathFromBytes(b);
  DString pw;
  // This text is the hash made by prefsSetPassword, not the password itself.
  if (duReadString(pw, DU_TEXT_TYPE, S5100, 5137)) p->password = pw.str();
  p->protectOnMinimise = read16(S5100, 5138, 0);
  p->faxDelay = read32(S5100, 5139, 0);
  p->soundOptions = read16(S5100, 5141, 0);
  p->alwaysSave = read16(S5100, 5140, 0);
  *out = p;
  // The hook comes last because it is given the record, which by now has all the values read
  // above.
  if (prefsHooks().loadCriteria) prefsHooks().loadCriteria(p);
  return 0;
}

int prefsSave(ProgramPrefs* p, SFHANDLE profile) {
  if (!p) return 1;
  ProfileScope scope(profile);
  const uint32_t c = p->changeBits;
  struct Item {
    uint32_t bit, section, key;
    std::vector<uint8_t> bytes;
  };
  // Each row ties a change bit to its place in the profile and its stored form. The sections and
  // keys must match those in prefsLoad. An empty session list is written as one zero byte, which
  // loading ignores because it wants at least two.
  std::vector<Item> items = {
      {PCB_FOLDERS, S5201, 5202, p->foldersBlock},
      {PCB_COLUMNS_4000, S5100, 5102, columnBytes(p->columns4000)},
      {PCB_COLUMNS_5000, S5100, 5103, columnBytes(p->columns5000)},
      {PCB_RESTORE, S5000, 5109, u16Bytes(p->restoreSessions)},
      {PCB_OPEN_SESSIONS, S5000, 5002, p->openSessions.empty() ? std::vector<uint8_t>{0} : p->openSessions},
      {PCB_WALLPAPER, S5100, 5106, u16Bytes(p->wallpaper)},
      {PCB_VIEW_MODE, S5100, 5107, u16Bytes(uint16_t(p->viewMode))},
      {PCB_SORT, S5100, 5108, u16Bytes(p->sortOrder)},
      {PCB_DISPLAY, S5100, 5110, u16Bytes(p->displayMode)},
      {PCB_FILTER, S5100, 5111, p->filterBlock},
      {PCB_STARTUP, S5000, 5021, prefsPathToBytes(p->startupProgram)},
      {PCB_KEYMAP, S5000, 5379, prefsPathToBytes(p->keyMapFile)},
      {PCB_VIEWER, S5000, 5022, prefsPathToBytes(p->textViewer)},
      {PCB_PASSWORD, S5100, 5137, std::vector<uint8_t>(p->password.begin(), p->password.end())},
      {PCB_PROTECT, S5100, 5138, u16Bytes(p->protectOnMinimise)},
      {PCB_FAX_DELAY, S5100, 5139, u32Bytes(p->faxDelay)},
      {PCB_AUTOSAVE, S5100, 5140, u16Bytes(p->alwaysSave)},
      {PCB_SOUNDS, S5100, 5141, u16Bytes(p->soundOptions)},
  };
  for (const auto& it : items) {
    if (!(c & it.bit)) continue;
    // The source is tested only for a marked item, so a save with nothing marked goes straight to
    // the flush. The first failed write ends the save: later items are not written and the file is
    // not flushed.
    if (!scope.ok() || !duWriteBinary(it.bytes.data(), uint32_t(it.bytes.size()), it.section, it.key)) {
      ztutil::utilErrorReport(0, plat::MB_ICONSTOP, ztutil::ERR_TEXT_ALONE,
                              "The program settings could not be saved to TELVANE.PRF (status 1).");
      return 1;
    }
  }
  // Flushed even when no item was marked, so other pending changes in the profile reach the disk
  // as well. The result is the flush status, with 0 for success.
  int st = sfFlushSessionFile(profile);
  if (st != 0) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, ztutil::ERR_TEXT_ALONE,
                            ("The program settings could not be saved to TELVANE.PRF (status " + std::to_string(st) + ").").c_str());
  }
  return st;
}

int prefsSaveCustomSort(const std::vector<std::string>& lines) {
  int failed = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string path = lines[i];
    // Relative lines are taken from the data folder, and absolute ones stand as they are.
    if (!path.empty() && path[0] != '/') path = g_dataFolder + "/" + path;
    // A line whose file is gone is reported, not made anew as an empty session file.
    SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_EXISTING);
    int st = h ? 0 : sfLastStatus();
    if (h) {
      // The place is read back as a signed word: past 32767 it would sort first, so it stops there.
      uint16_t place = uint16_t(std::min<size_t>(i, 0x7FFF));
      uint8_t index[2] = {uint8_t(place & 0xFF), uint8_t(place >> 8)};
      if (sfPutSessionItem(h, 88, 2, index) != 0) st = sfLastStatus();
      int closed = sfCloseSessionFile(h);
      // The file is closed even after a failed write, and the earlier status is kept because it
      // tells the real cause.
      if (st == 0) st = closed;
    }
    if (st != 0) {
      // One bad file does not stop the rest; the return value is the number that failed.
      ++failed;
      ztutil::utilErrorReport(0, plat::MB_ICONSTOP, ztutil::ERR_TEXT_ALONE,
                              ("The session file " + path + " could not be saved (status " + std::to_string(st) + ").").c_str());
    }
  }
  return failed;
}

int prefsSaveCustomSort(const QListWidget* listBox) {
  std::vector<std::string> lines;
  if (listBox)
    for (int i = 0; i < listBox->count(); ++i) lines.push_back(listBox->item(i)->text().toStdString());
  return prefsSaveCustomSort(lines);
}

void prefsFree(ProgramPrefs* p) {
  if (!p) return;
  // The criteria go first, while the record that the hook receives is still whole.
  if (p->activeFilter && prefsHooks().freeCriteria) prefsHooks().freeCriteria(p);
  // The global pointer is cleared when it means this record, so the accessors that test it for
  // null do not reach freed memory.
  if (g_prefs == p) g_prefs = nullptr;
  delete p;
}

void prefsSetPbViewMode(int mode) {
  if (!g_prefs) return;
  // A mode with 0x8000 set is not stored. The call then only applies the mode already kept, for
  // example when the view has to be set up again.
  if (!(mode & 0x8000)) {
    g_prefs->viewMode = int16_t(mode);
    g_prefs->changeBits |= PCB_VIEW_MODE;
  }
  if (prefsHooks().applyViewMode && (!prefsHooks().phonebookExists || prefsHooks().phonebookExists()))
    prefsHooks().applyViewMode(g_prefs->viewMode);
}

int prefsGetPbViewMode() {
  if (!g_prefs) return 4096;
  // A stored value with 0x8000 set is negative as a signed word. Reading such a mode also applies
  // it, so this getter can change the view.
  if (g_prefs->viewMode < 0) prefsApplyPbViewMode();
  return g_prefs->viewMode;
}

void prefsApplyPbViewMode() {
  if (g_prefs && prefsHooks().applyViewMode) prefsHooks().applyViewMode(g_prefs->viewMode);
}

int prefsPbSortOrder(int, int order) {
  if (!g_prefs) return 0;
  // Order 0 is a question and changes nothing; any other value is stored, marked and returned.
  if (order == 0) return g_prefs->sortOrder;
  g_prefs->sortOrder = uint16_t(order);
  g_prefs->changeBits |= PCB_SORT;
  return order;
}

int prefsSetPbDisplay(ProgramPrefs* p, int mode) {
  if (!p) return mode;
  // Only these two modes are stored, and only when they differ from the current one. The mode
  // asked for is returned either way, so the result does not show whether it was kept.
  if ((mode == 33117 || mode == 33126) && p->displayMode != mode) {
    p->displayMode = uint16_t(mode);
    p->changeBits |= PCB_DISPLAY;
  }
  return mode;
}
int prefsGetPbDisplay(ProgramPrefs* p) { return p ? p->displayMode : 33117; }

// The pointer leads into the live record. A caller that edits the text must then call
// prefsStartupProgramChanged, or the edit is not saved; the viewer and key map pairs below work
// the same way. The pointer ends with the record.
std::string* prefsGetStartupProgram() { return g_prefs ? &g_prefs->startupProgram : nullptr; }
void prefsStartupProgramChanged() {
  if (g_prefs) g_prefs->changeBits |= PCB_STARTUP;
}
std::string* prefsGetTextViewer() { return g_prefs ? &g_prefs->textViewer : nullptr; }
void prefsTextViewerChanged() {
  if (g_prefs) g_prefs->changeBits |= PCB_VIEWER;
}
std::string* prefsGetKeyMapFile() { return g_prefs ? &g_prefs->keyMapFile : nullptr; }
void prefsKeyMapFileChanged() {
  if (g_prefs) g_prefs->changeBits |= PCB_KEYMAP;
}

int prefsSetWallpaper(int value) {
  if (!g_prefs) return 0;
  // Values above 1 switch the setting over: with wallpaper at 1, a value of 2 gives 0. The repaint
  // below happens even when nothing changed.
  int v = value > 1 ? !g_prefs->wallpaper : value;
  if (v != g_prefs->wallpaper) {
    g_prefs->wallpaper = uint16_t(v);
    g_prefs->changeBits |= PCB_WALLPAPER;
  }
  repaint();
  return g_prefs->wallpaper;
}
int prefsGetWallpaper() { return g_prefs ? g_prefs->wallpaper : 0; }

bool prefsStorePbFolders(ztutil::UtilList* list) {
  if (!g_prefs) return false;
  bool fit = true;
  // This is the step that brings the block in line with an edited list. The block is replaced and
  // marked even when false is returned, and then holds just the folders that fitted.
  g_prefs->foldersBlock = packFolders(ztutil::listTexts(list), &fit);
  g_prefs->changeBits |= PCB_FOLDERS;
  return fit;
}

namespace {

std::string nearestFolder(const std::string& path) {
  std::string abs = path;
  // An absolute path is taken as it stands (never cut to a buffer's size).
  if (path.empty() || path[0] != '/')
    if (!utility::flMakeAbsolute(nullptr, path, abs)) abs = path;
  // Climbs until an existing folder is found: "/a/b/c.txt" gives "/a/b", or "/a" if b is gone.
  // "/x" goes on to "/", and "/" to the empty text, so the loop ends.
  while (!abs.empty()) {
    if (utility::flIsFolder(nullptr, abs) == 1) return abs;
    auto slash = abs.find_last_of('/');
    if (slash == std::string::npos) return {};
    abs = slash == 0 ? (abs == "/" ? std::string() : std::string("/")) : abs.substr(0, slash);
  }
  return {};
}

// 0 nothing to add, 1 to add, -1 refused (too long).
int folderToAdd(const std::string& folder, std::string* normalised) {
  // Tested before normalising, so the limit applies to the folder as found on disk.
  if (folder.size() > kFolderPathMax) {
    // A path longer than a folder entry holds is refused, never cut.
    reportTooLong(folder);
    return -1;
  }
  std::string n;
  if (!utility::flNormalizeFolder(nullptr, folder, n)) n = folder;
  // The new folder is compared in normalised form through flSamePath, so another spelling of a
  // listed folder is not added twice.
  for (const auto& f : ztutil::listTexts(g_pbFolders))
    if (utility::flSamePath(nullptr, f, n) == 1) return 0;
  // With an empty list the data folder is understood, so naming it adds nothing. The same answer
  // is given when the data folder is not known.
  if (ztutil::listCount(g_pbFolders) == 0 && (g_dataFolder.empty() || utility::flSamePath(nullptr, n, g_dataFolder) == 1))
    return 0;
  *normalised = n;
  return 1;
}

bool addFolder(const std::string& n) {
  if (!g_pbFolders) g_pbFolders = ztutil::listCreate();
  // The list changes first and the block is then packed from it, so both hold the new folder if it
  // fits. A result of 0 from the list means success.
  if (ztutil::listAppendText(g_pbFolders, n.c_str()) != 0) return false;
  return prefsStorePbFolders(g_pbFolders);
}

}  // namespace

bool prefsAddPbFolder(const std::string& path) {
  std::string folder = nearestFolder(path), n;
  if (folder.empty()) return false;
  // Adds without asking; prefsOfferPbFolder follows the same steps with a question in between.
  return folderToAdd(folder, &n) == 1 && addFolder(n);
}

bool prefsOfferPbFolder(const std::string& path) {
  if (path.empty()) return false;
  std::string folder = nearestFolder(path), n;
  // Known and refused folders drop out before the question, so the user is asked only about a
  // folder that would be new.
  if (folder.empty() || folderToAdd(folder, &n) != 1) return false;
  int answer = ztutil::utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONQUESTION, 3151, n.c_str());
  if (answer == plat::IDNO) return false;
  return addFolder(n);
}

ProgramPrefs* prefsSetPassword(ProgramPrefs* p, const char* text) {
  if (!p) return nullptr;
  // Null or empty text removes the password, and that change is marked for saving too.
  if (!text || !*text) {
    p->password.clear();
  } else {
    if (!sodiumReady()) return nullptr;
    std::string folded = foldCase(text);
    char hash[crypto_pwhash_STRBYTES];
    // The result is a text with a random salt and the cost settings inside, so the same password
    // gives a different text each time. It can be checked only with crypto_pwhash_str_verify, not
    // by comparing texts.
    if (crypto_pwhash_str(hash, folded.data(), folded.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
      sodium_memzero(folded.data(), folded.size());
      return nullptr;  // out of memory: the old password stays
    }
    sodium_memzero(folded.data(), folded.size());
    p->password = hash;
  }
  p->changeBits |= PCB_PASSWORD;
  return p;
}

int prefsHasPassword(const ProgramPrefs* p) { return p && !p->password.empty() ? 1 : 0; }

int prefsCheckPassword(const ProgramPrefs* p, const char* text) {
  // Without a password any text passes, null included. Once there is one, a library that cannot
  // start refuses the text.
  if (!prefsHasPassword(p)) return 1;
  if (!sodiumReady()) return 0;
  std::string folded = foldCase(text);
  // The library's check compares the digests in constant time.
  int ok = crypto_pwhash_str_verify(p->password.c_str(), folded.data(), folded.size()) == 0;
  // The folded copy is plain password text, so it is wiped whether or not the check succeeded.
  sodium_memzero(folded.data(), folded.size());
  return ok;
}

uint32_t prefsGetFaxAnswerDelay(const ProgramPrefs* p) { return p ? p->faxDelay : 0; }
void prefsSetFaxAnswerDelay(ProgramPrefs* p, uint32_t ms) {
  if (!p) return;
  p->faxDelay = ms;
  p->changeBits |= PCB_FAX_DELAY;
}
int prefsGetAutoSave(const ProgramPrefs* p) { return p ? p->alwaysSave : 0; }
void prefsSetAutoSave(ProgramPrefs* p, int v) {
  if (!p) return;
  p->alwaysSave = uint16_t(v);
  p->changeBits |= PCB_AUTOSAVE;
}

}  // namespace shell

namespace shell {

int prefsMoveDataFolder(const std::string& folder) {
  if (!g_profileHandle || !*g_profileHandle || folder.empty()) return SF_ERR_BAD_HANDLE;
  // A reference to the shared handle, so the assignment near the end switches every reader of
  // g_profileHandle.
  SFHANDLE& profile = *g_profileHandle;
  const std::string oldFolder = g_dataFolder;
  const std::string oldPath = sfGetSessionFileName(profile);
  const std::string target = (folder.back() == '/' ? folder : folder + "/") + "TELVANE.PRF";
  // Decides between two ways. Without a profile in the target folder the open one is renamed and
  // goes along with its settings; with one there, that file is opened and its settings replace the
  // present ones.
  const bool carry = utility::flFileExists(nullptr, target) != 1;
  // Without a profile there, this one is written there from now on (the old file stays).
  if (carry && sfSetSessionFileName(profile, target.c_str()) != SF_OK) return sfLastStatus();
  // Pending changes are saved before the switch: into the new file when carrying, otherwise into
  // the old one. If that fails, a renamed profile gets its old path back.
  if (g_prefs && prefsSave(g_prefs, profile) != 0) {
    if (carry) sfSetSessionFileName(profile, oldPath.c_str());
    return SF_ERR_WRITE;
  }
  SFHANDLE next = carry ? profile : sfOpenSessionFileEx(target.c_str(), SF_OPEN_EXISTING);
  if (!next) return sfLastStatus();
  ProgramPrefs* loaded = nullptr;
  // Must come before prefsLoad, which falls back to this folder when the new profile lists none.
  g_dataFolder = folder;
  if (!carry) {
    ProgramPrefs* old = g_prefs;
    if (g_pbFolders) ztutil::listClear(g_pbFolders);
    // g_prefs still holds the old record here, so a failed load can be undone: the new file is
    // closed, the folder name restored and the list rebuilt from the old block.
    if (prefsLoad(next, &loaded) != 0) {
      sfCloseSessionFile(next);
      g_dataFolder = oldFolder;
      if (g_pbFolders && old) {
        ztutil::listClear(g_pbFolders);
        for (const auto& f : prefsUnpackFolders(old->foldersBlock)) ztutil::listAppendText(g_pbFolders, f.c_str());
      }
      return SF_ERR_DAMAGED;
    }
    prefsFree(old);
    g_prefs = loaded;
    // The old file is closed only now, when the new record is in place and no way back is needed.
    sfCloseSessionFile(profile);
    profile = next;
  }
  // The default data folder is stored as the empty text.
  std::string stored = folder == plat::dataFolder() ? std::string() : folder;
  duWriteString(DU_TEXT_TYPE, 5200, 5203, stored.c_str());
  return 0;
}

}  // namespace shell
