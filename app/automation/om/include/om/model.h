// The script object model: the classes Application, Session, Transfer and Phonebook, the
// members without an object and the constants, as one member table. The table makes the
// BUILTINS image the engine reads and the 173 slots of the member dispatcher; every member
// call takes the object-model lock for its length.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "basic/builtins.h"
#include "basic/engine.h"

namespace session {
struct SessionContext;
}

namespace automation {

struct ScriptThreadNode;

// Automation result codes.
enum : int32_t {
  TV_ERR_OK = 0,
  TV_ERR_BAD_PARAM = -2,
  TV_ERR_NO_MEMORY = -4,
  TV_ERR_NO_SESSION = -5,
  TV_ERR_TIMED_OUT = -6,
  TV_ERR_CONNECTION_LOST = -8,
  TV_ERR_WAIT_FAILED = -11,
  TV_ERR_CANNOT_ACCESS_FILE = -12,
  TV_ERR_WRONG_FILE_TYPE = -13,
  TV_ERR_OPERATION_FAILED = -14,
};

// The global objects' member ids.
enum : uint16_t { OM_GLOBAL_SESSION = 4, OM_GLOBAL_APPLICATION = 133, OM_GLOBAL_PHONEBOOK = 148 };
constexpr size_t OM_SLOTS = 173;

// Object records.
struct AppObject {
  int32_t refs = 0;
  int32_t error = 0;
};
struct TransferObject;
struct PhonebookObject {
  int32_t refs = 0;
  int32_t error = 0;
  AppObject* app = nullptr;
};
struct SessionObject {
  int32_t refs = 0;
  session::SessionContext* session = nullptr;
  TransferObject* transfer = nullptr;
  AppObject* app = nullptr;
  int32_t error = 0;
  int32_t numberReceived = 0;
};
struct TransferObject {
  session::SessionContext* session = nullptr;
  SessionObject* owner = nullptr;
  int32_t error = 0;
};

// The program-wide error word (members without an object); read and written under the lock.
int32_t& omProgramError();

// One row of the member table.
struct OmMember {
  const char* cls;   // "" for a member without an object; ".error" etc. for the hidden classes
  uint16_t kind;     // basic::BI_* (with BI_HIDDEN)
  const char* name;
  uint16_t id;
  const char* result;  // "" none, "I" Integer, "L" Long, "S" String, "B" Boolean, "O:Class"
  const char* args;    // the same letters, one a character ("X" the string list); "O:" not used
};
const std::vector<OmMember>& omMemberTable();  // in the image's order
const OmMember* omFindMember(uint16_t id);
basic::BuiltinsModel omBuiltinsModel();
std::vector<uint8_t> omBuiltinsImage();
// Registers the image as the program's resource "BUILTINS" (once).
void omRegisterBuiltins();

// The member callback handed to the engine.
void omDispatchBuiltin(basic::BasContext* ctx, uint16_t id, uint16_t operation, basic::BasArgs* args);
// Whether a slot serves a member (or a global object) of the table.
bool omSlotDeclared(uint16_t id);

// Application members (the members without an object pass no object and set the program-wide
// error word). Texts are the caller's.
int32_t& omErrorOf(AppObject* app);
void appTelvaneSleep(AppObject* app, int32_t ms, ScriptThreadNode* node);
void appSizeTelvane(AppObject* app, int16_t how);
void appReloadPhonebook(AppObject* app);
void appSavePhonebook(AppObject* app);
std::string appTelvaneVersion(AppObject* app);
void appMenuString(AppObject* app, const char* text);
void appRunScript(AppObject* app, const char* file, ScriptThreadNode* node);
std::string appExePath(AppObject* app);
// Phonebook members.
void pbSizePhonebook(PhonebookObject* pb, int16_t how);
int16_t pbGetView(PhonebookObject* pb);
void pbSetView(PhonebookObject* pb, int16_t view);
// The view constants and the view mode words: the word for a constant (0 when refused) and
// the constant for a word.
uint32_t pbViewWord(int16_t view);
int16_t pbViewFromWord(uint32_t word);

}  // namespace automation
