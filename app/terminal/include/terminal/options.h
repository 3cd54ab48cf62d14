// The terminal options: typed accessors of single fields of a terminal object's working
// settings block, the emulation's selection by name, and whether the emulation claims a key.
// Setters store the value's low bits and answer 0; none sends anything to the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace terminal {

class TerminalEmulation;

#define TV_TERM_FLAG(get, set) \
  int get(const TerminalEmulation* t); \
  int set(TerminalEmulation* t, int value);
TV_TERM_FLAG(temuIsReverseDelBs, temuSetReverseDelBs)
TV_TERM_FLAG(temuGetKeyMode, temuSetKeyMode)
TV_TERM_FLAG(temuGetCursorShape, temuSetCursorShape)
TV_TERM_FLAG(temuIsCursorBlink, temuSetCursorBlink)
TV_TERM_FLAG(temuIsDestructiveBs, temuSetDestructiveBs)
TV_TERM_FLAG(temuGetEditMode, temuSetEditMode)
TV_TERM_FLAG(temuIsOvertype, temuSetOvertype)
TV_TERM_FLAG(temuIs8BitControls, temuSet8BitControls)
TV_TERM_FLAG(temuIsCursorKeypadMode, temuSetCursorKeypadMode)
TV_TERM_FLAG(temuIsKeypadAppMode, temuSetKeypadAppMode)
TV_TERM_FLAG(temuIsPfKeysOnTopRow, temuSetPfKeysOnTopRow)
TV_TERM_FLAG(temuIsUserKeysAllowed, temuSetUserKeysAllowed)
TV_TERM_FLAG(temuIsRemoteClear, temuSetRemoteClear)
TV_TERM_FLAG(temuIsUppercaseOnly, temuSetUppercaseOnly)
TV_TERM_FLAG(temuIsNullSuppression, temuSetNullSuppression)
TV_TERM_FLAG(temuIsScrolling, temuSetScrolling)
TV_TERM_FLAG(temuIsBlockTransmission, temuSetBlockTransmission)
TV_TERM_FLAG(temuIs132Columns, temuSet132Columns)
TV_TERM_FLAG(temuIsLineWrap, temuSetLineWrap)
TV_TERM_FLAG(temuGetTurnaroundChar, temuSetTurnaroundChar)
TV_TERM_FLAG(temuGetVt220CharSet, temuSetVt220CharSet)
TV_TERM_FLAG(temuGetVt100CharSet, temuSetVt100CharSet)
TV_TERM_FLAG(temuIsFieldTabbing, temuSetFieldTabbing)
TV_TERM_FLAG(temuIsButtonHotKeys, temuSetButtonHotKeys)
TV_TERM_FLAG(temuIsVt100Wrap, temuSetVt100Wrap)
TV_TERM_FLAG(temuIsColumnWrap, temuSetColumnWrap)
TV_TERM_FLAG(temuGetGfxFlag13, temuSetGfxFlag13)
TV_TERM_FLAG(temuIsProtectedMode, temuSetProtectedMode)
TV_TERM_FLAG(temuGetGfxFlag15, temuSetGfxFlag15)
#undef TV_TERM_FLAG
int temuIsChatMode(const TerminalEmulation* t);
std::string temuGetIconFolder(const TerminalEmulation* t);
int temuSetIconFolder(TerminalEmulation* t, const std::string& folder);

int temuGetEmulation(const TerminalEmulation* t);
// 0 with the list name (cut to SIZE - 1 characters), 1 when no entry has the id.
int temuGetEmulationName(const TerminalEmulation* t, char* buffer, size_t size);
// 0 when an entry has exactly NAME: the emulation id and the working block take its id.
int temuSetEmulationByName(TerminalEmulation* t, const char* name);

// Whether the running emulation handles the key itself (terminal request 1/15); false without
// an engine, in Windows key mode and while Pause Text Scroll is on.
bool temuClaimsKey(TerminalEmulation* t, uint16_t keyCode);
// The same for the active session, only while it is connected.
bool temuIsEmulationKey(uint16_t keyCode);

}  // namespace terminal
