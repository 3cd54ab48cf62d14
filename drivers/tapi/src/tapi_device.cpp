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
using drv::getU32;
using drv::putU16;
using drv::putU32;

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

namespace {
uint16_t clampBuffer(uint32_t v) { return static_cast<uint16_t>(v < 1152 ? 1152 : v > 16384 ? 16384 : v); }
// Image layout: settings 0..9, saved copy 10..19, receive-buffer size 20 (u32), error counters
// 24 (parity, framing, overrun, overflow), port name 32 (16 bytes); the rest is zero.
constexpr size_t kSaved = 10, kRxSize = 20, kErrors = 24, kName = 32;
}  // namespace

TapiDevice::TapiDevice(PortObject* port)
    : CommDevice(port, drv::CommTexts{&tapiTexts(), 30501, 30503, 30504, 30509}) {
  setReceiveBufferSize(settings_.inputBuffer);
  saved_ = settings_;
}

TapiDevice::~TapiDevice() {
  portDeactivate();
  dropComHandle();
}

void TapiDevice::dropComHandle() {
  if (comHandle_ >= 0) ::close(comHandle_);
  comHandle_ = -1;
}

uint16_t TapiDevice::getPrivate(uint32_t flags, uint32_t* size, void* dest) const {
  if (flags != 0 || !size || *size < kImageSize || !dest) return DEV_FAILED;
  uint8_t image[kImageSize] = {};
  settings_.pack(image);
  saved_.pack(image + kSaved);
  putU32(image + kRxSize, receiveBufferSize());
  for (int i = 0; i < 4; ++i) putU16(image + kErrors + 2 * i, errorCount(i));
  std::strncpy(reinterpret_cast<char*>(image + kName), portName().c_str(), 15);
  std::memcpy(dest, image, kImageSize);
  *size = kImageSize;
  return DEV_OK;
}

uint16_t TapiDevice::setPrivate(uint32_t flags, uint32_t size, const void* src) {
  if (flags != 0 || size != kImageSize || !src) return DEV_FAILED;
  const auto* image = static_cast<const uint8_t*>(src);
  TapiSettings s;
  s.unpack(image);
  // Checked as a session file's fields are: the image comes from outside the driver.
  if (s.breakMs > 10000) s.breakMs = 10000;
  if (s.dtrLow > 1) s.dtrLow = 0;
  s.inputBuffer = clampBuffer(s.inputBuffer);
  s.outputBuffer = clampBuffer(s.outputBuffer);
  settings_ = s;
  uint32_t rx = getU32(image + kRxSize);
  setReceiveBufferSize(rx < 1152 || rx > 16384 ? settings_.inputBuffer : rx);
  uint16_t errors[4];
  for (int i = 0; i < 4; ++i) errors[i] = getU16(image + kErrors + 2 * i);
  setErrorCounts(errors);
  return DEV_OK;
}

uint16_t TapiDevice::readSysFile(uint32_t sf) {
  uint32_t v;
  if (drv::readItem(sf, 4248, 2, &v)) settings_.breakMs = static_cast<uint16_t>(v);
  if (drv::readItem(sf, 4249, 2, &v)) settings_.dtrLow = static_cast<uint16_t>(v);
  uint32_t in = 8192;
  if (drv::readItem(sf, 4250, 2, &v)) in = v;
  settings_.inputBuffer = clampBuffer(in);
  if (settings_.inputBuffer != receiveBufferSize()) setReceiveBufferSize(settings_.inputBuffer);
  uint32_t out = 2048;
  if (drv::readItem(sf, 4251, 2, &v)) out = v;
  settings_.outputBuffer = clampBuffer(out);
  if (drv::readItem(sf, 4252, 2, &v)) settings_.autoDetect = static_cast<uint16_t>(v);
  markSaved();
  if (settings_.breakMs > 10000) settings_.breakMs = 10000;
  if (settings_.dtrLow > 1) settings_.dtrLow = 0;
  return DEV_OK;
}

uint16_t TapiDevice::updateSysFile(uint32_t sf) const {
  const struct {
    uint32_t item, width, value;
  } items[] = {{16, 4, 4},
               {4248, 2, settings_.breakMs},
               {4249, 2, settings_.dtrLow},
               {4250, 2, settings_.inputBuffer},
               {4251, 2, settings_.outputBuffer},
               {4252, 2, settings_.autoDetect}};
  for (const auto& it : items) {
    int rc = drv::writeItem(sf, it.item, it.width, it.value);
    if (rc != 0) return static_cast<uint16_t>(rc);
  }
  return DEV_OK;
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
    // A replaced descriptor that was handed to us is ours to close (unless it is the same).
    if (comHandle_ >= 0 && comHandle_ != static_cast<int>(fd)) ::close(comHandle_);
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
uint32_t number(const std::map<uint32_t, std::string>& f, uint32_t id, uint32_t fallback) {
  auto it = f.find(id);
  if (it == f.end() || it->second.empty() || it->second.size() > 9 ||
      it->second.find_first_not_of("0123456789") != std::string::npos)
    return fallback;
  return static_cast<uint32_t>(std::stoul(it->second));
}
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
  uint32_t br = number(f, ID_BREAK, s.breakMs);
  s.breakMs = static_cast<uint16_t>(br > 10000 ? 10000 : br);
  s.inputBuffer = clampBuffer(number(f, ID_INPUT, s.inputBuffer));
  s.outputBuffer = clampBuffer(number(f, ID_OUTPUT, s.outputBuffer));
  return true;
}

}  // namespace tapi
