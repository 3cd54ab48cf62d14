// ZTCINT: runs one C script; "[" token "]" and the script's path on the command line.
#include "cint/program.h"

// The font configuration library the error dialog loads keeps caches for the life of the
// process (for builds with the leak checker).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) { return cint::programMain(argc, argv); }
