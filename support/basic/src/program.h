// A verified, bound program and the execution context that runs it.
#pragma once
#include "internal.h"

namespace basic {

// A member reference bound to the library.
struct BoundMember {
  uint16_t id = 0;
  uint16_t kind = 0;
  bool hasObject = false;
  std::vector<uint16_t> argTypes;
  uint16_t resultType = 0;
  int resultCls = -1;
  int cls = -1;           // global objects and variables: the class
  uint8_t varMode = 4;    // global variables: 3 read once, 4 read at every use
  bool late = false;
};

}  // namespace basic

struct basic::BasProgram {
  BasInstance* inst = nullptr;
  std::shared_ptr<const Library> lib;
  std::vector<uint8_t> code;
  ModuleTables t;
  std::vector<LineEntry> lines;
  std::vector<Value> lits;  // strings immortal
  std::vector<BoundMember> members;
  int initRoutine = -1;
  ~BasProgram();
  uint16_t lineOf(uint32_t offset) const;
  int findRoutine(const std::string& lname, bool publicOnly) const;
};

namespace basic {

struct Frame {
  const BasProgram* prog;
  const RoutineInfo* r;
  uint32_t progIndex;
  const uint8_t* retPc;  // where the caller goes on
  Value* base;
};

struct ProgState {
  BasProgram* prog;
  std::vector<Value> globals;
  std::vector<std::pair<int, int>> externs;  // resolved: program state index, routine (-1 unknown)
  std::vector<std::pair<int, BoundMember>> late;  // late member refs: last class and its binding
};

}  // namespace basic

struct basic::BasContext {
  BasInstance* inst = nullptr;
  std::shared_ptr<const Library> lib;
  std::vector<ProgState> progs;
  int entry = -1;
  std::unique_ptr<Value[]> stack;
  size_t stackSize = 0;
  Value* high = nullptr;  // every slot at and above it is empty
  std::vector<Frame> frames;
  std::atomic<bool> abort{false};
  std::atomic<bool> waiting{false};
  uintptr_t userData = 0;
  BasErrorCallback errorCb = nullptr;
  void* errorValue = nullptr;
  BasProgram* failing = nullptr;
  uint64_t stepLimit = 0;
  uint64_t steps = 0;
  std::vector<void*> globalObjects;   // by class, created on first use
  std::vector<uint8_t> globalMade;
  std::vector<Value> varCache;        // by class, hidden-class variables read once
  std::vector<uint8_t> varRead;
  bool running = false;
};

struct basic::BasArgs {
  BasContext* ctx;
  Value* argv;
  int argc;
  Value result;
  bool hasResult = false;
};

namespace basic {
bool verifyProgram(BasProgram* p, std::string* why);
bool bindProgram(BasProgram* p, std::string* why);
}  // namespace basic
