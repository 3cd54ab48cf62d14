// Basic types of the platform layer: handles are 32-bit ids from tables, never pointers,
// so their decimal text fits ten digits and block layouts stay exact on 64-bit.
#pragma once
#include <cstdint>

namespace plat {

using HWND = uint32_t;     // window handle; 0 is none
using HGLOBAL = uint32_t;  // shareable memory block; 0 is none
using HANDLE = uint32_t;   // event (and other waitable) handle; 0 is none
using HMODULE = uint32_t;  // loaded module; 0 is none
using ATOM = uint16_t;     // global atom; 0 is none
using ThreadId = uint32_t; // platform thread id (1, 2, ... in order of first use)

// Message parameters are wide enough for a pointer inside one process; across processes
// only 32-bit values (handles, atoms, numbers) travel, as the DDE transport translates them.
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr HWND HWND_BROADCAST = 0xFFFF;

struct Msg {
  HWND hwnd = 0;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;  // tick count (ms) when posted
};

// Window messages the system's code names (the Win32 numbers).
enum : uint32_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_NCCREATE = 0x0081,
  WM_NCDESTROY = 0x0082,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_USER = 0x0400,
  WM_DDE_FIRST = 0x03E0,
  WM_DDE_INITIATE = 0x03E0,
  WM_DDE_TERMINATE = 0x03E1,
  WM_DDE_ADVISE = 0x03E2,
  WM_DDE_UNADVISE = 0x03E3,
  WM_DDE_ACK = 0x03E4,
  WM_DDE_DATA = 0x03E5,
  WM_DDE_REQUEST = 0x03E6,
  WM_DDE_POKE = 0x03E7,
  WM_DDE_EXECUTE = 0x03E8,
  WM_DDE_LAST = 0x03E8,
};

inline constexpr uint32_t loWord32(LPARAM v) { return static_cast<uint32_t>(static_cast<uintptr_t>(v) & 0xFFFFFFFFu); }
inline constexpr uint32_t hiWord32(LPARAM v) { return static_cast<uint32_t>(static_cast<uintptr_t>(v) >> 32); }
inline constexpr LPARAM makeLParam32(uint32_t lo, uint32_t hi) {
  return static_cast<LPARAM>((static_cast<uintptr_t>(hi) << 32) | lo);
}

// Milliseconds on a monotonic clock (wraps after 49 days, as the tick count the code expects).
// It follows the clock of setClock (window.h), so a test's fake clock moves it too.
uint32_t tickCount();

}  // namespace plat
