// The backscroll file between sessions: saved in steps at close, read back at the next open,
// replaced only whole, written only where the session may write, with progress after 1500 ms.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "shell/controls.h"
#include "svc_fixture.h"
#include "termsvc/backscroll_file.h"
#include "termsvc/dialogs.h"

using namespace termsvc;
using svctest::readFile;
using svctest::writeFile;

namespace {

// Time that moves only when a test moves it. The hook holds this object's address, so the object
// must stay in place while the hook is set.
struct Clock {
  uint64_t now = 1000;
  Clock() {
    backscrollHooks().clock = [this] { return now; };
  }
  // Puts back default hooks as a whole, so a progress hook installed by a test goes as well.
  ~Clock() { backscrollHooks() = BackscrollHooks{}; }
};

// Runs the close steps until the save ends; STEP advances the clock each step.
int saveAll(session::SessionContext& c, Clock& clock, uint64_t step, const std::function<void(int)>& each = {}) {
  int steps = 0;
  // Only calls that answer 1 are counted; the one that ends the save is not. The clock moves
  // before the callback runs, so the callback sees a time one step later than the save did.
  while (bsfSaveStep(c) == 1) {
    ++steps;
    clock.now += step;
    if (each) each(steps);
    // Lets a save that does not end fail its test instead of hanging the run.
    if (steps > 100000) break;
  }
  return steps;
}

std::string expectedFile(int fromLine, int toLine, const std::vector<std::string>& screen) {
  std::string s;
  for (int i = fromLine; i <= toLine; ++i) s += "line " + std::to_string(i) + "\r\n";
  std::string rows;
  for (auto& r : screen) rows += r + "\r\n";
  while (!rows.empty() && (rows.back() == '\r' || rows.back() == '\n' || rows.back() == ' ')) rows.pop_back();
  return s + rows + "\r\n";
}

}  // namespace

TEST(BackscrollFile, FiveThousandLinesSavedAtCloseAndBackAtTheNextOpen) {
  Clock clock;
  svctest::Session s(5000);
  ASSERT_TRUE(s.c);
  session::srecGetBackscrollFile(*s.c->record).setText("library.bsf");
  // The count takes in the 24 rows of the screen, so 5000 lines of backscroll need 5024.
  session::srecSetSavedBackscrollLines(*s.c->record, 5000 + 24);
  // 5023 lines scroll 5000 into the backscroll; the screen keeps 23 and the cursor's row.
  ASSERT_TRUE(s.hostSends(svctest::numberedLines("line", 1, 5023) + "prompt>", "prompt>"));
  ASSERT_EQ(s.src().backscrollCount(), 5000);
  bscSetSaveOnClose(*s.c, true);
  int steps = saveAll(*s.c, clock, 1);
  // Shows that the work was really spread over steps and not done in one call.
  EXPECT_GE(steps, 5000 / kSaveLinesPerStep);
  std::vector<std::string> screen;
  for (int i = 5001; i <= 5023; ++i) screen.push_back("line " + std::to_string(i));
  screen.push_back("prompt>");
  std::string file = svctest::fs::path(s.path).parent_path().string() + "/library.bsf";
  ASSERT_EQ(readFile(file), expectedFile(1, 5000, screen));
  s.close();

  // The next open: the restore reads the file back into the engine's backscroll.
  s.open(5100);
  ASSERT_TRUE(s.c);
  session::srecGetBackscrollFile(*s.c->record).setText("library.bsf");
  ASSERT_EQ(bsfOpenRestore(*s.c), 1);
  int restoreSteps = 0;
  while (bsfRestoreStep(*s.c) == 1) ++restoreSteps;
  EXPECT_EQ(bsfIsSaving(*s.c), 0);
  // One less, because the step that finishes the restore does not answer 1 and is not counted.
  EXPECT_GE(restoreSteps, 5024 / kRestoreLinesPerStep - 1);
  // The old screen's 24 rows come back as backscroll too: 5000 + 24.
  ASSERT_EQ(s.src().backscrollCount(), 5024);
  std::vector<std::string> lines = s.src().backscrollLines(-5024, 5024);
  ASSERT_EQ(lines.size(), 5024u);
  // Besides both ends, the rows on either side of the seam are looked at: index 4999 is the last
  // old backscroll line, 5000 the first row of the old screen.
  struct {
    int index;
    std::string text;
  } rows[] = {{0, "line 1"}, {4999, "line 5000"}, {5000, "line 5001"}, {5022, "line 5023"}, {5023, "prompt>"}};
  for (auto& r : rows) EXPECT_EQ(lines[size_t(r.index)], r.text) << r.index;
}

TEST(BackscrollFile, NothingToSaveWritesNothing) {
  Clock clock;
  svctest::Session s(300);
  ASSERT_TRUE(s.c);
  std::string file = svctest::fs::path(s.path).parent_path().string() + "/kept.bsf";
  writeFile(file, "the old backscroll\r\n");
  session::srecGetBackscrollFile(*s.c->record).setText("kept.bsf");
  ASSERT_TRUE(s.hostSends(svctest::numberedLines("line", 1, 40), "line 40"));
  // Three ways to have nothing to save: the flag is off, the count covers just the 24 screen rows,
  // or it is smaller than the screen.
  struct {
    bool flag;
    int saved;  // item 57
  } cases[] = {{false, 250}, {true, 24}, {true, 10}};
  for (auto& c : cases) {
    bscSetSaveOnClose(*s.c, c.flag);
    session::srecSetSavedBackscrollLines(*s.c->record, c.saved);
    EXPECT_EQ(bsfSaveStep(*s.c), 0) << c.saved;
    EXPECT_EQ(readFile(file), "the old backscroll\r\n") << c.saved;
  }
  // With fewer lines held than asked for, only those are saved.
  session::srecSetSavedBackscrollLines(*s.c->record, 250);
  bscSetSaveOnClose(*s.c, true);
  saveAll(*s.c, clock, 1);
  std::vector<std::string> screen;
  // Of the 40 lines the screen keeps 23, with the cursor on the row below them, so 18 to 40 are on
  // it and 1 to 17 are in the backscroll.
  for (int i = 18; i <= 40; ++i) screen.push_back("line " + std::to_string(i));
  EXPECT_EQ(readFile(file), expectedFile(1, 17, screen));
  // An empty file is not restored.
  writeFile(file, "");
  EXPECT_EQ(bsfOpenRestore(*s.c), 0);
}

TEST(BackscrollFile, ASaveFailingMidwayKeepsTheOldFile) {
  Clock clock;
  svctest::Session s(3000);
  ASSERT_TRUE(s.c);
  std::string file = svctest::fs::path(s.path).parent_path().string() + "/kept.bsf";
  const std::string old = "the old backscroll\r\n";
  writeFile(file, old);
  session::srecGetBackscrollFile(*s.c->record).setText("kept.bsf");
  session::srecSetSavedBackscrollLines(*s.c->record, 3000);
  // About 3000 lines of more than 30 characters go far beyond the 4 KB limit set below, so the
  // save cannot finish under it.
  ASSERT_TRUE(s.hostSends(svctest::numberedLines("a longer line of the backscroll", 1, 3000), "backscroll 3000"));
  bscSetSaveOnClose(*s.c, true);
  // Files may grow to 4 KB only while the save runs: its write fails part of the way.
  signal(SIGXFSZ, SIG_IGN);
  // With the signal ignored, a write past the limit returns an error; its default action would end
  // the test process.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit is lowered, so it can be raised again without special rights.
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  saveAll(*s.c, clock, 1);
  // Put back before any check, since the limit holds for the whole process and would make later
  // writes fail too.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(readFile(file), old);
  // The final dot in the searched prefix keeps "kept.bsf" itself out of the list.
  std::vector<std::string> left;
  for (auto& e : svctest::fs::directory_iterator(svctest::fs::path(file).parent_path()))
    if (e.path().filename().string().find("kept.bsf.") == 0) left.push_back(e.path().string());
  EXPECT_TRUE(left.empty());  // no temporary file stays behind

  // The engine gone midway: the save is abandoned, the old file stays.
  bscSetSaveOnClose(*s.c, true);
  // Two steps have to answer 1 first; otherwise the link would be stopped before or after the save
  // and not during it.
  ASSERT_EQ(bsfSaveStep(*s.c), 1);
  ASSERT_EQ(bsfSaveStep(*s.c), 1);
  session::sessStopLink(*s.c);
  while (bsfSaveStep(*s.c) == 1) {
  }
  EXPECT_EQ(readFile(file), old);
}

TEST(BackscrollFile, WritesOnlyInTheDataFolderOrTheSessionsFolder) {
  Clock clock;
  svctest::Session s(300);
  ASSERT_TRUE(s.c);
  testenv::Boxes boxes;
  boxes.install();
  ASSERT_TRUE(s.hostSends(svctest::numberedLines("line", 1, 40), "line 40"));
  std::string home = s.home.toStdString();
  std::string outside = home + "/elsewhere";
  svctest::fs::create_directories(outside);
  std::string data = plat::dataFolder();
  svctest::fs::create_directories(data);
  svctest::fs::create_directories(s.dir + "/sub");
  // A name through this link looks as if it lay in the session's folder, but the file it reaches
  // is outside.
  svctest::fs::create_symlink(outside, s.dir + "/escape");
  // The refused names leave the folders by an absolute path, by ".." and by the link. The last one
  // lies inside but is the session's own file, which a save must not replace.
  struct {
    std::string name, file;
    bool written;
  } cases[] = {
      {"own.bsf", s.dir + "/own.bsf", true},
      {"sub/deeper.bsf", s.dir + "/sub/deeper.bsf", true},
      {data + "/in-data.bsf", data + "/in-data.bsf", true},
      {outside + "/victim.txt", outside + "/victim.txt", false},
      {"../elsewhere/victim2.txt", outside + "/victim2.txt", false},
      {"escape/victim3.txt", outside + "/victim3.txt", false},
      {"Library BBS.zts", s.path, false},
  };
  for (auto& c : cases) {
    // The outside files get contents first, so that a save reaching them would show as a change.
    if (c.file.find("victim") != std::string::npos) writeFile(c.file, "precious\n");
    std::string before = readFile(c.file);
    // Emptied for each case, so the count below belongs to this name alone: no box for a save,
    // exactly one for a refusal.
    boxes.shown.clear();
    session::srecGetBackscrollFile(*s.c->record).setText(c.name);
    bscSetSaveOnClose(*s.c, true);
    saveAll(*s.c, clock, 1);
    if (c.written) {
      EXPECT_NE(readFile(c.file).find("line 40\r\n"), std::string::npos) << c.name;
      EXPECT_TRUE(boxes.shown.empty()) << c.name;
    } else {
      EXPECT_EQ(readFile(c.file), before) << c.name;
      EXPECT_EQ(boxes.shown.size(), 1u) << c.name;
    }
  }
}

TEST(BackscrollFile, ProgressShowsOnlyAfter1500ms) {
  Clock clock;
  installBackscrollProgressDialog();
  svctest::Session s(1000);
  ASSERT_TRUE(s.c);
  session::srecGetBackscrollFile(*s.c->record).setText("progress.bsf");
  session::srecSetSavedBackscrollLines(*s.c->record, 1000);
  ASSERT_TRUE(s.hostSends(svctest::numberedLines("line", 1, 1000), "line 1000"));
  // Looks through the real top-level windows, so it also notices a dialog that was hidden or
  // closed.
  auto shown = []() -> BackscrollProgressDialog* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<BackscrollProgressDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  };
  // 100 ms a step: the dialog comes with the first step after 1500 ms, with the lines as range.
  bscSetSaveOnClose(*s.c, true);
  bool screenshot = false;
  std::vector<std::pair<uint64_t, bool>> seen;
  saveAll(*s.c, clock, 100, [&](int) {
    BackscrollProgressDialog* d = shown();
    seen.push_back({clock.now, d != nullptr});
    if (d && !screenshot) {
      // 1000 lines asked for less the 24 screen rows.
      EXPECT_EQ(d->meter()->range(), 976u);
      d->grab().save(testenv::screenshotDir() + "/backscroll-storing.png");
      screenshot = true;
    }
  });
  ASSERT_FALSE(seen.empty());
  // The step ran at t - 100, before saveAll moved the clock, and the save began at 1000. With a
  // delay of 1500 the step at 2500 still shows nothing and the one at 2600 does, which is seen
  // here as t = 2700.
  for (auto& [t, on] : seen) EXPECT_EQ(on, t - 100 > 1000 + kProgressDelayMs) << t;
  // Without this the test would also pass if the save ended before the delay was over.
  EXPECT_TRUE(screenshot);
  EXPECT_EQ(shown(), nullptr);  // closed with the save

  // A quick restore shows nothing; a slow one shows "Loading buffer..." until its end.
  s.close();
  s.open(1100);
  ASSERT_TRUE(s.c);
  session::srecGetBackscrollFile(*s.c->record).setText("progress.bsf");
  ASSERT_EQ(bsfOpenRestore(*s.c), 1);
  bool loading = false;
  while (bsfRestoreStep(*s.c) == 1) {
    // At 200 ms a step the restore needs more than seven steps to get past 1500 ms.
    clock.now += 200;
    if (BackscrollProgressDialog* d = shown(); d && !loading) {
      loading = true;
      d->grab().save(testenv::screenshotDir() + "/backscroll-loading.png");
    }
  }
  EXPECT_TRUE(loading);
  EXPECT_EQ(shown(), nullptr);
  backscrollHooks().openProgress = nullptr;
}
