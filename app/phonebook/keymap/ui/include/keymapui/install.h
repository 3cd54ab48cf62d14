// Puts the key maps into the program: the shell's key filter asks them (and the active
// session's emulation) about every key, mapped keys run their actions, and each session
// context gets its map.
#pragma once

namespace keymapui {

void installKeyMaps();

}  // namespace keymapui
