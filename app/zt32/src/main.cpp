// ZT32: the main program.
#include "shell/startup.h"
#include "zt32/install.h"

int main(int argc, char** argv) {
  zt32::installProgram();
  return shell::runZT32(argc, argv);
}
