// A session's life across closes and program runs: the backscroll of a call comes back when the
// session opens again, and the sessions open at exit open again at the next start where they were.
#include <sys/socket.h>
#include <algorithm>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "program_fixture.h"
#include "ztmutilc/propsheet.h"
#include "shell/prefs.h"
#include "termsvc/textsource.h"
#include "ztutil/conn.h"
#include "ztutil/texts.h"

namespace {

struct SessionLife : zt32test::ProgramFixture {
  // A line whose far end this test holds: bytes written there arrive as received.
  int attachLine(session::SessionContext* c) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true), 0);
    return sv[1];
  }
  // Closes the session's window as the user does, letting the questions on the way go on.
  bool closeSession(session::SessionContext* c) {
    sessionui::CSessFrame* f = frameOf(c);
    if (!f) return false;
    boxes.answers = {plat::IDOK, plat::IDYES};  // close while connected: OK; save the changes: Yes
    plat::postMessage(f->hwnd(), plat::WM_CLOSE, 0, 0);
    return waitFor([] { return session::sessOpenSessions().empty(); });
  }
};

TEST_F(SessionLife, TheBackscrollOfACallComesBackAtTheNextOpen) {
  ASSERT_TRUE(start());
  // The user names the backscroll file (Files page) and the lines kept between sessions
  // (Terminal page); the session is saved on OK and closed.
  session::SessionContext* c = openSession("Library.zts");
  ASSERT_NE(c, nullptr);
  testenv::onNextModal([](QWidget* w) {
    auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(w);
    ASSERT_TRUE(sheet);
    int files = -1;
    for (int i = 0; i < sheet->GetPageCount(); ++i)
      if (sheet->GetPage(i)->objectName() == "1879") files = i;
    ASSERT_GE(files, 0);
    sheet->SetActivePage(files);
    auto* name = sheet->findChild<QComboBox*>("1554");
    ASSERT_TRUE(name);
    name->setEditText("library.bsf");
    sheet->SetActivePage(2);
    auto* between = sheet->findChild<QLineEdit*>("1600");
    ASSERT_TRUE(between);
    between->setText("100");
    emit between->textEdited("100");
    sheet->findChild<QPushButton*>("1")->click();
  });
  ASSERT_EQ(shell::neighbours().propShowSessionProperties(1, c, 2, 0), 1);
  ASSERT_TRUE(closeSession(c));

  // A call: the connect step marks the backscroll to be kept at close.
  c = openSession("Library.zts");
  ASSERT_NE(c, nullptr);
  int host = attachLine(c);
  command(c, sessionui::ID_CONNECT);
  ASSERT_TRUE(waitFor([&] { return c->connState == 2; }));
  std::string lines;
  for (int i = 1; i <= 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
  lines += "prompt>";
  ASSERT_EQ(write(host, lines.data(), lines.size()), ssize_t(lines.size()));
  ASSERT_TRUE(waitFor([&] { return termsvc::textSource(*c).backscrollCount() >= 37; }));
  const bool closed = closeSession(c);
  std::string shownBoxes;
  for (auto& b : boxes.shown) shownBoxes += "[" + b.text + "]";
  ASSERT_TRUE(closed) << shownBoxes << " state " << c->connState;
  ::close(host);

  session::SessionContext* again = openSession("Library.zts");
  ASSERT_NE(again, nullptr);
  termsvc::TextSource& src = termsvc::textSource(*again);
  ASSERT_TRUE(waitFor([&] { return src.backscrollCount() >= 37; })) << "backscroll " << src.backscrollCount();
  const int n = src.backscrollCount();
  std::vector<std::string> back = src.backscrollLines(-n, n);
  // The call's lines in their order (the fresh screen's blank rows may come before them).
  auto first = std::find(back.begin(), back.end(), "line 1");
  ASSERT_NE(first, back.end());
  for (int i = 1; i <= 37; ++i, ++first) {
    ASSERT_NE(first, back.end()) << "ends before line " << i;
    EXPECT_EQ(*first, "line " + std::to_string(i));
  }
}

TEST_F(SessionLife, SessionsOpenAtExitOpenAgainWhereTheyWere) {
  ASSERT_TRUE(start());
  ASSERT_NE(shell::g_prefs, nullptr);
  shell::g_prefs->restoreSessions = 2;  // Program Properties: reopen the sessions of the last run
  shell::g_prefs->changeBits |= shell::PCB_RESTORE;
  // Two frames, one with the list's "|" in its file name, and one left of the area, which comes
  // back at its left edge.
  struct Case {
    const char* file;
    QRect where;
  };
  const Case cases[] = {{"One.zts", {30, 40, 420, 300}}, {"Two|bars.zts", {50, 60, 400, 280}}, {"Three.zts", {-20, 5, 400, 300}}};
  for (const Case& k : cases) {
    session::SessionContext* c = openSession(k.file);
    ASSERT_NE(c, nullptr) << k.file;
    frameOf(c)->setGeometry(k.where);
  }
  ASSERT_TRUE(restart());
  ASSERT_EQ(session::sessOpenSessions().size(), std::size(cases));
  for (const Case& k : cases) {
    session::SessionContext* again = nullptr;
    for (session::SessionContext* c : session::sessOpenSessions())
      if (c->path == homePath(k.file)) again = c;
    ASSERT_NE(again, nullptr) << k.file;
    sessionui::CSessFrame* f = frameOf(again);
    ASSERT_NE(f, nullptr) << k.file;
    EXPECT_EQ(f->geometry(), QRect(std::max(k.where.left(), 0), k.where.top(), k.where.width(), k.where.height()))
        << k.file;
  }
  // "Do not reopen" (option 1): the next run opens nothing.
  shell::g_prefs->restoreSessions = 1;
  shell::g_prefs->changeBits |= shell::PCB_RESTORE;
  ASSERT_TRUE(restart());
  EXPECT_TRUE(session::sessOpenSessions().empty());
}

}  // namespace

namespace {

// A Connect that finds no device set up asks whether to change the session's settings; Yes
// opens the Session Properties sheet at its first page.
TEST_F(SessionLife, AFailedConnectOffersTheSessionsSettings) {
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession("Nowhere.zts");
  ASSERT_NE(c, nullptr);
  int sheetPage = -1;
  testenv::onNextModal([&](QWidget* w) {
    if (auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(w)) {
      sheetPage = sheet->GetActiveIndex();
      sheet->done(2);
    }
  });
  boxes.answers = {plat::IDYES};
  const std::string question = ztutil::utilText(5383);
  command(c, sessionui::ID_CONNECT);
  ASSERT_TRUE(waitFor([&] { return sheetPage >= 0; }));
  EXPECT_EQ(boxesWith(question), 1u);
  EXPECT_EQ(sheetPage, 0);
  EXPECT_EQ(c->connState, 0);
}

}  // namespace
