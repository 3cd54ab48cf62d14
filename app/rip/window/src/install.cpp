#include "rip/install.h"

#include <vector>

#include "platform/bytes.h"
#include "rip/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/msgwindow.h"

namespace rip {

void installRip() {
  terminal::graphicsMaker() = [](terminal::TerminalEmulation& t, const terminal::GraphicsStart& start) {
    return std::unique_ptr<terminal::GraphicsEmulation>(std::make_unique<RipTerminal>(t, start));
  };
  // The engine has more graphics text waiting: it moves the next piece into the channel.
  session::sessionServices().graphicsText = [](session::SessionContext& c) {
    if (!c.channel) return;
    std::vector<uint8_t> r(16, 0);
    plat::putU32(r.data(), 1);
    plat::putU32(r.data() + 4, 22);
    session::engSendRequest(c.channel, r.data(), r.size(), r.data());
  };
}

}  // namespace rip
