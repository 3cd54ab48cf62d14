// ZT32: the main program.
#include "phonebook/install.h"
#include "progsettings/install.h"
#include "sessionui/install.h"
#include "settings/props.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  sessionui::installSessionServices();
  phonebook::install();
  progsettings::install();
  settings::install();
  return shell::runZT32(argc, argv);
}
