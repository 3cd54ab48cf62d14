// The exported tv functions: each one builds its command, runs it on the caller's connection
// and turns the answer into its result.
#include <cstring>
#include <fstream>
#include <string>

#include "commands.h"
#include "connection.h"

using namespace zt32auto;

namespace {

// Low byte first: the bytes 01 02 give 0x0201, which is 513, and ff ff gives -1 once the cast
// brings back the sign.
int16_t le16(const Answer& a) { return static_cast<int16_t>(a[0] | (a[1] << 8)); }
// Four bytes, low byte first: 80 25 00 00 gives 0x2580, which is 9600.
int32_t le32(const Answer& a) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // shifted by 24 would run into the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(a[0]) | (static_cast<uint32_t>(a[1]) << 8) |
                              (static_cast<uint32_t>(a[2]) << 16) | (static_cast<uint32_t>(a[3]) << 24));
}

// For commands where only success or failure matters. No answer buffer is handed to runCommand, so
// data the other side sends back is not seen here: 0 means done, anything else is the error code,
// narrowed to 16 bits.
int16_t command(int32_t h, Cmd c, const std::vector<Arg>& args = {}) {
  return static_cast<int16_t>(runCommand(h, c, args));
}

// Errors and values share one result: a nonzero code from runCommand wins, otherwise the first two
// answer bytes are the result. A negative value in the answer therefore reaches the caller looking
// like an error code, which is how a wait reports its time-out.
int16_t requestShort(int32_t h, Cmd c, const std::vector<Arg>& args = {}) {
  // Zeroed first, so an answer of one byte, or none at all, still reads as a defined number with
  // the absent bytes as 0.
  Answer a{};
  int32_t r = runCommand(h, c, args, &a);
  return static_cast<int16_t>(r ? r : le16(a));
}

// Works as requestShort does, but reads four bytes and returns the code or the value at full
// width, as session numbers and baud rates such as 115200 do not fit in 16 bits.
int32_t requestLong(int32_t h, Cmd c, const std::vector<Arg>& args = {}) {
  Answer a{};
  int32_t r = runCommand(h, c, args, &a);
  return r ? r : le32(a);
}

// A text answer into the caller's buffer: cleared first; an answer that does not fit with its
// NUL leaves an empty text and answers -9.
int16_t requestText(int32_t h, Cmd c, const std::vector<Arg>& args, int16_t size, char* buffer) {
  // A size without a buffer is refused before anything is sent. A null buffer with size 0 passes:
  // the command still runs, and a successful answer then ends as TV_ERR_BUFFER_TOO_SMALL.
  if (size > 0 && !buffer) return TV_ERR_BAD_PARAM;
  // Clearing comes before the command, so the caller finds an empty text after a failed command
  // too, not just after an answer that is too long.
  if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
  Answer a{};
  int32_t r = runCommand(h, c, args, &a);
  if (r) return static_cast<int16_t>(r);
  // The text ends at the first NUL. When the answer carries none of its own, the zeroed rest of
  // the array supplies it: the bytes 41 42 43 read as "ABC".
  size_t len = std::strlen(reinterpret_cast<const char*>(a.data()));
  // The size counts the NUL: "abcd" needs 5, so 5 succeeds and 4 is refused. The test for size <=
  // 0 must come first, because a negative size cast to size_t would turn into a huge one and pass.
  if (size <= 0 || len + 1 > static_cast<size_t>(size)) return TV_ERR_BUFFER_TOO_SMALL;
  std::memcpy(buffer, a.data(), len + 1);
  return 0;
}

// The strings of a wait: each with its "|" doubled, a "|" between them. -2 when the whole
// command would pass 255 characters.
int16_t waitForStrings(int32_t h, Cmd c, const std::vector<Arg>& numbers, int16_t count, const char* strings) {
  // The connection is checked before the arguments, so a bad handle is reported as such even when
  // the strings are wrong too.
  if (int32_t bad = scrIsValidConnection(h)) return static_cast<int16_t>(bad);
  // With a count of 0 or less the loop below never runs and strings is never read, so null is
  // allowed there.
  if (count > 0 && !strings) return TV_ERR_BAD_PARAM;
  // Only the word and its numbers are built here, for example "WaitForString(2,1000)". The strings
  // are appended after the closing parenthesis, outside the argument list.
  Built b = buildCommand(c, numbers, TV_ERR_BAD_PARAM);
  if (b.error) return static_cast<int16_t>(b.error);
  // The strings lie back to back, each ended by its own NUL, and s walks through all of them.
  // Nothing marks the end of the block, so the caller must supply at least count strings.
  const char* s = strings;
  for (int i = 0; i < count; ++i) {
    if (i > 0) b.text += '|';
    for (; *s; ++s) {
      // Doubling keeps a bar inside a string apart from the separator: "a|b" and "c" become
      // "a||b|c".
      if (*s == '|') b.text += '|';
      b.text += *s;
      // The limit covers the whole command and counts a doubled bar as two.
      // "WaitForPrompt(1,1,10)" is 21 characters, so 120 bars add 240 and the total of 261 is
      // refused. Checking inside the loop stops the text from growing further.
      if (b.text.size() > 255) return TV_ERR_BAD_PARAM;
    }
    // Steps over the NUL to the first character of the next string; without it the next round
    // would stop at once on the same NUL.
    ++s;
    // An empty string never enters the inner loop, so the separator added for it has to be checked
    // here.
    if (b.text.size() > 255) return TV_ERR_BAD_PARAM;
  }
  Answer a{};
  // The finished text goes straight to scrTransact, because runCommand would build the command
  // from its arguments again and leave out the appended strings. b.text is moved from and must not
  // be used afterwards.
  int32_t r = scrTransact(h, requestFor(c, std::move(b.text), numbers), &a);
  return static_cast<int16_t>(r ? r : le16(a));
}

// The closing step of the send functions. They call it only after each XferSendFile has been
// accepted, and the wait flag selects the command word instead of travelling as an argument.
int16_t sendWait(int32_t h, int16_t wait) { return command(h, wait ? Cmd::XferSendWait : Cmd::XferSendNowait); }

}  // namespace

extern "C" {

// ---- connections ----
int32_t WINAPI tvInitialize(uint32_t window, uint32_t instance, uint32_t, const char* cmdLine) {
  // The third parameter is accepted but not passed on.
  return scrInitialize(window, instance, cmdLine);
}
int16_t WINAPI tvTerminate(int32_t hCon, int16_t) { return scrTerminate(hCon); }
int32_t WINAPI tvGetHWND(int32_t hCon) { return scrGetHWND(hCon); }
int16_t WINAPI tvSleep(int32_t hCon, int32_t milliseconds) { return scrSleep(hCon, milliseconds); }
// Does nothing and answers 0 whatever it is given, without checking the connection. The call that
// hands a procedure to the connection is scrIdleProc.
int16_t WINAPI tvSetIdleProc(int32_t, TVIDLEPROC) { return 0; }
TVIDLEPROC WINAPI scrIdleProc(int32_t hCon, TVIDLEPROC proc) { return scrSetIdle(hCon, proc); }
intptr_t WINAPI scrWndProc(uint32_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return scrClientProc(hwnd, msg, wParam, lParam);
}

// ---- commands answered by acknowledgement ----
int16_t WINAPI tvBlockRemoteInput(int32_t h) { return command(h, Cmd::BlockRemoteInput); }
int16_t WINAPI tvReleaseRemoteInput(int32_t h) { return command(h, Cmd::ReleaseRemoteInput); }
int16_t WINAPI tvClearOutputBuffer(int32_t h) { return command(h, Cmd::ClearOutputBuffer); }
int16_t WINAPI tvClearXferDropList(int32_t h) { return command(h, Cmd::ClearDropList); }
int16_t WINAPI tvClearXferSendList(int32_t h) { return command(h, Cmd::ClearSendList); }
int16_t WINAPI tvCloseSession(int32_t h) { return command(h, Cmd::CloseSession); }
int16_t WINAPI tvDisconnectSession(int32_t h) { return command(h, Cmd::DisconnectSession); }
int16_t WINAPI tvReloadPhonebook(int32_t h) { return command(h, Cmd::ReloadPhonebook); }
int16_t WINAPI tvSavePhonebook(int32_t h) { return command(h, Cmd::SavePhonebook); }
int16_t WINAPI tvSkipConnection(int32_t h) { return command(h, Cmd::SkipConnection); }
int16_t WINAPI tvCaptureBegin(int32_t h, int16_t kind, int16_t mode) { return command(h, Cmd::CaptureBegin, {kind, mode}); }
int16_t WINAPI tvCaptureControl(int32_t h, int16_t code) { return command(h, Cmd::CaptureControl, {code}); }
int16_t WINAPI tvCaptureToPrinterBegin(int32_t h, int16_t kind, int16_t mode) {
  return command(h, Cmd::PrinterBegin, {kind, mode});
}
int16_t WINAPI tvCaptureToPrinterControl(int32_t h, int16_t code) { return command(h, Cmd::PrinterControl, {code}); }
int16_t WINAPI tvConnectSession(int32_t h, int16_t mode) { return command(h, Cmd::ConnectSession, {mode}); }
int16_t WINAPI tvHideInput(int32_t h, int16_t on) { return command(h, Cmd::HideInput, {on}); }
int16_t WINAPI tvSetAdlOverride(int32_t h, int16_t on) { return command(h, Cmd::SetAdlOverride, {on}); }
int16_t WINAPI tvSetDisplay(int32_t h, int16_t view) { return command(h, Cmd::SetPhonebookMode, {view}); }
int16_t WINAPI tvSetEcho(int32_t h, int16_t on) { return command(h, Cmd::SetEcho, {on}); }
int16_t WINAPI tvSetLocalDisplay(int32_t h, int16_t on) { return command(h, Cmd::SetLocalDisplay, {on}); }
int16_t WINAPI tvSetLocalEcho(int32_t h, int16_t on) { return command(h, Cmd::SetLocalEcho, {on}); }
int16_t WINAPI tvSetMessageTimer(int32_t h, int16_t value) { return command(h, Cmd::SetMessageTimer, {value}); }
int16_t WINAPI tvSetPortMode(int32_t h, int16_t bits) { return command(h, Cmd::SetPortMode, {bits}); }
int16_t WINAPI tvSetPulseTone(int32_t h, int16_t pt) { return command(h, Cmd::SetPulseTone, {pt}); }
int16_t WINAPI tvSetRingsForAnswer(int32_t h, int16_t rings) { return command(h, Cmd::SetRings, {rings}); }
int16_t WINAPI tvSetStripTo7Bits(int32_t h, int16_t on) { return command(h, Cmd::StripTo7Bits, {on}); }
int16_t WINAPI tvSetXferProtocol(int32_t h, int16_t direction, int16_t protocol) {
  return command(h, Cmd::SetXferProtocol, {direction, protocol});
}
int16_t WINAPI tvSizeTelvane(int32_t h, int16_t show) { return command(h, Cmd::SizeTV, {show}); }
int16_t WINAPI tvSizePhonebook(int32_t h, int16_t show) { return command(h, Cmd::SizePB, {show}); }
int16_t WINAPI tvSizeSession(int32_t h, int16_t show) { return command(h, Cmd::SizeSession, {show}); }
int16_t WINAPI tvXferDropSend(int32_t h, int16_t wait) { return command(h, Cmd::SendDropList, {wait}); }
int16_t WINAPI tvPause(int32_t h, int32_t ms) { return command(h, Cmd::Pause, {ms}); }
int16_t WINAPI tvSetBaudRate(int32_t h, int32_t speed) { return command(h, Cmd::SetBaudRate, {speed}); }
// The number is the last argument, so it may hold commas: "555 (12), x" is sent unchanged. Its
// parentheses must balance, and null or "(555" is refused with TV_ERR_BAD_PARAM before anything is
// sent.
int16_t WINAPI tvConnectAndDial(int32_t h, int16_t mode, const char* number) {
  return command(h, Cmd::ConnectAndDial, {mode, number});
}
// These three texts travel as <type|name|device>, so a field that contains "|" or ">" is refused:
// it would shift the borders between the fields.
int16_t WINAPI tvSetPortPrefs(int32_t h, const char* type, const char* name, const char* device) {
  return command(h, Cmd::SetPortPrefs, {type, name, device});
}
int16_t WINAPI tvXferReceive(int32_t h, const char* file, int16_t wait) {
  return command(h, wait ? Cmd::ReceiveW : Cmd::ReceiveNW, {file});
}

// ---- commands with one text argument ----
int16_t WINAPI tvComDriverSpecial(int32_t h, const char* t) { return command(h, Cmd::ComDriverSpecial, {t}); }
int16_t WINAPI tvMenuString(int32_t h, const char* t) { return command(h, Cmd::MenuString, {t}); }
int16_t WINAPI tvSetCaptureFileName(int32_t h, const char* f) { return command(h, Cmd::SetCaptureFile, {f}); }
int16_t WINAPI tvSetEmulator(int32_t h, const char* n) { return command(h, Cmd::SetEmulator, {n}); }
int16_t WINAPI tvSetLogFileName(int32_t h, const char* f) { return command(h, Cmd::SetLogFile, {f}); }
int16_t WINAPI tvSetLogonTask(int32_t h, const char* t) { return command(h, Cmd::SetLogonScript, {t}); }
int16_t WINAPI tvSetPortName(int32_t h, const char* n) { return command(h, Cmd::SetPortName, {n}); }
int16_t WINAPI tvSetPortType(int32_t h, const char* t) { return command(h, Cmd::SetPortType, {t}); }
int16_t WINAPI tvTextSend(int32_t h, const char* t) { return command(h, Cmd::TextSend, {t}); }
// The unnamed 16-bit parameter is ignored: calling with 9 and "hi" sends "TypeText(hi)".
int16_t WINAPI tvTypeText(int32_t h, int16_t, const char* t) { return command(h, Cmd::TypeText, {t}); }
int16_t WINAPI tvTypeLocalText(int32_t h, int16_t, const char* t) { return command(h, Cmd::TypeLocalText, {t}); }
int16_t WINAPI tvWriteLogEntry(int32_t h, const char* t) { return command(h, Cmd::WriteLog, {t}); }
int16_t WINAPI tvXferAddToSendList(int32_t h, const char* f) { return command(h, Cmd::AddToSendList, {f}); }
int16_t WINAPI tvSetSessionDataString(int32_t h, int16_t index, const char* t) {
  return command(h, Cmd::SetDataString, {index, t});
}
int16_t WINAPI tvSetXferDirectory(int32_t h, int16_t direction, const char* folder) {
  return command(h, Cmd::SetXferDirectory, {direction, folder});
}
// Zero is refused here without sending anything, but negative values pass: -7 goes out as
// "SetXferParams(-7)". Checking the connection first makes a bad handle win over a zero value.
int16_t WINAPI tvSetXferParameters(int32_t h, int32_t value) {
  if (int32_t bad = scrIsValidConnection(h)) return static_cast<int16_t>(bad);
  return value ? command(h, Cmd::SetXferParams, {value}) : static_cast<int16_t>(TV_ERR_BAD_PARAM);
}
// Only a nonzero wait is accepted, and it is sent with its own value; 0 gives TV_ERR_BAD_PARAM
// instead of a send that does not wait.
int16_t WINAPI tvXferSendFromList(int32_t h, int16_t wait) {
  if (int32_t bad = scrIsValidConnection(h)) return static_cast<int16_t>(bad);
  return wait ? command(h, Cmd::SendFromList, {wait}) : static_cast<int16_t>(TV_ERR_BAD_PARAM);
}
// The result is only 0 or 1: each failure, a bad connection included, becomes 1. When how is 0 the
// && stops before command, so nothing is sent.
int16_t WINAPI tvXferAbort(int32_t h, int16_t how) { return how && command(h, Cmd::XferAbort, {how}) == 0 ? 0 : 1; }

// ---- requests answered by a 16-bit value ----
int16_t WINAPI tvGetDisplay(int32_t h) { return requestShort(h, Cmd::GetPhonebookMode); }
int16_t WINAPI tvGetPortMode(int32_t h) { return requestShort(h, Cmd::GetPortMode); }
int16_t WINAPI tvGetRingsForAnswer(int32_t h) { return requestShort(h, Cmd::GetRings); }
int16_t WINAPI tvGetWindowStateBits(int32_t h) { return requestShort(h, Cmd::GetWindowBits); }
int16_t WINAPI tvGetXferFinalStatus(int32_t h) { return requestShort(h, Cmd::GetXferFinalStatus); }
int16_t WINAPI tvGetXferStatus(int32_t h) { return requestShort(h, Cmd::GetXferStatus); }
int16_t WINAPI tvGetXferProtocol(int32_t h, int16_t direction) { return requestShort(h, Cmd::GetXferProtocol, {direction}); }
// The time limit is part of the command text. A wait that runs out can come back as a normal
// answer holding -6, which requestShort passes on as TV_ERR_TIMED_OUT.
int16_t WINAPI tvWaitForActivity(int32_t h, int32_t ms) { return requestShort(h, Cmd::WaitForActivity, {ms}); }
int16_t WINAPI tvWaitForLines(int32_t h, int16_t lines, int32_t ms) { return requestShort(h, Cmd::WaitForLines, {lines, ms}); }
int16_t WINAPI tvWaitForLull(int32_t h, int32_t quiet, int32_t ms) { return requestShort(h, Cmd::WaitForLull, {quiet, ms}); }
int16_t WINAPI tvWaitForOutputDone(int32_t h, int32_t ms) { return requestShort(h, Cmd::WaitForOutputDone, {ms}); }
int16_t WINAPI tvWaitForXfer(int32_t h, int32_t ms) { return requestShort(h, Cmd::WaitForXfer, {ms}); }

// ---- requests answered by a 32-bit value ----
int32_t WINAPI tvGetBaudRate(int32_t h) { return requestLong(h, Cmd::GetBaudRate); }
int32_t WINAPI tvGetConnectTime(int32_t h) { return requestLong(h, Cmd::GetConnectTime); }
// A negative answer passes through as an error code here as well: -5 is TV_ERR_NO_SESSION, not a
// session number.
int32_t WINAPI tvGetSession(int32_t h) { return requestLong(h, Cmd::GetSession); }
int32_t WINAPI tvGetXferParameters(int32_t h) { return requestLong(h, Cmd::GetXferParams); }
int32_t WINAPI tvGetOpenSession(int32_t h, int16_t index) { return requestLong(h, Cmd::GetOpenSession, {index}); }
int32_t WINAPI tvOpenSession(int32_t h, const char* file) { return requestLong(h, Cmd::CreateSession, {file}); }

// ---- requests answered by a text ----
int16_t WINAPI tvGetCaptureFileName(int32_t h, int16_t n, char* b) { return requestText(h, Cmd::GetCaptureFile, {}, n, b); }
int16_t WINAPI tvGetEmulator(int32_t h, int16_t n, char* b) { return requestText(h, Cmd::GetEmulator, {}, n, b); }
int16_t WINAPI tvGetLogFileName(int32_t h, int16_t n, char* b) { return requestText(h, Cmd::GetLogFile, {}, n, b); }
int16_t WINAPI tvGetPortName(int32_t h, int16_t n, char* b) { return requestText(h, Cmd::GetPortName, {}, n, b); }
int16_t WINAPI tvGetPortType(int32_t h, int16_t n, char* b) { return requestText(h, Cmd::GetPortType, {}, n, b); }
int16_t WINAPI tvGetVersion(int32_t h, int16_t n, char* b) { return requestText(h, Cmd::GetVersion, {}, n, b); }
// The leading number selects the list: 0 here, 1 in tvGetSelectedPhonebookEntry, with the same
// command word for both.
int16_t WINAPI tvGetPhonebookEntry(int32_t h, int16_t index, int16_t n, char* b) {
  return requestText(h, Cmd::GetPhonebookEntry, {0, index}, n, b);
}
int16_t WINAPI tvGetSelectedPhonebookEntry(int32_t h, int16_t index, int16_t n, char* b) {
  return requestText(h, Cmd::GetPhonebookEntry, {1, index}, n, b);
}
int16_t WINAPI tvGetSessionDataString(int32_t h, int16_t index, int16_t n, char* b) {
  return requestText(h, Cmd::GetDataString, {index}, n, b);
}
int16_t WINAPI tvGetXferDirectory(int32_t h, int16_t direction, int16_t n, char* b) {
  return requestText(h, Cmd::GetXferDirectory, {direction}, n, b);
}
int16_t WINAPI tvGetXferDropList(int32_t h, int16_t index, int16_t n, char* b) {
  return requestText(h, Cmd::GetDropList, {index}, n, b);
}
int16_t WINAPI tvGetXferSendList(int32_t h, int16_t index, int16_t n, char* b) {
  return requestText(h, Cmd::GetSendList, {index}, n, b);
}
int16_t WINAPI tvGetRuntimeValue(int32_t h, int16_t kind, int16_t prompt, int16_t n, char* b) {
  return requestText(h, Cmd::GetRuntimeValue, {kind, prompt}, n, b);
}
// n is used twice: as the third number of the command, as in "GetTextFromScreen(2,3,40)", and as
// the size of the caller's buffer.
int16_t WINAPI tvGetTextFromScreen(int32_t h, int16_t row, int16_t column, int16_t n, char* b) {
  return requestText(h, Cmd::GetTextFromScreen, {row, column, n}, n, b);
}
// The second number is 1 when the caller gives a buffer size and 0 otherwise. The caption may not
// hold a comma, since one would end it early and push the rest into the text. With n at 0 the
// command still runs, but its success is reported as TV_ERR_BUFFER_TOO_SMALL.
int16_t WINAPI tvMessageBox(int32_t h, const char* caption, const char* text, int16_t n, char* b, int16_t style) {
  return requestText(h, Cmd::MessageBox, {style, n ? 1 : 0, caption, text}, n, b);
}

// ---- functions with logic of their own ----
int16_t WINAPI tvGetAsciiSettings(int32_t h, int16_t count, int16_t* values) {
  if (int32_t bad = scrIsValidConnection(h)) return static_cast<int16_t>(bad);
  if (count < 1 || count > 6 || !values) return TV_ERR_BAD_CMD;
  Answer a{};
  // The last argument is the number of bytes the settings take, two for each: 12 for six settings.
  int32_t r = runCommand(h, Cmd::GetAsciiSettings, {count}, &a, static_cast<uint16_t>(2 * count));
  // Busy is kept apart so that a caller can tell it from a refusal; every other failure becomes
  // TV_ERR_BAD_CMD. On either path values is left untouched.
  if (r == TV_ERR_BUSY) return TV_ERR_BUSY;
  if (r) return TV_ERR_BAD_CMD;
  for (int i = 0; i < count; ++i) values[i] = static_cast<int16_t>(a[2 * i] | (a[2 * i + 1] << 8));
  return 0;
}

// Here the arguments are checked before the connection, the reverse of tvGetAsciiSettings. A count
// of 0 is allowed, even with null values.
int16_t WINAPI tvSetAsciiSettings(int32_t h, int16_t count, const int16_t* values) {
  if (count < 0 || count > 6 || (count > 0 && !values)) return TV_ERR_BAD_CMD;
  std::vector<Arg> args;
  for (int i = 0; i < count; ++i) args.emplace_back(values[i]);
  // With no values the bare word: the main program changes nothing and says so.
  return command(h, Cmd::SetAsciiSettings, args);
}

// requestShort would not do here: the number in the answer is a state that must go through the
// table, while an error code must pass unchanged.
int16_t WINAPI tvGetConnectionStatus(int32_t h) {
  // Indexed by the state in the answer. States 5 and 6 both map to TV_WAITING, so a caller cannot
  // tell them apart.
  static constexpr int16_t kStatus[8] = {TV_DISCONNECTED, TV_CONNECTING, TV_CONNECTED, TV_DISCONNECTING,
                                         TV_NOTSTARTED,   TV_WAITING,    TV_WAITING,   TV_SURRENDERED};
  Answer a{};
  int32_t r = runCommand(h, Cmd::GetConnectionStatus, {}, &a);
  if (r) return static_cast<int16_t>(r);
  int16_t state = le16(a);
  // The range test protects the table lookup. A state outside 0 to 7, a negative one included,
  // reads as TV_NOTSTARTED and is not returned as an error.
  return state >= 0 && state < 8 ? kStatus[state] : TV_NOTSTARTED;
}

int16_t WINAPI tvWaitForConnection(int32_t h, int16_t status, int32_t ms) {
  // The way back from a status to a state number: TV_CONNECTED becomes 2 and TV_SURRENDERED
  // becomes 7. Entry 0 is never used, because status 0 is refused below. States 4 and 6 do not
  // occur, so they cannot be waited for.
  static constexpr int16_t kState[7] = {0, 2, 0, 1, 3, 5, 7};
  if (int32_t bad = scrIsValidConnection(h)) return static_cast<int16_t>(bad);
  if (status <= 0 || status > 6) return TV_ERR_BAD_PARAM;
  return requestShort(h, Cmd::WaitForConnection, {kState[status], ms});
}

// count is passed twice: once as a number in the command text and once to tell waitForStrings how
// many strings to read.
int16_t WINAPI tvWaitForString(int32_t h, int16_t count, const char* strings, int32_t ms) {
  return waitForStrings(h, Cmd::WaitForString, {count, ms}, count, strings);
}

int16_t WINAPI tvWaitForPrompt(int32_t h, int16_t count, const char* strings, int32_t value, int32_t ms) {
  return waitForStrings(h, Cmd::WaitForPrompt, {count, value, ms}, count, strings);
}

// The result is the length of the text or a negative code. No size is passed in, so the buffer
// must have room for 252 characters, and the caller must use the returned length to find the end.
int16_t WINAPI tvGetInput(int32_t h, int16_t a, int16_t b, int32_t c, int32_t d, char* buffer) {
  Answer ans{};
  int32_t r = runCommand(h, Cmd::GetInput, {a, b, c, d}, &ans);
  if (r) return static_cast<int16_t>(r);
  int16_t status = le16(ans);
  if (status < 0) return status;
  // The text follows the 32-bit status: at most 252 characters, copied without a NUL.
  size_t len = strnlen(reinterpret_cast<const char*>(ans.data() + 4), 252);
  // A null buffer is allowed; the caller then learns only the length.
  if (buffer) std::memcpy(buffer, ans.data() + 4, len);
  return static_cast<int16_t>(len);
}

int16_t WINAPI tvSetSession(int32_t h, int32_t session) {
  int16_t r = command(h, Cmd::SetSession, {session});
  // The binding changes only after the command has succeeded, so a refused session leaves the
  // connection bound as it was.
  if (r == 0) scrSetBoundSession(h, session);
  return r;
}

// Three requests in a fixed order, stopping at the first failure. Buffers filled before it keep
// their text, and those after it are not even cleared, so on an error the caller should not read
// them.
int16_t WINAPI tvGetPortPrefs(int32_t h, int16_t size1, char* type, int16_t size2, char* name, int16_t size3,
                              char* device) {
  if (int16_t r = requestText(h, Cmd::GetPortType, {}, size1, type)) return r;
  if (int16_t r = requestText(h, Cmd::GetPortName, {}, size2, name)) return r;
  return requestText(h, Cmd::GetPortDevice, {}, size3, device);
}

int16_t WINAPI tvXferSend(int32_t h, const char* file, int16_t wait) {
  // The file must be accepted first; if it is refused, its code is returned and the transfer
  // command is never sent.
  if (int16_t r = command(h, Cmd::XferSendFile, {file})) return r;
  return sendWait(h, wait);
}

int16_t WINAPI tvXferSendList(int32_t h, const char* const* files, int16_t wait) {
  if (int32_t bad = scrIsValidConnection(h)) return static_cast<int16_t>(bad);
  if (!files) return TV_ERR_BAD_PARAM;
  // The array must end with a null pointer. An empty one sends no file name but still goes on to
  // sendWait. After a refusal the names already accepted are not withdrawn.
  for (; *files; ++files)
    if (int16_t r = command(h, Cmd::XferSendFile, {*files})) return r;
  return sendWait(h, wait);
}

int16_t WINAPI tvXferSendBatch(int32_t h, const char* listFile, int16_t wait) {
  if (int32_t bad = scrIsValidConnection(h)) return static_cast<int16_t>(bad);
  if (!listFile) return TV_ERR_BAD_PARAM;
  std::ifstream in(listFile);
  if (!in) return TV_ERR_BAD_PARAM;
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the "\r" of a CRLF line in place, so it is cut off here. When there is none,
    // find_first_of gives npos and the whole line stays. Leading spaces are kept as part of the
    // name.
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.size() > 255) return TV_ERR_BAD_PARAM;  // one name, never cut in two
    // Skipped after the cut, so a line holding only "\r" counts as blank too.
    if (line.empty()) continue;
    // Names go out while the file is still being read, so a bad line further down stops the batch
    // after the earlier names were already sent.
    if (int16_t r = command(h, Cmd::XferSendFile, {line.c_str()})) return r;
  }
  return sendWait(h, wait);
}

}  // extern "C"
