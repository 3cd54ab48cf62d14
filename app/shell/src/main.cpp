// ZT32: the main program.
#include "phonebook/install.h"
#include "sessionui/install.h"
#include "shell/startup.h"
#include "terminal/install.h"

int main(int argc, char** argv) {
  sessionui::installSessionServices();
  terminal::installTerminal();
  phonebook::install();
  return shell::runZT32(argc, argv);
}
