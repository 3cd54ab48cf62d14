// ZT32: the main program.
#include "phonebook/install.h"
#include "progsettings/install.h"
#include "sessionui/install.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  sessionui::installSessionServices();
  phonebook::install();
  progsettings::install();
  return shell::runZT32(argc, argv);
}
