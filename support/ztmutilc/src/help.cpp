/*
 * Keeps one help handler for the whole program and passes requests to it, answering false while
 * none is set.
 */
#include "ztmutilc/help.h"

namespace ztmutilc {
namespace {
HelpHandler& handler() {
  static HelpHandler h;
  return h;
}
}  // namespace

void setHelpHandler(HelpHandler h) { handler() = std::move(h); }

bool showHelpContext(int helpContext, QWidget* from) {
  if (!handler()) return false;
  handler()(helpContext, from);
  return true;
}

}  // namespace ztmutilc
