// The engine thread takes what a line has waiting in one go and reports the screen once for
// it: a burst of lines that arrives at once brings one screen-update notification, not one a
// line feed; the screen then shows all of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/bytes.h"
#include "client_screen.h"
#include "engine/client.h"
#include "engine/engine.h"
#include "platform/memory.h"
#include "platform/window.h"

using engine::EngineClient;
using engine::requestBlock;

namespace {

using enginetest::screenRow;

TEST(ReceiveRun, ABurstOfLinesIsReportedOnce) {
  EngineClient c;
  ASSERT_TRUE(c.start());
  auto sel = requestBlock({1, 0, 101});  // ANSI, 24 rows
  ASSERT_EQ(c.request(sel), 0);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(plat::sendMessage(c.engine, engine::ENG_MSG_ATTACH_FDS, plat::WPARAM(in[0]), plat::LPARAM(out[1])), 0);
  c.waitFor([] { return false; }, 50);  // what the selection and the attach reported comes in first
  c.notes.clear();
  // 100 lines in one write below the pipe's atomic size: they arrive in one read.
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += "line " + std::to_string(i) + "\r\n";
  burst += "end";
  ASSERT_LT(burst.size(), size_t(PIPE_BUF));
  ASSERT_EQ(write(in[1], burst.data(), burst.size()), ssize_t(burst.size()));
  ASSERT_TRUE(c.waitFor([&] { return screenRow(c, 23) == "end" && !c.take(30000).empty(); }));
  c.waitFor([] { return false; }, 100);  // any further notification would have come by now
  EXPECT_EQ(screenRow(c, 22), "line 99");
  EXPECT_EQ(c.take(30000).size(), 1u) << "one report for the run, not one a line feed";
  c.stop();
  close(in[1]);
  close(out[0]);
}

}  // namespace
