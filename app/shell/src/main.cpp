// ZT32: the main program.
#include "shell/startup.h"

int main(int argc, char** argv) { return shell::runZT32(argc, argv); }
