// Command lines and caller texts from outside: the session token reader and the command
// builder's text checks must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../../src/commands.h"
#include "../../src/connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int64_t session = zt32auto::scrParseToken(text.c_str());
  if (session < -1 || session > 0x7FFFFFFF) __builtin_trap();
  for (auto c : {zt32auto::Cmd::TextSend, zt32auto::Cmd::WriteLog, zt32auto::Cmd::SetPortPrefs,
                 zt32auto::Cmd::MessageBox, zt32auto::Cmd::SetDataString}) {
    auto b = zt32auto::buildCommand(c, {text.c_str(), text.c_str(), text.c_str(), text.c_str()});
    if (b.error == 0 && b.text.size() > 255) __builtin_trap();
  }
  return 0;
}
