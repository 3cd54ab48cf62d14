// Event sounds: a wave file that the user mapped to the event in [Sounds] of "telvane.ini"
// (settings folder), or a short series of beeps 250 ms apart. The preferences' sound
// options decide whether anything sounds and whether wave files are used.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace ztutil {
class TimerHost;
}

namespace shell {

enum EventSound : int {
  SND_DISCONNECT = 0, SND_CONNECT, SND_DOWNLOAD_DONE, SND_DOWNLOAD_FAILED, SND_UPLOAD_DONE, SND_UPLOAD_FAILED,
  SND_BELL, SND_FAX_UP, SND_FAX_DOWN, SND_START, SND_END,
};

const char* eventSoundName(int event);  // null above 10
int eventSoundBeeps(int event);

// Outputs, replaceable by tests: a beep, and playing a wave file (true when it started).
struct SoundOutput {
  std::function<void()> beep;
  std::function<bool(const std::string& file)> playFile;
};
SoundOutput& soundOutput();
void resetSoundOutput();

// The [Sounds] value of an event: the file name before the first comma (empty when none).
std::string soundFileFor(int event);

// context: the session (its timer host comes through the host argument; null: the frame's).
int playEventSound(void* context, int event, ztutil::TimerHost* host = nullptr);
void beepSeries(ztutil::TimerHost* host, int count);
void beepTick();
bool beepSeriesRunning();
int beepsRemaining();

}  // namespace shell
