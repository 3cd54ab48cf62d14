// Each driver plug-in loads through the connection layer by its driver file name, its
// exports resolve, and a device can be made and closed.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ztutil/conn.h"
#include "ztutil/driver_interface.h"

namespace {

// The first test opens `library` itself and expects DeviceGetInfo to give exactly `name`; the
// second hands `file` to the connection layer. `extra` lists exports wanted on top of kCommon.
struct Plugin {
  const char* file;
  const char* library;
  const char* name;
  std::vector<const char*> extra;
};

const Plugin kPlugins[] = {
    {"ZTCWSTD.DLL", "libZTCWSTD.so", "Standard Com Port", {"DeviceWndProc", "DeviceBreakTimerProc"}},
    {"ZTCWTAPI.DLL", "libZTCWTAPI.so", "Windows Modem",
     {"DeviceWndProc", "DeviceBreakTimerProc", "DeviceGetModemDriver", "DeviceIsPortDefined", "DeviceGetCnctLinkID"}},
    {"ZTCWWS.DLL", "libZTCWWS.so", "Telnet",
     {"DeviceGetCnctLinkID", "DeviceGetType", "DeviceGetPortLabels", "DeviceGetConnectionLabels", "DeviceTimerProc",
      "WndSockWndProc"}},
};

// Looked up in each plug-in with EXPECT, so one run reports all the missing names instead of
// stopping at the first.
const char* kCommon[] = {"DeviceInitialize", "DeviceGetInfo",     "DeviceClose",        "DeviceFindPorts",
                         "DeviceGetCommon",  "DeviceSetCommon",   "DeviceGetPrivate",   "DeviceSetPrivate",
                         "DeviceReadSysFile", "DeviceUpdateSysFile", "DeviceCheckSysFile", "DeviceClearSysFile",
                         "DeviceDialog",     "DeviceSpecial",     "PortActivate",       "PortConfigure",
                         "PortDeactivate",   "PortConnected",     "RcvRefill",          "RcvClear",
                         "SndBufrSend",      "SndBufrIsBusy",     "SndBufrQuery",       "SndBufrClear",
                         "DeviceSetPageHost"};

TEST(PluginLoad, ExportsResolve) {
  for (const auto& p : kPlugins) {
    const std::string path = std::string(TV_BIN_DIR) + "/" + p.library;
    // RTLD_NOW makes an unresolved function fail here with a dlerror text rather than at its first
    // call. RTLD_LOCAL keeps the exports, which have the same names in each library, out of the
    // global scope.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* sym : kCommon) EXPECT_NE(dlsym(h, sym), nullptr) << p.library << " " << sym;
    for (const char* sym : p.extra) EXPECT_NE(dlsym(h, sym), nullptr) << p.library << " " << sym;
    auto info = reinterpret_cast<DeviceGetInfoFn>(dlsym(h, "DeviceGetInfo"));
    // Starts at 0 so that the 10 expected below can only come from the call.
    uint16_t version = 0;
    char name[64];
    ASSERT_EQ(info(&version, name, sizeof name), 0);
    EXPECT_EQ(version, 10);
    EXPECT_STREQ(name, p.name);
    dlclose(h);
  }
}

TEST(PluginLoad, ThroughTheConnectionLayer) {
  for (const auto& p : kPlugins) {
    // A new port for each plug-in, so no driver meets a port that another one has used.
    PortObject* port = ztutil::portCreate(0);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(ztutil::portAttachDriver(port, p.file), 0) << p.file;
    EXPECT_TRUE(ztutil::portHasDevice(port));
    char answer[8];
    // The expected result depends on the driver: 19 from ZTCWWS.DLL, 3 from the other two. One
    // side is a std::string because comparing two char pointers would compare addresses, not text.
    EXPECT_EQ(ztutil::portSpecial(port, "GIVEUP", answer, sizeof answer), p.file == std::string("ZTCWWS.DLL") ? 19 : 3);
    // The device goes first, while the port it is attached to still exists.
    ztutil::portDetachDevice(port);
    ztutil::portFree(port);
  }
}

}  // namespace
