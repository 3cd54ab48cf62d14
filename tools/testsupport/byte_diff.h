// Comparing file contents in tests without printing them: a failing comparison names the two
// sizes and the first offset where they differ, never the bytes (files run to megabytes).
#pragma once
#include <string>

namespace testsupport {

// "" when equal, else "sizes GOT / WANT, first difference at OFFSET". Any two byte sequences
// (std::string, std::vector<uint8_t> ...).
template <typename A, typename B>
std::string byteDiff(const A& got, const B& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && static_cast<unsigned char>(got[i]) == static_cast<unsigned char>(want[i]))
    ++i;
  if (i == got.size() && i == want.size()) return {};
  return "sizes " + std::to_string(got.size()) + " / " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i);
}

}  // namespace testsupport
