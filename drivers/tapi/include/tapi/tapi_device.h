// The modem-line driver's device: the framework over a line whose descriptor the connection
// layer hands over ("SET COM_HANDLE=<fd>"); it keeps only break duration, DTR after
// disconnect, buffer sizes and automatic parity detection.
#pragma once
#include <cstdint>

#include "drvcommon/page.h"
#include "drvcommon/settings_device.h"

namespace tapi {

constexpr uint32_t kImageSize = 168;

struct TapiSettings {
  uint16_t autoDetect = 1;
  uint16_t breakMs = 750;
  uint16_t dtrLow = 0;
  uint16_t inputBuffer = 8192;
  uint16_t outputBuffer = 8192;
  static constexpr size_t kSize = 10;
  void pack(uint8_t* p) const;
  void unpack(const uint8_t* p);
  bool operator==(const TapiSettings&) const = default;
  // Out-of-range fields become their defaults (as a session file's are checked).
  void normalise();
};

// Private image: settings 0..9, saved copy 10..19, then the framework's part (receive-buffer
// size 20, error counters 24, port name 32); session items 4248..4252.
constexpr drv::SettingsLayout kLayout{
    .imageSize = kImageSize, .extraSize = 0, .driverType = 4, .firstItem = 4248, .outputDefault = 2048};

class TapiDevice final : public drv::SettingsDevice<TapiSettings, kLayout> {
 public:
  explicit TapiDevice(PortObject* port);
  ~TapiDevice() override;
  uint16_t portConfigure() override;
  uint16_t dialog(uint32_t parentWindow);
  int comHandle() const { return comHandle_; }

 protected:
  std::unique_ptr<drv::SerialLine> openPort(const std::string& name, uint16_t* status) override;
  uint16_t setKey(const std::string& key, const std::string& value) override;
  uint16_t queryKey(const std::string& key, std::string* text, bool* noAnswer) override;

 private:
  void dropComHandle();
  int comHandle_ = -1;  // handed over by SET COM_HANDLE, ours until used or replaced
};

class TapiPage final : public drv::DevicePage {
 public:
  explicit TapiPage(TapiDevice& dev) : dev_(dev) {}
  const char* caption() const override { return "Windows COM"; }
  void load(std::map<uint32_t, std::string>& fields) override;
  bool store(const std::map<uint32_t, std::string>& fields, uint32_t* focus, std::string* error) override;

 private:
  TapiDevice& dev_;
};

}  // namespace tapi
