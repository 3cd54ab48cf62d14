// The serial port driver's device: its settings block and session items, the port set-up
// onto termios, its command keys and its settings page; the framework does the rest.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drvcommon/page.h"
#include "drvcommon/settings_device.h"

namespace serial {

constexpr uint32_t kImageSize = 200;

// Flow-control flags.
enum : uint16_t {
  FLOW_RCV_X = 1,
  FLOW_RCV_DTR = 2,
  FLOW_RCV_RTS = 4,
  FLOW_SND_X = 8,
  FLOW_SND_CTS = 16,
  FLOW_SND_DSR = 32,
  FLOW_SND_DCD = 64,
};

// The 24-byte settings block, in its stored order.
struct SerialSettings {
  uint32_t speed = 1200;
  uint16_t dataBits = 8;
  uint16_t stopBits = 0;
  uint16_t parity = 0;
  uint16_t flow = 0;
  uint16_t autoDetect = 0;
  uint8_t xonChar = 17;
  uint8_t xoffChar = 19;
  uint16_t breakMs = 750;
  uint16_t dtrLow = 0;
  uint16_t inputBuffer = 1152;
  uint16_t outputBuffer = 2048;

  static constexpr size_t kSize = 24;
  void pack(uint8_t* p) const;
  void unpack(const uint8_t* p);
  bool operator==(const SerialSettings&) const = default;
  // Out-of-range fields become their defaults (as a session file's are checked).
  void normalise();
};

// Private image: settings block 0..23, saved copy 24..47, flow working copy 48, then the
// framework's part (receive-buffer size 50, error counters 54, port name 62); session items
// 4113..4119 are the driver's own, 4120..4124 the shared ones.
constexpr drv::SettingsLayout kLayout{
    .imageSize = kImageSize, .extraSize = 2, .driverType = 1, .firstItem = 4120, .outputDefault = 8192};

class SerialDevice final : public drv::SettingsDevice<SerialSettings, kLayout> {
 public:
  explicit SerialDevice(PortObject* port);
  ~SerialDevice() override;

  uint16_t portConfigure() override;
  void getCommon(DeviceCommonSettings* s) const;
  void setCommon(const DeviceCommonSettings* s);
  uint16_t dialog(uint32_t parentWindow);

  uint16_t flowWorking() const { return flowWork_; }
  void setFlowWorking(uint16_t f) { flowWork_ = f; }

 protected:
  std::unique_ptr<drv::SerialLine> openPort(const std::string& name, uint16_t* status) override;
  uint16_t setKey(const std::string& key, const std::string& value) override;
  uint16_t queryKey(const std::string& key, std::string* text, bool* noAnswer) override;
  void packExtra(uint8_t* p) const override;
  void unpackExtra(const uint8_t* p) override;
  void readOwnItems(uint32_t sessionFile) override;
  int writeOwnItems(uint32_t sessionFile) const override;

 private:
  uint16_t flowWork_ = 0;
};

// The settings page "Standard COM".
class SerialPage final : public drv::DevicePage {
 public:
  explicit SerialPage(SerialDevice& dev) : dev_(dev) {}
  const char* caption() const override { return "Standard COM"; }
  void load(std::map<uint32_t, std::string>& fields) override;
  bool store(const std::map<uint32_t, std::string>& fields, uint32_t* focus, std::string* error) override;

 private:
  SerialDevice& dev_;
};

// ---- ports ---------------------------------------------------------------------------------
// The serial devices of this machine in COM order: ttyS with a UART, then ttyUSB, then
// ttyACM, each by number (from /sys/class/tty). COMn is the n-th of them.
std::vector<std::string> scanPorts(const std::string& sysClassTty = "/sys/class/tty", const std::string& devDir = "/dev");
// Tests put their own list in place (an empty function restores the scan).
void setPortSource(std::function<std::vector<std::string>()> source);
std::vector<std::string> listPorts();
// "COMn" -> the n-th device; a path ("/dev/ttyUSB0") stays; "ttyUSB0" -> "/dev/ttyUSB0".
// Empty when the name names no device.
std::string resolvePortName(const std::string& name);
enum class Presence { Free, InUse, Absent };
Presence probePort(const std::string& devicePath);
constexpr uint32_t kMaxComNumber = 32;

}  // namespace serial
