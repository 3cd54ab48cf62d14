// The script object model: the classes Application, Session, Transfer and Phonebook, the
// members without an object and the constants, as one member table. The table makes the
// BUILTINS image the engine reads and the 173 slots of the member dispatcher; every member
// call takes the object-model lock for its length.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "autocore/protocol.h"
#include "basic/builtins.h"
#include "basic/engine.h"

namespace session {
struct SessionContext;
}

namespace automation {

struct ScriptThreadNode;

// Automation result codes: the ones every client of the automation interface sees.
using autocore::TV_ERR_OK;
using autocore::TV_ERR_BAD_PARAM;
using autocore::TV_ERR_BAD_HANDLE;
using autocore::TV_ERR_NO_MEMORY;
using autocore::TV_ERR_NO_SESSION;
using autocore::TV_ERR_TIMED_OUT;
using autocore::TV_ERR_CONNECTION_LOST;
using autocore::TV_ERR_WAIT_FAILED;
using autocore::TV_ERR_CANNOT_ACCESS_FILE;
using autocore::TV_ERR_WRONG_FILE_TYPE;
using autocore::TV_ERR_OPERATION_FAILED;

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
  // Bound by OpenSession or CreateSession before the session's engine handed over its link:
  // remote input is held from the first member call that finds the link.
  bool holdWanted = false;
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

// One member call made outside a script (the automation bus), with the caller holding the
// object-model lock: the declared arguments in their order (a number each, and for a text
// argument its bytes, NULs inside kept), and the result as the script dispatcher gives it.
struct OmCall {
  std::vector<int32_t> num;
  std::vector<std::string> text;
  int32_t value = 0;
  std::string str;
  void* obj = nullptr;
  bool setResult = true;  // false: the member set no result (its default stands)
};
void omInvokeMember(const OmMember& member, void* object, OmCall& call, ScriptThreadNode* node);
// A new record of a global object's class (id 4, 133 or 148): zeroed, one reference, a Session
// unbound; and its end (a Session's Transfer and Application records go with it).
void* omNewObject(uint16_t globalId);
void omFreeObject(uint16_t globalId, void* record);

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

// Session members: the connection and its control, the waits, typed text and the screen.
// Each sets the object's error (0 first). LIST is a string list: texts each ended by a NUL.
void sesOpenSession(SessionObject* s, const char* file, bool create);
void sesCloseSession(SessionObject* s);
void sesConnect(SessionObject* s, int32_t mode);
void sesDisconnect(SessionObject* s);
int32_t sesConnectionStatus(SessionObject* s);
void sesHoldRemoteInput(SessionObject* s, bool on);
// WaitForLines (1728), WaitForLull (1729), WaitForActivity (1727).
void sesWaitEvent(SessionObject* s, uint32_t message, int32_t count, int32_t timeout, ScriptThreadNode* node);
// WaitForString (quiet < 0) and WaitForPrompt; the index of the text that matched, else 0.
int32_t sesWaitStrings(SessionObject* s, const char* list, uint32_t length, int32_t quiet, int32_t timeout,
                       ScriptThreadNode* node);
void sesWaitForConnection(SessionObject* s, int32_t state, int32_t timeout, ScriptThreadNode* node);
// GetInput: the input in a text of MAXIMUM characters (numberReceived of them are the input).
std::string sesGetInput(SessionObject* s, int32_t options, int32_t maximum, int32_t first, int32_t next,
                        ScriptThreadNode* node);
// The logon value of KIND with a CR after it. The caller wipes the text after use.
std::string sesGetRuntimeValue(SessionObject* s, int32_t kind, bool prompt);
void sesSkipConnection(SessionObject* s);
int32_t sesConnectionTime(SessionObject* s);
void sesConnectAndDial(SessionObject* s, int32_t mode, const char* number);
// Data strings 1 to 20.
std::string sesGetDataString(SessionObject* s, int32_t n);
void sesSetDataString(SessionObject* s, int32_t n, const char* text);
void sesSetLogonTask(SessionObject* s, const char* task);
void sesSetAdlOverride(SessionObject* s, bool on);
bool sesGetAdlOverride(SessionObject* s);
void sesTypeText(SessionObject* s, const char* text);
std::string sesGetTextFromScreen(SessionObject* s, int32_t row, int32_t column, int32_t length);
int16_t pbViewFromWord(uint32_t word);

// Transfer members: the protocols, folders and lists of the object's session, the sends and
// receives (waiting or not) and the outcome. Each sets the object's error (0 first).
int32_t trnFinalStatus(TransferObject* t);
int32_t trnGetParameters(TransferObject* t);
void trnSetParameters(TransferObject* t, int32_t value);
int32_t trnPercentComplete(TransferObject* t);
std::string trnGetFolder(TransferObject* t, bool receiving);
void trnSetFolder(TransferObject* t, bool receiving, const char* folder);
int32_t trnGetProtocol(TransferObject* t, bool receiving);
void trnSetProtocol(TransferObject* t, bool receiving, int32_t code);
void trnAddToSendList(TransferObject* t, const char* entry);
void trnReceive(TransferObject* t, const char* path, bool wait, ScriptThreadNode* node);
void trnSend(TransferObject* t, const char* entry, bool wait, ScriptThreadNode* node);
void trnTextSend(TransferObject* t, const char* file);
void trnSendBatch(TransferObject* t, const char* listFile, bool wait, ScriptThreadNode* node);
void trnSendFromList(TransferObject* t, bool drop, bool wait, ScriptThreadNode* node);
void trnWaitForTransfer(TransferObject* t, int32_t timeout, ScriptThreadNode* node);
void trnClearList(TransferObject* t, bool drop);
// Entry N of the drop list (from 0).
std::string trnGetDropList(TransferObject* t, int32_t n);
// Session members: the settings of the line, the terminal, capture and log, the logon values
// and the session window. Each sets the object's error (0 first).
int32_t sesBaudRate(SessionObject* s);
void sesSetBaudRate(SessionObject* s, int32_t speed);
// The mode bits of one field of the port: 0 data bits, 1 stop bits, 2 parity.
int32_t sesPortMode(SessionObject* s, int which);
void sesSetPortMode(SessionObject* s, int which, int32_t mode);
int32_t sesDialingMethod(SessionObject* s);
void sesSetDialingMethod(SessionObject* s, int32_t method);
enum class PortText { NAME, TYPE, DEVICE, DEVICE_NAME };
std::string sesPortText(SessionObject* s, PortText which);
void sesSetPortText(SessionObject* s, PortText which, const char* text);  // not DEVICE_NAME
int32_t sesRingsForAnswer(SessionObject* s);
void sesSetRingsForAnswer(SessionObject* s, int32_t rings);
bool sesAutoDetect(SessionObject* s);
void sesSetAutoDetect(SessionObject* s, bool on);
void sesComDriverSpecial(SessionObject* s, const char* command);
void sesWaitForOutputDone(SessionObject* s, int32_t timeout, ScriptThreadNode* node);
std::string sesEmulator(SessionObject* s);
void sesSetEmulator(SessionObject* s, const char* name);
void sesEmulatorDisplay(SessionObject* s, bool on);
// The ASCII settings by their members' ids: a switch by its read id (102 to 110); a value read
// (92 to 96) or written (97 to 101), a switch read (102 to 110) or written (111 to 119).
void sesAsciiSwitch(SessionObject* s, uint16_t member, bool on);
int32_t sesAsciiSetting(SessionObject* s, uint16_t member);
void sesSetAsciiSetting(SessionObject* s, uint16_t member, int32_t value);
void sesClearOutputBuffer(SessionObject* s);
void sesTypeLocalText(SessionObject* s, const char* text);
// The capture file name (LOG false) or the log file name.
std::string sesFileName(SessionObject* s, bool log);
void sesSetFileName(SessionObject* s, bool log, const char* name);
void sesCaptureToFileBegin(SessionObject* s, int32_t unit, int32_t append);
void sesCaptureToFileControl(SessionObject* s, int32_t command);
void sesCaptureToPrinterBegin(SessionObject* s, int32_t unit, int32_t scope);
void sesCaptureToPrinterControl(SessionObject* s, int32_t command);
void sesWriteLogEntry(SessionObject* s, const char* text);
void sesSetRuntimeValue(SessionObject* s, int32_t kind, const char* text);
void sesSetMessageTimer(SessionObject* s, int32_t value);
int32_t sesFrameState(SessionObject* s);
void sesSetSessionSize(SessionObject* s, int32_t how);
void sesProperties(SessionObject* s, const char* file);
// TEXT: the file, country code, area code, number, port text, device and port.
void sesSetPhoneNumber(SessionObject* s, const char* const text[7], bool b8, bool tapi, bool windowsDialing,
                       int32_t l11);

}  // namespace automation
