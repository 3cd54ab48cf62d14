// The list of connection devices and how a session records each.
#include "settings/devicelist.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "ztmutili/serialports.h"
#include "ztmutili/tapi.h"
#include "ztutil/conn.h"

namespace settings {
namespace {

// Builds one list of connection devices from four sources in a fixed order: stored modems,
// telephony lines, other installed drivers, then the machine's serial ports. The order matters,
// because telephony lines are checked against the entries before them and a port is left out when
// a stored modem names it. DeviceList::fill also keeps the port paths that matches() needs to
// compare a stored COM name with a device path, so it has to run first. assignmentFor turns an
// entry into the names a session records, and matches() recognises the recorded port text again
// later.
bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::vector<CModemData> realStore() {
  std::vector<CModemData> out;
  const int n = duGetModemCount();
  for (int i = 0; i < n; ++i) {
    CModemData m;
    if (duLoadModem(i, m)) out.push_back(m);  // a record that does not load is left out
  }
  return out;
}

// Reads a whole decimal number (no sign, no blanks); false otherwise.
bool parseNumber(const std::string& s, uint32_t* out) {
  // Ten digits are enough for 4294967295 and few enough that stoull cannot overflow its 64-bit
  // result. A value such as 4294967296 passes this test and is refused by the range check below.
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long v = std::stoull(s);
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// Tells a modem line, which is addressed by its line id, from a telephony modem whose type holds
// something else, such as a COM name. The second sort is handled by its port like a serial device.
bool isTapiEntry(const CModemData& m) { return m.kind == DEVICE_KIND_TAPI && (m.type.IsEmpty() || m.type == "TAPI"); }

// Returns a device path, or an empty string when the name stands for no port. With ports
// {"/dev/ttyS0", "/dev/ttyUSB0"}, "com2" gives "/dev/ttyUSB0" while "COM0" and "COM3" give
// nothing. A name like "ttyS0" just gets "/dev/" in front and, like a full path, is not looked up
// in the list.
std::string resolveSerialPort(const std::string& name, const std::vector<std::string>& ports) {
  if (name.empty()) return {};
  if (name[0] == '/') return name;
  if (name.size() > 3 && iequals(name.substr(0, 3), "COM")) {
    uint32_t n = 0;
    if (!parseNumber(name.substr(3), &n) || n == 0) return {};
    return n <= ports.size() ? ports[n - 1] : std::string();
  }
  if (name.rfind("tty", 0) == 0 && name.find('/') == std::string::npos) return "/dev/" + name;
  return {};
}

std::vector<DriverInfo> installedDrivers() {
  std::vector<DriverInfo> out;
  ztutil::CnctDriverInfo d;
  for (uint32_t i = 0; ztutil::cnctEnumInstalledDrivers(i, &d) == 0; ++i)
    out.push_back({d.displayName, d.driverFile, d.typeText, d.modemDriver, d.kind});
  return out;
}

// One set for the whole process, returned by reference so it can be changed in place. fill() takes
// from it just the sources that its own argument leaves empty.
DeviceSources& deviceSourceOverrides() {
  static DeviceSources s;
  return s;
}

// Rebuilds the list from nothing, so indexes and references taken after an earlier fill no longer
// hold. Returns the number of entries.
size_t DeviceList::fill(const DeviceSources& given) {
  entries_.clear();
  DeviceSources src = given;
  const DeviceSources& o = deviceSourceOverrides();
  if (!src.storeModems) src.storeModems = o.storeModems;
  if (!src.nextStoreNumber) src.nextStoreNumber = o.nextStoreNumber;
  if (!src.tapi) src.tapi = o.tapi;
  if (!src.tapiModems) src.tapiModems = o.tapiModems;
  if (!src.drivers) src.drivers = o.drivers;
  if (!src.serialPorts) src.serialPorts = o.serialPorts;
  const std::vector<CModemData> store = src.storeModems ? src.storeModems() : realStore();
  uint32_t running = src.nextStoreNumber ? src.nextStoreNumber() : duGetNextModemNumber();

  CTvcTapi ownTapi;
  CTvcTapi* tapi = src.tapi ? src.tapi : &ownTapi;
  // A telephony object passed in is used in the state it is in; the local one has to be
  // initialised here before it can be asked about lines.
  if (!src.tapi) ownTapi.lineInitialize();
  tapiAvailable_ = tapi->initialized();

  // Every source adds its entries through here. When telephony is available, a telephony entry
  // must have a device or it is dropped; when it is not, the entry stays with the standard icon,
  // so stored modems remain visible.
  auto add = [&](DeviceEntry e) {
    if (e.modem.kind == DEVICE_KIND_TAPI && tapiAvailable_) {
      long id = tapi->DeviceIDFromPermLineID(e.modem.lineId);
      if (id < 0) return;  // a telephony modem without a device is left out
      std::string icon;
      e.iconName = tapi->lineGetIcon(id, "comm/datamodem", &icon) == 0 ? icon : "IconModem";
    } else if (e.modem.kind == DEVICE_KIND_TAPI) {
      e.iconName = "IconModem";
    } else if (e.modem.kind == DEVICE_KIND_TELNET) {
      e.iconName = "IconTelnet";
    } else {
      e.iconName = "IconSession";
    }
    entries_.push_back(std::move(e));
  };

  for (const auto& m : store) add({m, DeviceOrigin::Store, {}, {}});

  // Telephony modems that the store does not already list (by line id).
  std::vector<std::pair<std::string, uint32_t>> tapiModems;
  if (src.tapiModems) {
    tapiModems = src.tapiModems();
  } else if (tapiAvailable_) {
    CTvcTapiModemEnumerator en;
    if (en.Init()) {
      DString name;
      uint32_t line = 0;
      while (en.Enum(&name, &line)) tapiModems.emplace_back(name.c_str(), line);
      en.End();
    }
  }
  for (const auto& [name, line] : tapiModems) {
    // entries_ grows inside this loop, so a line id that the source reports twice still gives one
    // entry at most.
    if (std::any_of(entries_.begin(), entries_.end(), [&](const DeviceEntry& e) { return e.modem.lineId == line; }))
      continue;
    CModemData m;
    // New entries are numbered on from the next store number. The number is used up even when
    // add() then drops the entry, so gaps can occur.
    m.number = running++;
    m.lineId = line;
    m.name = name.c_str();
    m.tapi = 1;
    m.created = 1;
    m.kind = DEVICE_KIND_TAPI;
    add({m, DeviceOrigin::Tapi, {}, {}});
  }

  // The other drivers; the serial and modem-line drivers' devices came from above.
  const std::vector<DriverInfo> drivers = src.drivers ? src.drivers() : installedDrivers();
  for (const auto& d : drivers) {
    if (iequals(d.driverFile, "ZTCWSTD.DLL") || iequals(d.driverFile, "ZTCWTAPI.DLL")) continue;
    CModemData m;
    m.number = running++;
    m.name = d.displayName.c_str();
    // The display name doubles as the port name, which assignmentFor records as the port text when
    // the line id is 0.
    m.portName = d.displayName.c_str();
    m.type = d.typeText.c_str();
    m.kind = d.kind;
    m.tapi = d.kind == DEVICE_KIND_TAPI ? 1 : 0;
    m.created = 1;
    add({m, DeviceOrigin::Driver, d.setupModule, {}});
  }

  // The machine's serial ports that no store modem names.
  ports_ = src.serialPorts ? src.serialPorts() : scanSerialPorts();
  // Holds resolved paths, so a stored "COM1" and a stored path of the first port both claim the
  // same one. It is built from the store and not from entries_, so a modem that add() dropped
  // still keeps its port out of the list. ports_ must be set before this.
  std::set<std::string> named;
  for (const auto& m : store)
    if (m.kind == DEVICE_KIND_SERIAL || (m.kind == DEVICE_KIND_TAPI && !isTapiEntry(m))) {
      std::string p = resolveSerialPort(m.portName.c_str(), ports_);
      if (!p.empty()) named.insert(p);
    }
  for (size_t i = 0; i < ports_.size(); ++i) {
    const std::string& path = ports_[i];
    if (named.count(path)) continue;
    CModemData m;
    m.number = running++;
    m.name = path.substr(path.rfind('/') + 1).c_str();
    m.portName = path.c_str();
    // The number is the position among all ports, skipped ones included, so "COM2" here means the
    // same port as in resolveSerialPort.
    m.type = ("COM" + std::to_string(i + 1)).c_str();
    m.kind = DEVICE_KIND_SERIAL;
    m.created = 1;
    add({m, DeviceOrigin::SerialPort, {}, {}});
  }
  return entries_.size();
}

// Tests whether a session's recorded port text means this entry. It accepts what assignmentFor
// writes for modem lines, Telnet and serial ports.
bool DeviceList::matches(size_t index, const std::string& portText) const {
  if (index >= entries_.size()) return false;
  const CModemData& m = entries_[index].modem;
  if (isTapiEntry(m)) {
    uint32_t n = 0;
    // The first character is skipped and the rest must be a plain number, so "T12" matches line id
    // 12.
    return portText.size() > 1 && parseNumber(portText.substr(1), &n) && n == m.lineId;
  }
  if (m.type != "TAPI" && std::to_string(m.lineId) == portText) return true;
  if (m.kind == DEVICE_KIND_SERIAL) {
    if (portText == m.portName.c_str()) return true;
    // A stored "COMn" and a device path name the same port when they resolve alike.
    const std::string a = resolveSerialPort(m.portName.c_str(), ports_), b = resolveSerialPort(portText, ports_);
    return !a.empty() && a == b;
  }
  if (m.kind == DEVICE_KIND_TELNET) return portText == "Telnet";
  return false;
}

// Returns -1 just for an empty list. Otherwise a text that nothing matches gives 0, the first
// entry, so a caller cannot tell that fallback from a real match at 0.
int DeviceList::match(const std::string& portText) const {
  if (entries_.empty()) return -1;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (matches(i, portText)) return static_cast<int>(i);
  return 0;
}

std::string shownPortType(const DeviceEntry& e) {
  const CModemData& m = e.modem;
  if (isTapiEntry(m)) return "Modem line";
  if (m.kind == DEVICE_KIND_TELNET) return "TCP/IP";
  if (m.kind == DEVICE_KIND_SERIAL) return "Serial port";
  return m.type.c_str();
}

std::optional<DeviceAssignment> assignmentFor(const DeviceEntry& e) {
  const CModemData& m = e.modem;
  if (isTapiEntry(m)) return DeviceAssignment{"T" + std::to_string(m.lineId), "ZTXWTAPI.DLL", "Windows Modem", "Windows Port"};
  if (m.kind == DEVICE_KIND_TELNET) return DeviceAssignment{"Telnet", "ZTXWWS.DLL", "Telnet", m.type.c_str()};
  // A non-zero line id wins over the port name: line id 7 is recorded as "7", and matches()
  // compares it in that form.
  const std::string port = m.lineId ? std::to_string(m.lineId) : std::string(m.portName.c_str());
  if (e.origin == DeviceOrigin::Driver) {
    // Another driver keeps its own name and set-up module; without a module of its own the
    // session could not load it, so it is not recorded.
    if (e.setupModule.empty()) return std::nullopt;
    return DeviceAssignment{port, e.setupModule, m.name.c_str(), m.type.c_str()};
  }
  return DeviceAssignment{port, "ZTXWSTD.DLL", "Standard Com Port", m.type.c_str()};
}

}  // namespace settings
