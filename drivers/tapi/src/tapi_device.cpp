// The modem-line device: settings, session items, the handed-over descriptor, port set-up
// and command keys, and its settings page.
#include "tapi/tapi_device.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "drvcommon/bytes.h"
#include "drvcommon/command.h"
#include "drvcommon/port_extras.h"
#include "drvcommon/sysfile.h"
#include "tapi_texts.h"

namespace tapi {

using drv::getU16;
using drv::putU16;

void TapiSettings::pack(uint8_t* p) const {
  putU16(p + 0, autoDetect);
  putU16(p + 2, breakMs);
  putU16(p + 4, dtrLow);
  putU16(p + 6, inputBuffer);
  putU16(p + 8, outputBuffer);
}

void TapiSettings::unpack(const uint8_t* p) {
  autoDetect = getU16(p + 0);
  breakMs = getU16(p + 2);
  dtrLow = getU16(p + 4);
  inputBuffer = getU16(p + 6);
  outputBuffer = getU16(p + 8);
}

void TapiSettings::normalise() {
  if (breakMs > 10000) breakMs = 10000;
  if (dtrLow > 1) dtrLow = 0;
}

TapiDevice::TapiDevice(PortObject* port)
    : SettingsDevice(port, drv::CommTexts{&tapiTexts(), 30501, 30503, 30504, 30509}) {}

TapiDevice::~TapiDevice() {
  portDeactivate();
  dropComHandle();
}

void TapiDevice::dropComHandle() {
  if (comHandle_ >= 0) ::close(comHandle_);
  comHandle_ = -1;
}

uint16_t TapiDevice::dialog(uint32_t parentWindow) {
  TapiPage page(*this);
  return drv::runDevicePage(page, parentWindow);
}

std::unique_ptr<drv::SerialLine> TapiDevice::openPort(const std::string& name, uint16_t* status) {
  if (comHandle_ < 0) return CommDevice::openPort(name, status);
  // A handed-over descriptor is used only when it is an open terminal device.
  const int fd = comHandle_;
  auto line = drv::adoptTtyLine(fd);
  if (!line) {
    report(30503, 1, name);
    *status = DEV_OPEN_FAILED;
    return nullptr;
  }
  comHandle_ = -1;  // the line owns it now and closes it with the port
  return line;
}

uint16_t TapiDevice::portConfigure() {
  drv::SerialLine* l = line();
  if (!l || !settings_.autoDetect) return DEV_OK;
  drv::LineFormat f;
  if (!l->getFormat(&f)) {
    report(30506, 1);
    return DEV_BAD_SETTINGS;
  }
  f.dataBits = 8;
  f.parity = 0;
  f.parityCheck = true;
  if (applyFormat(f) != 0) {
    report(30506, 1);
    return DEV_BAD_SETTINGS;
  }
  return DEV_OK;
}

uint16_t TapiDevice::setKey(const std::string& key, const std::string& value) {
  static const char* accepted[] = {"HANDSHAKE_RCV_X",   "HANDSHAKE_RCV_DTR", "HANDSHAKE_RCV_RTS",
                                   "HANDSHAKE_SND_X",   "HANDSHAKE_SND_CTS", "HANDSHAKE_SND_DSR",
                                   "HANDSHAKE_SND_DCD", "XON_CHAR",          "XOFF_CHAR"};
  for (const char* k : accepted)
    if (drv::iequals(key, k)) return DEV_OK;
  if (drv::iequals(key, "DTR_LOW")) return DEV_BAD_ARG;
  if (drv::iequals(key, "COM_HANDLE")) {
    uint32_t fd = 0;
    if (!drv::parseStrictUnsigned(value, INT_MAX, &fd)) return DEV_BAD_ARG;
    if (comHandle_ == static_cast<int>(fd)) return DEV_OK;
    // Only a descriptor the connection layer handed to this port is taken: any other number
    // (a script's, a typo) is refused, so no other file of the process is used or closed.
    if (!drv::claimHandedDescriptor(port(), static_cast<int>(fd))) return DEV_BAD_ARG;
    // A replaced descriptor that was handed to us is ours to close.
    dropComHandle();
    comHandle_ = static_cast<int>(fd);
    return DEV_OK;
  }
  return kUnknownKey;
}

uint16_t TapiDevice::queryKey(const std::string& key, std::string*, bool* noAnswer) {
  static const char* silent[] = {"HANDSHAKE_RCV_X",   "HANDSHAKE_RCV_DTR", "HANDSHAKE_RCV_RTS",
                                 "HANDSHAKE_SND_X",   "HANDSHAKE_SND_CTS", "HANDSHAKE_SND_DSR",
                                 "HANDSHAKE_SND_DCD", "XON_CHAR",          "XOFF_CHAR"};
  for (const char* k : silent) {
    if (drv::iequals(key, k)) {
      *noAnswer = true;
      return DEV_OK;
    }
  }
  if (drv::iequals(key, "DTR_LOW") || drv::iequals(key, "COM_HANDLE")) return DEV_BAD_ARG;
  return kUnknownKey;
}

// ---- the page --------------------------------------------------------------------------------

namespace {
enum : uint32_t { ID_BREAK = 30510, ID_INPUT = 30511, ID_OUTPUT = 30512, FIELD_BUFFERS_ENABLED = 0x10000 };
}  // namespace

void TapiPage::load(std::map<uint32_t, std::string>& f) {
  const TapiSettings& s = dev_.settings();
  f[ID_BREAK] = std::to_string(s.breakMs);
  f[ID_INPUT] = std::to_string(s.inputBuffer);
  f[ID_OUTPUT] = std::to_string(s.outputBuffer);
  f[FIELD_BUFFERS_ENABLED] = drv::bufferSizesEditable(dev_.port()) ? "1" : "0";
}

bool TapiPage::store(const std::map<uint32_t, std::string>& f, uint32_t*, std::string*) {
  TapiSettings& s = dev_.settings();
  uint32_t br = drv::fieldNumber(f, ID_BREAK, s.breakMs);
  s.breakMs = static_cast<uint16_t>(br > 10000 ? 10000 : br);
  s.inputBuffer = drv::clampBufferSize(drv::fieldNumber(f, ID_INPUT, s.inputBuffer));
  s.outputBuffer = drv::clampBufferSize(drv::fieldNumber(f, ID_OUTPUT, s.outputBuffer));
  return true;
}

}  // namespace tapi
