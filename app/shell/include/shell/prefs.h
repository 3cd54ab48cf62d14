// The program preferences record: the phonebook's view, columns, sort, display mode, filter
// and scanned folders, the start-up program, key map and text viewer, the program password
// (a salted hash, never the text), a few options and the list of sessions open at exit.
// Every field has a change bit; a save writes only the settings whose bits are set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ztsf/ztsf.h"

namespace ztutil {
struct UtilList;
}

class QListWidget;

namespace shell {

// Change bits.
enum : uint32_t {
  PCB_COLUMNS_4000 = 0x1,
  PCB_COLUMNS_5000 = 0x2,
  PCB_FOLDERS = 0x4,
  PCB_RESTORE = 0x8,
  PCB_OPEN_SESSIONS = 0x20,
  PCB_VIEW_MODE = 0x40,
  PCB_SORT = 0x80,
  PCB_DISPLAY = 0x100,
  PCB_FILTER = 0x200,
  PCB_STARTUP = 0x400,
  PCB_VIEWER = 0x4000,
  PCB_WALLPAPER = 0x40000,
  PCB_SOUNDS = 0x200000,
  PCB_KEYMAP = 0x800000,
  PCB_FAX_DELAY = 0x1000000,
  PCB_AUTOSAVE = 0x2000000,
  PCB_PROTECT = 0x10000000,
  PCB_PASSWORD = 0x20000000,
};

constexpr uint32_t kFoldersBlockMax = 8100;  // the largest folders block, terminators included
constexpr size_t kFolderPathMax = 255;

struct ProgramPrefs {
  std::vector<uint16_t> columns5000;  // 5100/5103
  std::vector<uint16_t> columns4000;  // 5100/5102
  uint16_t wallpaper = 1;             // 5100/5106
  int16_t viewMode = 4096;            // 5100/5107
  uint16_t sortOrder = 0;             // 5100/5108
  uint16_t restoreSessions = 1;       // 5000/5109: 2 reopen, 1 not
  std::vector<uint8_t> openSessions;  // 5000/5002
  uint16_t displayMode = 33117;       // 5100/5110
  void* activeFilter = nullptr;       // built by the phonebook from the filter block
  std::vector<uint8_t> filterBlock = std::vector<uint8_t>(32, 0);  // 5100/5111
  std::vector<uint8_t> foldersBlock;  // 5201/5202: strings each ended by 0, then a 0
  std::string startupProgram;         // 5000/5021
  std::string keyMapFile;             // 5000/5379
  std::string textViewer;             // 5000/5022
  std::string password;               // 5100/5137: the hash text, empty for none
  uint16_t protectOnMinimise = 0;     // 5100/5138
  uint16_t alwaysSave = 0;            // 5100/5140
  uint32_t faxDelay = 0;              // 5100/5139
  uint16_t soundOptions = 0;          // 5100/5141: bit 0 sounds, bit 1 wave sounds
  uint32_t changeBits = 0;
};

extern ProgramPrefs* g_prefs;
// The handle of the open profile that g_prefs came from (set by whoever opened it; null
// while none is open).
extern SFHANDLE* g_profileHandle;
// The scanned phonebook folders, in use (the folders block is their stored form).
extern ztutil::UtilList* g_pbFolders;

// Hooks of the phonebook that the preferences call (the phonebook installs its own).
struct PrefsHooks {
  void (*loadCriteria)(ProgramPrefs*) = nullptr;  // builds the active filter
  void (*freeCriteria)(ProgramPrefs*) = nullptr;
  void (*applyViewMode)(int mode) = nullptr;      // to the phonebook's list view
  void (*repaintMinimised)() = nullptr;           // minimised frames and the MDI client
  bool (*phonebookExists)() = nullptr;
};
PrefsHooks& prefsHooks();

// Load from the profile "TELVANE.PRF" (an open session file, read through the settings
// library's source over it); 0 and *out set, or -1 and *out null.
int prefsLoad(SFHANDLE profile, ProgramPrefs** out);
// Writes the settings whose bits are set, in order, then flushes the profile. 0 on success;
// else the status (1 for a failed write, the flush's status) after the save-error report.
int prefsSave(ProgramPrefs* prefs, SFHANDLE profile);
void prefsFree(ProgramPrefs* prefs);
// Makes folder the data folder: the preferences are saved and the profile closed, then the
// profile of the new folder is opened and loaded (a folder without "TELVANE.PRF" gets the
// current preferences written there), and setting 5200/5203 records the folder (empty for
// the platform's default data folder). 0 on success; else the failing status, with the old
// data folder and profile back in use.
int prefsMoveDataFolder(const std::string& folder);

void prefsSetPbViewMode(int mode);
int prefsGetPbViewMode();
void prefsApplyPbViewMode();
int prefsPbSortOrder(int ignored, int order);
int prefsSetPbDisplay(ProgramPrefs* prefs, int mode);
int prefsGetPbDisplay(ProgramPrefs* prefs);
std::string* prefsGetStartupProgram();
void prefsStartupProgramChanged();
std::string* prefsGetTextViewer();
void prefsTextViewerChanged();
std::string* prefsGetKeyMapFile();
void prefsKeyMapFileChanged();
int prefsSetWallpaper(int value);
int prefsGetWallpaper();
// Packs a folder list into the folders block. false when a folder did not fit: it is left
// out whole (never cut) and the user is told.
bool prefsStorePbFolders(ztutil::UtilList* list);
bool prefsAddPbFolder(const std::string& path);
bool prefsOfferPbFolder(const std::string& path);
ProgramPrefs* prefsSetPassword(ProgramPrefs* prefs, const char* text);
int prefsHasPassword(const ProgramPrefs* prefs);
int prefsCheckPassword(const ProgramPrefs* prefs, const char* text);
uint32_t prefsGetFaxAnswerDelay(const ProgramPrefs* prefs);
void prefsSetFaxAnswerDelay(ProgramPrefs* prefs, uint32_t ms);
int prefsGetAutoSave(const ProgramPrefs* prefs);
void prefsSetAutoSave(ProgramPrefs* prefs, int value);

// The custom sort of the phonebook: each line (a session file; a relative name is in the data
// folder) gets its index as session-file item 88 (16-bit). 0 when every file took it, else
// the number of files that did not (each reported).
int prefsSaveCustomSort(const std::vector<std::string>& lines);
int prefsSaveCustomSort(const QListWidget* listBox);

// The folders of a folders block, in order.
std::vector<std::string> prefsUnpackFolders(const std::vector<uint8_t>& block);
// The serialised form of a path object (16-bit length, then the bytes) and back.
std::vector<uint8_t> prefsPathToBytes(const std::string& path);
std::string prefsPathFromBytes(const std::vector<uint8_t>& bytes);

}  // namespace shell
