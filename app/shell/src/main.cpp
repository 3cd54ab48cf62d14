// ZT32: the main program.
#include "phonebook/install.h"
#include "sessionui/install.h"
#include "settings/props.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  sessionui::installSessionServices();
  phonebook::install();
  settings::install();
  return shell::runZT32(argc, argv);
}
