// Declarations of the calls every driver plug-in exports (each driver defines them; their
// types are those of ztutil/driver_interface.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "ztutil/driver_interface.h"

namespace drv {
class PageHost;
}

extern "C" {
uint16_t DeviceInitialize(PortObject* port, uint16_t version, DeviceHandle* out);
uint16_t DeviceGetInfo(uint16_t* version, char* name, uint32_t nameSize);
uint16_t DeviceClose(DeviceHandle dev);
uint16_t DeviceFindPorts(DevicePortIterator* it);
uint16_t DeviceGetCommon(DeviceHandle dev, DeviceCommonSettings* s);
uint16_t DeviceSetCommon(DeviceHandle dev, const DeviceCommonSettings* s);
uint16_t DeviceGetPrivate(DeviceHandle dev, uint32_t flags, uint32_t* size, void* dest);
uint16_t DeviceSetPrivate(DeviceHandle dev, uint32_t flags, uint32_t size, const void* src);
uint16_t DeviceReadSysFile(DeviceHandle dev, uint32_t sessionFile);
uint16_t DeviceUpdateSysFile(DeviceHandle dev, uint32_t sessionFile);
uint16_t DeviceCheckSysFile(DeviceHandle dev);
uint16_t DeviceClearSysFile(DeviceHandle dev);
uint16_t DeviceDialog(DeviceHandle dev, uint32_t parentWindow);
uint16_t DeviceSpecial(DeviceHandle dev, const char* command, char* answer, uint32_t answerSize);
uint16_t PortActivate(DeviceHandle dev, const char* portName);
uint16_t PortConfigure(DeviceHandle dev);
uint16_t PortDeactivate(DeviceHandle dev);
uint16_t PortConnected(DeviceHandle dev);
int16_t RcvRefill(DeviceHandle dev, uint32_t flag);
// Up to most received bytes in one call, as RcvRefill with the same flag hands them out.
size_t RcvRun(DeviceHandle dev, uint8_t* out, size_t most, uint32_t flag);
uint16_t RcvClear(DeviceHandle dev);
uint16_t SndBufrSend(DeviceHandle dev, const uint8_t* data, uint16_t length);
uint16_t SndBufrIsBusy(DeviceHandle dev);
uint16_t SndBufrQuery(DeviceHandle dev, uint16_t* holdFlags, uint32_t* holdTime);
uint16_t SndBufrClear(DeviceHandle dev);
// The GUI's page host for the driver's settings page (null removes it).
void DeviceSetPageHost(drv::PageHost* host);

// Serial and modem line only.
plat::LRESULT DeviceWndProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l);
void DeviceBreakTimerProc(uintptr_t data, uint32_t intervalMs);
// Modem line and Telnet.
uint16_t DeviceGetCnctLinkID(uint32_t* id);
// Modem line only.
uint16_t DeviceGetModemDriver(const char** name);
uint16_t DeviceIsPortDefined();
// Telnet only.
uint16_t DeviceGetType(uint16_t* type, char* name);
uint16_t DeviceGetPortLabels(char* label26, char* button18);
uint16_t DeviceGetConnectionLabels(char* label26, char* button18);
void DeviceTimerProc(uintptr_t data, uint32_t intervalMs);
}
