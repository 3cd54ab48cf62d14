// Saving a session over its real file: the question, No, Always save, and a failing flush.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/msgbox.h"
#include "session/save.h"
#include "ztsf/ztsf.h"

namespace fs = std::filesystem;
using namespace session;

namespace {

// Saves sessions over a real file in a temporary folder, with the message box replaced by one that
// notes each text in boxes and returns answer. A test sets answer, changes the record or plugs
// functions into sessionParts(), calls sessSave and then checks the boxes shown and what the file
// holds. The parts are shared by the whole process, so they are reset both before and after each
// test. The message box function uses the fixture itself and is taken out in TearDown for that
// reason.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "save-test-XXXXXX").string();
    dir = mkdtemp(t.data());
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    path = dir + "/Host.zts";
    plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return answer;
    });
    sessionParts() = SessionParts{};
  }
  void TearDown() override {
    plat::setMessageBoxService(nullptr);
    sessionParts() = SessionParts{};
    fs::remove_all(dir);
  }
  std::string storedName() {
    // Opens the file anew and for existing files only, so looking for the name does not create the
    // file it is looking for.
    SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
    if (!h) return "<no file>";
    char buf[256] = {};
    // One byte less than the buffer, so a name stored without its zero is still ended by the
    // zeroed last byte.
    uint32_t n = sizeof buf - 1;
    std::string s = sfGetSessionItem(h, ITEM_NAME, &n, buf) == SF_OK ? std::string(buf) : "<none>";
    sfCloseSessionFile(h);
    return s;
  }
  std::string dir, path;
  std::vector<std::string> boxes;
  int answer = plat::IDYES;
};

}  // namespace

TEST_F(SaveTest, QuestionNoAndAlwaysSave) {
  auto c = sessCreateContext(0, path, true);
  ASSERT_TRUE(c);
  EXPECT_EQ(sessAskToSave(*c, SAVE_REASON_CLOSE), plat::IDYES);  // nothing changed: no question
  EXPECT_TRUE(boxes.empty());

  srecSetNotes(*c->record, "new notes");
  srecSetSessionName(*c->record, "Host");
  answer = plat::IDNO;
  EXPECT_EQ(sessSave(*c, 0), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Host"), std::string::npos);
  EXPECT_EQ(c->record->notes, "new notes");  // kept in memory
  EXPECT_EQ(storedName(), "Host");           // the silent name change is written anyway
  SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY);
  uint32_t n = 0;
  // Answering No keeps the notes out of the file, although the same save wrote the name.
  EXPECT_EQ(sfGetSessionItem(h, ITEM_NOTES, &n, nullptr), SF_ERR_NOT_FOUND);
  sfCloseSessionFile(h);

  // With "Always save" nothing is asked and everything changed is written.
  boxes.clear();
  sessionParts().alwaysSave = [] { return true; };
  // The notes refused above are still pending too, so this save has two changes that would
  // normally ask.
  srecSetJumpScroll(*c->record, 4);
  EXPECT_EQ(sessAskToSave(*c, SAVE_REASON_CLOSE), plat::IDYES);
  EXPECT_EQ(sessSave(*c, 0), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(c->noAsk, 1u);
  EXPECT_FALSE(srecIsModified(*c->record));
  sessFreeContext(c);
}

TEST_F(SaveTest, PartsTakePartInOrderAndAFailureIsReportedOnce) {
  std::vector<std::string> order;
  SessionParts& p = sessionParts();
  p.deviceLink.saveChanged = [&](SessionContext&) { return order.push_back("device"), 0; };
  p.connection.saveChanged = [&](SessionContext&) { return order.push_back("connection"), 0; };
  // The record itself is unchanged here; the terminal reporting a change is what brings up the
  // question.
  p.terminal.modified = [](SessionContext&) { return true; };
  // The comma expression notes the call and then returns 405. That stops the save, so the printer
  // echo after it is never reached, and sessSave passes the same number on.
  p.terminal.saveChanged = [&](SessionContext&) { return order.push_back("terminal"), 405; };
  p.printerEcho.saveChanged = [&](SessionContext&) { return order.push_back("echo"), 0; };
  auto c = sessCreateContext(0, path, true);
  answer = plat::IDYES;
  EXPECT_EQ(sessSave(*c, 0), 405);
  EXPECT_EQ(order, (std::vector<std::string>{"device", "connection", "terminal"}));
  ASSERT_EQ(boxes.size(), 2u);  // the question, then the failure
  EXPECT_NE(boxes[1].find(path), std::string::npos);

  // A file that cannot be written (its folder is gone): the flush fails and is reported.
  p = SessionParts{};
  boxes.clear();
  srecSetNotes(*c->record, "x");
  fs::remove_all(dir);
  // No question is asked with SAVE_NO_ASK, so the single box is the report of the failure.
  EXPECT_NE(sessSave(*c, SAVE_NO_ASK), 0);
  EXPECT_EQ(boxes.size(), 1u);
  sessFreeContext(c);
  fs::create_directories(dir);
}

TEST_F(SaveTest, DataStringsTenToNineteenAreKept) {
  auto c = sessCreateContext(0, path, true);
  // Slot 3 is below the kept range and must be gone after reloading. 12 and 19 come back, the
  // first with its comma and brackets intact.
  c->dataStrings.set(3, "memory only");
  c->dataStrings.set(12, "a,b(x)");
  c->dataStrings.set(19, "last");
  ASSERT_EQ(sessSave(*c, SAVE_NO_ASK), 0);
  sessFreeContext(c);
  auto back = sessCreateContext(0, path, true);
  EXPECT_FALSE(back->dataStrings.get(3));
  ASSERT_TRUE(back->dataStrings.get(12));
  EXPECT_EQ(*back->dataStrings.get(12), "a,b(x)");
  EXPECT_EQ(*back->dataStrings.get(19), "last");
  EXPECT_FALSE(back->dataStrings.get(10));
  // Slot 20 is past the last one and is refused with false.
  EXPECT_FALSE(back->dataStrings.set(20, "x"));
  sessFreeContext(back);
}
