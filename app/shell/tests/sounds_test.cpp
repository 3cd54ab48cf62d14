/*
 * Checks which events beep and which play a wave file, with the sound output replaced by a counter
 * and a list of file names. The sound options in g_prefs choose the path, and the beep series is
 * driven by calling its tick directly instead of waiting for a timer.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include "platform/system.h"
#include "platform/window.h"
#include "qt_env.h"
#include "shell/prefs.h"
#include "shell/sounds.h"
#include "ztutil/timers.h"

using namespace shell;

namespace {

struct Sounds : ::testing::Test {
  void SetUp() override {
    testenv::app();
    testenv::freshHome();
    resetSoundOutput();
    soundOutput().beep = [this] { ++beeps; };
    soundOutput().playFile = [this](const std::string& f) {
      played.push_back(f);
      return true;
    };
    // Points at a member of the fixture, so TearDown clears it and must not free it.
    g_prefs = &prefs;
    // The class registration outlives a test, so the later ones find it already there.
    if (!plat::isClassRegistered("SoundTestHost")) plat::registerClass({"SoundTestHost", plat::defWindowProc, 0});
    hwnd = plat::createWindow("SoundTestHost");
    host = ztutil::timerHostCreate(hwnd);
  }
  void TearDown() override {
    resetSoundOutput();
    ztutil::timerHostFree(host);
    plat::destroyWindow(hwnd);
    g_prefs = nullptr;
  }
  ProgramPrefs prefs;
  int beeps = 0;
  std::vector<std::string> played;
  plat::HWND hwnd = 0;
  ztutil::TimerHost* host = nullptr;
};

TEST_F(Sounds, BeepsByEvent) {
  prefs.soundOptions = 0;
  playEventSound(nullptr, SND_DISCONNECT, host);
  EXPECT_EQ(beeps, 0);  // sounds off
  prefs.soundOptions = 1;
  playEventSound(nullptr, SND_START, host);
  EXPECT_EQ(beeps, 0);
  playEventSound(nullptr, SND_BELL, host);
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(beepSeriesRunning());
  playEventSound(nullptr, SND_DISCONNECT, host);
  EXPECT_EQ(beeps, 2);
  EXPECT_TRUE(beepSeriesRunning());
  playEventSound(nullptr, SND_DISCONNECT, host);  // a series runs: nothing added
  EXPECT_EQ(beeps, 2);
  // A series is three beeps: one at once and two left for the ticks.
  EXPECT_EQ(beepsRemaining(), 2);
  beepTick();
  beepTick();
  EXPECT_EQ(beeps, 4);  // three in all
  EXPECT_FALSE(beepSeriesRunning());
  playEventSound(nullptr, 11, host);
  EXPECT_EQ(beeps, 4);
}

TEST_F(Sounds, WaveFilesFromTheSoundsSection) {
  prefs.soundOptions = 3;
  playEventSound(nullptr, SND_CONNECT, host);  // no entry: beeps as without wave sounds
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(played.empty());
  // Ends the series begun by the beep above. It also drops the replacements, so they are installed
  // again; beeps keeps its value of 1.
  resetSoundOutput();
  soundOutput().beep = [this] { ++beeps; };
  soundOutput().playFile = [this](const std::string& f) {
    played.push_back(f);
    return true;
  };
  {
    // The inner scope destroys the settings object, which writes the file before the lookup reads
    // it.
    QSettings s(QString::fromStdString(plat::configFolder() + "/telvane.ini"), QSettings::IniFormat);
    s.setValue("Sounds/TelvaneConnect", "/usr/share/sounds/ring.wav,A ring");
  }
  // The entry continues with a label after the comma, which is not part of the file name.
  EXPECT_EQ(soundFileFor(SND_CONNECT), "/usr/share/sounds/ring.wav");
  playEventSound(nullptr, SND_CONNECT, host);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], "/usr/share/sounds/ring.wav");
  EXPECT_EQ(beeps, 1);
}

}  // namespace
