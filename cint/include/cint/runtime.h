// The run-time library of ZTCINT: the C-library rows, the profile reader, the memory rows
// over the data memory and the automation rows (the tv functions of ZT32AUTO). Every script
// pointer a row takes is checked against the data memory before anything is called: a text
// must end inside it and a buffer must fit (else error 102 and nothing is read or written).
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cint/builtins.h"

namespace cint {

// The program-wide state the rows share. One per run; finish() (or the destructor) closes
// what the script left open.
class Runtime {
public:
  Runtime() = default;
  ~Runtime() { finish(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // What tvInitialize hands to the API library.
  std::string commandLine;
  uint32_t instance = 1, previousInstance = 0;

  // Flushes and closes every open file, then ends every open automation connection
  // (its remote input released first).
  void finish();

  // ---- files: ids of a table (0 is never an id) ----
  int32_t addFile(std::FILE* f);
  std::FILE* file(int32_t id) const;
  bool closeFile(int32_t id);
  size_t openFiles() const { return files_.size(); }

  // ---- malloc blocks: their sizes, for realloc ----
  std::map<uint32_t, uint32_t> blocks;
  // strtok's place in the text it cuts (a script address, 0 for none).
  uint32_t tokenNext = 0;

  // ---- automation connections made by tvInitialize and not yet terminated ----
  std::vector<int32_t> connections;

private:
  std::map<int32_t, std::FILE*> files_;
  int32_t nextFile_ = 1;
};

// The sorted table of every row; the rows expect a Runtime as the builtin context.
const BuiltinTable& runtimeTable();

// The profile reader over a file's bytes (GetPrivateProfileString without the file
// access): answers the text the buffer gets, each list entry ended by a zero.
std::string profileLookup(const std::string& iniText, const char* section, const char* key,
                          const char* fallback, bool& isList);

}  // namespace cint
