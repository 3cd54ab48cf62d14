// A project file from anywhere through the line rule.
#include <string>
#include <vector>

#include "automation/project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  automation::SplitProjectLines(reinterpret_cast<const char*>(data), size, &lines);
  for (auto& l : lines)
    if (l.size() > automation::QBP_MAX_LINE || l.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  return 0;
}
