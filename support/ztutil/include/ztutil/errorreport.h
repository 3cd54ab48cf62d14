// The error report: message boxes for numbered texts, plain texts and driver texts. Boxes go
// through plat::messageBox, which the GUI runs on its UI thread whatever thread asks.
#pragma once
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace ztutil {

// Text number that stands for "no numbered text, the argument alone".
constexpr uint32_t ERR_TEXT_ALONE = 0xFFFF;

// 219: shows text `textNumber` of the library's table with `arg` put in place of its "%s"
// (the argument is inserted as it stands, never read as a format) in a box of the given
// style (MB_ bits: 16 stop, 32 question, 48 warning, 64 information, button sets in the
// low bits) and answers the button. textNumber ERR_TEXT_ALONE (or a number without a text)
// shows the argument alone. owner may be 0.
int utilErrorReport(plat::HWND owner, uint32_t style, uint32_t textNumber, const char* arg = nullptr);
// 217: shows a text as it stands.
int utilShowText(plat::HWND owner, uint32_t style, const std::string& text);
// 301: a driver's text; flag 1 (port, memory, timer, comm failures) shows a stop box,
// flag 0 (input and socket errors) a warning box. Answers the button.
int utilDriverText(plat::HWND owner, const char* text, int flag);

// The text that 219 shows (exposed for callers that log instead of showing).
std::string utilErrorText(uint32_t textNumber, const char* arg);
// Caption of every box of the error report.
std::string utilErrorCaption();

}  // namespace ztutil
