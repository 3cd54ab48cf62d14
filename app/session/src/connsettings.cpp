#include "session/connsettings.h"

#include <vector>

#include "platform/bytes.h"
#include "ztutil/conn.h"
#include "ztutil/sessfile.h"

namespace session {
namespace {

constexpr uint32_t kMaxText = 1024;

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

int writeText(SessionFileHandle h, uint32_t item, const std::string& s) {
  return ztutil::utilWriteSessionItem(h, item, uint32_t(s.size() + 1), s.c_str());
}

void apply(SessionContext& c) {
  if (!c.connection) return;
  const ConnectionSettings& s = c.connSettings;
  if (!s.device.empty()) {
    // The port first: the device keeps the port name it finds.
    ztutil::cnctSetPortName(c.connection, s.port);
    ztutil::cnctSetDeviceModule(c.connection, s.device, s.setupModule);
  }
  ztutil::cnctSetDestination(c.connection, s.destination);
}

int save(SessionContext& c, bool all) {
  if (!c.sessionFile || (!all && c.connSettings == c.connSaved)) return 0;
  const ConnectionSettings& s = c.connSettings;
  for (auto [item, text] : {std::pair<uint32_t, const std::string*>{ITEM_DEVICE, &s.device},
                            {ITEM_SETUP_MODULE, &s.setupModule}, {ITEM_PORT, &s.port},
                            {ITEM_DESTINATION, &s.destination}})
    if (int rc = writeText(c.sessionFile, item, *text)) return rc;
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

int sessLoadConnectionSettings(SessionContext& c) {
  ConnectionSettings s;
  readText(c.sessionFile, ITEM_DEVICE, &s.device);
  readText(c.sessionFile, ITEM_SETUP_MODULE, &s.setupModule);
  readText(c.sessionFile, ITEM_PORT, &s.port);
  readText(c.sessionFile, ITEM_DESTINATION, &s.destination);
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

void sessForgetConnectionSettings(SessionContext& c) {
  c.connSettings = c.connSaved;
  apply(c);
}

}  // namespace session
