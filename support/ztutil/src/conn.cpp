// The connection object: which device a session uses, connecting and hanging up, the call
// state, and the hold / release / commit bracket around settings changes. Work on the device
// runs on the engine thread (the port sends it there).
#include <atomic>
#include <cctype>
#include <mutex>

#include "conn_internal.h"

namespace ztutil {

class ConnectionObject {
 public:
  LinkObject* link = nullptr;
  mutable std::mutex mu;
  std::string driverFile;
  std::string portName;
  std::string setupModule;
  uint32_t sessionFile = 0;
  std::atomic<uint16_t> state{CNCT_IDLE};
  std::atomic<int> callState{0};
  int holdDepth = 0;
  bool changed = false;
  int retries = 0;
  int lastType = 0;
};

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Engine thread: closes the line; tells the client when a call ended.
void hangUpHere(ConnectionObject* c) {
  PortObject* port = c->link ? linkPort(c->link) : nullptr;
  bool wasConnected = c->state == CNCT_CONNECTED;
  if (port) portDeactivate(port);
  c->state = CNCT_IDLE;
  if (wasConnected && c->link) {
    linkEndStartPhase(c->link);
    linkNotifyClient(c->link, CNCT_NOTIFY_DISCONNECTED, 0);
  }
}

}  // namespace

int cnctCreate(LinkObject* link, ConnectionObject** out) {
  if (!out) return 1;
  *out = nullptr;
  auto* c = new ConnectionObject;
  c->link = link;
  linkAttachCnct(link, c);
  *out = c;
  return 0;
}

void cnctFree(ConnectionObject* cnct) {
  if (!cnct) return;
  if (cnct->link) {
    PortObject* port = linkPort(cnct->link);
    if (port && cnct->state != CNCT_IDLE) portRunOnThread(port, [&] { hangUpHere(cnct); });
    linkAttachCnct(cnct->link, nullptr);
  }
  delete cnct;
}

void cnctLinkGone(ConnectionObject* cnct) { cnct->link = nullptr; }

void cnctOnCarrierLost(ConnectionObject* cnct) {
  if (cnct->state != CNCT_IDLE) hangUpHere(cnct);
}

int cnctSetDevice(ConnectionObject* cnct, const std::string& driverFile, const std::string& portName) {
  if (!cnct) return DEV_BAD_ARG;
  if (cnct->state != CNCT_IDLE) return DEV_BUSY;  // the device of a live call stays
  std::lock_guard<std::mutex> lock(cnct->mu);
  if (upper(driverFile) != upper(cnct->driverFile)) {
    cnct->driverFile = driverFile;
    PortObject* port = cnct->link ? linkPort(cnct->link) : nullptr;
    if (port && portHasDevice(port) && portDriverName(port) != driverFile) portDetachDevice(port);
  }
  cnct->portName = portName;
  return DEV_OK;
}

int cnctSetDeviceModule(ConnectionObject* cnct, const std::string& portText, const std::string& setupModule) {
  if (!cnct) return DEV_BAD_ARG;
  static const struct {
    const char* display;
    const char* driver;
  } kDevices[] = {
      {"STANDARD COM PORT", "ZTCWSTD.DLL"},
      {"WINDOWS MODEM", "ZTCWTAPI.DLL"},
      {"TELNET", "ZTCWWS.DLL"},
  };
  std::string key = upper(portText);
  for (const auto& d : kDevices) {
    if (key == d.display) {
      std::string portName;
      {
        std::lock_guard<std::mutex> lock(cnct->mu);
        portName = cnct->portName;
        cnct->setupModule = setupModule;
      }
      return cnctSetDevice(cnct, d.driver, portName);
    }
  }
  return DEV_BAD_ARG;
}

std::string cnctSetupModule(const ConnectionObject* cnct) {
  if (!cnct) return {};
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->setupModule;
}

void cnctSetSessionFile(ConnectionObject* cnct, uint32_t sessionFile) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->sessionFile = sessionFile;
}

int cnctConnect(ConnectionObject* cnct) { return cnctConnectWith(cnct, 0, nullptr, 0); }

int cnctConnectWith(ConnectionObject* cnct, int type, const void*, size_t) {
  if (!cnct || !cnct->link) return CNCT_NOT_SET_UP;
  PortObject* port = linkPort(cnct->link);
  if (!port) return CNCT_NOT_SET_UP;
  if (cnct->state == CNCT_CONNECTED) return DEV_OK;
  std::string driver, name;
  uint32_t sf;
  {
    std::lock_guard<std::mutex> lock(cnct->mu);
    driver = cnct->driverFile;
    name = cnct->portName;
    sf = cnct->sessionFile;
    cnct->lastType = type;
  }
  int status = DEV_FAILED;
  bool ran = portRunOnThread(port, [&] {
    if (!portHasDevice(port)) {
      if (driver.empty()) {
        status = CNCT_NOT_SET_UP;
        return;
      }
      status = portAttachDriver(port, driver);
      if (status != DEV_OK) return;
    }
    cnct->state = CNCT_BUSY;
    if (sf) portReadSysFile(port, sf);  // a missing item keeps the driver's default
    status = portActivate(port, name);
    if (status != DEV_OK) {
      cnct->state = CNCT_IDLE;
      return;
    }
    cnct->state = CNCT_CONNECTED;
    cnct->callState = 1;
    linkNoteCall(cnct->link);
    linkNotifyClient(cnct->link, CNCT_NOTIFY_CONNECTED, 0);
  });
  return ran ? status : DEV_FAILED;
}

int cnctGetState(const ConnectionObject* cnct, uint16_t* state) {
  if (!cnct || !state) return 1;
  *state = cnct->state;
  return 0;
}

uint16_t cnctState(const ConnectionObject* cnct) { return cnct ? cnct->state.load() : static_cast<uint16_t>(CNCT_IDLE); }

int cnctHangUp(ConnectionObject* cnct, int) {
  if (!cnct) return 1;
  PortObject* port = cnct->link ? linkPort(cnct->link) : nullptr;
  if (!port) {
    cnct->state = CNCT_IDLE;
    return 0;
  }
  return portRunOnThread(port, [&] { hangUpHere(cnct); }) ? 0 : 1;
}

int cnctCallState(const ConnectionObject* cnct) { return cnct ? cnct->callState.load() : 0; }

int cnctHold(ConnectionObject* cnct, int flag) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  if (flag == 0) {
    ++cnct->holdDepth;
    cnct->changed = true;
  } else if (cnct->holdDepth > 0) {
    --cnct->holdDepth;
  }
  return cnct->holdDepth;
}

int cnctCommit(ConnectionObject* cnct) {
  if (!cnct) return 1;
  {
    std::lock_guard<std::mutex> lock(cnct->mu);
    if (cnct->holdDepth > 0) return 1;  // still held: the changes wait for the release
    if (!cnct->changed) return 0;
    cnct->changed = false;
  }
  PortObject* port = cnct->link ? linkPort(cnct->link) : nullptr;
  if (!port || !portIsOpen(port)) return 0;
  int status = DEV_OK;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->dev && port->api.PortConfigure) status = port->api.PortConfigure(port->dev);
  });
  return status;
}

void cnctSetCallRetries(ConnectionObject* cnct, int retries) {
  if (!cnct) return;
  std::lock_guard<std::mutex> lock(cnct->mu);
  cnct->retries = retries;
}

int cnctCallRetries(const ConnectionObject* cnct) {
  if (!cnct) return 0;
  std::lock_guard<std::mutex> lock(cnct->mu);
  return cnct->retries;
}

}  // namespace ztutil
