// The member table and the BUILTINS image made from it.
#include <algorithm>
#include <mutex>

#include "om/model.h"
#include "ztutil/texts.h"

namespace automation {
namespace {

using namespace basic;
// Keeps the automation members in one static table and serves it in two forms. The first is an
// index by id, built on the first lookup, which finds a member's row from its number. The second
// is a BuiltinsModel: rows without a class become functions, the others are gathered under the
// classes of kClasses, and the variables and constants follow. biWriteImage turns that model into
// bytes, which are registered once under the name BUILTINS. Both forms read the same rows, so a
// change to a row reaches the lookup and the image together.
constexpr uint16_t M = BI_METHOD, F = BI_FUNCTION, G = BI_PROPERTY_GET, P = BI_PROPERTY_PUT, H = BI_HIDDEN;

// Every member by class, each class in its order in the image.
const std::vector<OmMember>& rows() {
  // A row gives class, kind, name, id, result code and argument codes. Ids must be unique and no
  // greater than OM_SLOTS, because omFindMember uses them as positions. A property that can be
  // read and written takes two rows, each with its own id: Session's baudRate is 20 to get and 21
  // to put.
  static const std::vector<OmMember> t = {
      // Members without an object.
      {"", M, "TelvaneSleep", 45, "", "L"},
      {"", M, "SizeTelvane", 74, "", "I"},
      {"", M, "ReloadPhonebook", 80, "", ""},
      {"", M, "SavePhonebook", 81, "", ""},
      {"", M, "MenuString", 146, "", "S"},
      {"", M, "RunScript", 129, "", "S"},
      // Phonebook.
      {"Phonebook", G, "error", 149, "I", ""},
      {"Phonebook", G, "Application", 155, "O:Application", ""},
      {"Phonebook", M, "SizePhonebook", 157, "", "I"},
      {"Phonebook", F, "GetEntry", 158, "S", "I"},
      {"Phonebook", F, "GetSelectedEntry", 159, "S", "I"},
      {"Phonebook", G, "view", 170, "I", ""},
      {"Phonebook", P, "view", 171, "", "I"},
      // Transfer.
      {"Transfer", G, "Session", 156, "O:Session", ""},
      {"Transfer", G, "error", 3, "I", ""},
      {"Transfer", G, "finalStatus", 46, "I", ""},
      {"Transfer", G, "parameters", 47, "L", ""},
      {"Transfer", P, "parameters", 48, "", "L"},
      {"Transfer", G, "percentComplete", 49, "I", ""},
      {"Transfer", G, "receivingDirectory", 50, "S", ""},
      {"Transfer", G, "sendingDirectory", 51, "S", ""},
      {"Transfer", P, "receivingDirectory", 52, "", "S"},
      {"Transfer", P, "sendingDirectory", 53, "", "S"},
      {"Transfer", G, "receiveProtocol", 2, "I", ""},
      {"Transfer", G, "sendProtocol", 54, "I", ""},
      {"Transfer", P, "receiveProtocol", 55, "", "I"},
      {"Transfer", P, "sendProtocol", 56, "", "I"},
      {"Transfer", M, "AddToSendList", 57, "", "S"},
      {"Transfer", M, "Receive", 58, "", "SI"},
      {"Transfer", M, "Send", 59, "", "SI"},
      {"Transfer", M, "TextSend", 82, "", "S"},
      {"Transfer", M, "SendBatch", 83, "", "SI"},
      {"Transfer", M, "SendFromList", 120, "", "B"},
      {"Transfer", M, "WaitForTransfer", 121, "", "L"},
      {"Transfer", M, "ClearDropList", 150, "", ""},
      {"Transfer", M, "ClearSendList", 151, "", ""},
      {"Transfer", M, "DropSend", 152, "", "B"},
      {"Transfer", F, "GetDropList", 153, "S", "I"},
      // Session, in the order of its ids.
      {"Session", G, "Transfer", 1, "O:Transfer", ""},
      {"Session", G, "Application", 154, "O:Application", ""},
      {"Session", M, "OpenSession", 5, "", "S"},
      {"Session", G, "connectionStatus", 6, "I", ""},
      {"Session", G, "error", 7, "I", ""},
      {"Session", G, "connectionTime", 8, "L", ""},
      {"Session", M, "SkipConnection", 9, "", ""},
      {"Session", M, "BlockRemoteInput", 10, "", ""},
      {"Session", M, "CaptureToPrinterBegin", 11, "", "II"},
      {"Session", M, "CaptureToPrinterControl", 12, "", "I"},
      {"Session", M, "CloseSession", 13, "", ""},
      {"Session", M, "Connect", 14, "", "I"},
      {"Session", M, "ConnectAndDial", 15, "", "IS"},
      {"Session", M, "Disconnect", 16, "", ""},
      {"Session", F, "GetDataString", 17, "S", "I"},
      {"Session", M, "ReleaseRemoteInput", 18, "", ""},
      {"Session", M, "SetDataString", 19, "", "IS"},
      {"Session", G, "baudRate", 20, "L", ""},
      {"Session", P, "baudRate", 21, "", "L"},
      {"Session", G, "bitsPerCharacter", 22, "I", ""},
      {"Session", P, "bitsPerCharacter", 23, "", "I"},
      {"Session", G, "stopBits", 24, "I", ""},
      {"Session", P, "stopBits", 25, "", "I"},
      {"Session", G, "parity", 26, "I", ""},
      {"Session", P, "parity", 27, "", "I"},
      {"Session", G, "dialingMethod", 28, "I", ""},
      {"Session", P, "dialingMethod", 29, "", "I"},
      {"Session", G, "emulator", 30, "S", ""},
      {"Session", P, "emulator", 31, "", "S"},
      {"Session", G, "portDevice", 32, "S", ""},
      {"Session", G, "portName", 33, "S", ""},
      {"Session", P, "portName", 34, "", "S"},
      {"Session", G, "portType", 35, "S", ""},
      {"Session", P, "portType", 36, "", "S"},
      {"Session", P, "portDevice", 37, "", "S"},
      {"Session", G, "ringsForAnswer", 38, "I", ""},
      {"Session", P, "ringsForAnswer", 39, "", "I"},
      {"Session", M, "WaitForConnection", 44, "", "IL"},
      {"Session", M, "EnableEmulatorDisplay", 60, "", ""},
      {"Session", M, "DisableEmulatorDisplay", 61, "", ""},
      {"Session", M, "EnableLocalEcho", 62, "", ""},
      {"Session", M, "DisableLocalEcho", 63, "", ""},
      {"Session", M, "EnableRemoteEcho", 64, "", ""},
      {"Session", M, "DisableRemoteEcho", 65, "", ""},
      {"Session", M, "Enable7BitStrip", 66, "", ""},
      {"Session", M, "Disable7BitStrip", 67, "", ""},
      {"Session", M, "ClearOutputBuffer", 68, "", ""},
      {"Session", F, "GetTextFromScreen", 69, "S", "III"},
      {"Session", M, "TypeLocalText", 70, "", "S"},
      {"Session", M, "TypeText", 71, "", "S"},
      {"Session", G, "frameState", 72, "I", ""},
      {"Session", P, "messageTimer", 73, "", "I"},
      {"Session", G, "captureFileName", 84, "S", ""},
      {"Session", P, "captureFileName", 85, "", "S"},
      {"Session", G, "logFileName", 86, "S", ""},
      {"Session", P, "logFileName", 87, "", "S"},
      {"Session", P, "logonTask", 88, "", "S"},
      {"Session", M, "CaptureToFileBegin", 89, "", "II"},
      {"Session", M, "CaptureToFileControl", 90, "", "I"},
      {"Session", M, "WriteLogEntry", 91, "", "S"},
      {"Session", G, "asciiInputWaitChar", 92, "I", ""},
      {"Session", G, "asciiOutputTabValue", 93, "I", ""},
      {"Session", G, "asciiCharDelayValue", 94, "I", ""},
      {"Session", G, "asciiLineDelayValue", 95, "I", ""},
      {"Session", G, "asciiInputTableValue", 96, "I", ""},
      {"Session", P, "asciiInputWaitChar", 97, "", "I"},
      {"Session", P, "asciiOutputTabValue", 98, "", "I"},
      {"Session", P, "asciiCharDelayValue", 99, "", "I"},
      {"Session", P, "asciiLineDelayValue", 100, "", "I"},
      {"Session", P, "asciiInputTabValue", 101, "", "I"},
      {"Session", G, "asciiAppendLFSend", 102, "B", ""},
      {"Session", G, "asciiExpandBlankToSpace", 103, "B", ""},
      {"Session", G, "asciiLocalEcho", 104, "B", ""},
      {"Session", G, "asciiWaitForLineEnd", 105, "B", ""},
      {"Session", G, "asciiAppendLFReceive", 106, "B", ""},
      {"Session", G, "ascii7BitReceive", 107, "B", ""},
      {"Session", G, "asciiRemoteEcho", 108, "B", ""},
      {"Session", G, "asciiWrapLines", 109, "B", ""},
      {"Session", G, "asciiShowHex", 110, "B", ""},
      {"Session", P, "asciiAppendLFSend", 111, "", "B"},
      {"Session", P, "asciiExpandBlankToSpace", 112, "", "B"},
      {"Session", P, "asciiLocalEcho", 113, "", "B"},
      {"Session", P, "asciiWaitForLineEnd", 114, "", "B"},
      {"Session", P, "asciiAppendLFReceive", 115, "", "B"},
      {"Session", P, "ascii7BitReceive", 116, "", "B"},
      {"Session", P, "asciiRemoteEcho", 117, "", "B"},
      {"Session", P, "asciiWrapLines", 118, "", "B"},
      {"Session", P, "asciiShowHex", 119, "", "B"},
      {"Session", M, "WaitForLines", 122, "", "LL"},
      {"Session", M, "WaitForLull", 123, "", "LL"},
      {"Session", M, "WaitForOutputDone", 124, "", "L"},
      {"Session", F, "WaitForString", 125, "I", "XL"},
      {"Session", F, "WaitForPrompt", 126, "I", "SLL"},
      {"Session", M, "WaitForActivity", 127, "", "L"},
      {"Session", F, "GetInput", 128, "S", "IILL"},
      {"Session", F, "GetRuntimeValue", 130, "S", "IB"},
      {"Session", M, "ComDriverSpecial", 131, "", "S"},
      {"Session", G, "numberReceived", 132, "I", ""},
      {"Session", P, "sessionSize", 160, "", "I"},
      {"Session", M, "CreateSession", 163, "", "S"},
      {"Session", M, "Properties", 164, "", "S"},
      {"Session", G, "autoDetect", 165, "B", ""},
      {"Session", P, "autoDetect", 166, "", "B"},
      {"Session", M, "SetRuntimeValue", 167, "", "IS"},
      {"Session", M, "SetPhoneNumber", 168, "", "SSSSSSSBBBL"},
      {"Session", G, "portDeviceName", 169, "S", ""},
      {"Session", P, "ADLOverride", 172, "", "B"},
      {"Session", G, "ADLOverride", 173, "B", ""},
      // Application.
      {"Application", G, "error", 134, "I", ""},
      {"Application", M, "TelvaneSleep", 135, "", "L"},
      {"Application", M, "SizeTelvane", 136, "", "I"},
      {"Application", M, "ReloadPhonebook", 143, "", ""},
      {"Application", M, "SavePhonebook", 144, "", ""},
      {"Application", G, "telvaneVersion", 142, "S", ""},
      {"Application", M, "MenuString", 147, "", "S"},
      {"Application", M, "RunScript", 137, "", "S"},
      {"Application", G, "exePath", 162, "S", ""},
      // The hidden classes that give three properties as global variables.
      {".telvaneVersion", G | H, "AppTelvaneVersion", 79, "S", ""},
      {".error", G | H, "AppError", 145, "I", ""},
      {".exePath", G | H, "AppExePath", 161, "S", ""},
  };
  // The table is built on the first call and never changes afterwards, so references and pointers
  // to its rows stay good for as long as the program runs.
  return t;
}

// The name must equal the class text of the rows letter for letter, since omBuiltinsModel joins
// the two by it. The second field is the id of the class's global object, or BI_NO_GLOBAL when it
// has none.
struct ClassDef {
  const char* name;
  uint16_t global;
};
// This order is the order of the classes in the model. A row whose class is neither empty nor
// listed here would still be found by id but would be left out of the model, so a new class needs
// an entry here as well as its rows.
const ClassDef kClasses[] = {{"Phonebook", OM_GLOBAL_PHONEBOOK}, {"Transfer", BI_NO_GLOBAL},
                             {"Session", OM_GLOBAL_SESSION},    {"Application", OM_GLOBAL_APPLICATION},
                             {".telvaneVersion", BI_NO_GLOBAL},  {".error", BI_NO_GLOBAL},
                             {".exePath", BI_NO_GLOBAL}};

// Only the first letter picks the type. An empty or unknown code gives back the BiType as it was
// default-constructed, which is how a member without a result passes through.
BiType typeOf(const std::string& code) {
  BiType t;
  if (code.empty()) return t;
  switch (code[0]) {
    case 'I': t.type = BAS_T_INTEGER; break;
    case 'L': t.type = BAS_T_LONG; break;
    case 'S': t.type = BAS_T_STRING; break;
    case 'B': t.type = BAS_T_BOOLEAN; break;
    case 'X': t.type = BAS_T_STRING_LIST; break;
    case 'O':
      t.type = BAS_T_OBJECT;
      // Skips the "O:" in front, so "O:Session" gives the class "Session". The code needs at least
      // two characters, or substr throws; as record hands over arguments one letter at a time, an
      // object type can stand only as a result.
      t.cls = code.substr(2);
      break;
    default: break;
  }
  return t;
}

// Turns one table row into the model's form. The kind is copied whole, with its hidden bit, while
// the result and the arguments are worked out from their letter codes by typeOf.
BiMember record(const OmMember& m) {
  BiMember b;
  b.kind = m.kind;
  b.name = m.name;
  b.id = m.id;
  // The hidden bit is taken off for the comparison below only. Without this, a row of kind G | H
  // such as AppError would match neither kind and lose its result type.
  uint16_t k = m.kind & ~BI_HIDDEN;
  if (k == BI_FUNCTION || k == BI_PROPERTY_GET) b.result = typeOf(m.result);
  // One letter is one argument: "IILL" of GetInput becomes integer, integer, long, long. For a
  // property put, the new value is the argument.
  for (const char* a = m.args; *a; ++a) b.args.push_back(typeOf(std::string(1, *a)));
  // The smallest count equals the full count, so every argument is required: SetDataString with
  // "IS" gets 2.
  b.minCount = uint16_t(b.args.size());
  return b;
}

// Appends one variable, so the order of the calls is the order in the model. The class name
// matters for object variables; constants leave it empty.
void add(BuiltinsModel& model, uint16_t type, const char* name, int32_t value, const char* cls = "") {
  BiVariable v;
  v.type = type;
  v.name = name;
  v.value = value;
  v.cls = cls;
  model.variables.push_back(v);
}

// Fills the model's variables. The three object variables refer to the hidden classes by name, dot
// included, so those names must stay the same here, in kClasses and in the rows.
void constants(BuiltinsModel& m) {
  // Object variables first, then the constants in their order.
  add(m, BAS_T_OBJECT, "telvaneVersion", 3, ".telvaneVersion");
  add(m, BAS_T_OBJECT, "error", 4, ".error");
  add(m, BAS_T_OBJECT, "exePath", 4, ".exePath");
  const char* errors[] = {"TV_ERR_OK", "TV_ERR_BAD_CMD", "TV_ERR_BAD_PARAM", "TV_ERR_BAD_HANDLE", "TV_ERR_NO_MEMORY",
                          "TV_ERR_NO_SESSION", "TV_ERR_TIMED_OUT", "TV_ERR_BUSY", "TV_ERR_CONNECTION_LOST",
                          "TV_ERR_BUFFER_TOO_SMALL", "TV_ERR_DDE_TIMED_OUT", "TV_ERR_WAIT_FAILED",
                          "TV_ERR_CANNOT_ACCESS_FILE", "TV_ERR_WRONG_FILE_TYPE", "TV_ERR_OPERATION_FAILED"};
  // A name's place in the array is its value with the sign turned: TV_ERR_NO_SESSION at place 5
  // becomes -5 and TV_ERR_OPERATION_FAILED at place 14 becomes -14. A name put in the middle would
  // shift all those after it, and the bound of 15 has to follow the length of the array.
  for (int k = 0; k < 15; ++k) add(m, 2, errors[k], -k);
  // Repeats the value of the last error above, so it has to move along when the list of errors
  // grows.
  add(m, 2, "TV_ERR_MAX_ERR", -14);
  struct C {
    const char* n;
    int32_t v;
  };
  // Adds a group of name and value pairs in the order written, with type 2 unless the caller
  // passes another.
  auto list = [&](std::initializer_list<C> cs, uint16_t type = 2) {
    for (const C& c : cs) add(m, type, c.n, c.v);
  };
  list({{"TV_C_LINES", 1}, {"TV_C_CHAR", 2}, {"TV_C_RAW", 3}, {"TV_C_SCREEN", 4}, {"TV_C_END", 5}, {"TV_C_PAUSE", 6},
        {"TV_C_RESUME", 7}});
  // Values repeat within this group: TV_CP_CHAR and TV_CP_PAGE are both 1, TV_CP_LINES and
  // TV_CP_SESSION both 2. A value alone therefore does not tell which name was meant. END, PAUSE
  // and RESUME keep the 5, 6 and 7 they have in the TV_C_ group.
  list({{"TV_CP_CHAR", 1}, {"TV_CP_LINES", 2}, {"TV_CP_SCREEN", 3}, {"TV_CP_PAGE", 1}, {"TV_CP_SESSION", 2},
        {"TV_CP_END", 5}, {"TV_CP_PAUSE", 6}, {"TV_CP_RESUME", 7}});
  list({{"TV_CNCT_STANDARD", 0}, {"TV_CNCT_LEARN_LOGIN", 1}, {"TV_CNCT_DO_NOT_DIAL", 2}, {"TV_CNCT_DO_NOT_LOGIN", 3},
        {"TV_CNCT_ANSWER_MODE", 4}, {"TV_CNCT_ANSWER_HOLD", 5}});
  // The TV_AI_ values count up from 0, while the TV_AFS_ and TV_AFR_ values are single bits. The
  // AFS bits end at 16 and the AFR bits start at 32, so both sets fit in one number without
  // overlap: TV_AFS_LF with TV_AFR_ECHO is 1 + 128 = 129.
  list({{"TV_AI_FLAGS", 0}, {"TV_AI_WFCHAR", 1}, {"TV_AI_OTABS", 2}, {"TV_AI_CWAIT", 3}, {"TV_AI_LWAIT", 4},
        {"TV_AI_ITABS", 5}, {"TV_AFS_LF", 1}, {"TV_AFS_BLS", 2}, {"TV_AFS_ECHO", 4}, {"TV_AFS_WAIT", 8},
        {"TV_AFS_TABS", 16}, {"TV_AFR_LF", 32}, {"TV_AFR_7BIT", 64}, {"TV_AFR_ECHO", 128}, {"TV_AFR_WRAP", 256},
        {"TV_AFR_HEX", 512}});
  list({{"TV_NOTSTARTED", 0}, {"TV_CONNECTED", 1}, {"TV_DISCONNECTED", 2}, {"TV_CONNECTING", 3},
        {"TV_DISCONNECTING", 4}, {"TV_WAITING", 5}, {"TV_SURRENDERED", 6}});
  list({{"TV_ICONIC", 1}, {"TV_STATS", 2}, {"TV_DETAILS", 3}, {"TV_NAMES", 4}, {"TV_FILES", 5},
        {"TV_SMALLICONIC", 6}, {"TV_LIST", 7}});
  // Each value is a bit of its own, so choices add up: TV_M_8_BIT, TV_M_N_PRTY and TV_M_1_STOP
  // together are 2 + 16 + 128 = 146.
  list({{"TV_M_7_BIT", 1}, {"TV_M_8_BIT", 2}, {"TV_M_E_PRTY", 4}, {"TV_M_O_PRTY", 8}, {"TV_M_N_PRTY", 16},
        {"TV_M_M_PRTY", 32}, {"TV_M_S_PRTY", 64}, {"TV_M_1_STOP", 128}, {"TV_M_2_STOP", 256}});
  list({{"TV_RV_USERNAME", 1}, {"TV_RV_USERID", 2}, {"TV_RV_PASSWORD", 3}});
  // Single bits again, so a frame state and a session state can be held together, for example 1 +
  // 8 = 9.
  list({{"TV_FRAME_IS_ACTIVE", 1}, {"TV_FRAME_IS_ICONIC", 2}, {"TV_SESSION_IS_ACTIVE", 4},
        {"TV_SESSION_IS_ICONIC", 8}});
  const char* xfs[] = {"TV_XFS_OK", "TV_XFS_RMT_CANNED", "TV_XFS_USER_CANNED", "TV_XFS_LOST_CARRIER",
                       "TV_XFS_ERROR_LIMIT", "TV_XFS_NO_RESPONSE", "TV_XFS_OUT_OF_SEQ", "TV_XFS_BAD_FORMAT",
                       "TV_XFS_TOO_MANY", "TV_XFS_DISK_FULL", "TV_XFS_CANT_OPEN", "TV_XFS_DISK_ERROR",
                       "TV_XFS_NO_MEM", "TV_XFS_FILE_EXISTS", "TV_XFS_COMPLETE", "TV_XFS_CANT_START",
                       "TV_XFS_OLDER_FILE", "TV_XFS_NO_FILETIME", "TV_XFS_WONT_CANCEL", "TV_XFS_GEN_FAILURE",
                       "TV_XFS_NO_VSCAN", "TV_XFS_VIRUS_DETECT", "TV_XFS_USER_SKIP", "TV_XFS_REFUSE"};
  // Here the place is the value itself, from TV_XFS_OK as 0 to TV_XFS_REFUSE as 23, so the order
  // of the names must not change.
  for (int k = 0; k < 24; ++k) add(m, 2, xfs[k], k);
  // The XF_DN_ values are numbers within the bits of XF_DN_MASK, not separate flags: 0x300 is
  // XF_DN_REFUSE, though it is also 0x100 | 0x200. They have to be masked before comparing, as in
  // 0x1300 & 0xF00 = 0x300. The other values are one bit each and combine freely. XF_USE_DATETIME,
  // 65536, needs more than 16 bits, and this is the one group added with type 3.
  list({{"XF_DN_MASK", 0xF00}, {"XF_DN_APPEND", 0x100}, {"XF_DN_OVERWRT", 0x200}, {"XF_DN_REFUSE", 0x300},
        {"XF_DN_NEWER", 0x400}, {"XF_DN_DATE", 0x500}, {"XF_DN_SEQ", 0x600}, {"XF_CHECK_VIRUS", 0x1000},
        {"XF_USE_FILENAME", 0x2000}, {"XF_USE_DIRECTORY", 0x4000}, {"XF_SAVE_PARTIAL", 0x8000},
        {"XF_USE_DATETIME", 0x10000}},
       3);
  list({{"TV_XFER_SEND", 1}, {"TV_XFER_RECV", 2}});
  // The names and codes come from the protocol table in autocore, so a protocol added there gets
  // its constant without a change here.
  for (const autocore::ProtocolCode& p : autocore::protocolCodes()) add(m, 2, p.constant, p.automationCode);
  list({{"TV_MB_OK", 1}, {"TV_MB_OKC", 2}, {"TV_MB_YN", 3}});
  list({{"TV_PT_PULSE", 1}, {"TV_PT_TONE", 2}});
  list({{"TV_S_MAX", 1}, {"TV_S_MIN", 2}, {"TV_S_RSTR", 3}, {"TV_S_HIDE", 4}});
  list({{"TV_GI_BACKSPACE", 1}, {"TV_GI_EOL", 2}});
}

}  // namespace

// Hands out the shared table itself, not a copy; the caller only reads it.
const std::vector<OmMember>& omMemberTable() { return rows(); }

// Answers null for an id above OM_SLOTS and for one that no row uses. The index is filled once, on
// the first call, and the language makes simultaneous first calls wait for it.
const OmMember* omFindMember(uint16_t id) {
  static const std::vector<const OmMember*> byId = [] {
    std::vector<const OmMember*> v(OM_SLOTS + 1, nullptr);
    // The rows are taken by reference because their addresses are kept; a copy would be gone after
    // each step. The position is not range-checked, and of two rows with the same id the later one
    // would win.
    for (const OmMember& m : rows()) v[m.id] = &m;
    return v;
  }();
  return id <= OM_SLOTS ? byId[id] : nullptr;
}

// The ids of the three global objects come from kClasses rather than from rows, so they are tested
// beside the lookup.
bool omSlotDeclared(uint16_t id) {
  return omFindMember(id) || id == OM_GLOBAL_SESSION || id == OM_GLOBAL_APPLICATION || id == OM_GLOBAL_PHONEBOOK;
}

// Builds a new model on each call, which the caller owns. Members keep the order of their rows,
// because each pass walks the table from its start.
BuiltinsModel omBuiltinsModel() {
  BuiltinsModel model;
  for (const OmMember& m : rows())
    if (!*m.cls) model.functions.push_back(record(m));
  for (const ClassDef& c : kClasses) {
    BiClass k;
    k.name = c.name;
    k.globalId = c.global;
    // The class names are C strings, so one side is made a std::string to compare the text; a
    // plain == would compare addresses.
    for (const OmMember& m : rows())
      if (std::string(m.cls) == c.name) k.members.push_back(record(m));
    model.classes.push_back(std::move(k));
  }
  constants(model);
  return model;
}

// Nothing is kept between calls: each one builds the model and writes the image again.
std::vector<uint8_t> omBuiltinsImage() { return biWriteImage(omBuiltinsModel()); }

// May be called repeatedly and from several threads: one call registers the image and the others
// wait until it is done. If building it throws, the flag stays unset and the next call tries
// again.
void omRegisterBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] { ztutil::utilRegisterResource("BUILTINS", omBuiltinsImage()); });
}

}  // namespace automation
