// Requests the engine hands to the port layer: 10 (the automation command "Pause") and the
// script recorder's sub-codes of request 18.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"

using namespace enginetest;

TEST(PortRequests, PauseQueuesAPauseOfTheTextToTheHost) {
  const struct {
    int32_t ms;
    std::vector<uint32_t> pauses;
  } cases[] = {{500, {500}}, {1, {1}}, {0, {}}, {-20, {}}};
  for (const auto& c : cases) {
    Harness h("TTY");
    auto b = Harness::block({10, uint32_t(c.ms)});
    EXPECT_EQ(h.request(b), 1) << c.ms;
    EXPECT_EQ(h.link.pauses, c.pauses) << c.ms;
  }
}

TEST(PortRequests, RecorderSubCodesReachTheRecorder) {
  Harness h("TTY");
  std::vector<std::pair<uint32_t, std::string>> got;
  h.session.recorderCommand = [&](uint32_t sub, ByteView b) {
    got.push_back({sub, std::string(reinterpret_cast<const char*>(b.data() + 8), b.textLength(8))});
  };
  auto box = Harness::block({18, 6});
  std::memcpy(box.data() + 8, "Title\0Tell me", 13);
  EXPECT_EQ(h.request(box), 0);
  for (uint32_t sub : {1u, 2u, 3u, 8u, 9u, 0u, 4u, 5u, 7u, 10u, 0xFFFFFFFFu}) {
    auto b = Harness::block({18, sub});
    EXPECT_EQ(h.request(b), 0) << sub;
  }
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::string>>{{6, "Title"}, {1, ""}, {2, ""}, {3, ""}, {8, ""}, {9, ""}}));
  // Without a recorder the sub-codes do nothing and still answer 0.
  Harness bare("TTY");
  auto b = Harness::block({18, 1});
  EXPECT_EQ(bare.request(b), 0);
}
