// The automation calls the host makes, as one interface: the program binds them by name from
// the API library at the first call (LibraryApi); tests put a scripted stand-in in its place.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

using IdleProc = int32_t (*)(void);

class HostApi {
 public:
  virtual ~HostApi() = default;
  virtual int32_t tvInitialize(uint32_t window, uint32_t instance, uint32_t reserved, const char* cmdLine) = 0;
  virtual int16_t tvTerminate(int32_t h, int16_t ignored) = 0;
  virtual IdleProc scrIdleProc(int32_t h, IdleProc proc) = 0;
  virtual int16_t tvGetVersion(int32_t h, int16_t size, char* buffer) = 0;
  virtual int32_t tvGetSession(int32_t h) = 0;
  virtual int32_t tvOpenSession(int32_t h, const char* file) = 0;
  virtual int16_t tvSetSession(int32_t h, int32_t session) = 0;
  virtual int16_t tvReleaseRemoteInput(int32_t h) = 0;
  virtual int16_t tvBlockRemoteInput(int32_t h) = 0;
  virtual int16_t tvSetMessageTimer(int32_t h, int16_t value) = 0;
  virtual int16_t tvSizeTelvane(int32_t h, int16_t show) = 0;
  virtual int16_t tvSetAsciiSettings(int32_t h, int16_t count, const int16_t* values) = 0;
  virtual int16_t tvWaitForConnection(int32_t h, int16_t state, int32_t ms) = 0;
  virtual int16_t tvConnectSession(int32_t h, int16_t mode) = 0;
  virtual int16_t tvTypeLocalText(int32_t h, int16_t ignored, const char* text) = 0;
  virtual int16_t tvTypeText(int32_t h, int16_t ignored, const char* text) = 0;
  virtual int16_t tvTextSend(int32_t h, const char* file) = 0;
  virtual int16_t tvWaitForString(int32_t h, int16_t count, const char* strings, int32_t ms) = 0;
  virtual int16_t tvGetConnectionStatus(int32_t h) = 0;
  virtual int16_t tvGetWindowStateBits(int32_t h) = 0;
  virtual int32_t tvGetBaudRate(int32_t h) = 0;
  virtual int16_t tvGetPortMode(int32_t h) = 0;
  virtual int16_t tvGetPortPrefs(int32_t h, int16_t s1, char* type, int16_t s2, char* name, int16_t s3,
                                 char* device) = 0;
  virtual int16_t tvDisconnectSession(int32_t h) = 0;
  virtual int16_t tvSleep(int32_t h, int32_t ms) = 0;
  virtual int16_t tvSkipConnection(int32_t h) = 0;
  virtual int16_t tvCloseSession(int32_t h) = 0;
  virtual int16_t tvGetInput(int32_t h, int16_t a, int16_t b, int32_t c, int32_t d, char* buffer) = 0;
  virtual int16_t tvHideInput(int32_t h, int16_t on) = 0;
  virtual int32_t tvGetConnectTime(int32_t h) = 0;
  virtual int16_t tvConnectAndDial(int32_t h, int16_t mode, const char* number) = 0;
  virtual int16_t tvWaitForLines(int32_t h, int16_t lines, int32_t ms) = 0;
  virtual int16_t tvWaitForOutputDone(int32_t h, int32_t ms) = 0;
  virtual int16_t tvClearOutputBuffer(int32_t h) = 0;
  virtual int16_t tvSetAdlOverride(int32_t h, int16_t on) = 0;
  virtual int16_t tvGetSessionDataString(int32_t h, int16_t index, int16_t size, char* buffer) = 0;
  virtual int16_t tvSetSessionDataString(int32_t h, int16_t index, const char* text) = 0;
  virtual int16_t tvSetRingsForAnswer(int32_t h, int16_t rings) = 0;
  virtual int16_t tvWriteLogEntry(int32_t h, const char* text) = 0;
  virtual int16_t tvSetCaptureFileName(int32_t h, const char* file) = 0;
  virtual int16_t tvCaptureBegin(int32_t h, int16_t kind, int16_t mode) = 0;
  virtual int16_t tvCaptureControl(int32_t h, int16_t code) = 0;
  virtual int16_t tvGetCaptureFileName(int32_t h, int16_t size, char* buffer) = 0;
  virtual int16_t tvSetXferProtocol(int32_t h, int16_t direction, int16_t protocol) = 0;
  virtual int16_t tvXferSendBatch(int32_t h, const char* listFile, int16_t wait) = 0;
  virtual int16_t tvXferReceive(int32_t h, const char* file, int16_t wait) = 0;
  virtual int16_t tvGetXferFinalStatus(int32_t h) = 0;
  virtual int16_t tvWaitForLull(int32_t h, int32_t quietMs, int32_t ms) = 0;
  virtual int32_t tvGetXferParameters(int32_t h) = 0;
  virtual int16_t tvSetXferParameters(int32_t h, int32_t value) = 0;
  virtual int16_t tvGetXferDirectory(int32_t h, int16_t direction, int16_t size, char* buffer) = 0;
  virtual int16_t tvSetXferDirectory(int32_t h, int16_t direction, const char* folder) = 0;
};

// Every exported name the host binds, in the order of the interface above.
const std::vector<std::string>& hostApiNames();

// The API library bound by name: loadModule("ZT32AUTO.DLL") and getProcAddress for every name
// at the first call. When that fails, onFailure runs with the reason (the program shows its box
// and ends); the call itself then answers -1.
std::unique_ptr<HostApi> makeLibraryApi(void (*onFailure)(const std::string& reason));
// Binds every name now; false with the names that were missing (or the load error).
bool bindLibrary(std::string* problem);

}  // namespace host
