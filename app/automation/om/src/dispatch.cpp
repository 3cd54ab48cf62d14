// The member dispatcher: one wrapper shape for every slot of the table. It takes the object
// and the declared arguments out of the engine's block, calls the member's implementation
// under the object-model lock and hands the result back.
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

#include "om/lock.h"
#include "om/model.h"
#include "session/context.h"

namespace automation {
namespace {

using namespace basic;

// Routes a member id to the function that implements it and carries arguments and results across.
// A script call enters at omDispatchBuiltin, which takes the lock, fills a Call with takeArgs,
// lets runMember choose the class's switch, returns the value through giveResult, then wipes the
// result text and unlocks the argument strings. A call from outside a script enters at
// omInvokeMember, which fills the same Call from plain vectors and relies on the caller's lock.
// The three global objects bypass this path and are created, counted and freed by globalObject.
struct Call {
  BasContext* ctx = nullptr;
  BasArgs* args = nullptr;
  const OmMember* m = nullptr;
  void* object = nullptr;
  ScriptThreadNode* node = nullptr;
  // num, text and len grow together, one entry for each declared argument, so an index is the
  // argument's position whatever its type. With args "LS" the text is text[1], and num[1] is just
  // 0.
  std::vector<int32_t> num;          // each declared argument as a number (0 for a text)
  std::vector<const char*> text;     // each declared text argument (null otherwise)
  std::vector<uint32_t> len;         // its length as the engine counts it (NULs inside too)
  // The pointers in text refer to these strings, so they stay locked until the member has run.
  std::vector<BasString> locked;
  // The result.
  int32_t value = 0;
  std::string str;
  void* obj = nullptr;
  bool setResult = true;
};

void takeArgs(Call& c) {
  const size_t declared = std::strlen(c.m->args);
  const int count = basArgCount(c.args);
  // Declared arguments are the last ones in the block. With 3 passed and 2 declared, first is 2:
  // argument 1 is the object, 2 and 3 are the declared ones. With 2 passed and 2 declared, first
  // is 1 and there is no object.
  int first = count - int(declared) + 1;
  const bool hidden = (c.m->kind & BI_HIDDEN) != 0;
  // Hidden members and those without a class never take an object, even when an extra argument
  // leads the block.
  if (*c.m->cls && !hidden && first >= 2) c.object = basArgObject(c.args, 1);
  // Fewer arguments than declared would start below 1: 1 passed and 2 declared gives 0. Reading
  // then starts at argument 1, and the shortfall shows at the end of the list.
  if (first < 1) first = 1;
  for (size_t k = 0; k < declared; ++k) {
    const int n = first + int(k);
    const char t = c.m->args[k];
    // A declared argument that was not passed still gets an entry in all three vectors, so the
    // fixed indexes in the member switches stay in range. Its text is null.
    if (n > count) {
      c.num.push_back(0);
      c.text.push_back(nullptr);
      c.len.push_back(0);
      continue;
    }
    if (t == 'S' || t == 'X') {
      BasString s = basArgString(c.args, n);
      c.locked.push_back(s);
      c.num.push_back(0);
      // A null string handle counts as passed but empty, so it gives "" rather than the null of an
      // argument left out.
      c.text.push_back(s ? basStringLock(c.ctx, s) : "");
      c.len.push_back(s ? basStringLength(c.ctx, s) : 0);
    } else {
      c.num.push_back(t == 'L' ? basArgLong(c.args, n) : t == 'B' ? basArgBoolean(c.args, n) : basArgInteger(c.args, n));
      c.text.push_back(nullptr);
      c.len.push_back(0);
    }
  }
}

void giveResult(Call& c) {
  // The hidden flag is masked off so that a hidden function or property read still returns its
  // value.
  uint16_t kind = c.m->kind & ~BI_HIDDEN;
  if ((kind != BI_FUNCTION && kind != BI_PROPERTY_GET) || !c.setResult) return;
  switch (c.m->result[0]) {
    case 'I':
    // Integer and Boolean results keep only the low 16 bits: 40000 would arrive as -25536. Members
    // with a wider range have to be declared "L" in the table.
    case 'B': basSetResult(c.args, 0, int16_t(c.value)); break;
    case 'L': basSetResult(c.args, 0, c.value); break;
    // The size is passed explicitly, so NULs inside the text reach the script.
    case 'S': basSetResultString(c.args, 0, basNewString(c.ctx, c.str.data(), uint32_t(c.str.size()))); break;
    case 'O': basSetResultObject(c.args, 0, c.obj); break;
    default: break;
  }
}

// The members of Session and Transfer; those not built yet fail with -14.
void sessionMember(Call& c) {
  auto* s = static_cast<SessionObject*>(c.object);
  // Without an object there is no error word to set; the call ends and the result keeps its zero
  // or empty default.
  if (!s) return;
  switch (c.m->id) {
    case 1:  // Transfer, made on the first read; it keeps the session it was made with
      if (!s->transfer) {
        s->transfer = new TransferObject;
        s->transfer->session = s->session;
        s->transfer->owner = s;
      }
      c.obj = s->transfer;
      return;
    case 154:
      // Made once and kept, so its error word lasts from one read to the next. omFreeObject
      // deletes it with the Session.
      if (!s->app) s->app = new AppObject{1, 0};
      c.obj = s->app;
      return;
    // Reading the error does not clear it; the next member that stores TV_ERR_OK does.
    case 7: c.value = s->error; return;
    case 132: c.value = s->numberReceived; return;
    case 5: sesOpenSession(s, c.text[0], false); return;
    case 163: sesOpenSession(s, c.text[0], true); return;
    case 13: sesCloseSession(s); return;
    case 6: c.value = sesConnectionStatus(s); return;
    case 10: sesHoldRemoteInput(s, true); return;
    case 18: sesHoldRemoteInput(s, false); return;
    case 14: sesConnect(s, c.num[0]); return;
    case 16: sesDisconnect(s); return;
    case 44: sesWaitForConnection(s, c.num[0], c.num[1], c.node); return;
    case 122: sesWaitEvent(s, engine::MSG_WAIT_LINES, c.num[0], c.num[1], c.node); return;
    case 123: sesWaitEvent(s, engine::MSG_WAIT_QUIET, c.num[0], c.num[1], c.node); return;
    case 127: sesWaitEvent(s, engine::MSG_WAIT_DATA, 0, c.num[0], c.node); return;
    case 125:
    case 126: {
      // A list without a text sets no result.
      const bool prompt = c.m->id == 126;
      // Member 126 has a quiet time between the list and the timeout, so its timeout is num[2].
      // For 125 the timeout is num[1], and a quiet time of -1 selects the plain string wait. The
      // length goes along because the list holds NULs between its texts.
      c.value = sesWaitStrings(s, c.text[0], c.len[0], prompt ? c.num[1] : -1, prompt ? c.num[2] : c.num[1], c.node);
      // The wait sets the error to 0 first, so a bad-parameter code here comes from this call and
      // not an earlier one.
      if (s->error == TV_ERR_BAD_PARAM) c.setResult = false;
      return;
    }
    case 128: c.str = sesGetInput(s, c.num[0], c.num[1], c.num[2], c.num[3], c.node); return;
    case 130: c.str = sesGetRuntimeValue(s, c.num[0], c.num[1] != 0); return;
    case 9: sesSkipConnection(s); return;
    case 8: c.value = sesConnectionTime(s); return;
    // The number is the second declared argument, hence text[1] beside num[0].
    case 15: sesConnectAndDial(s, c.num[0], c.text[1]); return;
    case 17: c.str = sesGetDataString(s, c.num[0]); return;
    case 19: sesSetDataString(s, c.num[0], c.text[1]); return;
    case 88: sesSetLogonTask(s, c.text[0]); return;
    case 172: sesSetAdlOverride(s, c.num[0] != 0); return;
    case 173: c.value = sesGetAdlOverride(s) ? 1 : 0; return;
    case 71: sesTypeText(s, c.text[0]); return;
    case 69: c.str = sesGetTextFromScreen(s, c.num[0], c.num[1], c.num[2]); return;
    // The line, the terminal, capture and log, the session window.
    case 20: c.value = sesBaudRate(s); return;
    case 21: sesSetBaudRate(s, c.num[0]); return;
    case 22:
    case 24:
    // Read ids step by two, which gives the field index: 22 is 0 (data bits), 24 is 1 (stop bits),
    // 26 is 2 (parity). The write ids below do the same from 23.
    case 26: c.value = sesPortMode(s, (c.m->id - 22) / 2); return;
    case 23:
    case 25:
    case 27: sesSetPortMode(s, (c.m->id - 23) / 2, c.num[0]); return;
    case 28: c.value = sesDialingMethod(s); return;
    case 29: sesSetDialingMethod(s, c.num[0]); return;
    case 32: c.str = sesPortText(s, PortText::DEVICE); return;
    case 33: c.str = sesPortText(s, PortText::NAME); return;
    case 35: c.str = sesPortText(s, PortText::TYPE); return;
    case 169: c.str = sesPortText(s, PortText::DEVICE_NAME); return;
    case 34: sesSetPortText(s, PortText::NAME, c.text[0]); return;
    case 36: sesSetPortText(s, PortText::TYPE, c.text[0]); return;
    case 37: sesSetPortText(s, PortText::DEVICE, c.text[0]); return;
    case 38: c.value = sesRingsForAnswer(s); return;
    case 39: sesSetRingsForAnswer(s, c.num[0]); return;
    case 165: c.value = sesAutoDetect(s) ? 1 : 0; return;
    case 166: sesSetAutoDetect(s, c.num[0] != 0); return;
    case 131: sesComDriverSpecial(s, c.text[0]); return;
    case 124: sesWaitForOutputDone(s, c.num[0], c.node); return;
    case 30: c.str = sesEmulator(s); return;
    case 31: sesSetEmulator(s, c.text[0]); return;
    case 60:
    // In this pair and the three after it the even id switches on and the odd one off.
    case 61: sesEmulatorDisplay(s, c.m->id == 60); return;
    case 62:
    // The switch is named by its read id, 104, though the member called is 62 or 63.
    case 63: sesAsciiSwitch(s, 104, c.m->id == 62); return;
    case 64:
    case 65: sesAsciiSwitch(s, 108, c.m->id == 64); return;
    case 66:
    case 67: sesAsciiSwitch(s, 107, c.m->id == 66); return;
    case 68: sesClearOutputBuffer(s); return;
    case 70: sesTypeLocalText(s, c.text[0]); return;
    case 84: c.str = sesFileName(s, false); return;
    case 85: sesSetFileName(s, false, c.text[0]); return;
    case 86: c.str = sesFileName(s, true); return;
    case 87: sesSetFileName(s, true, c.text[0]); return;
    case 89: sesCaptureToFileBegin(s, c.num[0], c.num[1]); return;
    case 90: sesCaptureToFileControl(s, c.num[0]); return;
    case 11: sesCaptureToPrinterBegin(s, c.num[0], c.num[1]); return;
    case 12: sesCaptureToPrinterControl(s, c.num[0]); return;
    case 91: sesWriteLogEntry(s, c.text[0]); return;
    case 167: sesSetRuntimeValue(s, c.num[0], c.text[1]); return;
    case 73: sesSetMessageTimer(s, c.num[0]); return;
    case 72: c.value = sesFrameState(s); return;
    case 160: sesSetSessionSize(s, c.num[0]); return;
    case 164: sesProperties(s, c.text[0]); return;
    // Takes eleven declared arguments: the first seven are texts, passed as the start of the
    // pointer array, and the numbers begin at index 7. Changing the member's args string shifts
    // these indexes.
    case 168: sesSetPhoneNumber(s, c.text.data(), c.num[7] != 0, c.num[8] != 0, c.num[9] != 0, c.num[10]); return;
    default:
      // The ASCII settings: values read 92 to 96 and written 97 to 101, switches read 102 to
      // 110 and written 111 to 119.
      if ((c.m->id >= 92 && c.m->id <= 96) || (c.m->id >= 102 && c.m->id <= 110)) {
        c.value = sesAsciiSetting(s, c.m->id);
        return;
      }
      if ((c.m->id >= 97 && c.m->id <= 101) || (c.m->id >= 111 && c.m->id <= 119)) {
        sesSetAsciiSetting(s, c.m->id, c.num[0]);
        return;
      }
      // A Session member in the table with no case above ends here, so the script sees -14 instead
      // of a silent success.
      s->error = TV_ERR_OPERATION_FAILED;
      return;
  }
}

void transferMember(Call& c) {
  auto* t = static_cast<TransferObject*>(c.object);
  if (!t) return;
  switch (c.m->id) {
    // Leads back to the Session that made this record, the reverse of Session member 1.
    case 156: c.obj = t->owner; return;
    case 3: c.value = t->error; return;
    case 46: c.value = trnFinalStatus(t); return;
    case 47: c.value = trnGetParameters(t); return;
    case 48: trnSetParameters(t, c.num[0]); return;
    case 49: c.value = trnPercentComplete(t); return;
    case 50: c.str = trnGetFolder(t, true); return;
    case 51: c.str = trnGetFolder(t, false); return;
    case 52: trnSetFolder(t, true, c.text[0]); return;
    case 53: trnSetFolder(t, false, c.text[0]); return;
    case 2: c.value = trnGetProtocol(t, true); return;
    case 54: c.value = trnGetProtocol(t, false); return;
    case 55: trnSetProtocol(t, true, c.num[0]); return;
    case 56: trnSetProtocol(t, false, c.num[0]); return;
    case 57: trnAddToSendList(t, c.text[0]); return;
    case 58: trnReceive(t, c.text[0], c.num[1] != 0, c.node); return;
    case 59: trnSend(t, c.text[0], c.num[1] != 0, c.node); return;
    case 82: trnTextSend(t, c.text[0]); return;
    case 83: trnSendBatch(t, c.text[0], c.num[1] != 0, c.node); return;
    // Members 120 and 152 differ only in the list they send: false is the send list, true the drop
    // list. Members 151 and 150 split the same way for clearing.
    case 120: trnSendFromList(t, false, c.num[0] != 0, c.node); return;
    case 121: trnWaitForTransfer(t, c.num[0], c.node); return;
    case 150: trnClearList(t, true); return;
    case 151: trnClearList(t, false); return;
    case 152: trnSendFromList(t, true, c.num[0] != 0, c.node); return;
    case 153: c.str = trnGetDropList(t, c.num[0]); return;
    default: t->error = TV_ERR_OPERATION_FAILED; return;
  }
}

void phonebookMember(Call& c) {
  auto* p = static_cast<PhonebookObject*>(c.object);
  if (!p) return;
  switch (c.m->id) {
    case 149: c.value = p->error; return;
    case 155:
      if (!p->app) p->app = new AppObject{1, 0};
      c.obj = p->app;
      return;
    case 157: pbSizePhonebook(p, int16_t(c.num[0])); return;
    case 158:
    case 159:
      // No entry text is given: the script keeps the engine's default.
      p->error = TV_ERR_OK;
      // Makes giveResult return early; otherwise an empty string would replace the default.
      c.setResult = false;
      return;
    case 170: c.value = pbGetView(p); return;
    case 171: pbSetView(p, int16_t(c.num[0])); return;
    default: return;
  }
}

// Application members, and the members without an object (app null).
void applicationMember(Call& c, AppObject* app) {
  switch (c.m->id) {
    // The same id works with or without an object; 145 below reads the program-wide word even when
    // an object exists.
    case 134: c.value = app ? app->error : omProgramError(); return;
    case 145: c.value = omProgramError(); return;
    case 45:
    // Paired ids share one body. Whether app is null decides which error word the call writes, not
    // the id.
    case 135: appTelvaneSleep(app, c.num[0], c.node); return;
    case 74:
    case 136: appSizeTelvane(app, int16_t(c.num[0])); return;
    case 80:
    case 143: appReloadPhonebook(app); return;
    case 81:
    case 144: appSavePhonebook(app); return;
    case 79:
    case 142: c.str = appTelvaneVersion(app); return;
    case 146:
    case 147: appMenuString(app, c.text[0]); return;
    case 129:
    case 137: appRunScript(app, c.text[0], c.node); return;
    case 161:
    case 162: c.str = appExePath(app); return;
    default: return;
  }
}

// The current thread's node wins; the context's user data is the fallback when the thread has
// none. The result can be null, so callers must check it.
ScriptThreadNode* nodeOf(BasContext* ctx) {
  if (ScriptThreadNode* n = omCurrentNode()) return n;
  return ctx ? reinterpret_cast<ScriptThreadNode*>(basQueryOption(ctx, BAS_OPT_USER_DATA, 0, 0)) : nullptr;
}


// The global objects: made for the script (a Session bound to its session), referenced and
// dropped. Each belongs to one script, so these need no lock (the last drop comes while the
// script's context goes, after its thread has left every member call).
void globalObject(BasContext* ctx, uint16_t id, uint16_t op, BasArgs* args) {
  // Operation 0 creates, 1 adds a reference and any other value drops one. A new object starts at
  // 1, so create, add, drop, drop runs 1, 2, 1, 0 and frees it on the last step.
  if (op == 0) {
    void* obj = omNewObject(id);
    if (id == OM_GLOBAL_SESSION) {
      ScriptThreadNode* node = nodeOf(ctx);
      session::SessionContext* c = node ? node->session : nullptr;
      // The program context is not a session, so a script running on it gets an unbound Session,
      // as does one without a node.
      static_cast<SessionObject*>(obj)->session = (c && !c->programContext) ? c : nullptr;
    }
    basSetResultObject(args, 0, obj);
    return;
  }
  void* obj = basArgObject(args, 1);
  if (!obj) return;
  int32_t& refs = id == OM_GLOBAL_SESSION       ? static_cast<SessionObject*>(obj)->refs
                  : id == OM_GLOBAL_APPLICATION ? static_cast<AppObject*>(obj)->refs
                                                : static_cast<PhonebookObject*>(obj)->refs;
  if (op == 1) ++refs;
  else if (--refs <= 0) omFreeObject(id, obj);
}

// One member of the table on its class's implementations.
void runMember(Call& c) {
  // The text is matched exactly, so hidden classes such as ".error" match no class name and share
  // the last branch with the empty name.
  const std::string cls = c.m->cls;
  if (cls == "Session") sessionMember(c);
  else if (cls == "Transfer") transferMember(c);
  else if (cls == "Phonebook") phonebookMember(c);
  else if (cls == "Application") applicationMember(c, static_cast<AppObject*>(c.object));
  else applicationMember(c, nullptr);  // members without an object and the hidden classes
}

}  // namespace

int32_t& omProgramError() {
  // One word for the whole process, not one for each script: a call without an object in one
  // script overwrites what another left there.
  static int32_t word = 0;
  return word;
}

void omDispatchBuiltin(BasContext* ctx, uint16_t id, uint16_t operation, BasArgs* args) {
  // Handled before the table lookup because only these ids use the operation code, and they run
  // without the lock.
  if (id == OM_GLOBAL_SESSION || id == OM_GLOBAL_APPLICATION || id == OM_GLOBAL_PHONEBOOK) {
    globalObject(ctx, id, operation, args);
    return;
  }
  const OmMember* m = omFindMember(id);
  if (!m) return;  // the engine only calls what the image declares
  // From here to omLeaveLock nothing releases the lock by itself. A return added in between must
  // also unlock the strings and leave the lock.
  omEnterLock();
  Call c;
  c.ctx = ctx;
  c.args = args;
  c.m = m;
  c.node = nodeOf(ctx);
  takeArgs(c);
  runMember(c);
  // The result has to be handed over before the wipe that follows, because the engine's string is
  // built from c.str.
  giveResult(c);
  // A logon value may be the password: the script's string has it, nothing else keeps it.
  if (!c.str.empty()) sodium_memzero(c.str.data(), c.str.size());
  // Null handles were recorded as well, so they are skipped here.
  for (BasString s : c.locked)
    if (s) basStringUnlock(ctx, s);
  omLeaveLock();
}

void omInvokeMember(const OmMember& member, void* object, OmCall& call, ScriptThreadNode* node) {
  Call c;
  c.m = &member;
  c.object = object;
  c.node = node;
  const size_t declared = std::strlen(member.args);
  // Short lists are filled up with 0 and "" and long ones cut to the declared count. So an
  // argument left out is an empty text here, while takeArgs would give null.
  call.num.resize(declared, 0);
  call.text.resize(declared);
  for (size_t k = 0; k < declared; ++k) {
    const bool text = member.args[k] == 'S' || member.args[k] == 'X';
    c.num.push_back(call.num[k]);
    // These pointers go into call.text, which is not resized again before the member runs.
    c.text.push_back(text ? call.text[k].c_str() : nullptr);
    c.len.push_back(text ? uint32_t(call.text[k].size()) : 0);
  }
  // ctx and args stay null on this path, so member code must not use them; results are copied out
  // below instead of going through giveResult.
  runMember(c);
  call.value = c.value;
  // The text moves to the caller without being wiped, so a caller that fetched a logon value has
  // to wipe it.
  call.str = std::move(c.str);
  call.obj = c.obj;
  call.setResult = c.setResult;
}

// The creator holds the first reference, so a caller must not add one for itself.
void* omNewObject(uint16_t globalId) {
  if (globalId == OM_GLOBAL_SESSION) {
    auto* s = new SessionObject;
    s->refs = 1;
    return s;
  }
  if (globalId == OM_GLOBAL_APPLICATION) return new AppObject{1, 0};
  // An id other than Session or Application gives a Phonebook, and omFreeObject branches the same
  // way.
  return new PhonebookObject{1, 0, nullptr};
}

// The id must be the one the record was created with: the pointer carries no type, and the id
// alone selects which destructor runs.
void omFreeObject(uint16_t globalId, void* record) {
  if (!record) return;
  if (globalId == OM_GLOBAL_SESSION) {
    auto* s = static_cast<SessionObject*>(record);
    // The Transfer points back to this Session as its owner, so the two end together. Either child
    // may still be null if it was never read; delete accepts that.
    delete s->transfer;
    delete s->app;
    delete s;
  } else if (globalId == OM_GLOBAL_APPLICATION) {
    delete static_cast<AppObject*>(record);
  } else {
    auto* p = static_cast<PhonebookObject*>(record);
    delete p->app;
    delete p;
  }
}

}  // namespace automation
