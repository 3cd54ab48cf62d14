// The list of sessions open at exit, kept in the preferences and reopened at the next start:
// entries "state|path|name|left|top|width|height", each zero-terminated, one after another.
// A '|' or '\' inside the path or the name is written after a '\', so any name survives.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace session {

struct OpenSessionEntry {
  char state = 'N';  // N normal, M maximised, I minimised
  std::string path;
  std::string name;
  int left = 0, top = 0, width = 0, height = 0;
};

constexpr size_t kOpenListBlock = 8100;  // the list's bytes at most
constexpr size_t kOpenListPathMax = 259;

// The list's bytes. An entry that would not fit ends the list; an entry whose path is longer
// than a path may be is left out (it could not be opened again as it stands).
std::vector<uint8_t> openListEncode(const std::vector<OpenSessionEntry>& entries);
// The entries of a stored list; damaged entries are skipped.
std::vector<OpenSessionEntry> openListDecode(const std::vector<uint8_t>& bytes);

}  // namespace session
