// The connection devices a session can use, in one list: the modems of the modem store, the
// telephony modems of the modem line, the other installed port drivers (Telnet ...) and the
// machine's serial ports that no store modem names. The Connection page of Session
// Properties and the Global Defaults wizard show it; each entry says how a session records
// it (port text, set-up module, display name, port label). No widgets.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ztmutili/modem.h"

class CTvcTapi;

namespace settings {

enum : uint16_t { DEVICE_KIND_SERIAL = 1, DEVICE_KIND_TAPI = 2, DEVICE_KIND_TELNET = 3 };

// An installed port driver as the connection layer reports it.
struct DriverInfo {
  std::string displayName;  // "Telnet"
  std::string driverFile;   // "ZTCWWS.DLL"
  std::string typeText;     // shown in the list's second column
  std::string setupModule;  // the driver's own set-up module; empty when it names none
  uint16_t kind = 0;
};

enum class DeviceOrigin { Store, Tapi, Driver, SerialPort };

struct DeviceEntry {
  CModemData modem;           // name, number, port name, type, line id, flags, kind
  DeviceOrigin origin = DeviceOrigin::Store;
  std::string setupModule;    // Driver entries: the driver's own set-up module
  std::string iconName;       // the program icon resource ("IconModem", "IconTelnet", "IconSession")
};

// Where the entries come from; each member left empty takes the real source.
struct DeviceSources {
  std::function<std::vector<CModemData>()> storeModems;      // the modem store in order
  std::function<uint32_t()> nextStoreNumber;                  // the store's next free number
  CTvcTapi* tapi = nullptr;                                   // null: the list makes its own
  std::function<std::vector<std::pair<std::string, uint32_t>>()> tapiModems;  // name, permanent line id
  std::function<std::vector<DriverInfo>()> drivers;           // installed port drivers
  std::function<std::vector<std::string>()> serialPorts;      // device paths in COM order
};

// Sources put in place of the real ones for every fill that leaves a member empty (tests use
// it for the pages' own lists); all empty at start.
DeviceSources& deviceSourceOverrides();

// How a session records a device.
struct DeviceAssignment {
  std::string portText;     // item 832: "T12345", "Telnet", "/dev/ttyS0", a line id
  std::string setupModule;  // item 833
  std::string displayName;  // items 835 and 25: "Standard Com Port", "Windows Modem", "Telnet"
  std::string portLabel;    // items 834 and 26
  bool operator==(const DeviceAssignment&) const = default;
};

// A TAPI entry: kind 2 whose type is empty or "TAPI".
bool isTapiEntry(const CModemData& m);

class DeviceList {
 public:
  // Builds the list: store modems, then telephony modems not already listed (by line id),
  // then the other drivers (not the serial and modem-line drivers), then the serial ports no
  // store modem names. Answers the number of entries.
  size_t fill(const DeviceSources& sources = {});
  const std::vector<DeviceEntry>& entries() const { return entries_; }
  bool tapiAvailable() const { return tapiAvailable_; }
  // The entry a session's port text selects: the first that matches in list order, else 0;
  // -1 when the list is empty.
  int match(const std::string& portText) const;
  // Whether one entry matches (no fallback to entry 0).
  bool matches(size_t index, const std::string& portText) const;

 private:
  std::vector<DeviceEntry> entries_;
  std::vector<std::string> ports_;  // the scanned ports, for "COMn"
  bool tapiAvailable_ = false;
};

// The recording of an entry; nullopt for a driver that names no set-up module of its own.
// The kind of an entry's port as the list shows it, in this system's words ("Serial port",
// "Modem line", "TCP/IP"); the stored names ("COM1", "Windows Modem", "Winsock") stay as they are.
std::string shownPortType(const DeviceEntry& e);
std::optional<DeviceAssignment> assignmentFor(const DeviceEntry& e);
// "COMn" -> the n-th of the ports; a path stays; "ttyS0" -> "/dev/ttyS0"; else empty.
std::string resolveSerialPort(const std::string& name, const std::vector<std::string>& ports);
// The real sources' drivers (the connection layer's installed port drivers).
std::vector<DriverInfo> installedDrivers();

}  // namespace settings
