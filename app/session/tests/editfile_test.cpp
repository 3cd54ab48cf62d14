// The text viewer gets the file as one argument, whatever its name holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/msgbox.h"
#include "session/editfile.h"

namespace fs = std::filesystem;
using namespace session;

// Runs sessEditFile with a small shell script as the viewer. The script writes each argument it
// gets on a line of its own, so a single line in the record shows that the path arrived whole,
// with its blanks, semicolon, dollar sign and backquotes untouched by a shell.
TEST(EditFile, ViewerGetsThePathAsOneArgument) {
  std::string t = (fs::temp_directory_path() / "edit-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  std::string viewer = dir + "/viewer";
  std::string record = dir + "/argv";
  // The list is written under a .tmp name and then moved, so the wait below, which looks only for
  // the final name, cannot find a half-written record.
  std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << ".tmp'\nmv '"
                        << record << ".tmp' '" << record << "'\n";
  fs::permissions(viewer, fs::perms::owner_all);
  std::vector<std::string> boxes;
  plat::setMessageBoxService([&](const plat::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return plat::IDOK;
  });
  editFileHooks().textViewer = [&] { return viewer; };

  std::string hostile = dir + "/notes; rm -rf $HOME `x` & y.txt";
  std::ofstream(hostile) << "text";
  EXPECT_EQ(sessEditFile(nullptr, hostile), 1);
  // The record may appear after the call has returned, so the test waits for it, at most 500
  // rounds of 10 ms or about five seconds.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::vector<std::string> args;
  for (std::string l; std::getline(in, l);) args.push_back(l);
  EXPECT_EQ(args, std::vector<std::string>{hostile});

  EXPECT_EQ(sessEditFile(nullptr, dir + "/missing.txt"), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("missing.txt"), std::string::npos);
  editFileHooks() = EditFileHooks{};
  plat::setMessageBoxService(nullptr);
  fs::remove_all(dir);
}
