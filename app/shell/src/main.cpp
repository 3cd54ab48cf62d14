// ZT32: the main program.
#include "sessionui/install.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  sessionui::installSessionServices();
  return shell::runZT32(argc, argv);
}
