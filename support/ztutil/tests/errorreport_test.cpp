// The error report: numbered texts with their argument put in as plain text, the text alone,
// driver texts with their severity, all through the message-box service.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/msgbox.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

using namespace ztutil;

TEST(ErrorReport, TextsStylesAndAnswers) {
  std::vector<plat::MessageBoxRequest> shown;
  auto old = plat::setMessageBoxService([&](const plat::MessageBoxRequest& r) {
    shown.push_back(r);
    return (r.style & plat::MB_TYPEMASK) == plat::MB_YESNO ? plat::IDNO : plat::IDOK;
  });
  // A text of the table with one "%s": find one rather than assume a number.
  uint32_t withArg = 0;
  for (uint32_t n = 1; n < 40000 && !withArg; ++n) {
    const char* t = utilText(n);
    if (t && std::strstr(t, "%s") && !std::strstr(t, "%d")) withArg = n;
  }
  ASSERT_NE(withArg, 0u);
  std::string tmpl = utilText(withArg);
  std::string want = tmpl;
  want.replace(want.find("%s"), 2, "%n%s C:\\x");
  EXPECT_EQ(utilErrorReport(7, 16, withArg, "%n%s C:\\x"), plat::IDOK);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, 7u);
  EXPECT_EQ(shown[0].style, 16u);
  if (tmpl.find("%%") == std::string::npos) {
    EXPECT_EQ(shown[0].text, want) << "the argument is never a format";
  }

  EXPECT_EQ(utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONQUESTION, ERR_TEXT_ALONE, "Just this"), plat::IDNO);
  EXPECT_EQ(shown[1].text, "Just this");
  EXPECT_EQ(utilShowText(0, 64, "Under Construction!"), plat::IDOK);
  EXPECT_EQ(shown[2].text, "Under Construction!");
  EXPECT_EQ(shown[2].style, 64u);
  utilDriverText(0, "Could not open port COM9", 1);
  utilDriverText(0, "Bad character", 0);
  EXPECT_EQ(shown[3].style & plat::MB_ICONMASK, plat::MB_ICONSTOP);
  EXPECT_EQ(shown[4].style & plat::MB_ICONMASK, plat::MB_ICONEXCLAMATION);
  EXPECT_EQ(shown[4].text, "Bad character");
  for (auto& s : shown) EXPECT_EQ(s.caption, utilErrorCaption());
  plat::setMessageBoxService(old);
}
