// Usage statistics of a session (items 81 to 88: made, last changed, last call, its length, the
// total, files transferred, calls, and a value of the phonebook's) and the session's GUID (item 14).
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>

#include "ztutil/guid.h"

namespace session {

using SessionFileHandle = uint32_t;

enum : uint32_t {
  ITEM_USAGE_CREATED = 81, ITEM_USAGE_CHANGED = 82, ITEM_USAGE_CONNECTED = 83, ITEM_USAGE_DURATION = 84,
  ITEM_USAGE_TOTAL = 85, ITEM_USAGE_FILES = 86, ITEM_USAGE_CALLS = 87, ITEM_USAGE_88 = 88,
};

struct UsageStats {
  uint32_t created = 0, lastChanged = 0, lastConnected = 0;
  int32_t lastDuration = 0, totalConnectTime = 0;
  uint32_t filesTransferred = 0, connectCount = 0;
  int16_t item88 = -1;
  void* context = nullptr;
  uint32_t changeBits = 0;
};

// The clock of the statistics (seconds on time()'s scale); tests replace it.
extern std::function<uint32_t()> g_usageClock;

// Reads the statistics of H (0: a session without a file, all defaults). Never fails.
UsageStats usageCreate(SessionFileHandle h, void* context = nullptr);
int usageSaveChanged(UsageStats& u, SessionFileHandle h);
int usageSaveAll(UsageStats& u, SessionFileHandle h);
void usageTouch(UsageStats& u);
void usageReset(UsageStats& u);
uint32_t usageGetConnectTime(const UsageStats& u);
void usageSetLastConnected(UsageStats& u);
void usageAddCallDuration(UsageStats& u, int32_t seconds);
uint32_t usageGetConnectCount(const UsageStats& u);
void usageSetConnectCount(UsageStats& u, uint32_t n);
uint32_t usageGetFilesTransferred(const UsageStats& u);
void usageSetFilesTransferred(UsageStats& u, uint32_t n);

// The session's identity. A missing item 14 gets a new GUID, marked for the next save (nothing
// is written while reading).
struct SessionGuid {
  ztutil::Guid guid{};
  uint32_t guidChanged = 0;
};
void guidLoad(SessionGuid& g, SessionFileHandle h);
// Writes item 14 when bit 0 is set: 0, or 1 when the write failed; the bit is cleared on success.
int guidSaveChanged(SessionGuid& g, SessionFileHandle h);
int guidSaveAll(SessionGuid& g, SessionFileHandle h);

}  // namespace session
