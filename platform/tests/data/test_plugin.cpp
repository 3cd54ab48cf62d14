// A small plug-in the platform tests load the way drivers are loaded.
#include <cstdint>

extern "C" int32_t tvpAdd(int32_t a, int32_t b) { return a + b; }
