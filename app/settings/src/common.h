// What the settings pages share: texts, reports, the connection hold as a scope, and the
// call trace the tests read.
#pragma once
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "session/context.h"
#include "ztutil/conn.h"
#include "platform/msgbox.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace settings {

inline QString tx(uint32_t n) { return QString::fromUtf8(ztutil::utilText(n)); }
inline int report(uint32_t style, uint32_t text, const std::string& arg = {}) {
  return ztutil::utilErrorReport(0, style, text, arg.empty() ? nullptr : arg.c_str());
}

// One hold of the session's connection object: taken when made, given back exactly once
// (release() or the end of the scope). The connection layer counts holds, so every way out
// of a dialog gives back what it took and the commit is not left waiting.
class HoldScope {
 public:
  explicit HoldScope(ztutil::ConnectionObject* k) : k_(k) {
    if (k_) ztutil::cnctHold(k_, 0);
  }
  ~HoldScope() { release(); }
  HoldScope(const HoldScope&) = delete;
  HoldScope& operator=(const HoldScope&) = delete;
  void release() {
    if (k_) ztutil::cnctHold(k_, 1);
    k_ = nullptr;
  }
  bool held() const { return k_ != nullptr; }

 private:
  ztutil::ConnectionObject* k_;
};

// The pages' call trace (tests read the order of events); empty sink: nothing.
std::function<void(const std::string&)>& propsTraceSink();
inline void trace(const std::string& what) {
  if (propsTraceSink()) propsTraceSink()(what);
}

// The session's port with its device attached, the device's settings read from the session
// file when it had none yet (before the first call, or a session with no line of its own: the
// sheet's offline port). Null when the session has no port or the device cannot be attached.
PortObject* sessionDevicePort(session::SessionContext* c);

// Labels with a mnemonic name the control that follows them (the next one that takes focus).
void bindLabels(QWidget* page);

// Widgets by their control id (the object name).
template <typename W>
W* ctl(const QWidget* page, int id) {
  return page->findChild<W*>(QString::number(id));
}

}  // namespace settings
