// The serial port device: settings, session items, port set-up and command keys.
#include "serial/serial_device.h"

#include <cerrno>
#include <cstring>

#include "drvcommon/bytes.h"
#include "drvcommon/command.h"
#include "drvcommon/port_extras.h"
#include "drvcommon/sysfile.h"
#include "serial_texts.h"

namespace serial {

using drv::getU16;
using drv::getU32;
using drv::putU16;
using drv::putU32;

// ---- settings block -------------------------------------------------------------------------

void SerialSettings::pack(uint8_t* p) const {
  // The offsets are the stored form and must match unpack exactly; the last field ends at byte 24,
  // which is kSize.
  putU32(p + 0, speed);
  putU16(p + 4, dataBits);
  putU16(p + 6, stopBits);
  putU16(p + 8, parity);
  putU16(p + 10, flow);
  putU16(p + 12, autoDetect);
  p[14] = xonChar;
  p[15] = xoffChar;
  putU16(p + 16, breakMs);
  putU16(p + 18, dtrLow);
  putU16(p + 20, inputBuffer);
  putU16(p + 22, outputBuffer);
}

void SerialSettings::unpack(const uint8_t* p) {
  speed = getU32(p + 0);
  dataBits = getU16(p + 4);
  stopBits = getU16(p + 6);
  parity = getU16(p + 8);
  flow = getU16(p + 10);
  autoDetect = getU16(p + 12);
  xonChar = p[14];
  xoffChar = p[15];
  breakMs = getU16(p + 16);
  dtrLow = getU16(p + 18);
  inputBuffer = getU16(p + 20);
  outputBuffer = getU16(p + 22);
}

void SerialSettings::normalise() {
  if (dataBits < 5 || dataBits > 8) dataBits = 8;
  // 1 passes here, but TtyLine::setFormat refuses it, so it shows up as a set-up error in
  // portConfigure.
  if (stopBits > 2) stopBits = 0;
  if (parity > 4) parity = 0;
  // Capped, not reset to the default: 20000 becomes 10000, not 750.
  if (breakMs > 10000) breakMs = 10000;
  if (dtrLow > 1) dtrLow = 0;
}

SerialDevice::SerialDevice(PortObject* port)
    : SettingsDevice(port, drv::CommTexts{&serialTexts(), 30019, 30020, 30022, 30024}) {}

// Done here because, once the base destructor runs, virtual calls no longer reach this class's
// overrides.
SerialDevice::~SerialDevice() { portDeactivate(); }

void SerialDevice::getCommon(DeviceCommonSettings* s) const {
  // 15 is 1 + 2 + 4 + 8, one bit for each of the four fields, with the same meaning as in
  // setCommon.
  s->validMask = 15;
  s->speed = settings_.speed;
  s->dataBits = settings_.dataBits;
  s->stopBits = settings_.stopBits;
  s->parity = settings_.parity;
}

void SerialDevice::setCommon(const DeviceCommonSettings* s) {
  // Fields without their bit keep their value. Only the settings change; the line keeps its format
  // until portConfigure runs.
  if (s->validMask & 1) settings_.speed = s->speed;
  if (s->validMask & 2) settings_.dataBits = s->dataBits;
  if (s->validMask & 4) settings_.stopBits = s->stopBits;
  if (s->validMask & 8) settings_.parity = s->parity;
}

// Two bytes, as kLayout.extraSize says; the working flow flags are kept apart from settings_.flow.
void SerialDevice::packExtra(uint8_t* p) const { putU16(p, flowWork_); }
void SerialDevice::unpackExtra(const uint8_t* p) { flowWork_ = getU16(p); }

void SerialDevice::readOwnItems(uint32_t sf) {
  uint32_t v;
  // An item that is absent or of another size leaves the current setting in place.
  if (drv::readItem(sf, 4113, 4, &v)) settings_.speed = v;
  if (drv::readItem(sf, 4114, 2, &v)) settings_.dataBits = static_cast<uint16_t>(v);
  if (drv::readItem(sf, 4115, 2, &v)) settings_.stopBits = static_cast<uint16_t>(v);
  if (drv::readItem(sf, 4116, 2, &v)) settings_.parity = static_cast<uint16_t>(v);
  if (drv::readItem(sf, 4117, 2, &v)) settings_.flow = static_cast<uint16_t>(v);
  if (drv::readItem(sf, 4118, 1, &v)) settings_.xonChar = static_cast<uint8_t>(v);
  if (drv::readItem(sf, 4119, 1, &v)) settings_.xoffChar = static_cast<uint8_t>(v);
  // The working flags start again from the stored ones, dropping earlier changes made by command
  // keys.
  flowWork_ = settings_.flow;
}

int SerialDevice::writeOwnItems(uint32_t sf) const {
  // The widths must equal those in readOwnItems, as readItem refuses any other size. The stored
  // flow is written, not flowWork_, so handshake changes made by command do not reach the session
  // file.
  return drv::writeItems(sf, {{4113, 4, settings_.speed},
                              {4114, 2, settings_.dataBits},
                              {4115, 2, settings_.stopBits},
                              {4116, 2, settings_.parity},
                              {4117, 2, settings_.flow},
                              {4118, 1, settings_.xonChar},
                              {4119, 1, settings_.xoffChar}});
}

uint16_t SerialDevice::dialog(uint32_t parentWindow) {
  // The page lives only for this call, so a host must be done with it when run returns.
  SerialPage page(*this);
  return drv::runDevicePage(page, parentWindow);
}

std::unique_ptr<drv::SerialLine> SerialDevice::openPort(const std::string& name, uint16_t* status) {
  std::string path = resolvePortName(name);
  if (path.empty()) {
    // Reported here because the base class, which does the opening, is not called for a name that
    // leads to no device.
    report(30020, 1, name);
    *status = DEV_OPEN_FAILED;
    return nullptr;
  }
  return CommDevice::openPort(path, status);
}

// ---- port set-up ----------------------------------------------------------------------------

uint16_t SerialDevice::portConfigure() {
  drv::SerialLine* l = line();
  // With no open line there is nothing to set, and that counts as success.
  if (!l) return DEV_OK;
  drv::LineFormat f;
  l->getFormat(&f);
  // The output queue is not discarded: a live port keeps the bytes it has not sent yet.
  f.speed = settings_.speed;
  // The line has one switch for both directions, so either flag turns it on. TtyLine refuses
  // DTR/DSR, so either of these flags makes the set-up fail there.
  f.dtrDsr = (flowWork_ & (FLOW_RCV_DTR | FLOW_SND_DSR)) != 0;
  f.rtsCts = (flowWork_ & (FLOW_RCV_RTS | FLOW_SND_CTS)) != 0;
  // During detection the line runs with 8 bits and no parity, so the parity bit of a 7-bit
  // character arrives as the top bit of the byte, where the detector can see it.
  const bool detecting = parityDetectionRunning();
  f.dataBits = detecting ? 8 : settings_.dataBits;
  f.parity = detecting ? 0 : settings_.parity;
  f.stopBits = settings_.stopBits;
  f.parityCheck = true;
  f.xonOutput = (flowWork_ & FLOW_SND_X) != 0;
  f.xonInput = (flowWork_ & FLOW_RCV_X) != 0;
  f.xonChar = settings_.xonChar;
  f.xoffChar = settings_.xoffChar;
  f.hangUpOnClose = settings_.dtrLow == 1;
  const uint32_t ov = drv::lineOverride(port());
  // The override comes after the settings so that it wins. Its bits are independent: 1 forces 8
  // bits without parity, 2 stops only XON/XOFF on output, and 3 does both.
  if (ov & 1) {
    f.dataBits = 8;
    f.parity = 0;
  }
  if (ov & 2) f.xonOutput = false;
  if (applyFormat(f) == 0) return DEV_OK;
  // The same format is tried again at 1200 only to choose the message: if that works the speed was
  // the trouble (30016), otherwise some other setting was (30018). The call fails either way.
  drv::LineFormat slow = f;
  slow.speed = 1200;
  report(applyFormat(slow) == 0 ? 30016 : 30018, 1);
  return DEV_BAD_SETTINGS;
}

// ---- command keys ---------------------------------------------------------------------------

namespace {
// setKey and queryKey both walk this table, so a new row can be set and queried at once.
struct FlowKey {
  const char* key;
  uint16_t bit;
};
constexpr FlowKey kFlowKeys[] = {
    {"HANDSHAKE_RCV_X", FLOW_RCV_X},     {"HANDSHAKE_RCV_DTR", FLOW_RCV_DTR}, {"HANDSHAKE_RCV_RTS", FLOW_RCV_RTS},
    {"HANDSHAKE_SND_X", FLOW_SND_X},     {"HANDSHAKE_SND_CTS", FLOW_SND_CTS}, {"HANDSHAKE_SND_DSR", FLOW_SND_DSR},
    {"HANDSHAKE_SND_DCD", FLOW_SND_DCD},
};
}  // namespace

uint16_t SerialDevice::setKey(const std::string& key, const std::string& value) {
  for (const auto& fk : kFlowKeys) {
    if (!drv::iequals(key, fk.key)) continue;
    // Only the exact texts "1" and "0" count. With flags 20 (RTS 4 and CTS 16),
    // HANDSHAKE_SND_CTS=0 leaves 4. Just the working copy changes, and the line follows at the
    // next portConfigure.
    if (value == "1") flowWork_ |= fk.bit;
    else if (value == "0") flowWork_ &= static_cast<uint16_t>(~fk.bit);
    else return DEV_BAD_ARG;
    return DEV_OK;
  }
  uint32_t v;
  if (drv::iequals(key, "XON_CHAR") || drv::iequals(key, "XOFF_CHAR")) {
    // Decimal only, up to 255. Unlike the handshake keys this changes settings_, so the new
    // character is saved with the session.
    if (!drv::parseStrictUnsigned(value, 255, &v)) return DEV_BAD_ARG;
    (drv::iequals(key, "XON_CHAR") ? settings_.xonChar : settings_.xoffChar) = static_cast<uint8_t>(v);
    return DEV_OK;
  }
  if (drv::iequals(key, "DTR_LOW")) return DEV_OK;
  return kUnknownKey;
}

uint16_t SerialDevice::queryKey(const std::string& key, std::string* text, bool*) {
  for (const auto& fk : kFlowKeys) {
    if (drv::iequals(key, fk.key)) {
      *text = (flowWork_ & fk.bit) ? "1" : "0";
      return DEV_OK;
    }
  }
  // Given in decimal, the form setKey accepts, so an answer such as "17" can be sent back
  // unchanged.
  if (drv::iequals(key, "XON_CHAR")) *text = std::to_string(settings_.xonChar);
  else if (drv::iequals(key, "XOFF_CHAR")) *text = std::to_string(settings_.xoffChar);
  else if (drv::iequals(key, "DTR_LOW")) *text = settings_.dtrLow == 1 ? "1" : "0";
  else return kUnknownKey;
  return DEV_OK;
}

}  // namespace serial
