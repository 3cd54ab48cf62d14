// The error report of the library: numbered texts, plain texts and driver texts in boxes.
#include "ztutil/errorreport.h"

#include "platform/msgbox.h"
#include "ztutil/texts.h"

namespace ztutil {

std::string utilErrorCaption() { return "Telvane"; }

std::string utilErrorText(uint32_t textNumber, const char* arg) {
  std::string argText = arg ? arg : "";
  const char* table = textNumber == ERR_TEXT_ALONE ? "" : utilText(textNumber);
  if (!table || !*table) return argText;
  // The argument goes in place of the first "%s" as plain text, so a driver's or a peer's
  // words can never act as a format; "%%" becomes "%".
  std::string out;
  bool inserted = false;
  for (const char* p = table; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !inserted) {
      out += argText;
      inserted = true;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

int utilErrorReport(plat::HWND owner, uint32_t style, uint32_t textNumber, const char* arg) {
  return plat::messageBox(owner, utilErrorText(textNumber, arg), utilErrorCaption(), style);
}

int utilShowText(plat::HWND owner, uint32_t style, const std::string& text) {
  return plat::messageBox(owner, text, utilErrorCaption(), style);
}

int utilDriverText(plat::HWND owner, const char* text, int flag) {
  uint32_t style = plat::MB_OK | (flag ? plat::MB_ICONSTOP : plat::MB_ICONEXCLAMATION);
  return plat::messageBox(owner, text ? text : "", utilErrorCaption(), style);
}

}  // namespace ztutil
