// Every name the host binds is exported by the API library beside the program.
#include <gtest/gtest.h>

#include "host/api.h"
#include "platform/system.h"

TEST(HostBinding, EveryNameBindsAgainstTheLibrary) {
  plat::HMODULE m = plat::loadModule("ZT32AUTO.DLL");
  ASSERT_NE(m, 0u) << plat::lastModuleError();
  for (const std::string& name : host::hostApiNames()) EXPECT_NE(plat::getProcAddress(m, name), nullptr) << name;
  std::string problem;
  EXPECT_TRUE(host::bindLibrary(&problem)) << problem;
  // The names the library does not export are never asked for.
  for (const auto& name : host::hostApiNames()) {
    EXPECT_NE(name, "tvSetXferProtoParameters");
    EXPECT_NE(name, "tvGetXferProtoParameters");
  }
}
