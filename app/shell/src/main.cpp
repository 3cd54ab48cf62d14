// ZT32: the main program.
#include "phonebook/install.h"
#include "progsettings/install.h"
#include "sessionui/install.h"
#include "settings/props.h"
#include "shell/startup.h"
#include "terminal/install.h"

int main(int argc, char** argv) {
  sessionui::installSessionServices();
  phonebook::install();
  progsettings::install();
  settings::install();
  // After the key maps: whether the emulation claims a key is the terminal's question.
  terminal::installTerminal();
  return shell::runZT32(argc, argv);
}
