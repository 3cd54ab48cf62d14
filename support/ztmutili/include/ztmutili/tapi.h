// Telephony access over the modem line. The modem line's driver stands in for the system's
// telephony: it is available when its plug-in is installed beside the program, and its
// modems are the modem store's modem-line modems (kind 2), each with its store number as its
// permanent line id.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ztmutili/dstring.h"
#include "ztmutili/modem.h"

class CTvcTapi {
 public:
  using Callback = std::function<void(uint32_t device, uint32_t message, uint32_t param)>;
  CTvcTapi() = default;
  ~CTvcTapi() { lineShutdown(); }
  CTvcTapi(const CTvcTapi&) = delete;
  CTvcTapi& operator=(const CTvcTapi&) = delete;

  // Non-zero when telephony is available (the modem line's plug-in is installed).
  int lineInitialize(Callback callback = {});
  void lineShutdown();
  bool initialized() const { return initialized_; }
  // The device id of a permanent line id (its place among the modem-line modems), or -1.
  long DeviceIDFromPermLineID(uint32_t permanentLineId) const;
  // The icon of a device of the class "comm/datamodem": the name of the program's icon
  // resource (message text 5341). 0 done, non-zero for an unknown device or class.
  int lineGetIcon(long deviceId, const char* deviceClass, std::string* iconName) const;
  // The file tested for availability; tests point it elsewhere (empty: the plug-in's file).
  static void setPluginPathForTests(const std::string& path);

 private:
  bool initialized_ = false;
  Callback callback_;
  std::vector<uint32_t> lines_;  // permanent line ids in device-id order
};

class CTvcTapiModemEnumerator {
 public:
  int Init();                                      // non-zero when the modems could be listed
  int Enum(DString* name, uint32_t* permanentLineId);  // non-zero while a modem is returned
  void End();

 private:
  std::vector<CModemData> modems_;
  size_t next_ = 0;
};

// The modem store's modem-line modems (kind 2, type empty or "TAPI"), in store order.
std::vector<CModemData> tapiStoreModems();
// Whether the modem line's plug-in is installed.
bool tapiAvailable();
