// Icon and bitmap bytes from a session file, as the session icon loader reads them.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

#include "shell/icons.h"

// The system's font configuration library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "icon_fuzz";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  if (size > 16384) return 0;
  QImage img = shell::iconFromData(0, data, size);
  if (!img.isNull()) (void)img.pixel(0, 0);
  return 0;
}
