#include "shell/sounds.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>

#include "platform/system.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "ztutil/timers.h"

namespace shell {
namespace {

struct EventDef {
  const char* name;
  int beeps;
};
const EventDef kEvents[] = {
    {"TelvaneDisconnect", 3},   {"TelvaneConnect", 3},       {"TelvaneDownloadDone", 3}, {"TelvaneDownloadFailed", 3},
    {"TelvaneUploadDone", 3},   {"TelvaneUploadFailed", 3},  {"TelvaneBeep", 1},         {"TelvaneFaxwellUp", 0},
    {"TelvaneFaxwellDown", 0},  {"TelvaneStart", 0},         {"TelvaneEnd", 0},
};

int g_remaining = 0;
uint32_t g_timer = 0;  // the series' timer slot, 0 while none runs
bool g_running = false;

// A wave file is played by the desktop's player, started with an argument vector.
bool defaultPlay(const std::string& name) {
  // The player gets the absolute path, so a name that begins with '-' is never an option.
  QFileInfo info(QString::fromStdString(name));
  if (name.empty() || !info.exists()) return false;
  const std::string file = info.absoluteFilePath().toStdString();
  for (const char* player : {"paplay", "aplay", "pw-play"}) {
    for (const auto& dir : QString::fromLocal8Bit(qgetenv("PATH")).split(':')) {
      QString p = dir + "/" + player;
      if (!dir.isEmpty() && QFileInfo(p).isExecutable()) {
        plat::SpawnOptions o;
        o.detach = true;
        return plat::spawnProcess({p.toStdString(), file}, o) > 0;
      }
    }
  }
  return false;
}

SoundOutput defaults() { return SoundOutput{[] { QApplication::beep(); }, defaultPlay}; }

void tick(uintptr_t, uint32_t) { beepTick(); }

}  // namespace

SoundOutput& soundOutput() {
  static SoundOutput o = defaults();
  return o;
}
void resetSoundOutput() {
  soundOutput() = defaults();
  if (g_timer) ztutil::timerStop(&g_timer);
  g_timer = 0;
  g_running = false;
  g_remaining = 0;
}

const char* eventSoundName(int e) { return e >= 0 && e <= 10 ? kEvents[e].name : nullptr; }
int eventSoundBeeps(int e) { return e >= 0 && e <= 10 ? kEvents[e].beeps : 0; }

std::string soundFileFor(int event) {
  const char* name = eventSoundName(event);
  if (!name) return {};
  QSettings s(QString::fromStdString(plat::configFolder() + "/telvane.ini"), QSettings::IniFormat);
  // The value is "file,display text"; a file name may hold commas itself, so the file is
  // everything before the last comma. QSettings splits an unquoted value at its commas: the
  // parts are joined again first.
  QVariant v = s.value(QString("Sounds/") + name);
  QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(',') : v.toString();
  text = text.left(259);
  if (text.contains(',')) text = text.section(',', 0, -2);
  text = text.trimmed();
  return text.toStdString();
}

int playEventSound(void*, int event, ztutil::TimerHost* host) {
  if (!g_prefs || !(g_prefs->soundOptions & 1)) return 0;
  if (event < 0 || event > 10) return 0;
  int beeps = eventSoundBeeps(event);
  if (g_prefs->soundOptions & 2) {
    // There are no named system sounds here: the [Sounds] entry is the wave file.
    std::string file = soundFileFor(event);
    if (!file.empty()) {
      if (soundOutput().playFile) soundOutput().playFile(file);
      beeps = 0;
    }
  }
  if (beeps > 0) beepSeries(host ? host : g_timerHost, beeps);
  return 0;
}

void beepSeries(ztutil::TimerHost* host, int count) {
  if (g_running) return;
  if (soundOutput().beep) soundOutput().beep();
  if (count > 1 && host) {
    g_remaining = count - 1;
    if (ztutil::timerStart(host, &g_timer, 250, tick, 0) == 0) g_running = true;
  }
}

void beepTick() {
  if (g_remaining > 0) {
    --g_remaining;
    if (soundOutput().beep) soundOutput().beep();
    if (g_remaining > 0) return;
  }
  if (g_timer) ztutil::timerStop(&g_timer);
  g_timer = 0;
  g_running = false;
}

bool beepSeriesRunning() { return g_running; }
int beepsRemaining() { return g_remaining; }

}  // namespace shell
