// Playback of a recorded session: a file's bytes go through a link's received-byte path as if
// the host had sent them, a piece at a time on the link's engine thread, driven by a timer of
// the thread that started it; the link's client is told with CNCT_NOTIFY_PLAYBACK_DONE at the end.
#pragma once
#include <cstddef>
#include <string>

namespace ztutil {

class LinkObject;

constexpr size_t kPlaybackPiece = 4096;

// Starts playing PATH back through LINK: 0 when it started; 1 when a playback of the link runs
// already, the link has no port, or the file cannot be read (nothing is fed then).
int linkPlayback(LinkObject* link, const std::string& path);
bool linkIsPlayback(const LinkObject* link);
// Ends a link's playback (no CNCT_NOTIFY_PLAYBACK_DONE); safe from any thread, also for a link that plays nothing.
void linkStopPlayback(const LinkObject* link);

}  // namespace ztutil
