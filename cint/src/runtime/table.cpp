// The run's own state and the one sorted table of every row.
#include <algorithm>
#include <cstring>

#include "rt.h"
#include "zt32auto/zt32auto.h"

namespace cint {

int32_t Runtime::addFile(std::FILE* f) {
  // Ids count up and are not used twice in a run, so a closed file's id stays bad.
  int32_t id = nextFile_++;
  files_[id] = f;
  return id;
}

std::FILE* Runtime::file(int32_t id) const {
  auto it = files_.find(id);
  return it == files_.end() ? nullptr : it->second;
}

bool Runtime::closeFile(int32_t id) {
  auto it = files_.find(id);
  if (it == files_.end()) return false;
  bool good = std::fclose(it->second) == 0;
  files_.erase(it);
  return good;
}

void Runtime::finish() {
  for (auto& [id, f] : files_) std::fclose(f);
  files_.clear();
  std::vector<int32_t> open;
  open.swap(connections);
  for (int32_t h : open) tvTerminate(h, 0);  // releases the session's remote input first
}

const BuiltinTable& runtimeTable() {
  static const std::vector<BuiltinRow> rows = [] {
    std::vector<BuiltinRow> r;
    rt::addClibRows(r);
    rt::addFileRows(r);
    rt::addTvRows(r);
    std::sort(r.begin(), r.end(), [](const BuiltinRow& a, const BuiltinRow& b) { return std::strcmp(a.name, b.name) < 0; });
    return r;
  }();
  static const BuiltinTable table(rows);
  return table;
}

}  // namespace cint
