// The "Standard COM" settings page: its fields, their check and their storing.
#include "drvcommon/port_extras.h"
#include "serial/serial_device.h"
#include "serial_texts.h"

namespace serial {

namespace {
// Controls of the page.
enum : uint32_t {
  ID_RCV_X = 30000,
  ID_SND_X = 30001,
  ID_BREAK = 30002,
  ID_XOFF = 30003,
  ID_XON = 30004,
  ID_INPUT = 30005,
  ID_OUTPUT = 30006,
  ID_DTR_HIGH = 30007,
  ID_DTR_LOW = 30008,
  ID_RCV_DTR = 30009,
  ID_RCV_NONE = 30010,
  ID_RCV_RTS = 30011,
  ID_SND_CTS = 30012,
  ID_SND_DSR = 30013,
  ID_SND_NONE = 30014,
  // Not a control: "1" when the buffer-size fields are enabled.
  FIELD_BUFFERS_ENABLED = 0x10000,
};

// A missing field counts as off, and so does any text other than exactly "1".
bool on(const std::map<uint32_t, std::string>& f, uint32_t id) {
  auto it = f.find(id);
  return it != f.end() && it->second == "1";
}
std::string get(const std::map<uint32_t, std::string>& f, uint32_t id) {
  auto it = f.find(id);
  return it == f.end() ? std::string() : it->second;
}
}  // namespace

void SerialPage::load(std::map<uint32_t, std::string>& f) {
  const SerialSettings& s = dev_.settings();
  const uint16_t flow = s.flow;
  auto b = [](bool v) { return std::string(v ? "1" : "0"); };
  f[ID_RCV_X] = b(flow & FLOW_RCV_X);
  f[ID_SND_X] = b(flow & FLOW_SND_X);
  f[ID_XON] = drv::charValueText(s.xonChar);
  f[ID_XOFF] = drv::charValueText(s.xoffChar);
  // DTR wins over RTS, so exactly one of the three receive choices is "1". With both bits set the
  // page shows DTR alone, and storing it drops the RTS bit. The send choices below work the same
  // way, with DSR ahead of CTS.
  const bool rdtr = flow & FLOW_RCV_DTR, rrts = !rdtr && (flow & FLOW_RCV_RTS);
  f[ID_RCV_DTR] = b(rdtr);
  f[ID_RCV_RTS] = b(rrts);
  f[ID_RCV_NONE] = b(!rdtr && !rrts);
  const bool sdsr = flow & FLOW_SND_DSR, scts = !sdsr && (flow & FLOW_SND_CTS);
  f[ID_SND_DSR] = b(sdsr);
  f[ID_SND_CTS] = b(scts);
  f[ID_SND_NONE] = b(!sdsr && !scts);
  f[ID_BREAK] = std::to_string(s.breakMs);
  f[ID_DTR_LOW] = b(s.dtrLow == 1);
  f[ID_DTR_HIGH] = b(s.dtrLow != 1);
  f[ID_INPUT] = std::to_string(s.inputBuffer);
  f[ID_OUTPUT] = std::to_string(s.outputBuffer);
  f[FIELD_BUFFERS_ENABLED] = b(drv::bufferSizesEditable(dev_.port()));
}

// Parses both characters before touching the settings, so a refused page leaves them unchanged.
// Only a refusal writes focus and error, which lets the host point at the bad field and call
// again.
bool SerialPage::store(const std::map<uint32_t, std::string>& f, uint32_t* focus, std::string* error) {
  uint8_t xon, xoff;
  const std::string xonText = get(f, ID_XON).substr(0, 8), xoffText = get(f, ID_XOFF).substr(0, 8);
  const std::string bad = drv::formatDriverText(serialTexts(), 30017);
  if (!drv::parseCharValue(xonText, &xon)) {
    *focus = ID_XON;
    *error = bad;
    return false;
  }
  if (!drv::parseCharValue(xoffText, &xoff)) {
    *focus = ID_XOFF;
    *error = bad;
    return false;
  }
  SerialSettings& s = dev_.settings();
  // Starts from zero rather than from the old flow, so a flow bit that has no control here, such
  // as one for DCD, is lost on storing.
  uint16_t flow = 0;
  if (on(f, ID_RCV_X)) flow |= FLOW_RCV_X;
  if (on(f, ID_SND_X)) flow |= FLOW_SND_X;
  if (on(f, ID_RCV_DTR)) flow |= FLOW_RCV_DTR;
  else if (on(f, ID_RCV_RTS)) flow |= FLOW_RCV_RTS;
  if (on(f, ID_SND_DSR)) flow |= FLOW_SND_DSR;
  else if (on(f, ID_SND_CTS)) flow |= FLOW_SND_CTS;
  s.flow = flow;
  s.xonChar = xon;
  s.xoffChar = xoff;
  s.dtrLow = on(f, ID_DTR_LOW) ? 1 : 0;
  // The limit comes before the narrowing cast: 70000 becomes 10000, where the cast alone would
  // wrap it to 4464.
  uint32_t br = drv::fieldNumber(f, ID_BREAK, s.breakMs);
  s.breakMs = static_cast<uint16_t>(br > 10000 ? 10000 : br);
  // Out-of-range sizes are moved to the nearest limit, not refused: 500 becomes 1152 and 99999
  // becomes 16384.
  s.inputBuffer = drv::clampBufferSize(drv::fieldNumber(f, ID_INPUT, s.inputBuffer));
  s.outputBuffer = drv::clampBufferSize(drv::fieldNumber(f, ID_OUTPUT, s.outputBuffer));
  // HANDSHAKE commands change a separate working copy of the flow, which would keep its old value
  // if only the setting were stored.
  dev_.setFlowWorking(flow);
  return true;
}

}  // namespace serial
