// Fuzzes the drivers' command parser: the first byte chooses the answer buffer size, the rest
// is the command text, handed to the serial driver's DeviceSpecial (port closed) and to the
// parser and value helpers directly.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drvcommon/command.h"
#include "drvcommon/exports.h"
#include "drvcommon/page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DeviceHandle dev = [] {
    DeviceHandle d = nullptr;
    DeviceInitialize(nullptr, 10, &d);
    return d;
  }();
  if (size == 0) return 0;
  const uint32_t answerSize = data[0] % 80;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char> answer(answerSize ? answerSize : 1, 'x');
  DeviceSpecial(dev, text.c_str(), answerSize ? answer.data() : nullptr, answerSize);
  if (answerSize) {
    // Whatever came back ends inside the buffer.
    if (std::memchr(answer.data(), 0, answerSize) == nullptr) __builtin_trap();
  }
  drv::Command c = drv::parseCommand(text.c_str());
  uint32_t v;
  drv::parseStrictUnsigned(c.value, 65535, &v);
  drv::parseLooseUnsigned(c.key);
  uint8_t ch;
  drv::parseCharValue(text, &ch);
  return 0;
}
