// The string matcher of watches: made from strings each with a value, fed byte by byte; it
// reports the value of every string whose last byte just arrived, overlaps included (an
// Aho-Corasick automaton: a string that ends inside another, or one that starts inside a
// partial match of another, is still found).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ztutil {

class StringMatcher {
 public:
  // Bounds: longer strings, more strings or more pattern bytes are refused by add().
  static constexpr size_t kMaxStringLength = 4096;
  static constexpr size_t kMaxStrings = 4096;
  static constexpr size_t kMaxTotalBytes = 256 * 1024;

  // Called with the value of a completed string; answer false to stop the reports of the
  // same byte. The callback may destroy the matcher (feed does not touch it afterwards).
  using Callback = bool (*)(uintptr_t data, uint32_t value);

  StringMatcher() = default;
  // Adds a string before the first feed; false for an empty string or over the bounds.
  bool add(std::string_view s, uint32_t value);
  size_t size() const { return values_.size(); }
  // Feeds one byte. Completed strings are reported in the order they were added. Answers
  // how many completed.
  size_t feed(uint8_t byte, Callback cb, uintptr_t data);
  size_t feed(uint8_t byte, const std::function<bool(uint32_t)>& cb);
  // Feeds a run of bytes up to and including the first byte that completes a string (its
  // strings reported as feed does); answers the bytes taken. With one string the run is searched
  // for it rather than stepped through byte by byte.
  size_t feedRun(const uint8_t* bytes, size_t n, Callback cb, uintptr_t data);
  // Feeds one byte and collects the values of the completed strings.
  std::vector<uint32_t> feed(uint8_t byte);
  void reset() { state_ = 0; }  // forgets partial matches

  // Makes a matcher from (string, value) pairs; null when one is refused.
  static std::unique_ptr<StringMatcher> create(const std::vector<std::pair<std::string, uint32_t>>& strings);

 private:
  struct Node {
    std::vector<std::pair<uint8_t, uint32_t>> next;  // sorted by byte
    uint32_t fail = 0;
    uint32_t outLink = UINT32_MAX;   // nearest suffix node that ends a string
    std::vector<uint32_t> ends;      // indexes into values_ of strings ending here
  };
  void build();
  uint32_t child(uint32_t node, uint8_t b) const;
  uint32_t step(uint32_t node, uint8_t b) const;
  void collect(uint32_t node, std::vector<uint32_t>* idx) const;

  std::vector<Node> nodes_{1};
  std::vector<uint32_t> values_;
  size_t totalBytes_ = 0;
  bool built_ = false;
  uint32_t state_ = 0;
  std::string only_;  // the string while it is the only one
  std::vector<uint32_t> completed() const;  // the values of the strings ending at state_
};

}  // namespace ztutil
