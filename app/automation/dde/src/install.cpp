/*
 * Points the shell's and the session services' function slots at the autodde server, so that both
 * reach the DDE code only through those slots; until install() has run, the slots do not lead
 * there. The two listen and close lambdas take no arguments.
 */
#include "autodde/install.h"

#include "autodde/server.h"
#include "session/msgwindow.h"
#include "shell/neighbours.h"

namespace automation {

void install() {
  shell::Neighbours& n = shell::neighbours();
  n.ddeCreateListenWindow = [] { return autodde::ddeCreateListenWindow(); };
  n.ddeCloseAllConversations = [] { autodde::ddeCloseAllConversations(); };
  n.omReloadPhonebook = [](void* context) -> intptr_t { return autodde::omReloadPhonebook(context); };
  session::SessionServices& s = session::sessionServices();
  s.automation = [](session::SessionContext& c, uint16_t code, uint32_t value, const std::vector<uint8_t>& block) {
    autodde::ddeSessionNotification(c, code, value, block);
  };
  s.endScriptConversations = [](session::SessionContext& c) { autodde::ddeEndSessionConversations(c); };
}

}  // namespace automation
