// Session-file items from outside (a shared session file) into the session record and back out.
// Input: records of {u8 item selector, u16 length, bytes}.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/bytes.h"
#include "session/record.h"
#include "session/usage.h"
#include "ztsf/ztsf.h"

using namespace session;

namespace {
// Turns the input into items of a real session file, loads a session record from it, reads from
// the record and saves it back to the same file. Usage figures and the session GUID then make the
// same round trip. No values are compared: a crash or a sanitizer report is the only finding.
const uint32_t kItems[] = {14,  49,  50,  54,  55,  56,  57,  58,  59,  65,  67,  69,  70,  71,  72,  73,
                           74,  75,  76,  77,  78,  81,  82,  83,  84,  85,  86,  87,  88,  97,  98,  99,
                           100, 101, 102, 103, 104, 105, 384, 392, 400, 408, 416, 424, 432, 440, 448, 456,
                           464, 480, 488, 496, 504, 4864, 5248};

std::string folder() {
  static std::string f = [] {
    std::string t = (std::filesystem::temp_directory_path() / "record-fuzz-XXXXXX").string();
    std::string made = mkdtemp(t.data());
    setenv("XDG_CONFIG_HOME", (made + "/config").c_str(), 1);
    return made;
  }();
  return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = folder() + "/fuzz.zts";
  // Items left from the previous input would make a finding impossible to repeat alone, so each
  // input starts with a new file.
  std::filesystem::remove(path);
  SFHANDLE h = sfOpenSessionFile(path.c_str());
  if (!h) return 0;
  size_t pos = 0;
  while (pos + 3 <= size) {
    // The remainder keeps every selector inside the table of 55 items: 60 gives index 5, item 56.
    uint32_t item = kItems[data[pos] % (sizeof kItems / sizeof kItems[0])];
    size_t len = plat::getU16(data + pos + 1);
    pos += 3;
    // A length past the end is cut to what is left: 300 with 5 bytes remaining stores 5.
    if (len > size - pos) len = size - pos;
    sfPutSessionItem(h, item, uint32_t(len), data + pos);
    pos += len;
  }
  RecordSource src;
  src.file = h;
  src.path = path;
  src.dataFolder = folder();
  src.screenWidth = 800;
  src.screenHeight = 600;
  auto r = srecLoad(src);
  if (r) {
    uint8_t block[12] = {};
    for (uint32_t p = 0; p < 10; ++p) srecGetProtocolParams(*r, p, block);
    (void)srecLogSafeName(*r);
    (void)srecGetActiveCaptureFile(*r);
    srecSaveAll(*r, h);
    srecForgetChanges(*r);
    srecRelease(r);
  }
  UsageStats u = usageCreate(h);
  usageSaveAll(u, h);
  SessionGuid g;
  guidLoad(g, h);
  guidSaveAll(g, h);
  sfCloseSessionFile(h);
  return 0;
}
