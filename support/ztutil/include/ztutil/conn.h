// The connection layer: the port object (one device and its byte streams), the link object
// (the engine thread's loop, the received-byte path into the terminal and the data hooks,
// text to the host with the ASCII options) and the connection object (connect, state, hang
// up). All three are made on the engine thread; the session side may call them from its own
// thread: calls that touch the device run on the engine thread (they are sent there).
//
// The engine hooks in through LinkEngineHooks: the link calls receiveByte for every received
// byte (then every data hook, in the order they were added), and runTransfer when transfer
// mode is entered; all on the engine thread.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "ztutil/driver_interface.h"
#include "ztutil/notify.h"

namespace ztutil {

class LinkObject;
class ConnectionObject;
class TimerHost;

// ---- Port object -----------------------------------------------------------------------

// Makes a port on the calling (engine) thread; engineWindow is the window whose client the
// connection layer's notifications name as sender. Null on failure.
PortObject* portCreate(plat::HWND engineWindow);
// Frees the port (closing its device first). Called from inside a callback of the port, the
// free waits until that callback has returned.
void portFree(PortObject* port);
// The timer host handed to drivers (portTimerHost); the engine sets its own.
void portSetTimerHost(PortObject* port, TimerHost* host);

// Devices. A driver plug-in is named by its file name ("ZTCWSTD.DLL" -> libZTCWSTD.so beside
// the program; a name with "/" is a path); it is loaded and its device made at once.
// Answers 0, or a DEV_ status (DEV_OPEN_FAILED when the module or an export is missing).
int portAttachDriver(PortObject* port, const std::string& driverFile);
// A device over two descriptors (a socketpair end twice, a pipe pair, stdin/stdout): bytes
// written go to writeFd, bytes read from readFd arrive as received data. It behaves as a
// driver does (receive ring, events 1234-1238); with ownFds the descriptors are closed with it.
int portAttachFds(PortObject* port, int readFd, int writeFd, bool ownFds);
void portDetachDevice(PortObject* port);  // closes the port and frees the device
bool portHasDevice(const PortObject* port);
DeviceHandle portDevice(const PortObject* port);  // the driver's device (for its exports)
// The driver file attached ("" for none; "fd" for the descriptor device).
std::string portDriverName(const PortObject* port);

int portActivate(PortObject* port, const std::string& portName);  // opens the port: 0 or DEV_
int portDeactivate(PortObject* port);
bool portIsOpen(const PortObject* port);
int portReadSysFile(PortObject* port, uint32_t sessionFile);   // the driver's DeviceReadSysFile
int portUpdateSysFile(PortObject* port, uint32_t sessionFile);
// 1 when the device's own settings changed since they were read or saved (DeviceCheckSysFile);
// portClearSysFile marks them saved.
int portCheckSysFile(PortObject* port);
int portClearSysFile(PortObject* port);
// The session's terminal: its emulation id and screen size (0 0 when unknown). A Telnet device
// is told them ("Ttype", "Termsize") when it is attached and whenever they change, so the
// host learns the terminal type and window size at connect and on every change.
void portSetTerminal(PortObject* port, uint32_t emulationId, uint16_t cols, uint16_t rows);

// Byte services (engine thread). Wait limits are in tenths of a second.
int portGetByte(PortObject* port);                       // 60: the next received byte, or -1
size_t portGetBytes(PortObject* port, uint8_t* out, size_t most);  // what is waiting, up to most bytes
int portPurgeInput(PortObject* port);                    // 61: 0 done
// 62: hands the bytes to the device, waiting while it holds sending; 0 when all were
// handed over within the limit, 1 when the time ran out (the rest is not sent), DEV_ status.
int portWrite(PortObject* port, const uint8_t* data, size_t length, uint32_t waitLimit);
int portWaitDrained(PortObject* port, uint32_t waitLimit);  // 64: 0 when sending is idle, 1 time-out
int portPutByte(PortObject* port, uint8_t byte);            // 91: into the 1024-byte output buffer
int portFlush(PortObject* port);                            // 93: writes the output buffer
// 98: sets the transfer read mode (recorded: the modes are the transfer manager's 3 and 5,
// 0 outside transfers); *previous gets the earlier one. 0 done.
int portSetReadMode(PortObject* port, int mode, int* previous = nullptr);
int portReadMode(const PortObject* port);
// 105: asks for transfer mode: the link's runTransfer is called once, later, from the engine
// thread's loop; received bytes then go to the transfer (portGetByte), not to the terminal.
int portEnterTransferMode(PortObject* port, int a = 1, int b = 2);
bool portInTransferMode(const PortObject* port);
int portCancelTransfer(PortObject* port);  // 332: forgets a transfer-mode entry not yet run
// 3: one poll step: serves the engine thread's queued messages (requests among them).
int portPollStep(PortObject* port);
// 100: a driver text command; 0 when the driver did it, its status otherwise.
int portSpecial(PortObject* port, const char* command, char* answer, uint32_t answerSize);

// Getters answer 0 when the port reports the value (device common settings).
int portGetCommon(PortObject* port, DeviceCommonSettings* settings);
int portSetCommon(PortObject* port, const DeviceCommonSettings* settings);
std::string portName(const PortObject* port);
void portSetName(PortObject* port, const std::string& name);

// What the port answers the driver's portSetLinkState, portLineOverride and
// portBufferSizesEditable (driver_interface.h). The link state is the last one a driver
// told (0 idle until then); the line override is 0 and the buffer sizes are editable until
// set otherwise.
uint16_t portLinkState(const PortObject* port);
// How many times the device has reported the line lost (a hang-up, a dropped carrier, a closed
// descriptor); a transfer compares it with the count at its start.
uint32_t portCarrierLosses(const PortObject* port);
void portSetLineOverride(PortObject* port, uint32_t flags);
void portSetBufferSizesEditable(PortObject* port, bool editable);
// An export of the attached driver plug-in by name (null when none or no such export).
void* portDriverExport(const PortObject* port, const char* name);
// The GUI's page host for the drivers' settings pages: handed to every driver attached now
// and to each one attached later (through its DeviceSetPageHost); null takes it back.
void portSetPageHost(drv::PageHost* host);
drv::PageHost* portPageHost();

// Runs f on the port's engine thread (a direct call when already there; otherwise sent, the
// caller waiting); false when the engine thread's window is gone.
bool portRunOnThread(PortObject* port, const std::function<void()>& f);

// ---- Link object -----------------------------------------------------------------------

struct LinkEngineHooks {
  void* context = nullptr;                            // handed back to each call
  void (*receiveByte)(void* context, uint8_t byte) = nullptr;  // the terminal receive operation
  int (*runTransfer)(void* context) = nullptr;        // the transfer's run step
  // Optional: the terminal receive operation for a run of bytes, in place of receiveByte for
  // each; answers how many it took (it stops where a hold bit or a transfer comes up inside
  // the run). The data hooks see the bytes taken, each in order; the link keeps the rest and
  // offers them first once it feeds again (a transfer takes them with linkTakeHeldInput).
  size_t (*receiveRun)(void* context, const uint8_t* bytes, size_t n) = nullptr;
  // Optional: the emulation's key operation for one typed key code (a key press or a
  // character); it appends the bytes the key sends to `out` instead of writing them itself.
  // linkSendText with LINK_SRC_KEYCODES hands every code to it on the engine thread.
  void (*typedKey)(void* context, uint16_t code, std::vector<uint8_t>& out) = nullptr;
};
using LinkDataHook = void (*)(uintptr_t data, uint8_t byte);
// A received-data hook that takes the bytes a run at a time (never an empty run): the bytes the
// terminal took, in order, as a data hook would see them one by one.
using LinkRunHook = void (*)(uintptr_t data, const uint8_t* bytes, size_t n);

// Status bits (104). While any hold bit is set received bytes wait in the receive ring.
enum : uint32_t {
  LINK_HOLD_OUTPUT = 4,        // output to the terminal held (Pause Text Scroll)
  LINK_NO_WATCHES = 8,         // cleared while watches run
  LINK_B_TRANSFER = 16,        // a B transfer the host started is under way
  LINK_IN_PRINT_PUMP = 32,     // the print abort step is pumping messages
  LINK_RESIZE_PENDING = 64,
  LINK_FLUSH_PENDING = 128,
  LINK_TEXT_PENDING = 256,
  // Remote input held for a script: received bytes wait while this and LINK_NO_WATCHES are
  // both set (a watch that runs lets them through to it).
  LINK_REMOTE_HOLD = 512,
  // Received bytes reach the data hooks (watches, capture) but not the terminal.
  LINK_HIDE_INPUT = 0x8000,
  // The graphics emulation's input throttle: a bit of its own, so the pause and the throttle
  // never clear each other's hold.
  LINK_RIP_THROTTLE = 2048,
  // The graphics window holds the line while a question of the host is open and much text waits.
  LINK_RIP_DIALOG = 4096,
  // The start phase of a call (from the call coming up until the session says it is over): a
  // logon task finds the host's first text waiting for its first wait, as with LINK_REMOTE_HOLD.
  LINK_START_HOLD = 0x10000,
  LINK_HOLD_MASK = LINK_HOLD_OUTPUT | LINK_IN_PRINT_PUMP | LINK_RESIZE_PENDING | LINK_FLUSH_PENDING |
                   LINK_TEXT_PENDING | LINK_RIP_THROTTLE | LINK_RIP_DIALOG,
};
// Whether received bytes wait under status word STATUS.
constexpr bool linkInputHeld(uint32_t status) {
  return (status & LINK_HOLD_MASK) != 0 ||
         ((status & LINK_NO_WATCHES) != 0 && (status & (LINK_REMOTE_HOLD | LINK_START_HOLD)) != 0);
}

// Source flags of linkSendText (106).
enum : uint32_t {
  LINK_SRC_TEXT = 0,
  LINK_SRC_KEYCODES = 1,   // 16-bit key codes; the count is in key codes
  LINK_SRC_MACRO = 8,
  LINK_SRC_PASTE = 256,    // clipboard paste and scratch pad
  LINK_SRC_SELECTION = 1024,
  // Sent like the other flags say, but never handed to the send hooks: a logon value or an
  // answer the program types for the user, which a recording names instead of keeping.
  LINK_SRC_UNSEEN = 2048,
};

struct AsciiOptions {
  bool uploadLineFeeds = false;    // upload line ends with LF (CR becomes CR LF)
  bool expandBlankLines = false;   // an empty line is sent as a blank
  bool localEcho = false;          // sent characters are shown on the terminal too
  bool waitForChar = false;        // after each uploaded line wait for waitChar
  uint16_t waitChar = 13;
  bool convertTabs = false;        // outgoing tabs become tabSpaces blanks
  uint16_t tabSpaces = 8;          // 0..20
  uint16_t lineDelayMs = 0;        // 0..5000, after each uploaded line
  uint16_t charDelayMs = 0;        // 0..500, after each uploaded character
  bool appendLineFeeds = false;    // incoming CR is followed by LF on the terminal
  bool strip8thBit = false;        // incoming data forced to 7 bits
  bool remoteEcho = false;         // incoming data echoed to the sender
  bool hexView = false;            // kept for the terminal; the link does not act on it
  uint16_t incomingTabs = 8;       // kept for the terminal
  bool wrapLines = false;          // received lines wrap at the margin; kept for the terminal
};

struct TranslationOptions {
  bool incoming = false;
  bool outgoing = false;
  std::string tableFile;  // at most 260 characters
};

// 102: makes the link over a port (null port: a link that belongs to no connection; sends
// answer failure). Null on failure.
LinkObject* linkCreate(PortObject* port, const LinkEngineHooks& hooks);
void linkFree(LinkObject* link);  // 262; from inside a callback the free waits until it returns
PortObject* linkPort(const LinkObject* link);
void linkSetClientWindow(LinkObject* link, plat::HWND client);  // the session's window
plat::HWND linkClientWindow(const LinkObject* link);
// 103: runs the engine thread's message loop until WM_QUIT, feeding received bytes; answers
// the quit code.
int linkRunMessageLoop(LinkObject* link);
// 104: sets or clears status bits; answers the new status word.
uint32_t linkSetStatusBit(LinkObject* link, uint32_t bits, bool on);
uint32_t linkStatus(const LinkObject* link);
uint32_t linkSetStatus2Bit(LinkObject* link, uint32_t bits, bool on);  // the second status word
uint32_t linkStatus2(const LinkObject* link);
// 107: adds a received-data hook; answers its id (0 on failure). 108 removes it (0 done).
// Hooks may be added and removed from inside hooks; a hook added during a byte sees the next.
uint32_t linkAddDataHook(LinkObject* link, LinkDataHook hook, uintptr_t data, int mode = 2);
int linkRemoveDataHook(LinkObject* link, uint32_t hookId);
// A hook of the same list that is handed runs: while it is the only hook it gets each run in
// one call; with other hooks it gets the bytes one at a time, in their turn. A hook added
// during its call sees the next run. Removed with linkRemoveDataHook.
uint32_t linkAddRunHook(LinkObject* link, LinkRunHook hook, uintptr_t data);
// A hook on what goes to the host: called on the engine thread with each piece of text, typed
// keys and macros as it is written to the port (after the outgoing table and the line-end
// options), never with text sent with LINK_SRC_UNSEEN. Answers its id (0 on failure).
uint32_t linkAddSendHook(LinkObject* link, LinkRunHook hook, uintptr_t data);
int linkRemoveSendHook(LinkObject* link, uint32_t hookId);  // 0 done
// 106: copies the bytes and sends them to the host with the ASCII options; pacing (delays,
// waiting for a character) runs on the engine thread. 0 when accepted.
int linkSendText(LinkObject* link, const uint8_t* data, size_t count, uint32_t sourceFlags);
size_t linkPendingUpload(const LinkObject* link);  // bytes still waiting for pacing
void linkCancelUpload(LinkObject* link);
// 4: text queued after this call goes to the host ms milliseconds after what was queued
// before it has gone (the automation command "Pause"); 1 when the pause is queued.
int linkPauseUpload(LinkObject* link, uint32_t ms);
// 100 through the link's port.
int linkDeviceCommand(LinkObject* link, const char* command, char* answer, uint32_t answerSize);
// Feeds bytes through the received-byte path at once (engine thread), as if received.
void linkFeedBytes(LinkObject* link, const uint8_t* data, size_t n);
// Received bytes the terminal has not taken yet (see receiveRun), handed over and forgotten.
std::vector<uint8_t> linkTakeHeldInput(LinkObject* link);

AsciiOptions linkGetAsciiOptions(const LinkObject* link);
void linkSetAsciiOptions(LinkObject* link, const AsciiOptions& options);
// Translation: the incoming table applies to received bytes before the receive options (not
// to a transfer's bytes); the outgoing table to text, typed keys and macros sent. Entry -1
// removes the character. Setting options with another table file reads that file.
TranslationOptions linkGetTranslation(const LinkObject* link);
void linkSetTranslation(LinkObject* link, const TranslationOptions& options);
// The tables changed: the table file is read again (0 when read or when there is none; 1 when
// it cannot be read, and the tables in force stay).
int linkTranslationChanged(LinkObject* link);
// Puts two 256-entry tables in force directly (what a table reader or editor has at hand).
void linkSetTranslationTables(LinkObject* link, const std::array<int16_t, 256>& incoming,
                              const std::array<int16_t, 256>& outgoing);
void linkGetTranslationTables(const LinkObject* link, std::array<int16_t, 256>* incoming,
                              std::array<int16_t, 256>* outgoing);
// Priority 100, 50 or 0: how many received bytes the link hands out per turn of the engine
// thread before its other work (requests, timers) is served (16384, 4096, 1024).
int linkGetPriority(const LinkObject* link);
void linkSetPriority(LinkObject* link, int priority);
// Start phase of a call: from connect until the session says it is over. With the hold on (a
// session that ends every start phase asks for it), received text waits meanwhile unless a watch
// runs (LINK_START_HOLD).
void linkHoldStartPhase(LinkObject* link, bool on);
void linkNoteCall(LinkObject* link);
void linkEndStartPhase(LinkObject* link);
bool linkInStartPhase(const LinkObject* link);
// The connection layer's own notifications to the client window (codes 30009 ... 30047).
bool linkNotifyClient(LinkObject* link, uint16_t code, uint16_t value);

// Lookup for the session side: the link whose client window is `client` (0 when none).
LinkObject* linkFindByClient(plat::HWND client);
// The link object a port serves (null when none).
LinkObject* portLink(const PortObject* port);

// ---- Connection object ----------------------------------------------------------------

enum : uint16_t { CNCT_IDLE = 0, CNCT_BUSY = 1, CNCT_CONNECTED = 2 };
// The state word cnctGetState reports besides those: a line that answers, while no caller came.
enum : uint16_t { CNCT_WORD_WAITING = 5 };
// Answers of cnctConnect besides 0 and the device's DEV_ status.
enum : int { CNCT_NOT_SET_UP = 5 };
// Answers of the destination operations for a device that does not dial.
enum : int { CNCT_NOT_TELEPHONE = 10, CNCT_NOT_TELEPHONE_SET = 14 };
// Link types (session item 16, the drivers' DeviceGetCnctLinkID with the top bit cleared).
enum : uint32_t { LINK_TYPE_SERIAL = 1, LINK_TYPE_TELNET = 2, LINK_TYPE_MODEM = 4 };
// Connect types of cnctConnectWith: 1 opens the modem line without dialling (terminal mode).
enum : int { CNCT_TYPE_TERMINAL = 1 };

// Why the last call did not come up (or ended), each with its own text (cnctLastErrorText).
enum CnctError : int {
  CNCT_ERR_NONE = 0,
  CNCT_ERR_BUSY,          // the line is busy
  CNCT_ERR_NO_CARRIER,    // the modem answered NO CARRIER
  CNCT_ERR_NO_DIALTONE,
  CNCT_ERR_NO_ANSWER,
  CNCT_ERR_MODEM_TIMEOUT, // no CONNECT within the modem's wait
  CNCT_ERR_MODEM_ERROR,   // the modem refused a command
  CNCT_ERR_MODEM_OPEN,    // the modem's port could not be opened
  CNCT_ERR_TIMED_OUT,     // the TCP call did not come up within the connect time-out
  CNCT_ERR_LOOKUP,        // the host name was not found
  CNCT_ERR_REFUSED,       // the host refused the call (or it failed otherwise: the driver's text)
  CNCT_ERR_CANCELLED,     // hung up before the call came up
};

// The modem of the modem line ("Windows Modem" on "Windows Port"): its serial device and how
// to talk to it.
struct CnctModemSettings {
  std::string device;                   // "/dev/ttyACM0"
  uint32_t speed = 0;                   // 0 keeps the port's speed
  std::string initCommand = "ATZ";
  std::string setupCommand = "ATE0V1";
  std::string dialCommand = "ATDT";
  uint32_t commandTimeoutMs = 5000;     // OK/ERROR answers
  uint32_t connectTimeoutMs = 60000;    // carrier wait: from the dial to CONNECT
  uint32_t redialDelayMs = 3000;        // between two rounds of the numbers
  uint32_t ringsToAnswer = 1;
};

// 144: 0 = done and *out set.
int cnctCreate(LinkObject* link, ConnectionObject** out);
void cnctFree(ConnectionObject* cnct);  // 145 (hangs up first)
ConnectionObject* cnctFromLink(const LinkObject* link);
// The device: a driver file ("ZTCWSTD.DLL") and port name.
int cnctSetDevice(ConnectionObject* cnct, const std::string& driverFile, const std::string& portName);
// The port name alone (the device stays).
int cnctSetPortName(ConnectionObject* cnct, const std::string& portName);
// The device by its display name ("Standard Com Port", "Windows Modem", "Telnet") and its
// set-up module file, which is then loaded (a plain file name beside the program; a module
// that is missing leaves the device usable, cnctSetupModuleHandle answers 0). 0 when the name
// is known.
int cnctSetDeviceModule(ConnectionObject* cnct, const std::string& portText, const std::string& setupModule);
std::string cnctSetupModule(const ConnectionObject* cnct);
plat::HMODULE cnctSetupModuleHandle(const ConnectionObject* cnct);
// The link type of a device display name (0 unknown) and of the connection's device.
uint32_t cnctQueryLinkId(const std::string& displayName);
// The display name of the index-th installed device (its plug-in is beside the program):
// 0 and the name, non-zero past the last.
int ComEnumDrivers(uint32_t index, std::string* displayName);
uint32_t cnctLinkType(const ConnectionObject* cnct);
// The data kinds of a link type: low two bits the phone kind, bits 8-9 the port kind.
uint32_t ComGetDataMask(uint32_t linkType);
// The session file whose device items are read before the port opens (0: none).
void cnctSetSessionFile(ConnectionObject* cnct, uint32_t sessionFile);

// Destination. The plain text (at most 265 characters): for Telnet "HOST", "HOST PORT" or
// "HOST:PORT" (IPv4, IPv6 in brackets, or a name; no port: the device's); for a modem line or a serial port with a modem the
// numbers, joined by 0xFF (a serial port without numbers is a direct line).
int cnctSetDestination(ConnectionObject* cnct, const std::string& text);
// A Telnet destination as the driver's "Connect" takes it ("HOST" or "HOST PORT"): from "HOST",
// "HOST PORT", "HOST:PORT", "[v6-address]", "[v6-address]:PORT" or a bare IPv6 address; "" for
// a blank destination.
std::string cnctTelnetConnectText(const std::string& destination);
// Attaches the connection's device to its port when it has none (its settings read from the
// session file), so its settings page can be shown before any call. 0 or a DEV_ status;
// CNCT_NOT_SET_UP without a device.
int cnctPrepareDevice(ConnectionObject* cnct);
std::string cnctGetDestination(const ConnectionObject* cnct);
// The label of the destination field and its kind word (bit 0: telephone numbers).
int cnctQueryDestinationLabels(const ConnectionObject* cnct, std::string* label, uint16_t* kind);
// Telephone destinations: up to nine numbers of at most 79 characters, the area code (32) and
// the index of the country; CNCT_NOT_TELEPHONE(_SET) for a device that does not dial.
int cnctQueryDestinationEx(const ConnectionObject* cnct, std::vector<std::string>* numbers, std::string* areaCode,
                           int* countryIndex);
int cnctSetDestinationEx(ConnectionObject* cnct, const std::vector<std::string>& numbers, const std::string& areaCode,
                         int countryIndex);
// Dialling translation flags (2 own rules, 4 the system's); 2 until set.
uint16_t cnctQueryTranslation(const ConnectionObject* cnct);
void cnctSetTranslation(ConnectionObject* cnct, uint16_t flags);
void cnctSetModemSettings(ConnectionObject* cnct, const CnctModemSettings& settings);
CnctModemSettings cnctGetModemSettings(const ConnectionObject* cnct);
// How long a TCP call may take to come up (60000 ms until set).
void cnctSetConnectTimeout(ConnectionObject* cnct, uint32_t ms);

// 176: starts a call to the destination. A serial port without numbers opens at once (0,
// connected); a Telnet call or a modem dial (the modem line's, or one through the serial port
// driver) goes on after the answer 0 (state 1) and comes up with notification
// 30010 (state 2), or goes back to idle with cnctLastError set and its text shown.
// CNCT_NOT_SET_UP without a device or destination; DEV_BUSY while a call is under way.
int cnctConnect(ConnectionObject* cnct);
int cnctConnectWith(ConnectionObject* cnct, int type, const void* data, size_t size);
// Waits for a caller (Telnet: listens on the device's TCP port; modem: answers a ring).
int cnctAnswer(ConnectionObject* cnct);
// 185: the state word (0 idle, 1 calling, 2 connected, 5 waiting for a call); 0 done.
int cnctGetState(const ConnectionObject* cnct, uint16_t* state);
uint16_t cnctState(const ConnectionObject* cnct);
int cnctHangUp(ConnectionObject* cnct, int flag = 0);   // 187: 0 done
int cnctCallState(const ConnectionObject* cnct);        // non-zero once the session took part in a call
CnctError cnctLastError(const ConnectionObject* cnct);
std::string cnctLastErrorText(const ConnectionObject* cnct);
// The speed the modem reported with CONNECT (0 when none).
uint32_t cnctConnectSpeed(const ConnectionObject* cnct);
// Hold (flag 0) and release (flag 1) around settings changes; commit applies them to an
// open port. Answers the hold depth.
int cnctHold(ConnectionObject* cnct, int flag);
int cnctCommit(ConnectionObject* cnct);
// Dialling rounds: every number of the destination is tried once a round (1 to 1000).
void cnctSetCallRetries(ConnectionObject* cnct, int retries);
int cnctCallRetries(const ConnectionObject* cnct);
// The calls are a multiple-call run's: a call that fails, once its rounds are used up,
// notifies CNCT_NOTIFY_GAVE_UP, and the run goes on with its next session.
void cnctSetRunCalls(ConnectionObject* cnct, bool on);

// ---- Session settings of the connection object ------------------------------------------

// A country of a destination's country list: its name and dialing code; a list ends with
// an entry whose code is 0.
struct CnctCountry {
  std::string name;
  uint16_t code = 0;
};
// The destination with its country list: the list is the country table (the stored country
// is added at its end when the table does not have its code) and *countryIndex the stored
// country's place in it (a negative index counts as 0). numbers are joined by 0xFF.
int cnctQueryDestinationEx(const ConnectionObject* cnct, std::string* numbers, std::string* areaCode,
                           std::vector<CnctCountry>* countries, int* countryIndex, int withList);
// Stores up to nine numbers of 79 characters (split at 0xFF and CR), the area code (32) and
// the country list[countryIndex]'s code.
int cnctSetDestinationEx(ConnectionObject* cnct, const std::string& numbers, const std::string& areaCode,
                         const std::vector<CnctCountry>& countries, int countryIndex);
// The stored country's dialing code (0: none).
uint16_t cnctCountryCode(const ConnectionObject* cnct);
void cnctSetCountryCode(ConnectionObject* cnct, uint16_t code);
// The system's telephony translation of numbers: not offered here (0).
int cnctQueryTapiTranslateCaps(const ConnectionObject* cnct);
// Seconds to wait for carrier (60 until set), dial retries (1 to 1000, see cnctSetCallRetries)
// and the seconds between two rounds (3 until set), all 16-bit.
uint16_t cnctCarrierWait(const ConnectionObject* cnct);
void cnctSetCarrierWait(ConnectionObject* cnct, uint16_t seconds);
uint16_t cnctRetryInterval(const ConnectionObject* cnct);
void cnctSetRetryInterval(ConnectionObject* cnct, uint16_t seconds);
// Accepting a callback from the remote system (0 or 1).
int cnctCallback(const ConnectionObject* cnct);
void cnctSetCallback(ConnectionObject* cnct, int accept);
// The session's extra modem commands: one line of printable characters, at most 39; other
// characters are dropped. Sent after the modem's own set-up command when it dials.
std::string cnctExtraModemCommands(const ConnectionObject* cnct);
void cnctSetExtraModemCommands(ConnectionObject* cnct, const std::string& commands);
// The four names of the device as a session records them (items 832-835), set together;
// the display name and set-up module also go to cnctSetDeviceModule.
struct CnctDeviceNames {
  std::string portText, setupModule, displayName, portLabel;
  bool operator==(const CnctDeviceNames&) const = default;
};
int cnctSetDeviceAssignment(ConnectionObject* cnct, const CnctDeviceNames& names);
CnctDeviceNames cnctDeviceAssignment(const ConnectionObject* cnct);
// The display name of the device ("Standard Com Port"); the true name is the one shown to
// the user ("Standard Com Port" for the serial device, "Windows Modem", "Telnet").
std::string cnctDeviceName(const ConnectionObject* cnct);
std::string cnctQueryDeviceTrueName(const ConnectionObject* cnct);
// The set-up module of a display name ("ZTXWSTD.DLL"), empty for an unknown one.
std::string cnctSetupModuleOf(const std::string& displayName);
// The driver file of a display name ("ZTCWWS.DLL" for "Telnet"), empty for an unknown one.
std::string cnctDriverFileOf(const std::string& displayName);
// The name of the connection (the session's name).
void cnctSetConnectionName(ConnectionObject* cnct, const std::string& name);
std::string cnctConnectionName(const ConnectionObject* cnct);

// The installed port drivers: 0 and the index-th driver's information (from its plug-in's
// DeviceGetInfo, DeviceGetType and DeviceGetModemDriver), non-zero past the last.
struct CnctDriverInfo {
  std::string displayName, driverFile, typeText, modemDriver;
  uint16_t kind = 0, version = 0;
};
int cnctEnumInstalledDrivers(uint32_t index, CnctDriverInfo* info);
// The port kind of a port type text (a display name): 1 serial, 2 modem line, 3 Telnet, 0 unknown.
uint16_t cnctTypeToKind(const std::string& portType);
// The port-name and connection labels of a kind (the driver's DeviceGetPortLabels and
// DeviceGetConnectionLabels): 0 and the texts, non-zero when the driver has none.
int cnctPortLabels(uint16_t kind, std::string* label, std::string* button);
int cnctConnectionLabels(uint16_t kind, std::string* label, std::string* button);
// A speed text ("19200", " 9600 bps") as a number; 0 when it holds no number.
uint32_t cnctTextToSpeed(const std::string& text);

}  // namespace ztutil
