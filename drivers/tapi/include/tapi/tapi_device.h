// The modem-line driver's device: the framework over a line whose descriptor the connection
// layer hands over ("SET COM_HANDLE=<fd>"); it keeps only break duration, DTR after
// disconnect, buffer sizes and automatic parity detection.
#pragma once
#include <cstdint>

#include "drvcommon/comm_device.h"
#include "drvcommon/page.h"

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
};

class TapiDevice final : public drv::CommDevice {
 public:
  explicit TapiDevice(PortObject* port);
  ~TapiDevice() override;
  uint16_t portConfigure() override;
  uint16_t getPrivate(uint32_t flags, uint32_t* size, void* dest) const;
  uint16_t setPrivate(uint32_t flags, uint32_t size, const void* src);
  uint16_t readSysFile(uint32_t sessionFile);
  uint16_t updateSysFile(uint32_t sessionFile) const;
  bool changed() const { return !(settings_ == saved_); }
  void markSaved() { saved_ = settings_; }
  uint16_t dialog(uint32_t parentWindow);
  TapiSettings& settings() { return settings_; }
  int comHandle() const { return comHandle_; }

 protected:
  uint16_t autoDetect() const override { return settings_.autoDetect; }
  void setAutoDetect(bool on) override { settings_.autoDetect = on ? 1 : 0; }
  uint16_t breakDuration() const override { return settings_.breakMs; }
  void setBreakDuration(uint16_t ms) override { settings_.breakMs = ms; }
  uint32_t inputBufferSize() const override { return settings_.inputBuffer; }
  std::unique_ptr<drv::SerialLine> openPort(const std::string& name, uint16_t* status) override;
  uint16_t setKey(const std::string& key, const std::string& value) override;
  uint16_t queryKey(const std::string& key, std::string* text, bool* noAnswer) override;
  bool dtrLowAfterClose() const override { return settings_.dtrLow == 1; }

 private:
  void dropComHandle();
  TapiSettings settings_;
  TapiSettings saved_;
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
