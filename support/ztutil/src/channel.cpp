// The engine channel's three request blocks and the synchronous send to the engine window.
#include "ztutil/channel.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace ztutil {

// Lends out a fixed set of shareable memory blocks and sends them to the engine window, waiting
// for its answer. A caller takes a block with chanTakeBlock, fills it, passes it to chanSend and
// gives it back with chanReleaseBlock, which wakes a thread waiting for one. The mutex guards the
// windows and the taken state; the block handles stay fixed from chanCreate to chanFree. A taken
// block is known by the address of its locked bytes.
class EngineChannelBlocks {
 public:
  mutable std::mutex mu;
  std::condition_variable freed;
  plat::HWND engineWindow = 0;
  plat::HWND sender = 0;
  plat::HGLOBAL block[CHANNEL_BLOCKS] = {};
  uint8_t* bytes[CHANNEL_BLOCKS] = {};  // the locked bytes while a block is taken
  bool busy[CHANNEL_BLOCKS] = {};

  // The caller holds mu. Testing busy as well means a null or stale address does not match a free
  // block.
  int indexOf(const uint8_t* p) const {
    for (int i = 0; i < CHANNEL_BLOCKS; ++i)
      if (busy[i] && bytes[i] == p) return i;
    return -1;
  }
};

EngineChannelBlocks* chanCreate() {
  auto* ch = new EngineChannelBlocks;
  for (int i = 0; i < CHANNEL_BLOCKS; ++i) {
    ch->block[i] = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE | plat::GMEM_ZEROINIT,
                                     CHANNEL_BLOCK_SIZE);
    if (ch->block[i] == 0) {
      // Works on a half-built channel too: handles not yet allocated are 0 and are skipped.
      chanFree(ch);
      return nullptr;
    }
  }
  return ch;
}

// Takes no lock, so no other thread may be using the channel or waiting in it. Blocks still taken
// are unlocked and freed, and their addresses become invalid.
void chanFree(EngineChannelBlocks* channel) {
  if (!channel) return;
  for (int i = 0; i < CHANNEL_BLOCKS; ++i) {
    if (channel->block[i] == 0) continue;
    if (channel->busy[i]) plat::globalUnlock(channel->block[i]);
    plat::globalFree(channel->block[i]);
  }
  delete channel;
}

void chanSetEngineWindow(EngineChannelBlocks* channel, plat::HWND engineWindow, plat::HWND sender) {
  if (!channel) return;
  // Both windows change under one hold, so chanSend cannot pair a new engine window with an old
  // sender.
  std::lock_guard<std::mutex> lock(channel->mu);
  channel->engineWindow = engineWindow;
  channel->sender = sender;
}

plat::HWND chanEngineWindow(const EngineChannelBlocks* channel) {
  if (!channel) return 0;
  std::lock_guard<std::mutex> lock(channel->mu);
  return channel->engineWindow;
}

plat::HGLOBAL chanBlockHandle(const EngineChannelBlocks* channel, int index) {
  if (!channel || index < 0 || index >= CHANNEL_BLOCKS) return 0;
  return channel->block[index];
}

uint8_t* chanTakeBlock(EngineChannelBlocks* channel, uint32_t waitMs) {
  if (!channel) return nullptr;
  std::unique_lock<std::mutex> lock(channel->mu);
  // One fixed deadline for the whole call: a wake-up that finds the block already taken by another
  // thread does not restart the wait. With waitMs 0 the blocks are still scanned once.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    for (int i = 0; i < CHANNEL_BLOCKS; ++i) {
      if (channel->busy[i]) continue;
      uint8_t* p = plat::globalLock(channel->block[i]);
      if (!p) return nullptr;
      // A taken block starts zeroed, so no earlier request's bytes reach the engine.
      std::memset(p, 0, CHANNEL_BLOCK_SIZE);
      channel->busy[i] = true;
      channel->bytes[i] = p;
      return p;
    }
    if (channel->freed.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A block may have been released just as the time ran out; the loop then goes round once
      // more to take it.
      bool anyFree = false;
      for (bool b : channel->busy) anyFree |= !b;
      if (!anyFree) return nullptr;
    }
  }
}

int chanSend(EngineChannelBlocks* channel, uint8_t* block, size_t length, uint32_t flags) {
  if (!channel || !block || length < 4 || length > CHANNEL_BLOCK_SIZE) return -1;
  plat::HGLOBAL handle;
  plat::HWND target, sender;
  {
    // The lock covers just the lookup. The send waits without limit for the engine, and holding mu
    // meanwhile would stall other threads, including those releasing blocks.
    std::lock_guard<std::mutex> lock(channel->mu);
    int i = channel->indexOf(block);
    if (i < 0) return -1;
    handle = channel->block[i];
    target = channel->engineWindow;
    sender = channel->sender;
  }
  if (target == 0 || !plat::isWindow(target)) return -1;
  plat::LRESULT result = 0;
  bool delivered;
  if (flags & CHANNEL_SEND_POKE) {
    delivered = plat::sendMessageTimeout(target, plat::WM_DDE_POKE, sender, plat::makeLParam32(handle, 0),
                                         plat::SMTO_NORMAL, plat::INFINITE, &result);
  } else {
    delivered = plat::sendMessageTimeout(target, ENG_MSG_REQUEST, sender, static_cast<plat::LPARAM>(handle),
                                         plat::SMTO_NORMAL, plat::INFINITE, &result);
  }
  if (!delivered) return -1;
  // Cut to 16 bits, the answer is 0 to 65535, so even a result of 0xFFFF stays distinct from the
  // -1 of a failed send.
  return static_cast<int>(static_cast<uint16_t>(result));
}

bool chanReleaseBlock(EngineChannelBlocks* channel, uint8_t* block) {
  if (!channel || !block) return false;
  {
    std::lock_guard<std::mutex> lock(channel->mu);
    int i = channel->indexOf(block);
    if (i < 0) return false;
    plat::globalUnlock(channel->block[i]);
    channel->busy[i] = false;
    channel->bytes[i] = nullptr;
  }
  // One waiter is enough, as one block came free.
  channel->freed.notify_one();
  return true;
}

int chanBusyCount(const EngineChannelBlocks* channel) {
  if (!channel) return 0;
  std::lock_guard<std::mutex> lock(channel->mu);
  int n = 0;
  for (bool b : channel->busy) n += b;
  return n;
}

}  // namespace ztutil
