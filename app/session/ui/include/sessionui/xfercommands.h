// The transfer commands of the session window, for its menus, toolbars and accelerators:
// Upload (33210), Download (33209), Playback (33201) with their enable rules, and the
// protocol settings dialog of the session.
#pragma once
#include <cstdint>

namespace sessionui {

class CSessFrame;  // its header names the command ids (ID_PLAYBACK ...)

void cmdUpload(CSessFrame& f);    // the modeless Upload dialog
void cmdDownload(CSessFrame& f);  // the modeless Download dialog
// Upload and Download: connected, no Upload or Download dialog open and no transfer running.
bool canStartTransfer(CSessFrame& f);
void cmdPlayback(CSessFrame& f);
bool canPlayback(CSessFrame& f);  // connected, and no playback runs
// The settings dialog of a protocol (its code 1-8) for the session, modal over the frame;
// SECOND: the form the Upload and Download dialogs show. The dialog's result, -1 without a session.
int cmdProtocolSettings(CSessFrame& f, int protocol, bool second = true);

}  // namespace sessionui
