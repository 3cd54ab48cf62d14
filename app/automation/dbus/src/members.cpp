// The four interfaces, made from the member table in the dispatch order of the automation
// objects. Where a member's automation types differ from the script's (Booleans the script
// takes as Integers, the prompt list) the automation ones stand.
#include "members.h"

#include <cstring>
#include <map>

#include "autodbus/bus.h"

namespace automation::bus {
namespace {

// One row of a class's list. Its position is its dispatch number, so inserting or moving a row
// renumbers those after it, for every client that relies on the numbers.
struct Order {
  const char* name;
  const char* args = nullptr;     // the automation argument types where they differ
  const char* getName = nullptr;  // the read's name in the table where it differs
};

// Names must match the object model's member table exactly, because build() ties them to its rows
// by text.
const std::vector<Order>& orderOf(BusClass c) {
  static const std::vector<Order> app = {{"error"},         {"exePath"},       {"telvaneVersion"}, {"Minimize"},
                                         {"Maximize"},      {"SizeTelvane"},   {"ReloadPhonebook"}, {"SavePhonebook"},
                                         {"RunScript"},     {"TelvaneSleep"},  {"MenuString"}};
  static const std::vector<Order> xfer = {
      {"error"},          {"finalStatus"},   {"parameters"},      {"percentComplete"}, {"receivingDirectory"},
      {"sendingDirectory"}, {"receiveProtocol"}, {"sendProtocol"}, {"Session"},         {"AddToSendList"},
      {"Receive", "SB"},  {"Send", "SB"},    {"TextSend"},        {"SendBatch", "SB"}, {"SendFromList"},
      {"WaitForTransfer"}, {"ClearDropList"}, {"ClearSendList"},  {"DropSend"},        {"GetDropList"}};
  static const std::vector<Order> sess = {
      {"connectionStatus"}, {"connectionTime"}, {"frameState"}, {"messageTimer"}, {"captureFileName"},
      {"logFileName"}, {"logonTask"}, {"baudRate"}, {"bitsPerCharacter"}, {"stopBits"}, {"parity"},
      {"dialingMethod"}, {"emulator"}, {"portDevice"}, {"portName"}, {"portType"}, {"ringsForAnswer"},
      {"asciiInputWaitChar"}, {"asciiOutputTabValue"}, {"asciiCharDelayValue"}, {"asciiLineDelayValue"},
      {"asciiInputTabValue", nullptr, "asciiInputTableValue"}, {"asciiAppendLFSend"}, {"asciiExpandBlankToSpace"},
      {"asciiLocalEcho"}, {"asciiWaitForLineEnd"}, {"asciiAppendLFReceive"}, {"ascii7BitReceive"},
      {"asciiRemoteEcho"}, {"asciiWrapLines"}, {"asciiShowHex"}, {"Transfer"}, {"numberReceived"}, {"error"},
      {"Application"}, {"sessionSize"}, {"autoDetect"}, {"portDeviceName"}, {"ADLOverride"}, {"OpenSession"},
      {"SkipConnection"}, {"BlockRemoteInput"}, {"CaptureToPrinterBegin"}, {"CaptureToPrinterControl"},
      {"CloseSession"}, {"Connect"}, {"ConnectAndDial"}, {"Disconnect"}, {"GetDataString"}, {"ReleaseRemoteInput"},
      {"SetDataString"}, {"WaitForConnection"}, {"CaptureToFileBegin", "IB"}, {"CaptureToFileControl"},
      {"WriteLogEntry"}, {"GetRuntimeValue"}, {"ComDriverSpecial"}, {"EnableEmulatorDisplay"},
      {"DisableEmulatorDisplay"}, {"EnableLocalEcho"}, {"DisableLocalEcho"}, {"EnableRemoteEcho"},
      {"DisableRemoteEcho"}, {"Enable7BitStrip"}, {"Disable7BitStrip"}, {"ClearOutputBuffer"}, {"GetTextFromScreen"},
      {"TypeLocalText"}, {"TypeText"}, {"WaitForLines"}, {"WaitForLull"}, {"WaitForOutputDone"}, {"WaitForString"},
      {"WaitForPrompt", "XLL"}, {"WaitForActivity"}, {"GetInput"}, {"CreateSession"}, {"Properties"},
      {"SetRuntimeValue"}, {"SetPhoneNumber"}};
  static const std::vector<Order> pb = {{"error"},   {"Application"},      {"view"},
                                        {"SizePhonebook"}, {"GetEntry"}, {"GetSelectedEntry"}};
  switch (c) {
    case BusClass::Application: return app;
    case BusClass::Session: return sess;
    case BusClass::Transfer: return xfer;
    default: return pb;
  }
}

// Joins each listed name with its table rows. A property can have two rows, one for reading and
// one for writing, so the scan runs through the whole table instead of stopping at the first
// match. The pointers kept in get and put refer to the table itself, which must therefore stay in
// place as long as these lists are used.
std::vector<BusMember> build(BusClass c) {
  std::vector<BusMember> out;
  const std::string cls = classPart(c);
  int id = 0;
  for (const Order& o : orderOf(c)) {
    BusMember b;
    b.name = o.name;
    // Numbering starts at 1 and advances for each listed name, whether or not a table row is
    // found.
    b.dispatchId = ++id;
    // Only the read is looked up under the alternative name. asciiInputTabValue takes its write
    // row under that name and its read row under asciiInputTableValue, and clients see one
    // property.
    const std::string getName = o.getName ? o.getName : o.name;
    for (const OmMember& m : omMemberTable()) {
      if (cls != m.cls) continue;
      // The hidden mark is masked off so that a hidden row is matched like a visible one.
      const uint16_t kind = m.kind & ~basic::BI_HIDDEN;
      if (kind == basic::BI_PROPERTY_PUT && o.name == std::string(m.name)) b.put = &m;
      else if (kind == basic::BI_PROPERTY_GET && getName == m.name) b.get = &m;
      else if ((kind == basic::BI_METHOD || kind == basic::BI_FUNCTION) && o.name == std::string(m.name)) {
        b.get = &m;
        b.method = true;
      }
    }
    // These two are made methods whatever the table holds. The worker answers a NoOp before it
    // touches a record or a row, so get may be null here.
    if (c == BusClass::Application && (b.name == "Minimize" || b.name == "Maximize")) {
      b.method = true;
      b.special = BusMember::NoOp;
    }
    // The worker answers this one with the path of the owning Session object instead of invoking
    // the member. The read row is still needed, since it gives the property its type and the
    // server refuses a Get without one.
    if (c == BusClass::Transfer && b.name == "Session") b.special = BusMember::OwnerSession;
    if (b.method) {
      // The override wins over the table's letters. WaitForPrompt with "XLL" gets the in-signature
      // "as" + "i" + "i" = "asii", and the server refuses a call whose signature is not exactly
      // that.
      b.args = o.args ? o.args : (b.get ? b.get->args : "");
      for (char a : b.args) b.in += busType(std::string(1, a));
      // Only a function has a result; for a plain method out stays empty, and the reply then
      // carries no value.
      if (b.get && (b.get->kind & ~basic::BI_HIDDEN) == basic::BI_FUNCTION) b.out = busType(b.get->result);
    } else {
      // A property's type comes from its read row, or from the write row's first argument when it
      // can only be set. The server compares the type of a value being set with this text.
      b.out = b.get ? busType(b.get->result) : b.put ? busType(b.put->args) : QString();
      // The write's letters are kept for properties too, because a Set converts its value through
      // the same argument reader as a method call.
      b.args = b.put ? b.put->args : "";
    }
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace

QString interfaceOf(BusClass c) { return QString("Telvane.") + classPart(c); }

// The text serves three purposes: build() compares it with the table's class column, interface
// names end in it, and object paths contain it. Changing one changes all three.
const char* classPart(BusClass c) {
  switch (c) {
    case BusClass::Application: return "Application";
    case BusClass::Session: return "Session";
    case BusClass::Transfer: return "Transfer";
    default: return "Phonebook";
  }
}

// All four lists are built together on the first call and not changed afterwards, so pointers to
// their members stay valid while queued calls hold them on other threads.
const std::vector<BusMember>& membersOf(BusClass c) {
  static const std::vector<BusMember> all[4] = {build(BusClass::Application), build(BusClass::Session),
                                                build(BusClass::Transfer), build(BusClass::Phonebook)};
  // The array is indexed by the enum's value, so its order must be the order in which BusClass
  // declares its classes.
  return all[int(c)];
}

// The match is exact, including case. Null means no such member; the caller must still check
// whether it found a method or a property.
const BusMember* findMember(BusClass c, const QString& name) {
  for (const BusMember& m : membersOf(c))
    if (m.name == name) return &m;
  return nullptr;
}

// Only the first letter counts, which is why build() passes argument letters one at a time. An
// empty or unknown code gives an empty type.
QString busType(const std::string& code) {
  if (code.empty()) return {};
  switch (code[0]) {
    case 'I': return "n";
    case 'L': return "i";
    case 'B': return "b";
    case 'S': return "s";
    case 'X': return "as";
    case 'O': return "o";
    default: return {};
  }
}

// Yields a fragment without a surrounding node element; the server places it inside the document
// it composes for an object.
QString interfaceXml(BusClass c) {
  QString x = QString("  <interface name=\"%1\">\n").arg(interfaceOf(c));
  auto id = [](int n) { return QString("      <annotation name=\"Telvane.DispatchId\" value=\"%1\"/>\n").arg(n); };
  for (const BusMember& m : membersOf(c)) {
    if (m.method) {
      x += QString("    <method name=\"%1\">\n").arg(m.name);
      // Each argument gets its own element, typed from its letter, so "SB" becomes one "s" and one
      // "b" where the in-signature has them joined as "sb".
      for (char a : m.args) x += QString("      <arg type=\"%1\" direction=\"in\"/>\n").arg(busType(std::string(1, a)));
      if (!m.out.isEmpty()) x += QString("      <arg type=\"%1\" direction=\"out\"/>\n").arg(m.out);
      x += id(m.dispatchId) + "    </method>\n";
    } else {
      const char* access = m.get && m.put ? "readwrite" : m.get ? "read" : "write";
      x += QString("    <property name=\"%1\" type=\"%2\" access=\"%3\">\n").arg(m.name, m.out, access);
      x += id(m.dispatchId) + "    </property>\n";
    }
  }
  return x + "  </interface>\n";
}

}  // namespace automation::bus

namespace automation {

// Compares full interface names, so "Telvane.Session" matches and "Session" does not. It needs no
// bus connection, since the lists come from the member table alone.
QString busInterfaceXml(const QString& name) {
  for (bus::BusClass c : {bus::BusClass::Application, bus::BusClass::Session, bus::BusClass::Transfer,
                          bus::BusClass::Phonebook})
    if (bus::interfaceOf(c) == name) return bus::interfaceXml(c);
  return {};
}

}  // namespace automation
