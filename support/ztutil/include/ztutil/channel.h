// The engine channel: three 576-byte shareable request blocks per session. A writer takes a
// free block (locked, zero-filled), writes the request code and its data, sends it to the
// engine window and reads the engine's 16-bit answer (and anything the engine wrote back into
// the block), then releases the block. Take, send and release are safe from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace ztutil {

constexpr size_t CHANNEL_BLOCK_SIZE = 576;
constexpr int CHANNEL_BLOCKS = 3;
// The request goes as message 1927 with the block handle in lParam (the default), or, with
// this flag, as WM_DDE_POKE with the block handle in the low half of lParam.
constexpr uint32_t CHANNEL_SEND_POKE = 0x1;
constexpr uint32_t ENG_MSG_REQUEST = 1927;

class EngineChannelBlocks;

// Makes the three blocks; null when one cannot be allocated (nothing stays).
EngineChannelBlocks* chanCreate();
void chanFree(EngineChannelBlocks* channel);
// The engine window the requests go to (0 until the link stands); `sender` is handed to the
// engine as wParam of a poke.
void chanSetEngineWindow(EngineChannelBlocks* channel, plat::HWND engineWindow, plat::HWND sender = 0);
plat::HWND chanEngineWindow(const EngineChannelBlocks* channel);
plat::HGLOBAL chanBlockHandle(const EngineChannelBlocks* channel, int index);

// 20: a free block, locked and zero-filled, or null when all three stay busy for
// `waitMs` milliseconds (or the channel is null).
uint8_t* chanTakeBlock(EngineChannelBlocks* channel, uint32_t waitMs = 5000);
// 19: sends a taken block (length = code and data, at most 576) and answers the engine
// window's result (its low 16 bits), or -1 when the request could not be delivered: no or a
// dead engine window, a block that is not a taken block of this channel, a bad length.
int chanSend(EngineChannelBlocks* channel, uint8_t* block, size_t length, uint32_t flags = 0);
// 21: gives the block back; answers false for a block that is not a taken block of the channel.
bool chanReleaseBlock(EngineChannelBlocks* channel, uint8_t* block);
int chanBusyCount(const EngineChannelBlocks* channel);

}  // namespace ztutil
