// The keyboard's lock states (Caps Lock, Num Lock, Scroll Lock) for the status-bar
// indicators: read from the X server's keyboard through xkbcommon when the program runs on
// X11; tests put in a source of their own.
#pragma once
#include <functional>

namespace shell {

struct LockStates {
  bool caps = false, num = false, scroll = false;
  bool operator==(const LockStates&) const = default;
};

// The current states (all off where the platform cannot tell).
LockStates readLockStates();
// Replaces where the states come from; an empty function goes back to the platform.
void setLockStateSource(std::function<LockStates()> source);

}  // namespace shell
