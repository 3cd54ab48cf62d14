// The shared library exports every tv function by name, and nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/system.h"

namespace {

// Checks the built shared library's exports from two sides against one list of names. The first
// test loads the library and looks up each listed name, so a missing or C++-mangled export fails.
// The second runs nm on the same file and compares its whole dynamic symbol table with the list,
// so an extra export fails too. Adding or removing an export means changing this list and the
// count at the end together.
const char* const kNames[] = {
    "tvInitialize", "tvTerminate", "tvGetHWND", "tvSleep", "tvSetIdleProc", "scrIdleProc", "scrWndProc",
    "tvBlockRemoteInput", "tvReleaseRemoteInput", "tvClearOutputBuffer", "tvClearXferDropList",
    "tvClearXferSendList", "tvCloseSession", "tvDisconnectSession", "tvReloadPhonebook", "tvSavePhonebook",
    "tvSkipConnection", "tvCaptureBegin", "tvCaptureControl", "tvCaptureToPrinterBegin",
    "tvCaptureToPrinterControl", "tvConnectSession", "tvHideInput", "tvSetAdlOverride", "tvSetDisplay", "tvSetEcho",
    "tvSetLocalDisplay", "tvSetLocalEcho", "tvSetMessageTimer", "tvSetPortMode", "tvSetPulseTone",
    "tvSetRingsForAnswer", "tvSetStripTo7Bits", "tvSetXferProtocol", "tvSizeTelvane", "tvSizePhonebook",
    "tvSizeSession", "tvXferDropSend", "tvPause", "tvSetBaudRate", "tvConnectAndDial", "tvSetPortPrefs",
    "tvXferReceive", "tvComDriverSpecial", "tvMenuString", "tvSetCaptureFileName", "tvSetEmulator",
    "tvSetLogFileName", "tvSetLogonTask", "tvSetPortName", "tvSetPortType", "tvTextSend", "tvTypeText",
    "tvTypeLocalText", "tvWriteLogEntry", "tvXferAddToSendList", "tvSetSessionDataString", "tvSetXferDirectory",
    "tvSetXferParameters", "tvXferSendFromList", "tvXferAbort", "tvGetDisplay", "tvGetPortMode",
    "tvGetRingsForAnswer", "tvGetWindowStateBits", "tvGetXferFinalStatus", "tvGetXferStatus", "tvGetXferProtocol",
    "tvWaitForActivity", "tvWaitForLines", "tvWaitForLull", "tvWaitForOutputDone", "tvWaitForXfer",
    "tvGetBaudRate", "tvGetConnectTime", "tvGetSession", "tvGetXferParameters", "tvGetOpenSession",
    "tvOpenSession", "tvGetCaptureFileName", "tvGetEmulator", "tvGetLogFileName", "tvGetPortName",
    "tvGetPortType", "tvGetVersion", "tvGetPhonebookEntry", "tvGetSelectedPhonebookEntry",
    "tvGetSessionDataString", "tvGetXferDirectory", "tvGetXferDropList", "tvGetXferSendList", "tvGetRuntimeValue",
    "tvGetTextFromScreen", "tvMessageBox", "tvGetAsciiSettings", "tvSetAsciiSettings", "tvGetConnectionStatus",
    "tvWaitForConnection", "tvWaitForString", "tvWaitForPrompt", "tvGetInput", "tvSetSession", "tvGetPortPrefs",
    "tvXferSend", "tvXferSendList", "tvXferSendBatch",
};

const std::string kLibrary = std::string(TV_BIN_DIR) + "/libZT32AUTO.so";

TEST(ExportsTest, EveryNameBindsAtRunTime) {
  // RTLD_NOW resolves every function reference during the load, so an unresolved one fails here
  // and not at its first call.
  void* lib = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Stops the test on failure, because with glibc a null handle is RTLD_DEFAULT and the lookups
  // would search the running program instead.
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kNames) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  EXPECT_EQ(dlsym(lib, "scrRequestText"), nullptr);  // internal routines stay inside
  dlclose(lib);
}

TEST(ExportsTest, NothingElseIsExported) {
  // The process id in the name keeps test runs at the same time from sharing an output file.
  auto out = std::filesystem::temp_directory_path() / ("zt32auto-nm-" + std::to_string(getpid()));
  plat::SpawnOptions opts;
  opts.stdoutFile = out.string();
  int pid = plat::spawnProcess({"nm", "-D", "--defined-only", kLibrary}, opts);
  ASSERT_GT(pid, 0);
  // The output is complete only once nm has exited, so the wait comes before the read.
  ASSERT_EQ(plat::waitProcess(pid), 0);
  std::ifstream in(out);
  std::set<std::string> found;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // A defined symbol's row has three fields, as in "0000000000001139 T tvSleep", which adds
    // tvSleep. The kind is not compared, so exported data or weak symbols count as well.
    if (fields >> address >> kind >> name) found.insert(name);
  }
  std::filesystem::remove(out);
  EXPECT_EQ(found, std::set<std::string>(std::begin(kNames), std::end(kNames)));
  // Sets hide duplicates, so the count also catches a name dropped from both the library and the
  // list.
  EXPECT_EQ(found.size(), 106u);
}

}  // namespace
