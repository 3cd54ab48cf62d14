// The transfer commands of the session menu: Upload and Playback, with Playback's enable rule.
#pragma once
#include <cstdint>

namespace sessionui {

class CSessFrame;

enum : uint32_t { ID_PLAYBACK = 33201 };

void cmdUpload(CSessFrame& f);
void cmdPlayback(CSessFrame& f);
bool canPlayback(CSessFrame& f);  // connected, and no playback runs

}  // namespace sessionui
