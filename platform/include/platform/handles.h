// A thread-safe table that hands out 32-bit ids for objects. Ids start at a base, grow
// upwards to a last id and are not reused until the counter wraps back to the base, so a
// stale id is detected.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace plat {

template <class T>
class HandleTable {
 public:
  explicit HandleTable(uint32_t firstId = 1, uint32_t lastId = 0xFFFFFFFEu)
      : next_(firstId), first_(firstId), last_(lastId) {}

  uint32_t add(std::shared_ptr<T> obj) {
    std::lock_guard<std::mutex> lock(mu_);
    for (;;) {
      uint32_t id = next_++;
      if (next_ == 0 || next_ == 0xFFFFFFFFu || id >= last_) next_ = first_;
      if (id == 0 || map_.count(id)) continue;
      map_.emplace(id, std::move(obj));
      return id;
    }
  }
  std::shared_ptr<T> get(uint32_t id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> remove(uint32_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(id);
    if (it == map_.end()) return nullptr;
    auto obj = std::move(it->second);
    map_.erase(it);
    return obj;
  }
  bool contains(uint32_t id) const {
    std::lock_guard<std::mutex> lock(mu_);
    return map_.count(id) != 0;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return map_.size();
  }
  template <class F>
  void forEach(F&& f) const {  // f(id, obj) under the table's lock; f must not touch the table
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, obj] : map_) f(id, obj);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<uint32_t, std::shared_ptr<T>> map_;
  uint32_t next_;
  uint32_t first_;
  uint32_t last_;
};

}  // namespace plat
