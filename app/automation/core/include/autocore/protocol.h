// What the automation server and the script object model share: the result codes of the
// automation interface, the protocol numbers as clients name them, the port-mode bits, the
// ASCII-transfer flag word, capture and printer bits, and the reading of command texts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ztutil/conn.h"
#include "ztutil/driver_interface.h"

namespace autocore {

// Result codes every client of the automation interface sees.
enum : int16_t {
  TV_ERR_OK = 0, TV_ERR_BAD_CMD = -1, TV_ERR_BAD_PARAM = -2, TV_ERR_BAD_HANDLE = -3, TV_ERR_NO_MEMORY = -4,
  TV_ERR_NO_SESSION = -5, TV_ERR_TIMED_OUT = -6, TV_ERR_BUSY = -7, TV_ERR_CONNECTION_LOST = -8,
  TV_ERR_BUFFER_TOO_SMALL = -9, TV_ERR_DDE_TIMED_OUT = -10, TV_ERR_WAIT_FAILED = -11,
  TV_ERR_CANNOT_ACCESS_FILE = -12, TV_ERR_WRONG_FILE_TYPE = -13, TV_ERR_OPERATION_FAILED = -14,
  TV_ERR_MAX_ERR = -14,
};

// ---- transfer protocols ----
// Clients number protocols 1 (ZezuvOraveviv) .. 8 (ZMODEM); the session record keeps the
// engine's codes. One row a protocol, in the clients' order: the scripts' constant, the
// clients' number and the engine's code.
struct ProtocolCode {
  const char* constant;
  int automationCode;
  uint32_t engineCode;
};
const std::vector<ProtocolCode>& protocolCodes();
// 0 for a number outside 1..8.
uint32_t protoEngineCode(int automationCode);
// The client's number of an engine code, or -2 (TV_ERR_BAD_PARAM) when it has none.
int protoAutomationCode(uint32_t engineCode);
enum : int { TV_XFER_SEND = 1, TV_XFER_RECV = 2 };

// ---- connecting ----
// The flag word of the session's connect message for a connect mode (1 learn the logon, 2 do
// not dial, 3 do not log on, 4 answer, 5 answer and hold); 0 for the ordinary connect.
uint32_t connectFlags(long mode);

// ---- port mode bits ----
enum : uint16_t {
  TV_M_7_BIT = 1, TV_M_8_BIT = 2, TV_M_E_PRTY = 4, TV_M_O_PRTY = 8, TV_M_N_PRTY = 16, TV_M_M_PRTY = 32,
  TV_M_S_PRTY = 64, TV_M_1_STOP = 128, TV_M_2_STOP = 256,
};
// The mode bits of a port's settings; empty when a value has no bit.
std::optional<uint16_t> portModeBits(const DeviceCommonSettings& s);
// Applies each recognised group of BITS to S (an unrecognised group leaves its value); true
// when at least one group was recognised.
bool applyPortModeBits(uint16_t bits, DeviceCommonSettings* s);

// ---- ASCII-transfer settings ----
enum : uint16_t {
  TV_AFS_LF = 0x0001, TV_AFS_BLS = 0x0002, TV_AFS_ECHO = 0x0004, TV_AFS_WAIT = 0x0008, TV_AFS_TABS = 0x0010,
  TV_AFR_LF = 0x0020, TV_AFR_7BIT = 0x0040, TV_AFR_ECHO = 0x0080, TV_AFR_WRAP = 0x0100, TV_AFR_HEX = 0x0200,
};
enum : int { TV_AI_FLAGS = 0, TV_AI_WFCHAR = 1, TV_AI_OTABS = 2, TV_AI_CWAIT = 3, TV_AI_LWAIT = 4, TV_AI_ITABS = 5 };
uint16_t asciiFlags(const ztutil::AsciiOptions& o);
// Every switch of the flag word except TV_AFS_TABS (never kept).
void applyAsciiFlags(uint16_t flags, ztutil::AsciiOptions* o);
// The six values in order (TV_AI_FLAGS first).
std::vector<int16_t> asciiValues(const ztutil::AsciiOptions& o);
// Sets value INDEX (1..5) to V.
void applyAsciiValue(int index, int16_t v, ztutil::AsciiOptions* o);

// ---- capture and printer ----
// The capture control word for kind 1..4 and the option as given (absent: 1; 0, negative or
// above 4: 2); empty for another kind.
std::optional<uint32_t> captureWord(int kind, std::optional<int> option);
// The printer-capture flags for kind 1..3 and mode 1..2; empty otherwise.
std::optional<uint32_t> printerFlags(int kind, int mode);

// ---- phonebook view modes and window bits ----
// View 1..5 to the preference's mode word; 0 for another number.
int pbViewModeWord(int view);
int pbViewNumber(int modeWord);
enum : uint16_t { TV_FRAME_IS_ACTIVE = 1, TV_FRAME_IS_ICONIC = 2, TV_SESSION_IS_ACTIVE = 4, TV_SESSION_IS_ICONIC = 8 };

// ---- command texts ----
// The command word: the characters before the first "(", "<" or the end.
std::string_view commandWord(std::string_view text);
// Number N (0 the first, after "("; each further after the next ","), read as the utility
// library reads numbers (leading blanks, a sign, decimal digits; anything else ends it);
// empty when its "(" or "," is missing.
std::optional<long> argNumber(std::string_view text, int n);
// The text between the first "(" and the ")" that closes it, parentheses inside counted;
// without that ")" the rest. Empty without "(".
std::string argTextNested(std::string_view text);
// The text after the first "(" up to the command's last ")" (the rest when there is none).
// A single text argument may hold any ")" of its own, so "report (1).txt" stays whole.
// NEEDCLOSE: empty result when no ")" follows.
std::optional<std::string> argTextToLast(std::string_view text, bool needClose = false);
// The text after the N-th "," (counted from the "(") up to the ")" that closes the command,
// parentheses inside counted; empty optional when that "," is missing.
std::optional<std::string> argTextAfterComma(std::string_view text, int n);
// The strings of a wait command: after the ")" closing its numbers, each string up to the
// next single "|" ("||" stands for "|"), an empty string ending the list.
std::vector<std::string> waitStrings(std::string_view text);

// Bounds on what reaches the server from outside.
constexpr size_t kItemMax = 255;     // an item name (an atom's name)
constexpr size_t kPokeMax = 4096;    // poked data

}  // namespace autocore
