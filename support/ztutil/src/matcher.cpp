// The string matcher (Aho-Corasick).
#include "ztutil/matcher.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace ztutil {

// Grows a trie whose root is node 0. Refusals come before the first change, so a refused string
// leaves the matcher as it was. A new string drops the built links and any open partial match.
bool StringMatcher::add(std::string_view s, uint32_t value) {
  if (s.empty() || s.size() > kMaxStringLength || values_.size() >= kMaxStrings ||
      totalBytes_ + s.size() > kMaxTotalBytes)
    return false;
  uint32_t node = 0;
  for (unsigned char b : s) {
    uint32_t c = child(node, b);
    if (c == 0) {
      c = static_cast<uint32_t>(nodes_.size());
      nodes_.emplace_back();
      // Fetched after emplace_back, since growing nodes_ may move the nodes.
      auto& next = nodes_[node].next;
      // Keeps the edges sorted by byte, which the binary search in child() relies on.
      next.insert(std::upper_bound(next.begin(), next.end(), std::make_pair(b, uint32_t{0}),
                                   [](const auto& a, const auto& x) { return a.first < x.first; }),
                  {b, c});
    }
    node = c;
  }
  // Stores the index rather than the value, so equal strings each report and completed() can sort
  // by order of adding.
  nodes_[node].ends.push_back(static_cast<uint32_t>(values_.size()));
  values_.push_back(value);
  totalBytes_ += s.size();
  if (values_.size() == 1)
    only_ = s;
  else
    only_.clear();
  built_ = false;
  state_ = 0;
  return true;
}

// 0 can mean "no edge" because no edge leads back to the root.
uint32_t StringMatcher::child(uint32_t node, uint8_t b) const {
  const auto& next = nodes_[node].next;
  auto it = std::lower_bound(next.begin(), next.end(), b, [](const auto& e, uint8_t x) { return e.first < x; });
  return (it != next.end() && it->first == b) ? it->second : 0;
}

// Goes breadth first, as a node's links are taken from shorter nodes that must be finished. With
// "he" and "she", the node for "sh" fails to "h", so "she" fails to "he" and gets it as outLink.
void StringMatcher::build() {
  std::deque<uint32_t> queue;
  for (auto& [b, c] : nodes_[0].next) {
    nodes_[c].fail = 0;
    nodes_[c].outLink = UINT32_MAX;
    queue.push_back(c);
  }
  while (!queue.empty()) {
    uint32_t n = queue.front();
    queue.pop_front();
    for (auto& [b, c] : nodes_[n].next) {
      uint32_t f = nodes_[n].fail;
      uint32_t target = 0;
      for (;;) {
        uint32_t x = child(f, b);
        if (x) {
          target = x;
          break;
        }
        if (f == 0) break;
        f = nodes_[f].fail;
      }
      nodes_[c].fail = target;
      nodes_[c].outLink = !nodes_[target].ends.empty() ? target : nodes_[target].outLink;
      queue.push_back(c);
    }
  }
  built_ = true;
}

// Ends because each fail link leads to a shorter suffix, at last the root.
uint32_t StringMatcher::step(uint32_t node, uint8_t b) const {
  for (;;) {
    uint32_t x = child(node, b);
    if (x) return x;
    if (node == 0) return 0;
    node = nodes_[node].fail;
  }
}

// Starts at the node itself if a string ends there, then follows outLink through the shorter
// suffixes that end one.
void StringMatcher::collect(uint32_t node, std::vector<uint32_t>* idx) const {
  for (uint32_t n = nodes_[node].ends.empty() ? nodes_[node].outLink : node; n != UINT32_MAX; n = nodes_[n].outLink)
    idx->insert(idx->end(), nodes_[n].ends.begin(), nodes_[n].ends.end());
}

std::vector<uint32_t> StringMatcher::completed() const {
  std::vector<uint32_t> idx;
  collect(state_, &idx);
  std::sort(idx.begin(), idx.end());  // in the order the strings were added
  for (auto& i : idx) i = values_[i];
  return idx;
}

std::vector<uint32_t> StringMatcher::feed(uint8_t byte) {
  if (!built_) build();
  state_ = step(state_, byte);
  return completed();
}

// Returns how many strings the byte completed, even if the callback stopped the reports early by
// returning false.
size_t StringMatcher::feed(uint8_t byte, Callback cb, uintptr_t data) {
  if (!built_) build();
  state_ = step(state_, byte);
  // Most bytes of a busy line complete nothing: no list is made for them.
  if (nodes_[state_].ends.empty() && nodes_[state_].outLink == UINT32_MAX) return 0;
  std::vector<uint32_t> values = completed();
  // nothing of *this is touched from here on: a callback may free the matcher
  size_t n = values.size();
  if (cb)
    for (uint32_t v : values)
      if (!cb(data, v)) break;
  return n;
}

size_t StringMatcher::feed(uint8_t byte, const std::function<bool(uint32_t)>& cb) {
  std::vector<uint32_t> values = feed(byte);
  size_t n = values.size();
  if (cb)
    for (uint32_t v : values)
      if (!cb(v)) break;
  return n;
}

// Stops after the first byte that completes something and returns the bytes consumed, so the
// caller goes on with the rest. A result of n can also mean that the last byte completed a string.
size_t StringMatcher::feedRun(const uint8_t* bytes, size_t n, Callback cb, uintptr_t data) {
  if (!built_) build();
  const size_t len = only_.size();
  size_t k = 0;
  while (k < n) {
    if (state_ == 0 && len > 1) {
      // At the root no partial match is open: the next occurrence is where the string can end
      // first; without one only the run's last len-1 bytes can begin a partial match.
      const void* hit = memmem(bytes + k, n - k, only_.data(), len);
      // With len 3, ten bytes and no hit, it jumps to 8: bytes 8 and 9 may still begin the string.
      // After a hit the string's own bytes go through step().
      const size_t from = hit ? size_t(static_cast<const uint8_t*>(hit) - bytes) : (n - k >= len ? n - (len - 1) : k);
      k = std::max(k, from);
      if (k >= n) break;
    }
    state_ = step(state_, bytes[k++]);
    if (nodes_[state_].ends.empty() && nodes_[state_].outLink == UINT32_MAX) continue;
    std::vector<uint32_t> values = completed();
    // nothing of *this is touched from here on: a callback may free the matcher
    if (cb)
      for (uint32_t v : values)
        if (!cb(data, v)) break;
    return k;
  }
  return k;
}

// One refused string fails the whole set.
std::unique_ptr<StringMatcher> StringMatcher::create(const std::vector<std::pair<std::string, uint32_t>>& strings) {
  auto m = std::make_unique<StringMatcher>();
  for (const auto& [s, v] : strings)
    if (!m->add(s, v)) return nullptr;
  return m;
}

}  // namespace ztutil
