// Connect services: the default session refused, connection types, the session timer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/msgbox.h"
#include "session/connect.h"
#include "session/msgwindow.h"
#include "ztutil/conn.h"

namespace fs = std::filesystem;
using namespace session;

TEST(SessionConnect, DefaultSessionTypesAndTimer) {
  std::string t = (fs::temp_directory_path() / "connect-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  std::vector<std::string> boxes;
  plat::setMessageBoxService([&](const plat::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return plat::IDOK;
  });
  sessionServices() = SessionServices{};
  int phaseOver = 0;
  sessionServices().startPhaseOver = [&](SessionContext&) { ++phaseOver; };

  fs::create_directories(dir + "/telvane");
  auto def = sessCreateContext(0, dir + "/telvane/default.zts", true);
  ASSERT_TRUE(def);
  ASSERT_TRUE(srecIsDefaultSession(*def->record));
  EXPECT_EQ(sessConnect(*def), CONNECT_REFUSED_DEFAULT);
  EXPECT_EQ(sessConnectWith(*def, 2), CONNECT_REFUSED_DEFAULT);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(def->record->status, 0u);

  auto c = sessCreateContext(0, dir + "/other.zts", true);
  struct {
    int type;
    uint32_t bits;
  } types[] = {{1, SSTAT_CONNECT_BY_SCRIPT}, {2, SSTAT_CONNECT_BY_SCRIPT | SSTAT_RECORD_LOGON},
               {3, 0}, {4, SSTAT_CONNECT_BY_SCRIPT}, {8, 0}, {16, 0}};
  for (auto& ty : types) {
    c->record->status = 0;
    EXPECT_EQ(sessConnectWith(*c, ty.type), ztutil::CNCT_NOT_SET_UP);  // no connection object
    EXPECT_EQ(c->record->status, ty.bits) << ty.type;
  }
  // Without a timer host the start phase ends at once; with nothing pending a stop says nothing.
  sessStartSessionTimer(*c);
  EXPECT_EQ(phaseOver, 1);
  sessStopSessionTimer(*c);
  EXPECT_EQ(phaseOver, 1);
  // A call that comes up with logon steps and no run-on-connection program ends the phase too.
  sessAddOpenSession(c.get());
  engDispatchNotification(*c, ztutil::CNCT_NOTIFY_CONNECTED, 0);
  EXPECT_EQ(phaseOver, 2);
  c->record->status = SSTAT_CONNECT_BY_SCRIPT;
  engDispatchNotification(*c, ztutil::CNCT_NOTIFY_CONNECTED, 0);
  EXPECT_EQ(phaseOver, 3);
  sessFreeContext(c);
  sessFreeContext(def);
  sessionServices() = SessionServices{};
  plat::setMessageBoxService(nullptr);
  fs::remove_all(dir);
}
