// Qt's event loop serving the UI thread's platform queue.
#include "platform/qt_bridge.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>

#include "platform/window.h"

namespace plat::qt {

namespace {

struct Bridge {
  QSocketNotifier* notifier = nullptr;
  QTimer* timer = nullptr;
  QMetaObject::Connection aboutToBlock;
};

thread_local Bridge* t_bridge = nullptr;

// A hidden window of the attached UI thread that runs the functions other threads send it.
constexpr uint32_t kMsgCall = WM_USER + 0x51;
const char* const kCallClass = "TelvaneUiThreadCall";
std::atomic<HWND> g_callWindow{0};

LRESULT callProc(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg == kMsgCall) {
    (*reinterpret_cast<const std::function<void()>*>(l))();
    return 1;
  }
  return defWindowProc(hwnd, msg, w, l);
}

void rearm() {
  Bridge* b = t_bridge;
  if (!b) return;
  int64_t due = nextTimerDueMs();
  if (due < 0) {
    b->timer->stop();
    return;
  }
  int ms = due > 24 * 3600 * 1000 ? 24 * 3600 * 1000 : static_cast<int>(due);
  // A running timer that fires no later is kept: firing early only re-arms it.
  if (b->timer->isActive() && b->timer->remainingTime() <= ms) return;
  b->timer->start(ms);
}

}  // namespace

void pumpPlatformMessages() {
  // A few milliseconds of window messages at a time: then Qt's loop serves input and painting
  // before the rest, so no busy session holds the thread.
  constexpr uint64_t kSliceMs = 4;
  const uint64_t until = nowMs() + kSliceMs;
  Msg m;
  while (peekMessage(m)) {
    if (m.message == WM_QUIT) {
      if (auto* app = QCoreApplication::instance()) app->exit(static_cast<int>(m.wParam));
      break;
    }
    dispatchMessage(m);
    if (nowMs() >= until) {
      if (Bridge* b = t_bridge) b->timer->start(0);
      return;
    }
  }
  rearm();
}

bool attachUiThread() {
  if (t_bridge) return false;
  int fd = queueWakeFd();
  if (fd < 0) return false;
  auto* b = new Bridge;
  b->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(b->notifier, &QSocketNotifier::activated, b->notifier, [] { pumpPlatformMessages(); });
  b->timer = new QTimer;
  b->timer->setSingleShot(true);
  b->timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(b->timer, &QTimer::timeout, b->timer, [] { pumpPlatformMessages(); });
  // A timer set by code that ran outside the bridge (a Qt slot) is armed before Qt waits.
  if (auto* d = QAbstractEventDispatcher::instance())
    b->aboutToBlock = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, b->timer, [] { rearm(); });
  t_bridge = b;
  prepareUiCalls();
  b->notifier->setEnabled(true);
  rearm();
  return true;
}

void detachUiThread() {
  Bridge* b = t_bridge;
  if (!b) return;
  t_bridge = nullptr;
  if (HWND w = g_callWindow; w && windowThread(w) == currentThreadId()) {
    g_callWindow = 0;
    destroyWindow(w);
  }
  QObject::disconnect(b->aboutToBlock);
  delete b->notifier;
  delete b->timer;
  delete b;
}

void prepareUiCalls() {
  if (HWND w = g_callWindow; w && isWindow(w)) return;
  if (!isClassRegistered(kCallClass)) registerClass({kCallClass, callProc, 0});
  g_callWindow = createWindow(kCallClass);
}

bool callOnUiThread(const std::function<void()>& f) {
  const HWND w = g_callWindow;
  if (!w) return false;
  if (windowThread(w) == currentThreadId()) {
    f();
    return true;
  }
  return sendMessage(w, kMsgCall, 0, reinterpret_cast<LPARAM>(&f)) == 1;
}

}  // namespace plat::qt
