// The message-box service: an installed implementation, or stderr taking the default button.
#include "platform/msgbox.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {
namespace {

// Turns a message-box request into a button id, either by calling the installed function or by
// printing one line and choosing the default button. messageBox copies the function pointer under
// mu and calls it after unlocking, so the function can be replaced while a box is open. The
// printing path uses printMu instead, and relies on defaultButton and buttonsOf to agree on the
// button order.
struct Service {
  std::mutex mu;
  std::shared_ptr<MessageBoxService> fn;
  std::mutex printMu;  // one box at a time on stderr
};
Service& service() {
  static auto* s = new Service;
  return *s;
}

// The order matters: defaultButton uses the style's default-button number as an index into this
// list.
std::vector<int> buttonsOf(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

const char* buttonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

int printBox(const MessageBoxRequest& r) {
  int answer = defaultButton(r.style);
  auto& s = service();
  std::lock_guard<std::mutex> lock(s.printMu);
  std::string buttons;
  for (int b : buttonsOf(r.style)) {
    if (!buttons.empty()) buttons += " ";
    buttons += b == answer ? std::string("[") + buttonName(b) + "]" : std::string(buttonName(b));
  }
  std::fprintf(stderr, "%s: %s (%s) -> %s\n", r.caption.c_str(), r.text.c_str(), buttons.c_str(),
               buttonName(answer));
  std::fflush(stderr);
  return answer;
}

}  // namespace

MessageBoxService setMessageBoxService(MessageBoxService fn) {
  auto& s = service();
  std::lock_guard<std::mutex> lock(s.mu);
  // The move leaves the slot empty, so passing an empty function restores printing to stderr.
  std::shared_ptr<MessageBoxService> old = std::move(s.fn);
  if (fn) s.fn = std::make_shared<MessageBoxService>(std::move(fn));
  // Returned as a copy, because a messageBox call in progress may still be using the old function.
  return old ? *old : MessageBoxService();
}

int messageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t style) {
  MessageBoxRequest r;
  r.owner = owner;
  r.text = text;
  r.caption = caption;
  r.style = style;
  std::shared_ptr<MessageBoxService> fn;
  {
    auto& s = service();
    std::lock_guard<std::mutex> lock(s.mu);
    fn = s.fn;
  }
  // The service runs outside the lock: it may block on the UI thread for a long time.
  return fn ? (*fn)(r) : printBox(r);
}

int defaultButton(uint32_t style) {
  auto buttons = buttonsOf(style);
  // The field counts from 0 in bits 8 and up: 0x100 gives index 1, which is IDNO for MB_YESNO.
  // Index 2 is past that list's end, so the first button, IDYES, is used.
  size_t index = (style & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

}  // namespace plat
