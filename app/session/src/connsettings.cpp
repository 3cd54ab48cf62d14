/*
 * Moves a session's connection settings between the items of its file, the working copy
 * c.connSettings and the live connection object. Loading fills the working copy and c.connSaved
 * alike and pushes the values to the connection; setting leaves c.connSaved alone; capturing pulls
 * the connection's present values into the working copy. Saving writes the working copy to the
 * file and then makes it the saved one, so comparing the two copies tells whether anything is
 * unsaved.
 */
#include "session/connsettings.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/bytes.h"
#include "ztutil/conn.h"
#include "ztutil/sessfile.h"

namespace session {
namespace {

constexpr uint32_t kMaxText = 1024;

// Asks for the item's size with a null buffer, then reads it. A missing file, a failed read or an
// item above kMaxText gives false and leaves *out alone, so callers keep their defaults. An empty
// item gives true and an empty text. The text ends at its first zero byte: the bytes "COM1", 0,
// "xx" give "COM1".
bool readText(SessionFileHandle h, uint32_t item, std::string* out) {
  uint32_t size = 0;
  if (!h || ztutil::utilReadSessionItem(h, item, &size, nullptr) != 0 || size > kMaxText) return false;
  std::vector<char> b(size + 1, '\0');
  uint32_t got = size;
  if (size && ztutil::utilReadSessionItem(h, item, &got, b.data()) != 0) return false;
  *out = std::string(b.data(), std::min(got, size));
  *out = out->substr(0, out->find('\0'));
  return true;
}

// The terminating zero is written too, so an empty text becomes an item of one byte.
int writeText(SessionFileHandle h, uint32_t item, const std::string& s) {
  return ztutil::utilWriteSessionItem(h, item, uint32_t(s.size() + 1), s.c_str());
}

// An item of two or three bytes is read as a 16-bit value, low byte first: 34 12 gives 0x1234. On
// false *out keeps its value.
bool readU32(SessionFileHandle h, uint32_t item, uint32_t* out) {
  uint8_t b[4] = {};
  uint32_t size = 4;
  if (!h || ztutil::utilReadSessionItem(h, item, &size, b) != 0 || size < 2) return false;
  *out = size >= 4 ? plat::getU32(b) : uint32_t(b[0] | (b[1] << 8));
  return true;
}

int writeU32(SessionFileHandle h, uint32_t item, uint32_t v) {
  uint8_t b[4];
  plat::putU32(b, v);
  return ztutil::utilWriteSessionItem(h, item, 4, b);
}

// Holds large values at the top instead of letting them wrap: 70000 gives 65535, where a plain
// cast would give 4464.
uint16_t clamp16(uint32_t v) { return uint16_t(std::min<uint32_t>(v, 0xFFFF)); }

// Pushes the working copy to the connection object; without one the settings just stay in the
// context. An empty device name skips the port and device calls, while the destination and
// dialling values are pushed all the same.
void apply(SessionContext& c) {
  if (!c.connection) return;
  const ConnectionSettings& s = c.connSettings;
  if (!s.device.empty()) {
    // The port first: the device keeps the port name it finds.
    ztutil::cnctSetPortName(c.connection, s.port);
    ztutil::cnctSetDeviceModule(c.connection, s.device, s.setupModule);
    ztutil::CnctDeviceNames names{s.port, s.setupModule, s.device, s.portLabel};
    ztutil::cnctSetDeviceAssignment(c.connection, names);
  }
  ztutil::cnctSetDestination(c.connection, s.destination);
  ztutil::cnctSetDestinationEx(c.connection, s.destination, s.areaCode, {{"", s.countryCode}, {"", 0}}, 0);
  ztutil::cnctSetTranslation(c.connection, s.translation);
  ztutil::cnctSetCarrierWait(c.connection, s.carrierWait);
  ztutil::cnctSetCallRetries(c.connection, s.retries);
  ztutil::cnctSetRetryInterval(c.connection, s.retryInterval);
  ztutil::cnctSetCallback(c.connection, s.callback);
  ztutil::cnctSetExtraModemCommands(c.connection, s.extraCommands);
}

// With all false, unchanged settings write nothing. Otherwise the items go out one by one and the
// first failed write returns its code at once; connSaved is then not updated, so changed settings
// still count as modified and the next save writes them all again.
int save(SessionContext& c, bool all) {
  if (!c.sessionFile || (!all && c.connSettings == c.connSaved)) return 0;
  const ConnectionSettings& s = c.connSettings;
  // ITEM_PORT gets the label when there is one, and ITEM_PORT_TEXT the port itself. With port "T3"
  // and label "Desk", the load first takes "Desk" as the port, then finds "T3", moves "Desk" to
  // the label and makes "T3" the port.
  const std::string& label = s.portLabel.empty() ? s.port : s.portLabel;
  // Code 0 is stored as an empty text, which the load skips, leaving the default.
  const std::string country = s.countryCode ? std::to_string(s.countryCode) : std::string();
  // Device, destination, area code and country each go to two items. The load reads the first of
  // the pair for device and destination, but prefers the second for area code and country, so both
  // must be kept alike.
  for (auto [item, text] : {std::pair<uint32_t, const std::string*>{ITEM_DEVICE, &s.device},
                            {ITEM_SETUP_MODULE, &s.setupModule}, {ITEM_PORT, &label},
                            {ITEM_DESTINATION, &s.destination}, {ITEM_PORT_TEXT, &s.port},
                            {ITEM_DEVICE_NAME, &s.device}, {ITEM_PORT_LABEL, &s.portLabel},
                            {ITEM_PHONE_NUMBER, &s.destination}, {ITEM_AREA_CODE, &s.areaCode},
                            {ITEM_AREA_CODE2, &s.areaCode}, {ITEM_COUNTRY, &country}, {ITEM_COUNTRY2, &country},
                            {ITEM_EXTRA_COMMANDS, &s.extraCommands}})
    if (int rc = writeText(c.sessionFile, item, *text)) return rc;
  // The translation bits are split over two items: mask 6 goes to ITEM_DIAL_METHOD, and bit 8
  // becomes 0x100 in ITEM_DIAL_FLAGS. A translation of 10 is stored as 2 and 0x100, and the load
  // joins them to 10 again.
  for (auto [item, v] : {std::pair<uint32_t, uint32_t>{ITEM_DIAL_METHOD, s.translation & 6u},
                         {ITEM_DIAL_FLAGS, (s.translation & 8u) ? 0x100u : 0u}, {ITEM_CARRIER_WAIT, s.carrierWait},
                         {ITEM_RETRIES, s.retries}, {ITEM_RETRY_INTERVAL, s.retryInterval},
                         {ITEM_CALLBACK, s.callback}})
    if (int rc = writeU32(c.sessionFile, item, v)) return rc;
  if (ztutil::cnctQueryLinkId(s.device) == ztutil::LINK_TYPE_MODEM && s.port.size() > 1 && s.port[0] == 'T') {
    uint32_t line = 0;
    // Takes the digits after the 'T', ten at most, up to the first other character: "T12" gives
    // 12, and "Tx" gives 0.
    for (size_t i = 1; i < s.port.size() && std::isdigit(static_cast<unsigned char>(s.port[i])) && i < 11; ++i)
      line = line * 10 + uint32_t(s.port[i] - '0');
    if (int rc = writeU32(c.sessionFile, ITEM_TAPI_ZERO, 0)) return rc;
    if (int rc = writeU32(c.sessionFile, ITEM_TAPI_LINE, line)) return rc;
  }
  // The link type goes with the device, so readers of the file (the phonebook) know its kind.
  if (uint32_t type = ztutil::cnctLinkType(c.connection)) {
    uint8_t b[4];
    plat::putU32(b, type);
    if (int rc = ztutil::utilWriteSessionItem(c.sessionFile, ITEM_LINK_TYPE, 4, b)) return rc;
  }
  c.connSaved = s;
  return 0;
}

}  // namespace

// Starts from fresh defaults, so nothing of the context's earlier settings survives, and an item
// that cannot be read leaves its default in place. The result is 0 in every case.
int sessLoadConnectionSettings(SessionContext& c) {
  ConnectionSettings s;
  readText(c.sessionFile, ITEM_DEVICE, &s.device);
  readText(c.sessionFile, ITEM_SETUP_MODULE, &s.setupModule);
  readText(c.sessionFile, ITEM_PORT, &s.port);
  readText(c.sessionFile, ITEM_DESTINATION, &s.destination);
  // The port text the device list recorded names the port; item 26 is then its label.
  std::string portText;
  if (readText(c.sessionFile, ITEM_PORT_TEXT, &portText) && !portText.empty()) {
    s.portLabel = s.port;
    s.port = portText;
  }
  // Read after the port text so that a stored label replaces the one derived from ITEM_PORT.
  readText(c.sessionFile, ITEM_PORT_LABEL, &s.portLabel);
  // The first item is a fallback for an unreadable second one only; a second item that is present
  // but empty still wins.
  if (!readText(c.sessionFile, ITEM_AREA_CODE2, &s.areaCode)) readText(c.sessionFile, ITEM_AREA_CODE, &s.areaCode);
  std::string country;
  if (!readText(c.sessionFile, ITEM_COUNTRY2, &country)) readText(c.sessionFile, ITEM_COUNTRY, &country);
  // At most five characters, all digits, reach stoul, so it cannot throw; 99999 is then held at
  // 65535.
  if (!country.empty() && country.size() <= 5 && country.find_first_not_of("0123456789") == std::string::npos)
    s.countryCode = clamp16(uint32_t(std::stoul(country)));
  readText(c.sessionFile, ITEM_EXTRA_COMMANDS, &s.extraCommands);
  uint32_t v = 0;
  if (readU32(c.sessionFile, ITEM_DIAL_METHOD, &v)) s.translation = uint16_t(v & 6u);
  if (readU32(c.sessionFile, ITEM_DIAL_FLAGS, &v) && (v & 0x100u)) s.translation |= 8;
  if (readU32(c.sessionFile, ITEM_CARRIER_WAIT, &v)) s.carrierWait = clamp16(v);
  // A stored 0 becomes 1 and 5000 becomes 1000.
  if (readU32(c.sessionFile, ITEM_RETRIES, &v)) s.retries = clamp16(std::clamp<uint32_t>(v, 1, 1000));
  if (readU32(c.sessionFile, ITEM_RETRY_INTERVAL, &v)) s.retryInterval = clamp16(v);
  if (readU32(c.sessionFile, ITEM_CALLBACK, &v)) s.callback = v ? 1 : 0;
  // A session that names no device (a new one whose Connection page was never opened) calls
  // through the default device, Telnet, instead of connecting to nothing.
  if (s.device.empty()) {
    s.device = s.port = s.portLabel = "Telnet";
    s.setupModule = ztutil::cnctSetupModuleOf(s.device);
  }
  // Both copies get the same values, so a freshly loaded session counts as unmodified, even one
  // that was just given the default device.
  c.connSettings = c.connSaved = s;
  apply(c);
  return 0;
}

int sessSetConnectionSettings(SessionContext& c, const ConnectionSettings& s) {
  c.connSettings = s;
  apply(c);
  return 0;
}

const ConnectionSettings& sessGetConnectionSettings(const SessionContext& c) { return c.connSettings; }

bool sessConnectionModified(const SessionContext& c) { return !(c.connSettings == c.connSaved); }

int sessSaveConnectionSettings(SessionContext& c, bool all) { return save(c, all); }

// Starts from the working copy, so what the connection does not supply keeps its value: an empty
// display name leaves device, setup module, port and label alone. Nothing is written or marked as
// saved here, so differences show up in sessConnectionModified.
void sessCaptureConnectionSettings(SessionContext& c) {
  ztutil::ConnectionObject* k = c.connection;
  if (!k) return;
  ConnectionSettings s = c.connSettings;
  const ztutil::CnctDeviceNames names = ztutil::cnctDeviceAssignment(k);
  if (!names.displayName.empty()) {
    s.device = names.displayName;
    s.setupModule = names.setupModule;
    s.port = names.portText;
    s.portLabel = names.portLabel;
  }
  s.destination = ztutil::cnctGetDestination(k);
  std::string numbers, area;
  if (ztutil::cnctQueryDestinationEx(k, &numbers, &area, nullptr, nullptr, 0) == 0) {
    s.areaCode = area;
    s.countryCode = ztutil::cnctCountryCode(k);
  }
  s.translation = ztutil::cnctQueryTranslation(k);
  s.carrierWait = ztutil::cnctCarrierWait(k);
  // A count below 1 is raised before the unsigned conversion; -1 would otherwise turn into a huge
  // number and end as 65535.
  s.retries = clamp16(uint32_t(std::max(1, ztutil::cnctCallRetries(k))));
  s.retryInterval = ztutil::cnctRetryInterval(k);
  s.callback = uint16_t(ztutil::cnctCallback(k));
  s.extraCommands = ztutil::cnctExtraModemCommands(k);
  c.connSettings = s;
}

// Drops unsaved changes, and pushes the saved values to the connection as well, since
// sessSetConnectionSettings had already applied the dropped ones there.
void sessForgetConnectionSettings(SessionContext& c) {
  c.connSettings = c.connSaved;
  apply(c);
}

}  // namespace session
