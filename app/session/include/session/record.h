// The session record: the in-memory copy of a session's own settings (name, notes, file names,
// transfer options and protocol parameters, logon data, window positions) and its run-time
// status. Loaded from the session file's numbered items; every saved field has a change bit and
// a save writes only the items whose bits are set. No widgets.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/secret.h"
#include "ztutil/nameobj.h"

namespace session {

using ztutil::NameObject;
using SessionFileHandle = uint32_t;

// Change bits of `changeBits`.
enum : uint32_t {
  SREC_NAME = 0x2, SREC_ICON = 0x4, SREC_LOG = 0x8, SREC_CAPTURE = 0x10, SREC_FOLDERS = 0x20,
  SREC_XFER = 0x40, SREC_XMODEM = 0x80, SREC_CIS = 0x100, SREC_ZEZUV = 0x200, SREC_KERMIT = 0x400,
  SREC_YMODEM = 0x800, SREC_ZMODEM = 0x1000, SREC_CAPSTATE = 0x2000, SREC_BSLINES = 0x4000,
  SREC_SAVEDBSLINES = 0x8000, SREC_JUMP = 0x10000, SREC_LOGONSCRIPT = 0x20000, SREC_DROPPROG = 0x40000,
  SREC_NOTES = 0x80000, SREC_COPYFILE = 0x100000, SREC_BATCHFILE = 0x200000, SREC_FILE488 = 0x400000,
  SREC_LOGON = 0x800000, SREC_RECSCRIPT = 0x1000000, SREC_XFERPOS = 0x2000000, SREC_XFERLARGE = 0x4000000,
  SREC_PRECONNECT = 0x8000000, SREC_BSFILE = 0x10000000, SREC_TRANSLATION = 0x40000000,
  SREC_DOWNLOADFLAGS = 0x40000000, SREC_OPTION77 = 0x80000000u,
  SREC_SILENT = 0x66300007u,    // saved, but never a reason to ask
  SREC_MODIFIED = 0x99CFFFF8u,  // the bits that make the session ask to save
};
enum : uint32_t { SREC2_KEYBOARD = 0x1 };

// Run-time status bits.
enum : uint32_t {
  SSTAT_SCRIPT = 0x1, SSTAT_CONNECT_BY_SCRIPT = 0x2, SSTAT_RECORD_LOGON = 0x4, SSTAT_RECORDER_PAUSED = 0x8,
  SSTAT_NO_AUTODOWNLOAD = 0x80, SSTAT_QUIET_DISPLAY = 0x1000,
};

// Bits of the transfer options word.
enum : uint32_t {
  XOPT_ACTION = 0xF00, XOPT_RECEIVED_NAMES = 0x2000, XOPT_RECEIVED_FOLDERS = 0x4000, XOPT_KEEP_PARTIAL = 0x8000,
  XOPT_RECEIVED_TIMES = 0x10000, XOPT_SUBFOLDERS = 0x20000, XOPT_SEND_PATHS = 0x40000,
};

// Engine-link protocol codes.
enum : uint32_t {
  PROTO_XMODEM1K = 1, PROTO_CIS_B = 2, PROTO_ZEZUV = 3, PROTO_KERMIT = 4, PROTO_XMODEM = 5, PROTO_YMODEM = 6,
  PROTO_YMODEMG = 7, PROTO_ZMODEM = 8,
};

// Session-file items of the record.
enum : uint32_t {
  ITEM_GUID = 14, ITEM_NAME = 49, ITEM_ICON = 50, ITEM_XFER_OPTIONS = 54, ITEM_CAPTURE_STATE = 55,
  ITEM_BS_LINES = 56, ITEM_SAVED_BS_LINES = 57, ITEM_JUMP = 58, ITEM_NOTES = 59, ITEM_XMODEM = 65, ITEM_ZEZUV = 67,
  ITEM_YMODEM = 69, ITEM_ZMODEM = 70, ITEM_KERMIT0 = 71, ITEM_KERMIT1 = 72, ITEM_XFER_POS = 73, ITEM_XFER_LARGE = 74,
  ITEM_RECV_PROTO = 75, ITEM_SEND_PROTO = 76, ITEM_OPTION77 = 77, ITEM_KERMIT2 = 78, ITEM_LOGON_FLAGS = 97,
  ITEM_PASSWORD = 98, ITEM_FULLNAME = 99, ITEM_USERID = 100, ITEM_RECORD_TIMEOUT = 101, ITEM_RECORDER_POS_OLD = 102,
  ITEM_RECORDER_SIZE_OLD = 103, ITEM_RECORDER_POS = 104, ITEM_RECORDER_SIZE = 105, ITEM_CAPTURE = 384,
  ITEM_RECORDER_SCRIPT = 392, ITEM_LOGON_SCRIPT = 400, ITEM_BS_FILE = 408, ITEM_DROP_PROGRAM = 416,
  ITEM_PRECONNECT = 424, ITEM_LOG = 432, ITEM_DEFAULT_CAPTURE = 440, ITEM_RECV_FOLDERS = 448, ITEM_SEND_FOLDER = 456,
  ITEM_COPY_FILE = 464, ITEM_BATCH_FILE = 480, ITEM_FILE488 = 488, ITEM_SEND_TEXT = 496, ITEM_TRANSLATION = 504,
  ITEM_DOWNLOAD_FLAGS = 4864, ITEM_KEYBOARD = 5248,
};

constexpr uint32_t kXmodemDefault = 0x15414A, kYmodemDefault = 0x11414A, kZmodemDefault = 0xF52887,
                   kZezuvDefault = 0x60000, kKermitDefault0 = 0x18050970, kKermitDefault1 = 0x10D0000,
                   kKermitDefault2 = 1;

struct LogonData {
  uint8_t recording = 0;
  int32_t skipEvents = 0;
  uint32_t logonFlags = 0;
  uint16_t recordTimeout = 10;
  std::string fullName;
  std::string userId;
  SecretText password;  // the plain text, in memory only
  std::string recordedScriptFile;
  int32_t recorderLeft = 0, recorderTop = 0, recorderWidth = 0, recorderHeight = 0;
};

class SessionRecord {
 public:
  SessionRecord();
  std::string tag = "File";
  std::string fileName;  // name and extension of the session file
  std::string folder;    // its folder, without a trailing "/" (the root keeps its own)
  std::string sessionName;
  std::string notes;
  NameObject logFile{ITEM_LOG}, captureFile{ITEM_CAPTURE}, defaultCaptureFile{ITEM_DEFAULT_CAPTURE};
  int16_t savedCaptureState = 0, captureState = 0;
  std::string runCaptureFile;
  NameObject translationFile{ITEM_TRANSLATION}, recorderScriptFile{ITEM_RECORDER_SCRIPT, NameObject::kList};
  LogonData logon;
  uint32_t recorderWindow = 0;
  uint32_t status = 0;
  uint32_t scriptCount = 0;
  std::string runningScript;
  NameObject backscrollFile{ITEM_BS_FILE}, keyboardFile{ITEM_KEYBOARD}, logonScript{ITEM_LOGON_SCRIPT},
      preConnectProgram{ITEM_PRECONNECT}, dropProgram{ITEM_DROP_PROGRAM};
  std::vector<std::string> sendList, dropList;
  NameObject copyFile{ITEM_COPY_FILE}, batchFile{ITEM_BATCH_FILE}, file488{ITEM_FILE488};
  NameObject receiveFolders0{ITEM_RECV_FOLDERS, 2}, receiveFolder{ITEM_RECV_FOLDERS, 2}, sendFolder{ITEM_SEND_FOLDER, 2};
  uint32_t receiveProtocol = 0, sendProtocol = 0, transferOptions = 0;
  std::array<std::array<uint32_t, 9>, 3> protocolParams{};  // [word][protocol]
  int32_t xferWindowLeft = 0, xferWindowTop = 0;
  uint32_t xferLargeView = 1, xferOption77 = 1;
  uint16_t iconId = 0;               // 17000 to 17031, or 0
  std::vector<uint8_t> iconData;     // the stored icon, when not an id
  NameObject sendTextFile{ITEM_SEND_TEXT};
  int32_t backscrollLines = 250, savedBackscrollLines = 250, jumpScroll = 12;
  void* context = nullptr;
  uint32_t changeBits = 0, changeBits2 = 0;
  uint32_t isDefaultSession = 0;
  uint32_t downloadFlags = 0;
};

// Where the record is loaded from. DATA_FOLDER is the program's data folder; SCREEN_* bound the
// transfer window position (0: no bound).
struct RecordSource {
  SessionFileHandle file = 0;  // 0: a session without a file
  std::string path;            // the session file's path, empty without one
  std::string dataFolder;
  int screenWidth = 0, screenHeight = 0;
  std::string defaultSessionName = "default.zts";
};

// Loads a record; null on failure.
std::unique_ptr<SessionRecord> srecLoad(const RecordSource& src, void* context = nullptr);
// Writes the items whose change bits are set, in the fixed order; 0 or the first failing status.
// TOUCH runs first when any bit is set (the usage statistics note the change).
int srecSaveChanged(SessionRecord& r, SessionFileHandle h, const std::function<void()>& touch = {});
int srecSaveAll(SessionRecord& r, SessionFileHandle h, const std::function<void()>& touch = {});
// Forgets the changes (silent bits stay); true when anything was set.
bool srecForgetChanges(SessionRecord& r);
bool srecIsModified(const SessionRecord& r);
void srecRelease(std::unique_ptr<SessionRecord>& r);

// Accessors.
const std::string& srecGetFileName(const SessionRecord& r);
const std::string& srecGetFolder(const SessionRecord& r);
const std::string& srecGetSessionName(const SessionRecord& r);
void srecSetSessionName(SessionRecord& r, const std::string& name);
bool srecIsComplete(const SessionRecord* r);
bool srecIsDefaultSession(const SessionRecord& r);
void srecSetDefaultSession(SessionRecord& r, bool on);
const std::string& srecGetNotes(const SessionRecord& r);
int srecSetNotes(SessionRecord& r, const std::string& notes);
// The session name as one line of text: line ends and other control characters become blanks.
std::string srecLogSafeName(const SessionRecord& r);

NameObject& srecGetLogFile(SessionRecord& r);
void srecMarkLogFileChanged(SessionRecord& r);

std::string srecGetActiveCaptureFile(const SessionRecord& r);
void srecSetRunCaptureFile(SessionRecord& r, const std::string& path);
void srecMarkCaptureFileChanged(SessionRecord& r);
NameObject& srecGetCaptureFileName(SessionRecord& r);
NameObject& srecGetDefaultCaptureFile(SessionRecord& r);
int16_t srecGetSavedCaptureState(const SessionRecord& r);
void srecSetSavedCaptureState(SessionRecord& r, int16_t v);
int16_t srecGetCaptureState(const SessionRecord& r);
// The status bar is told through the hook the session layer sets.
void srecSetCaptureState(SessionRecord& r, int16_t v);
extern std::function<void(SessionRecord&)> g_captureStateChanged;

std::string srecGetActiveReceiveFolder(const SessionRecord& r);
NameObject& srecGetSavedReceiveFolders(SessionRecord& r);
NameObject& srecGetReceiveFolder(SessionRecord& r);
void srecMarkReceiveFolderChanged(SessionRecord& r);
NameObject& srecGetSendFolder(SessionRecord& r);
void srecMarkSendFolderChanged(SessionRecord& r);

uint32_t srecGetTransferOptions(const SessionRecord& r);
void srecSetTransferOptions(SessionRecord& r, uint32_t v);
uint32_t srecGetReceiveProtocol(const SessionRecord& r);
void srecSetReceiveProtocol(SessionRecord& r, uint32_t p);
void srecSetReceiveProtocolQuiet(SessionRecord& r, uint32_t p);
uint32_t srecGetSendProtocol(const SessionRecord& r);
void srecSetSendProtocol(SessionRecord& r, uint32_t p);
uint32_t srecGetExistingFileAction(const SessionRecord& r);
void srecSetExistingFileAction(SessionRecord& r, uint32_t action);
uint32_t srecGetUseReceivedNames(const SessionRecord& r);
void srecSetUseReceivedNames(SessionRecord& r, uint32_t on);
uint32_t srecGetUseReceivedTimes(const SessionRecord& r);
void srecSetUseReceivedTimes(SessionRecord& r, uint32_t on);
uint32_t srecGetSendSubfolders(const SessionRecord& r);
void srecSetSendSubfolders(SessionRecord& r, uint32_t on);
uint32_t srecGetSendPaths(const SessionRecord& r);
void srecSetSendPaths(SessionRecord& r, uint32_t on);
uint32_t srecGetUseReceivedFolders(const SessionRecord& r);
void srecSetUseReceivedFolders(SessionRecord& r, uint32_t on);
uint32_t srecGetKeepPartialFiles(const SessionRecord& r);
void srecSetKeepPartialFiles(SessionRecord& r, uint32_t on);

void srecGetProtocolParams(const SessionRecord& r, uint32_t protocol, uint8_t block[12]);
void srecSetProtocolParams(SessionRecord& r, uint32_t protocol, const uint8_t block[12]);
uint32_t srecGetZezuvParams(const SessionRecord* r);
void srecSetZezuvParams(SessionRecord* r, uint32_t v);
uint32_t srecGetCisParams(const SessionRecord* r);
void srecSetCisParams(SessionRecord* r, uint32_t v);
uint32_t srecGetZmodemParams(const SessionRecord* r);
void srecSetZmodemParams(SessionRecord* r, uint32_t v);
void srecGetKermitParams(const SessionRecord* r, uint32_t words[3]);
void srecSetKermitParams(SessionRecord* r, const uint32_t words[3]);
uint32_t srecGetXmodemParams(const SessionRecord* r);
void srecSetXmodemParams(SessionRecord* r, uint32_t v);
uint32_t srecGetYmodemParams(const SessionRecord* r);
void srecSetYmodemParams(SessionRecord* r, uint32_t v);

int32_t srecGetBackscrollLines(const SessionRecord& r);
void srecSetBackscrollLines(SessionRecord& r, int32_t v);
int32_t srecGetSavedBackscrollLines(const SessionRecord& r);
void srecSetSavedBackscrollLines(SessionRecord& r, int32_t v);
int32_t srecGetJumpScroll(const SessionRecord& r);
void srecSetJumpScroll(SessionRecord& r, int32_t v);

NameObject& srecGetRecorderScriptFile(SessionRecord& r);
void srecMarkRecorderScriptChanged(SessionRecord& r);
const LogonData& srecGetLogonData(const SessionRecord& r);
void srecSetLogonData(SessionRecord& r, const LogonData& d);
uint32_t srecGetRecorderWindow(const SessionRecord& r);
void srecSetRecorderWindow(SessionRecord& r, uint32_t w);
NameObject& srecGetLogonScript(SessionRecord& r);
void srecMarkLogonScriptChanged(SessionRecord& r);
NameObject& srecGetDropProgram(SessionRecord& r);
void srecMarkDropProgramChanged(SessionRecord& r);
NameObject& srecGetPreConnectProgram(SessionRecord& r);
void srecMarkPreConnectProgramChanged(SessionRecord& r);
NameObject& srecGetTranslationFile(SessionRecord& r);
void srecMarkTranslationFileChanged(SessionRecord& r);

NameObject& srecGetCopyFile(SessionRecord& r);
void srecMarkCopyFileChanged(SessionRecord& r);
NameObject& srecGetBatchFile(SessionRecord& r);
void srecMarkBatchFileChanged(SessionRecord& r);
NameObject& srecGetBackscrollFile(SessionRecord& r);
void srecMarkBackscrollFileChanged(SessionRecord& r);
NameObject& srecGetKeyboardFile(SessionRecord& r);
void srecMarkKeyboardFileChanged(SessionRecord& r);
NameObject& srecGetSendTextFile(SessionRecord& r);

const std::vector<std::string>& srecGetSendList(const SessionRecord& r);
std::vector<std::string> srecSetSendList(SessionRecord& r, std::vector<std::string> list);
const std::vector<std::string>& srecGetDropList(const SessionRecord& r);
std::vector<std::string> srecSetDropList(SessionRecord& r, std::vector<std::string> list);

uint32_t srecGetTransferWindowPos(const SessionRecord& r);
void srecSetTransferWindowPos(SessionRecord& r, int32_t left, int32_t top);
uint32_t srecGetTransferLargeView(const SessionRecord& r);
void srecSetTransferLargeView(SessionRecord& r, uint32_t v);
uint32_t srecGetTransferOption77(const SessionRecord& r);
void srecSetTransferOption77(SessionRecord& r, uint32_t v);

uint32_t srecGetDownloadFlags(const SessionRecord& r);
uint32_t srecGetDownloadFlag(const SessionRecord& r, uint32_t bits);
void srecSetDownloadFlag(SessionRecord& r, uint32_t bits, uint32_t on);

}  // namespace session
