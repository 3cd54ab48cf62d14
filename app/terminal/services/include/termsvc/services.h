// The text services of a session that need no window: the per-session state, file names,
// Copy to File and Paste from File, the Copy Link data, capture control and snapshot, and the
// ASCII Setup's number rules.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "termsvc/find.h"
#include "termsvc/textsource.h"

namespace session {
struct SessionContext;
}

namespace termsvc {

struct BackscrollFile;  // backscroll_file.h

// What the text services keep for one session, made on first use, gone with termsvcRelease.
struct ServiceState {
  FindState* find = nullptr;
  std::unique_ptr<BackscrollFile> backscroll;
  std::unique_ptr<TextSource> source;
  std::string linkPattern;  // Copy Link's pattern: first byte the kind 1..5, then the pattern
  int lastLinkItem = 17;    // "PatternSearch"
  ServiceState();
  ~ServiceState();
};
ServiceState& serviceState(session::SessionContext& c);
ServiceState* findServiceState(session::SessionContext& c);
// Drops the session's state (its find dialog, backscroll file, source) at the session's end.
void termsvcRelease(session::SessionContext& c);

// ---- folders and names
// The session file's folder, else the data folder, else the program folder.
std::string sessionFolder(session::SessionContext& c);
// A name made absolute against sessionFolder (a name with its own root stays); "*" and "?"
// become "_".
std::string resolveName(session::SessionContext& c, const std::string& name);
// The name with EXT added when its last part has no extension.
std::string withExtension(const std::string& name, const std::string& ext);

// ---- Copy to File / Paste from File
// Resolves the name (".TXT" added) and proves it can be written by opening it for appending;
// 0 and *path, or 1062.
int copyFilePrepare(session::SessionContext& c, const std::string& typed, std::string* path);
// Reads a file to paste: 0 and its bytes, exactly as long as the file; 1088 missing or empty;
// 1029 unreadable.
int pasteFileRead(const std::string& path, std::string* text);
// A text file to send to the host as typed text (a script's or another program's TextSend):
// the name resolved as Paste from File resolves it. True and its bytes (none for an empty
// file); false when it is no readable regular file.
bool textSendFileRead(session::SessionContext& c, const std::string& name, std::string* text);

// ---- Copy Link
extern const char* const kLinkItems[18];
// The first item that begins with the typed text (case-insensitive), or -1.
int copyLinkLookup(const std::string& typed);
// "TELVANE", topic and item, each followed by a zero byte, and one zero byte more.
std::vector<uint8_t> copyLinkData(const std::string& topic, const std::string& item);

// ---- capture
enum : uint16_t {
  CAPT_APPEND = 1,
  CAPT_OVERWRITE = 2,
  CAPT_RENAME_DATE = 3,
  CAPT_RENAME_SEQ = 4,
  CAPT_CHARS = 0x100,
  CAPT_LINES = 0x200,
  CAPT_SCREENS = 0x400,
  CAPT_SNAPSHOT = 0x800,
  CAPT_RAW = 0x1000,
  CAPT_PAUSED = 0x4000,
  CAPT_CAPTURING = 0x8000,
};
constexpr uint32_t ID_CAPT_PAUSE = 33142, ID_CAPT_RESUME = 33143, ID_CAPT_SNAPSHOT = 33144, ID_CAPT_START = 33145,
                   ID_CAPT_STOP = 33146;
// The word a command makes of the stored word, and whether it is stored.
uint16_t captWordFor(uint16_t stored, uint32_t command, bool* store);
// Applies the command to the capture word and sends it with the active capture file to the
// engine (request 13): the engine's answer, 0 without a record or capture file name.
int captControl(session::SessionContext& c, uint32_t message, uint32_t command, uint32_t ignored = 0);
// The 268-byte request 13 block.
std::vector<uint8_t> captRequestBlock(uint16_t word, const std::string& absolutePath);
// Writes the whole screen to a file at once: Append adds, Overwrite replaces the whole file,
// the rename actions write a new name beside an existing one. 0, or 1029 when it cannot be
// written. *written gets the name written.
int captSnapshot(session::SessionContext& c, const std::string& path, uint16_t action, std::string* written = nullptr);

// ---- ASCII Setup
// The wait character as typed: empty 0; a final "h"/"H" hexadecimal, else decimal; false
// when the number is not the whole text.
bool parseWaitChar(const std::string& text, uint32_t* value);
// "%02Xh", 0Dh for a value outside 0..255.
std::string formatWaitChar(uint32_t value);
// The edit an up-down control steps (1264 -> 2044 ...), other ids unchanged.
int tdlgAsciiSpinBuddy(int spinId);
// The value a spin step gives: value - delta when within [lo, hi], else the value unchanged.
int spinStep(int value, int delta, int lo, int hi);

}  // namespace termsvc
