/*
 * Keeps a session's usage figures and its GUID, and writes back only what changed. Setters mark
 * their field in changeBits, and usageSaveChanged writes the marked items and clears the marks
 * after the last one succeeded. Loading never writes: values made up for missing items are marked
 * and wait for the next save.
 */
#include "session/usage.h"

#include "platform/bytes.h"
#include "ztutil/sessfile.h"

namespace session {

// The time source is a replaceable function; the time stamps here are all taken through it.
std::function<uint32_t()> g_usageClock = [] { return uint32_t(::time(nullptr)); };

namespace {

using ztutil::utilReadSessionItem;
using ztutil::utilWriteSessionItem;

bool readN(SessionFileHandle h, uint32_t item, uint32_t* v, uint32_t n) {
  uint8_t b[4] = {};
  uint32_t size = 0;
  // The size is asked for first, so an item of another length counts as absent and can't overrun
  // the four-byte buffer. On failure *v keeps its value.
  if (!h || utilReadSessionItem(h, item, &size, nullptr) != 0 || size != n) return false;
  uint32_t got = n;
  if (utilReadSessionItem(h, item, &got, b) != 0) return false;
  *v = n == 2 ? plat::getU16(b) : plat::getU32(b);
  return true;
}

int writeN(SessionFileHandle h, uint32_t item, uint32_t v, uint32_t n) {
  uint8_t b[4];
  plat::putU32(b, v);
  return utilWriteSessionItem(h, item, n, b);
}

}  // namespace

UsageStats usageCreate(SessionFileHandle h, void* context) {
  UsageStats u;
  u.context = context;
  uint32_t v = 0;
  if (readN(h, ITEM_USAGE_CREATED, &v, 4)) u.created = v;
  // A missing or zero time is replaced by the current one. With no file at all, usageCreate ends
  // with the bits 0x1, 0x2 and 0x80 set, together 0x83.
  if (u.created == 0) {
    u.created = g_usageClock();
    u.changeBits |= 0x1;
  }
  v = 0;
  if (readN(h, ITEM_USAGE_CHANGED, &v, 4)) u.lastChanged = v;
  if (u.lastChanged == 0) {
    u.lastChanged = g_usageClock();
    u.changeBits |= 0x2;
  }
  if (readN(h, ITEM_USAGE_CONNECTED, &v, 4)) u.lastConnected = v;
  if (readN(h, ITEM_USAGE_DURATION, &v, 4)) u.lastDuration = int32_t(v);
  if (readN(h, ITEM_USAGE_TOTAL, &v, 4)) u.totalConnectTime = int32_t(v);
  if (readN(h, ITEM_USAGE_FILES, &v, 4)) u.filesTransferred = v;
  if (readN(h, ITEM_USAGE_CALLS, &v, 4)) u.connectCount = v;
  if (readN(h, ITEM_USAGE_88, &v, 2)) {
    // The cast brings the sign back: a stored 0xFFFF is read as 65535 and becomes -1.
    u.item88 = int16_t(v);
  } else {
    u.item88 = -1;
    u.changeBits |= 0x80;
  }
  return u;
}

int usageSaveChanged(UsageStats& u, SessionFileHandle h) {
  // Must come before usageTouch, which sets a bit itself; otherwise a save without changes would
  // still write.
  if (u.changeBits == 0) return 0;
  // Any change also renews the change time: bits 0x40 become 0x42, and two items are written.
  usageTouch(u);
  struct {
    uint32_t bit, item, value, size;
  } items[] = {{0x1, ITEM_USAGE_CREATED, u.created, 4},
               {0x2, ITEM_USAGE_CHANGED, u.lastChanged, 4},
               {0x4, ITEM_USAGE_CONNECTED, u.lastConnected, 4},
               {0x8, ITEM_USAGE_DURATION, uint32_t(u.lastDuration), 4},
               {0x10, ITEM_USAGE_TOTAL, uint32_t(u.totalConnectTime), 4},
               {0x20, ITEM_USAGE_FILES, u.filesTransferred, 4},
               {0x40, ITEM_USAGE_CALLS, u.connectCount, 4},
               {0x80, ITEM_USAGE_88, uint32_t(uint16_t(u.item88)), 2}};
  for (auto& i : items) {
    if (!(u.changeBits & i.bit)) continue;
    int rc = writeN(h, i.item, i.value, i.size);
    // All bits stay set after a failure, so the next save also repeats the items that were already
    // written.
    if (rc != 0) return rc;
  }
  u.changeBits = 0;
  return 0;
}

int usageSaveAll(UsageStats& u, SessionFileHandle h) {
  u.changeBits = 0xFF;
  return usageSaveChanged(u, h);
}

void usageTouch(UsageStats& u) {
  u.lastChanged = g_usageClock();
  u.changeBits |= 0x2;
}

void usageReset(UsageStats& u) {
  u.created = u.lastChanged = g_usageClock();
  u.lastConnected = 0;
  u.lastDuration = u.totalConnectTime = 0;
  u.filesTransferred = u.connectCount = 0;
  u.item88 = -1;
  // Only memory is reset; with all eight bits set, the next save overwrites every item in the
  // file.
  u.changeBits = 0xFF;
}

uint32_t usageGetConnectTime(const UsageStats& u) { return u.lastConnected; }
void usageSetLastConnected(UsageStats& u) {
  u.lastConnected = g_usageClock();
  u.changeBits |= 0x4;
}
void usageAddCallDuration(UsageStats& u, int32_t seconds) {
  u.lastDuration = seconds;
  // The total adds up over calls while lastDuration holds the latest one: 100 and a call of 30
  // seconds give 130 and 30.
  u.totalConnectTime += seconds;
  u.changeBits |= 0x8 | 0x10;
}
uint32_t usageGetConnectCount(const UsageStats& u) { return u.connectCount; }
void usageSetConnectCount(UsageStats& u, uint32_t n) {
  u.connectCount = n;
  u.changeBits |= 0x40;
}
uint32_t usageGetFilesTransferred(const UsageStats& u) { return u.filesTransferred; }
void usageSetFilesTransferred(UsageStats& u, uint32_t n) {
  u.filesTransferred = n;
  u.changeBits |= 0x20;
}

void guidLoad(SessionGuid& g, SessionFileHandle h) {
  if (!h) return;
  uint8_t b[16];
  uint32_t size = 16;
  int rc = utilReadSessionItem(h, 14, &size, b);
  // Only a missing item leads to a new GUID. After another read error the GUID stays as it was, so
  // a passing failure does not change the session's identity.
  if (rc == 0 && size == 16) {
    g.guid = ztutil::guidFromBytes(b);
  } else if (rc == ztutil::SESSFILE_MISSING_ITEM) {
    // Reading never writes: the new identity is kept for the next save.
    if (ztutil::CreateGuid(&g.guid) == 0) g.guidChanged |= 1;
  }
}

int guidSaveChanged(SessionGuid& g, SessionFileHandle h) {
  if (g.guidChanged & 1) {
    uint8_t b[16];
    ztutil::guidToBytes(g.guid, b);
    // The mark is still set on this return, so the next save tries again.
    if (utilWriteSessionItem(h, 14, 16, b) != 0) return 1;
  }
  g.guidChanged = 0;
  return 0;
}

int guidSaveAll(SessionGuid& g, SessionFileHandle h) {
  g.guidChanged &= 1;
  return guidSaveChanged(g, h);
}

}  // namespace session
