// Loading a driver plug-in by its file name and binding its exports.
#include "conn_internal.h"
#include "platform/system.h"

namespace ztutil {

namespace {
template <class F>
void bind(plat::HMODULE m, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(plat::getProcAddress(m, name));
}
}  // namespace

int driverLoad(const std::string& file, DriverApi* api) {
  *api = DriverApi{};
  if (file.empty()) return DEV_BAD_ARG;
  plat::HMODULE m = plat::loadModule(file);
  if (!m) return DEV_OPEN_FAILED;
  api->module = m;
  bind(m, "DeviceInitialize", &api->DeviceInitialize);
  bind(m, "DeviceClose", &api->DeviceClose);
  bind(m, "DeviceGetCommon", &api->DeviceGetCommon);
  bind(m, "DeviceSetCommon", &api->DeviceSetCommon);
  bind(m, "DeviceReadSysFile", &api->DeviceReadSysFile);
  bind(m, "DeviceUpdateSysFile", &api->DeviceUpdateSysFile);
  bind(m, "DeviceCheckSysFile", &api->DeviceCheckSysFile);
  bind(m, "DeviceClearSysFile", &api->DeviceClearSysFile);
  bind(m, "DeviceSpecial", &api->DeviceSpecial);
  bind(m, "PortActivate", &api->PortActivate);
  bind(m, "PortConfigure", &api->PortConfigure);
  bind(m, "PortDeactivate", &api->PortDeactivate);
  bind(m, "RcvRefill", &api->RcvRefill);
  bind(m, "RcvRun", &api->rcvRun);  // optional
  bind(m, "RcvClear", &api->RcvClear);
  bind(m, "SndBufrSend", &api->SndBufrSend);
  bind(m, "SndBufrIsBusy", &api->SndBufrIsBusy);
  bind(m, "SndBufrClear", &api->SndBufrClear);
  bind(m, "DeviceSetPageHost", &api->DeviceSetPageHost);
  // Without the calls every driver has, the module is not a driver.
  if (!api->DeviceInitialize || !api->DeviceClose || !api->PortActivate || !api->PortDeactivate ||
      !api->RcvRefill || !api->SndBufrSend) {
    driverUnload(api);
    return DEV_OPEN_FAILED;
  }
  // A driver loaded after the GUI registered its page host shows its page there too.
  if (api->DeviceSetPageHost) api->DeviceSetPageHost(portPageHost());
  return DEV_OK;
}

void driverUnload(DriverApi* api) {
  if (api->module) plat::freeModule(api->module);
  *api = DriverApi{};
}

}  // namespace ztutil
