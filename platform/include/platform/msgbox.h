// Message boxes go through one service. The GUI installs a Qt implementation that runs on
// the UI thread; tests install a scripted answerer; without one the box is printed to stderr
// and the default button is taken.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace plat {

enum : uint32_t {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_TYPEMASK = 0xF,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_ICONMASK = 0xF0,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_DEFMASK = 0xF00,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  HWND owner = 0;
  std::string text;
  std::string caption;
  uint32_t style = MB_OK;
};

using MessageBoxService = std::function<int(const MessageBoxRequest&)>;

// Installs the service (null restores the stderr default); answers the previous one.
MessageBoxService setMessageBoxService(MessageBoxService service);
// Shows a box through the service from any thread and answers the button.
int messageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t style);
// The button the default service takes for a style.
int defaultButton(uint32_t style);

}  // namespace plat
