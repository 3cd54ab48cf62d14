// Shared helpers of the phonebook tests: session files written through the session-file
// library, and a data folder of the test's own.
#pragma once
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shell/globals.h"
#include "shell/prefs.h"
#include "ztsf/ztsf.h"
#include "ztutil/list.h"

namespace pbtest {

using Bytes = std::vector<uint8_t>;
using Items = std::vector<std::pair<uint32_t, Bytes>>;

inline Bytes text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
inline Bytes raw(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes u16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

inline bool writeSession(const std::string& path, const Items& items) {
  SFHANDLE h = sfOpenSessionFile(path.c_str());
  if (!h) return false;
  bool ok = true;
  for (auto& [n, b] : items) ok = sfPutSessionItem(h, n, uint32_t(b.size()), b.data()) == SF_OK && ok;
  return sfCloseSessionFile(h) == SF_OK && ok;
}

// A data folder of its own; the phonebook folders are reset to none (the data folder).
struct DataFolder {
  QTemporaryDir dir;
  std::string path;
  DataFolder() {
    path = dir.path().toStdString();
    shell::g_dataFolder = path;
    if (shell::g_pbFolders) ztutil::listClear(shell::g_pbFolders);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string mkdir(const std::string& name) const {
    QDir(dir.path()).mkpath(QString::fromStdString(name));
    return file(name);
  }
};

}  // namespace pbtest
