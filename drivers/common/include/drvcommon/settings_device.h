// A framework device with a settings block beside its last saved copy, as the serial and the
// modem-line drivers keep them. Both blocks share the fields the framework needs (autoDetect,
// breakMs, dtrLow, inputBuffer, outputBuffer); this template holds the blocks and does the
// private image, the session-file items both drivers have and the checks of what comes in.
// A driver adds its own fields through the hooks.
#pragma once
#include <cstdint>
#include <cstring>

#include "drvcommon/bytes.h"
#include "drvcommon/comm_device.h"
#include "drvcommon/sysfile.h"

namespace drv {

// Buffer sizes from a session file, an image or a page are held to 1152..16384.
inline uint16_t clampBufferSize(uint32_t v) { return static_cast<uint16_t>(v < 1152 ? 1152 : v > 16384 ? 16384 : v); }

// Where a driver keeps what the template reads and writes.
struct SettingsLayout {
  uint32_t imageSize;      // bytes of the private image
  uint32_t extraSize;      // the driver's own bytes between the saved copy and the framework's part
  uint32_t driverType;     // the value of session item 16
  uint32_t firstItem;      // the break-duration item; DTR low, input buffer, output buffer and
                           // parity detection follow it in that order
  uint32_t outputDefault;  // the output buffer when the session file has none
};

// Settings: a block with pack/unpack of kSize bytes, normalise() and operator==.
template <class Settings, SettingsLayout L>
class SettingsDevice : public CommDevice {
 public:
  // Private image: settings block, saved copy, the driver's extra bytes, then the receive-buffer
  // size (u32), the error counters (parity, framing, overrun, overflow) and the port name
  // (16 bytes); the rest is zero.
  static constexpr size_t kRxSizeAt = 2 * Settings::kSize + L.extraSize;
  static constexpr size_t kErrorsAt = kRxSizeAt + 4;
  static constexpr size_t kNameAt = kErrorsAt + 8;
  static_assert(kNameAt + 16 <= L.imageSize, "the private image holds the port name");

  uint16_t getPrivate(uint32_t flags, uint32_t* size, void* dest) const {
    if (flags != 0 || !size || *size < L.imageSize || !dest) return DEV_FAILED;
    uint8_t image[L.imageSize] = {};
    settings_.pack(image);
    saved_.pack(image + Settings::kSize);
    packExtra(image + 2 * Settings::kSize);
    putU32(image + kRxSizeAt, receiveBufferSize());
    for (int i = 0; i < 4; ++i) putU16(image + kErrorsAt + 2 * i, errorCount(i));
    std::strncpy(reinterpret_cast<char*>(image + kNameAt), portName().c_str(), 15);
    std::memcpy(dest, image, L.imageSize);
    *size = L.imageSize;
    return DEV_OK;
  }

  uint16_t setPrivate(uint32_t flags, uint32_t size, const void* src) {
    if (flags != 0 || size != L.imageSize || !src) return DEV_FAILED;
    const auto* image = static_cast<const uint8_t*>(src);
    Settings s;
    s.unpack(image);
    // The image comes from outside the driver: its fields are checked as a session file's are.
    s.normalise();
    s.inputBuffer = clampBufferSize(s.inputBuffer);
    s.outputBuffer = clampBufferSize(s.outputBuffer);
    settings_ = s;
    unpackExtra(image + 2 * Settings::kSize);
    if (!setReceiveBufferSize(getU32(image + kRxSizeAt))) setReceiveBufferSize(settings_.inputBuffer);
    uint16_t errors[4];
    for (int i = 0; i < 4; ++i) errors[i] = getU16(image + kErrorsAt + 2 * i);
    setErrorCounts(errors);
    return DEV_OK;
  }

  uint16_t readSysFile(uint32_t sf) {
    readOwnItems(sf);
    uint32_t v;
    if (readItem(sf, L.firstItem, 2, &v)) settings_.breakMs = static_cast<uint16_t>(v);
    if (readItem(sf, L.firstItem + 1, 2, &v)) settings_.dtrLow = static_cast<uint16_t>(v);
    settings_.inputBuffer = clampBufferSize(readItem(sf, L.firstItem + 2, 2, &v) ? v : 8192);
    if (settings_.inputBuffer != receiveBufferSize()) setReceiveBufferSize(settings_.inputBuffer);
    settings_.outputBuffer = clampBufferSize(readItem(sf, L.firstItem + 3, 2, &v) ? v : L.outputDefault);
    if (readItem(sf, L.firstItem + 4, 2, &v)) settings_.autoDetect = static_cast<uint16_t>(v);
    markSaved();
    settings_.normalise();
    return DEV_OK;
  }

  uint16_t updateSysFile(uint32_t sf) const {
    int rc = writeItem(sf, 16, 4, L.driverType);
    if (rc == 0) rc = writeOwnItems(sf);
    if (rc == 0)
      rc = writeItems(sf, {{L.firstItem, 2, settings_.breakMs},
                           {L.firstItem + 1, 2, settings_.dtrLow},
                           {L.firstItem + 2, 2, settings_.inputBuffer},
                           {L.firstItem + 3, 2, settings_.outputBuffer},
                           {L.firstItem + 4, 2, settings_.autoDetect}});
    return static_cast<uint16_t>(rc);
  }

  bool changed() const { return !(settings_ == saved_); }
  void markSaved() { saved_ = settings_; }
  Settings& settings() { return settings_; }

 protected:
  SettingsDevice(PortObject* port, const CommTexts& texts) : CommDevice(port, texts) {
    setReceiveBufferSize(settings_.inputBuffer);
    saved_ = settings_;
  }

  uint16_t autoDetect() const override { return settings_.autoDetect; }
  void setAutoDetect(bool on) override { settings_.autoDetect = on ? 1 : 0; }
  uint16_t breakDuration() const override { return settings_.breakMs; }
  void setBreakDuration(uint16_t ms) override { settings_.breakMs = ms; }
  uint32_t inputBufferSize() const override { return settings_.inputBuffer; }
  bool dtrLowAfterClose() const override { return settings_.dtrLow == 1; }

  // The driver's own extraSize bytes of the image.
  virtual void packExtra(uint8_t*) const {}
  virtual void unpackExtra(const uint8_t*) {}
  // The driver's own session items, read and written before the shared ones.
  virtual void readOwnItems(uint32_t) {}
  virtual int writeOwnItems(uint32_t) const { return 0; }

  Settings settings_;
  Settings saved_;
};

}  // namespace drv
