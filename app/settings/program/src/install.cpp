/*
 * Puts this module's four dialog functions into the slots of shell::neighbours(), through which
 * the shell can start them without calling this module by name.
 */
#include "progsettings/install.h"

#include "progsettings/dialingprops.h"
#include "progsettings/programprops.h"
#include "progsettings/wizard.h"
#include "shell/neighbours.h"

namespace progsettings {

void install() {
  auto& n = shell::neighbours();
  n.gdefRunWizard = gdefRunWizard;
  n.propShowProgramProperties = propShowProgramProperties;
  n.propShowDialingProperties = propShowDialingProperties;
  n.propShowModemSetup = propShowModemSetup;
}

}  // namespace progsettings
