// The command table and the routine that puts a command's text together.
#include "commands.h"

#include <array>
#include <cstring>

namespace zt32auto {
namespace {

// Names a wait with a fixed limit: deadlineOf gives it answerMs from the current limits.
constexpr auto A = Wait::Answered;
// The deadline is the command's own time-out plus waitExtraMs, so the server can report its own
// time-out before this side gives up.
constexpr auto T = Wait::Timed;
// No deadline at all: the wait ends with the answer, the idle callback, WM_QUIT or the end of the
// connection.
constexpr auto U = Wait::Unlimited;

// In the order of Cmd. Commands that wait for a person, a session to open or close, or a
// transfer have no limit; waits get their own time-out plus a margin; the rest must be
// answered at once.
constexpr std::array<CommandDef, static_cast<size_t>(Cmd::Count)> kCommands{{
    {"BlockRemoteInput", "", 0, A, -1},
    {"ReleaseRemoteInput", "", 0, A, -1},
    {"ClearOutputBuffer", "", 0, A, -1},
    {"ClearDropList", "", 0, A, -1},
    {"ClearSendList", "", 0, A, -1},
    {"CloseSession", "", 0, U, -1},
    {"DisconnectSession", "", 0, A, -1},
    {"ReloadPhonebook", "", 0, A, -1},
    {"SavePhonebook", "", 0, A, -1},
    {"SkipConnection", "", 0, A, -1},
    {"ScriptStarted", "", 0, A, -1},
    {"CaptureBegin", "nn", 0, A, -1},
    {"CaptureControl", "n", 0, A, -1},
    {"PrinterBegin", "nn", 0, A, -1},
    {"PrinterControl", "n", 0, A, -1},
    {"ConnectSession", "n", 0, A, -1},
    {"HideInput", "n", 0, A, -1},
    {"SetAdlOverride", "n", 0, A, -1},
    {"SetPhonebookMode", "n", 0, A, -1},
    {"SetEcho", "n", 0, A, -1},
    {"SetLocalDisplay", "n", 0, A, -1},
    {"SetLocalEcho", "n", 0, A, -1},
    {"SetMessageTimer", "n", 0, A, -1},
    {"SetPortMode", "n", 0, A, -1},
    {"SetPulseTone", "n", 0, A, -1},
    {"SetRings", "n", 0, A, -1},
    {"StripTo7Bits", "n", 0, A, -1},
    {"SetXferProtocol", "nn", 0, A, -1},
    {"SizeTV", "n", 0, A, -1},
    {"SizePB", "n", 0, A, -1},
    {"SizeSession", "n", 0, A, -1},
    {"SendDropList", "n", 0, U, 0},
    {"Pause", "n", 0, T, 0},
    {"SetBaudRate", "n", 0, A, -1},
    {"ConnectAndDial", "nM", 0, A, -1},
    {"SetPortPrefs", "<FFF", 0, A, -1},
    {"ReceiveW", "L", 0, U, -1},
    {"ReceiveNW", "L", 0, A, -1},
    {"ComDriverSpecial", "M", 0, A, -1},
    {"MenuString", "M", 0, A, -1},
    {"SetCaptureFile", "M", 0, A, -1},
    {"SetEmulator", "M", 0, A, -1},
    {"SetLogFile", "M", 0, A, -1},
    {"SetLogonScript", "L", 0, A, -1},
    {"SetPortName", "L", 0, A, -1},
    {"SetPortType", "L", 0, A, -1},
    {"TextSend", "L", 0, A, -1},
    {"TypeText", "M", 0, A, -1},
    {"TypeLocalText", "M", 0, A, -1},
    {"WriteLog", "M", 0, A, -1},
    {"AddToSendList", "L", 0, A, -1},
    {"SetDataString", "nM", 0, A, -1},
    {"SetXferDirectory", "nM", 0, A, -1},
    {"SetXferParams", "n", 0, A, -1},
    {"SendFromList", "n", 0, U, 0},
    {"XferAbort", "n", 0, A, -1},
    {"XferSendFile", "L", 0, A, -1},
    {"XferSendWait", "", 0, U, -1},
    {"XferSendNowait", "", 0, A, -1},
    {"SetSession", "n", 0, A, -1},
    {"SetAsciiSettings", "*", 0, A, -1},
    {"GetPhonebookMode", "", 2, A, -1},
    {"GetPortMode", "", 2, A, -1},
    {"GetRings", "", 2, A, -1},
    {"GetWindowBits", "", 2, A, -1},
    {"GetXferFinalStatus", "", 2, A, -1},
    {"GetXferStatus", "", 2, A, -1},
    {"GetXferProtocol", "n", 2, A, -1},
    {"GetConnectionStatus", "", 2, A, -1},
    {"WaitForActivity", "n", 2, T, 0},
    {"WaitForLines", "nn", 2, T, 1},
    {"WaitForLull", "nn", 2, T, 1},
    {"WaitForOutputDone", "n", 2, T, 0},
    {"WaitForXfer", "n", 2, T, 0},
    {"WaitForConnection", "nn", 2, T, 1},
    {"WaitForString", "nn", 2, T, 1},
    {"WaitForPrompt", "nnn", 2, T, 2},
    {"GetBaudRate", "", 4, A, -1},
    {"GetConnectTime", "", 4, A, -1},
    {"GetSession", "", 4, A, -1},
    {"GetXferParams", "", 4, A, -1},
    {"GetOpenSession", "n", 4, A, -1},
    {"CreateSession", "M", 4, U, -1},
    {"GetCaptureFile", "", 256, A, -1},
    {"GetEmulator", "", 256, A, -1},
    {"GetLogFile", "", 256, A, -1},
    {"GetPortName", "", 256, A, -1},
    {"GetPortType", "", 256, A, -1},
    {"GetPortDevice", "", 256, A, -1},
    {"GetVersion", "", 256, A, -1},
    {"GetPhonebookEntry", "nn", 256, A, -1},
    {"GetDataString", "n", 256, A, -1},
    {"GetXferDirectory", "n", 256, A, -1},
    {"GetDropList", "n", 256, A, -1},
    {"GetSendList", "n", 256, A, -1},
    {"GetRuntimeValue", "nn", 256, U, 1},
    {"GetTextFromScreen", "nnn", 256, A, -1},
    {"MessageBox", "nnCM", 256, U, -1},
    {"GetAsciiSettings", "n", 12, A, -1},
    {"GetInput", "nnnn", 256, U, -1},
}};

// Whether the main program's reader would find this text whole.
bool textFits(char reader, const char* t) {
  // An 'n' has no case here and falls to the default, so a text is never accepted where a number
  // belongs.
  switch (reader) {
    case 'L':
      return true;
    case 'M': {
      // Counting alone is not enough: ")(" has equal numbers of both but fails at its first
      // character, where depth drops to -1. "a(b)c" goes to 1 and back to 0 and passes; "(a" ends
      // at 1 and is refused.
      int depth = 0;
      for (const char* p = t; *p; ++p) {
        if (*p == '(') ++depth;
        if (*p == ')' && --depth < 0) return false;
      }
      return depth == 0;
    }
    case 'C':
      return std::strchr(t, ',') == nullptr;
    case 'F':
      return std::strpbrk(t, "|>") == nullptr;
    default:
      return false;
  }
}

}  // namespace

// The enum value is the row index and is not range-checked, so Cmd::Count must not be passed. A
// new command needs its row at the same position as its enumerator; a missing row still compiles
// and leaves a zeroed entry with a null word at the end.
const CommandDef& commandDef(Cmd c) { return kCommands[static_cast<size_t>(c)]; }

// Walks the arguments beside their letters, appending each to the word. On a refused argument the
// text is left half built, so callers must look at error before using it.
Built buildCommand(Cmd c, const std::vector<Arg>& args, int32_t tooLong) {
  const CommandDef& d = commandDef(c);
  Built b;
  b.text = d.word;
  const char* kinds = d.args;
  // The marker is skipped so that the remaining letters match the arguments one to one: "<FFF"
  // takes three.
  bool angle = *kinds == '<';
  if (angle) ++kinds;
  bool many = *kinds == '*';
  // With nothing to enclose, the bare word is the whole command, without an empty "()".
  if (args.empty() && (many || !*kinds)) return b;
  // The equal count also keeps kinds[i] inside the string in the loop below.
  if (!many && args.size() != std::strlen(kinds)) {
    b.error = TV_ERR_BAD_PARAM;
    return b;
  }
  b.text += angle ? '<' : '(';
  size_t i = 0;
  for (const Arg& a : args) {
    char kind = many ? 'n' : kinds[i];
    if (i > 0) b.text += angle ? '|' : ',';
    // Only texts are checked against their letter; a number is written as decimal digits under any
    // letter.
    if (a.isText) {
      if (!a.text || kind == 'n' || !textFits(kind, a.text)) {
        b.error = TV_ERR_BAD_PARAM;
        return b;
      }
      b.text += a.text;
    } else {
      b.text += std::to_string(a.number);
    }
    ++i;
  }
  b.text += angle ? '>' : ')';
  // The limit covers the word, brackets and separators too: 255 characters pass, 256 fail.
  if (b.text.size() > 255) b.error = tooLong;
  return b;
}

Request requestFor(Cmd c, std::string text, const std::vector<Arg>& args) {
  const CommandDef& d = commandDef(c);
  Request r;
  r.text = std::move(text);
  r.expect = d.expect;
  r.wait.kind = d.wait;
  // Rows without a time argument hold -1. The size test keeps a short list from being read past
  // its end.
  if (d.timeArg >= 0 && static_cast<size_t>(d.timeArg) < args.size()) {
    const Arg& a = *(args.begin() + d.timeArg);
    if (d.wait == Wait::Timed) {
      // Pause with 5000 waits 5000 ms plus the margin; deadlineOf counts a negative value as 0.
      r.wait.ownMs = static_cast<int32_t>(a.number);
    } else if (a.number == 0) {
      // SendDropList with 0 therefore gets the ordinary answer limit, and with 1 it stays
      // unlimited.
      r.wait.kind = Wait::Answered;  // not waiting for the transfer or a prompt after all
    }
  }
  return r;
}

int32_t runCommand(int32_t handle, Cmd c, const std::vector<Arg>& args, Answer* answer, uint16_t expect) {
  // Checked before building, so a bad handle is reported even when the arguments are wrong too.
  if (int32_t bad = scrIsValidConnection(handle)) return bad;
  Built b = buildCommand(c, args);
  if (b.error) return b.error;
  Request r = requestFor(c, std::move(b.text), args);
  // 0xFFFF keeps the table's answer size; any other value, 0 included, replaces it, and
  // scrTransact caps it at 256.
  if (expect != 0xFFFF) r.expect = expect;
  return scrTransact(handle, r, answer);
}

}  // namespace zt32auto
