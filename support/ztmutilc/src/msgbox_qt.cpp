/*
 * Shows the platform layer's message-box requests as Qt boxes. The installed service finds a
 * parent through the resolver, or takes the active window, and gets the call onto the UI thread,
 * where runQtMessageBox turns the style bits into buttons and icon and the clicked button back
 * into a platform id. The anchor object marks the UI thread; once it is gone, requests get their
 * default answer without a box.
 */
#include "ztmutilc/msgbox_qt.h"

#include "platform/qt_bridge.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

namespace ztmutilc {
namespace {

OwnerResolver g_resolver = nullptr;
QObject* g_uiAnchor = nullptr;  // an object living on the UI thread

struct ButtonDef {
  int id;
  QMessageBox::StandardButton qt;
};

// The order within each list matters: the default-button number in the style is an index into it.
// Unlisted types get a single OK.
std::vector<ButtonDef> buttonsOf(uint32_t style) {
  switch (style & plat::MB_TYPEMASK) {
    case plat::MB_OKCANCEL: return {{plat::IDOK, QMessageBox::Ok}, {plat::IDCANCEL, QMessageBox::Cancel}};
    case plat::MB_ABORTRETRYIGNORE:
      return {{plat::IDABORT, QMessageBox::Abort}, {plat::IDRETRY, QMessageBox::Retry}, {plat::IDIGNORE, QMessageBox::Ignore}};
    case plat::MB_YESNOCANCEL:
      return {{plat::IDYES, QMessageBox::Yes}, {plat::IDNO, QMessageBox::No}, {plat::IDCANCEL, QMessageBox::Cancel}};
    case plat::MB_YESNO: return {{plat::IDYES, QMessageBox::Yes}, {plat::IDNO, QMessageBox::No}};
    case plat::MB_RETRYCANCEL: return {{plat::IDRETRY, QMessageBox::Retry}, {plat::IDCANCEL, QMessageBox::Cancel}};
    default: return {{plat::IDOK, QMessageBox::Ok}};
  }
}

}  // namespace

int runQtMessageBox(QWidget* parent, const plat::MessageBoxRequest& r) {
  QMessageBox box(parent);
  box.setObjectName("TelvaneMessageBox");
  box.setWindowTitle(QString::fromStdString(r.caption));
  box.setText(QString::fromStdString(r.text));
  switch (r.style & plat::MB_ICONMASK) {
    case plat::MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case plat::MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case plat::MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case plat::MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  auto defs = buttonsOf(r.style);
  QMessageBox::StandardButtons all;
  for (auto& d : defs) all |= d.qt;
  box.setStandardButtons(all);
  // The default-button field sits in bits 8 and up, so 0x100 gives index 1, which is No in a
  // Yes/No box. An index past the last button falls back to the first.
  size_t def = (r.style & plat::MB_DEFMASK) >> 8;
  if (def >= defs.size()) def = 0;
  box.setDefaultButton(defs[def].qt);
  // Escape gives Cancel where there is one, else the only button.
  for (auto& d : defs)
    if (d.id == plat::IDCANCEL || defs.size() == 1) box.setEscapeButton(d.qt);
  box.exec();
  auto* clicked = box.clickedButton();
  for (auto& d : defs)
    if (box.button(d.qt) == clicked) return d.id;
  // Reached when the box closed without one of these buttons being clicked.
  return plat::defaultButton(r.style);
}

void installQtMessageBoxService(OwnerResolver resolver) {
  g_resolver = resolver;
  if (!g_uiAnchor) {
    // The anchor belongs to the thread that creates it, so the first install must run on the UI
    // thread, with the application object already there. A later install only swaps the resolver.
    g_uiAnchor = new QObject;
    g_uiAnchor->setObjectName("TelvaneMessageBoxAnchor");
    QObject::connect(qApp, &QObject::destroyed, [] { g_uiAnchor = nullptr; });
  }
  plat::setMessageBoxService([](const plat::MessageBoxRequest& r) -> int {
    QObject* anchor = g_uiAnchor;
    if (!anchor || !qApp) return plat::defaultButton(r.style);
    auto run = [&r]() {
      QWidget* parent = g_resolver ? g_resolver(r.owner) : nullptr;
      return runQtMessageBox(parent ? parent : QApplication::activeWindow(), r);
    };
    // The direct call is needed: a blocking queued call to the thread's own queue would deadlock.
    if (QThread::currentThread() == anchor->thread()) return run();
    // Another thread: the box runs on the UI thread and this thread waits for the button (as a
    // platform send where the UI thread's queue is bridged, so the UI thread shows it even while
    // it waits for this thread).
    int answer = plat::defaultButton(r.style);
    if (!plat::qt::callOnUiThread([&] { answer = run(); }))
      QMetaObject::invokeMethod(anchor, [&] { answer = run(); }, Qt::BlockingQueuedConnection);
    return answer;
  });
}

void removeQtMessageBoxService() {
  // The service goes first, so no new request arrives while the anchor is being deleted.
  plat::setMessageBoxService(nullptr);
  delete g_uiAnchor;
  g_uiAnchor = nullptr;
  g_resolver = nullptr;
}

}  // namespace ztmutilc
