// The automation commands: one table of every command word with its arguments, the answer it
// expects and how long it may wait, and the one routine that puts a command's text together.
//
// The text is concatenated from the word and the arguments, never formatted, so a "%" in a
// caller's text is just a character. A text argument is refused (-2) where the main program's
// reader would cut or re-split it: each argument's letter below says how that reader finds
// its end.
#pragma once
#include <cstdint>
#include <vector>
#include <string>

#include "connection.h"

namespace zt32auto {

enum class Cmd : uint8_t {
  BlockRemoteInput, ReleaseRemoteInput, ClearOutputBuffer, ClearDropList, ClearSendList, CloseSession,
  DisconnectSession, ReloadPhonebook, SavePhonebook, SkipConnection, ScriptStarted, CaptureBegin, CaptureControl,
  PrinterBegin, PrinterControl, ConnectSession, HideInput, SetAdlOverride, SetPhonebookMode, SetEcho,
  SetLocalDisplay, SetLocalEcho, SetMessageTimer, SetPortMode, SetPulseTone, SetRings, StripTo7Bits,
  SetXferProtocol, SizeTV, SizePB, SizeSession, SendDropList, Pause, SetBaudRate, ConnectAndDial, SetPortPrefs,
  ReceiveW, ReceiveNW, ComDriverSpecial, MenuString, SetCaptureFile, SetEmulator, SetLogFile, SetLogonScript,
  SetPortName, SetPortType, TextSend, TypeText, TypeLocalText, WriteLog, AddToSendList, SetDataString,
  SetXferDirectory, SetXferParams, SendFromList, XferAbort, XferSendFile, XferSendWait, XferSendNowait,
  SetSession, SetAsciiSettings,
  GetPhonebookMode, GetPortMode, GetRings, GetWindowBits, GetXferFinalStatus, GetXferStatus, GetXferProtocol,
  GetConnectionStatus, WaitForActivity, WaitForLines, WaitForLull, WaitForOutputDone, WaitForXfer,
  WaitForConnection, WaitForString, WaitForPrompt,
  GetBaudRate, GetConnectTime, GetSession, GetXferParams, GetOpenSession, CreateSession,
  GetCaptureFile, GetEmulator, GetLogFile, GetPortName, GetPortType, GetPortDevice, GetVersion,
  GetPhonebookEntry, GetDataString, GetXferDirectory, GetDropList, GetSendList, GetRuntimeValue,
  GetTextFromScreen, MessageBox, GetAsciiSettings, GetInput,
  Count
};

// One argument: a number, or a text (null: refused with -2).
struct Arg {
  Arg(int n) : number(n) {}
  Arg(int64_t n) : number(n) {}
  Arg(const char* t) : text(t), isText(true) {}
  int64_t number = 0;
  const char* text = nullptr;
  bool isText = false;
};

struct CommandDef {
  const char* word;
  // One letter an argument: 'n' a number; texts: 'L' read to the command's last ")" (anything
  // goes), 'M' read to the ")" that matches the "(" (its parentheses must nest), 'C' read to
  // the next "," (none inside), 'F' a field between "<", "|" and ">" (none of "|" and ">").
  // A leading '<' puts the arguments between "<" and ">" separated by "|"; '*' takes any
  // number of numbers.
  const char* args;
  uint16_t expect;  // answer bytes (0: acknowledgement)
  Wait::Kind wait;
  int8_t timeArg;   // Timed: the argument that holds the command's own time-out;
                    // Unlimited with timeArg >= 0: unlimited only while that argument is non-zero
};

const CommandDef& commandDef(Cmd c);

// The command text, or a failure: -2 for a refused text, -1 for a text over 255 characters
// (`tooLong` changes that code).
struct Built {
  std::string text;
  int32_t error = 0;
};
Built buildCommand(Cmd c, const std::vector<Arg>& args, int32_t tooLong = TV_ERR_BAD_CMD);
// The request for a built command (its answer size and wait taken from the table).
Request requestFor(Cmd c, std::string text, const std::vector<Arg>& args);

// Checks the handle, builds the command and runs it: 0 or a failure code; the answer bytes go
// to *answer.
int32_t runCommand(int32_t handle, Cmd c, const std::vector<Arg>& args, Answer* answer = nullptr,
                   uint16_t expect = 0xFFFF);

}  // namespace zt32auto
