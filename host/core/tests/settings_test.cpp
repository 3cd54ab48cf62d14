// The host's settings in the session's data strings.
#include <gtest/gtest.h>

#include "host/settings.h"
#include "host/userfile.h"

using namespace host;

// Each text is parsed and written back, and `written` differs from `text` where the two do not
// mirror each other. In the third case displayMode is 2 and hideMonitor is true, and item 1 is
// written as 3; the fourth has 2 with hideMonitor false and keeps 2.
TEST(HostSettings, OptionListsReadAsTheFormsShowThem) {
  struct Case {
    std::string text;
    int display;
    bool closed, quit, one, hide;
    std::string rings, inactivity;
    uint16_t privileges;
    std::string written;
  } cases[] = {
      {"1:1,2:T,3:F,4:T,5:3,6:60,7:1,8:F", 1, true, false, true, false, "3", "60", 1,
       "1:1,2:T,3:F,4:T,5:3,6:60,7:1,8:F"},
      {"1:3,2:F,3:T,4:F,5:1,6:900,7:27,8:T", 3, false, true, false, true, "1", "900", 27,
       "1:3,2:F,3:T,4:F,5:1,6:900,7:27,8:T"},
      // Yes/no ignoring case; anything but F is checked for 2 and 4, only T for 3 and 8.
      {"1:2,2:x,3:t,4:f,5:2,6:30,7:11,8:t", 2, true, true, false, true, "2", "30", 11,
       "1:3,2:T,3:T,4:F,5:2,6:30,7:11,8:T"},
      // A rings or time text that is no number stays as typed.
      {"1:2,2:F,3:F,4:F,5:abc,6:12x,7:3,8:F", 2, false, false, false, false, "abc", "12x", 3,
       "1:2,2:F,3:F,4:F,5:abc,6:12x,7:3,8:F"},
  };
  for (const Case& c : cases) {
    // New for each case, so a field the parser passes over cannot keep the value of the case
    // before.
    HostSettings s;
    parseOptionList(c.text, &s);
    EXPECT_EQ(s.displayMode, c.display) << c.text;
    EXPECT_EQ(s.closedSystem, c.closed) << c.text;
    EXPECT_EQ(s.quitOnClose, c.quit) << c.text;
    EXPECT_EQ(s.oneCallOnly, c.one) << c.text;
    EXPECT_EQ(s.hideMonitor, c.hide) << c.text;
    EXPECT_EQ(s.answerRings, c.rings) << c.text;
    EXPECT_EQ(s.inactivity, c.inactivity) << c.text;
    EXPECT_EQ(s.defaultPrivileges, c.privileges) << c.text;
    EXPECT_EQ(formatOptionList(s), c.written) << c.text;
  }
  // Blanks in front are skipped and reading stops at the first character that is no digit; with no
  // digits at all the result is 0.
  EXPECT_EQ(leadingNumber("12x"), 12);
  EXPECT_EQ(leadingNumber("abc"), 0);
  EXPECT_EQ(leadingNumber(" 7"), 7);
}

TEST(HostSettings, FirstStartAndFileNames) {
  HostSettings s = firstStartSettings("/h");
  EXPECT_EQ(formatOptionList(s), "1:3,2:F,3:T,4:F,5:1,6:900,7:27,8:T");
  // The same value as item 7 above: these four bits together make 27.
  EXPECT_EQ(s.defaultPrivileges, PRIV_READ | PRIV_WRITE | PRIV_FILE_MANAGEMENT | PRIV_ACCESS_LIMITED);
  EXPECT_EQ(s.defaultLimitedTo, "/h/files");
  struct {
    const char* text;
    const char* welcome;
    const char* pwd;
  } names[] = {
      {"", "/h/welcome.txt", "/h/zthost.pwd"},
      {"<DEFAULT>", "/h/welcome.txt", "/h/zthost.pwd"},
      {"<None>", "<none>", "<None>"},
      {"/Srv/Welcome.TXT", "/Srv/Welcome.TXT", "/Srv/Welcome.TXT"},
  };
  // An empty text and "<DEFAULT>" both stand for the file in the host's folder. "<None>" comes
  // back in lower case for the welcome file but as typed for the password file, and a path keeps
  // its capitals in both.
  for (const auto& n : names) {
    EXPECT_EQ(welcomeFileFrom(n.text, "/h"), n.welcome) << n.text;
    EXPECT_EQ(passwordFileFrom(n.text, "/h"), n.pwd) << n.text;
  }
}
