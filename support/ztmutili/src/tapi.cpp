// Telephony access over the modem line's driver and the modem store.
#include "ztmutili/tapi.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/system.h"

namespace {

// Offers the modems kept in the modem store as telephone lines, provided the plug-in file is
// readable. Both the line class and the enumerator take a snapshot of the matching modems when
// initialised, so later changes to the store show only after another initialisation. The mutex
// guards just the plug-in path.
std::mutex g_mu;
std::string g_pluginPath;  // empty: the modem line's plug-in beside the program

// An empty type counts as TAPI; a modem of kind 2 with another type is left out.
bool isTapiModem(const CModemData& m) {
  return m.kind == 2 && (m.type.IsEmpty() || m.type == "TAPI");
}

}  // namespace

void CTvcTapi::setPluginPathForTests(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_pluginPath = path;
}

// Tests only that the file can be read; it does not load the plug-in.
bool tapiAvailable() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    path = g_pluginPath;
  }
  if (path.empty()) path = plat::moduleFileName("ZTCWTAPI.DLL");
  return ::access(path.c_str(), R_OK) == 0;
}

std::vector<CModemData> tapiStoreModems() {
  std::vector<CModemData> out;
  const int n = duGetModemCount();
  for (int i = 0; i < n; ++i) {
    CModemData m;
    if (duLoadModem(i, m) && isTapiModem(m)) out.push_back(m);
  }
  return out;
}

int CTvcTapi::lineInitialize(Callback callback) {
  // Clears the old lines first, so a second call does not list each modem twice.
  lineShutdown();
  if (!tapiAvailable()) return 0;
  callback_ = std::move(callback);
  for (const auto& m : tapiStoreModems()) lines_.push_back(m.number);
  initialized_ = true;
  return 1;
}

void CTvcTapi::lineShutdown() {
  initialized_ = false;
  callback_ = nullptr;
  lines_.clear();
}

// The device id is the position in the snapshot, so it may change with the next lineInitialize.
long CTvcTapi::DeviceIDFromPermLineID(uint32_t permanentLineId) const {
  if (!initialized_) return -1;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i] == permanentLineId) return static_cast<long>(i);
  return -1;
}

int CTvcTapi::lineGetIcon(long deviceId, const char* deviceClass, std::string* iconName) const {
  // Here 0 means success and 1 failure, the reverse of lineInitialize.
  if (!initialized_ || deviceId < 0 || static_cast<size_t>(deviceId) >= lines_.size()) return 1;
  if (!deviceClass || std::strcmp(deviceClass, "comm/datamodem") != 0) return 1;
  if (iconName) *iconName = "IconModem";  // the program's modem icon (message text 5341)
  return 0;
}

int CTvcTapiModemEnumerator::Init() {
  modems_.clear();
  next_ = 0;
  if (!tapiAvailable()) return 0;
  modems_ = tapiStoreModems();
  return 1;
}

// Either output may be null; the position moves on regardless.
int CTvcTapiModemEnumerator::Enum(DString* name, uint32_t* permanentLineId) {
  if (next_ >= modems_.size()) return 0;
  const CModemData& m = modems_[next_++];
  if (name) *name = m.name;
  if (permanentLineId) *permanentLineId = m.number;
  return 1;
}

void CTvcTapiModemEnumerator::End() {
  modems_.clear();
  next_ = 0;
}
