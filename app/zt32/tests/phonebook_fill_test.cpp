// ZT32 started over a large phonebook: the frame and the phonebook window come up before the
// phonebook's files are all read, and the list then fills as the entries arrive, a step at a
// time, until every session file (and the default session file) is listed.
#include <QAbstractItemModel>
#include <filesystem>
#include <vector>

#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "program_fixture.h"
#include "ztsf/ztsf.h"

namespace {

namespace fs = std::filesystem;

struct PhonebookFill : zt32test::ProgramFixture {};

TEST_F(PhonebookFill, FrameFirstThenTheListFillsAsEntriesArrive) {
  // Four steps' worth of session files and a few more: one written, the rest its copies.
  const int files = int(4 * phonebook::ZTPhonebook::kLoadStep) + 5;
  fs::create_directories(dataPath());
  const std::string first = dataPath("s0.zts");
  SFHANDLE h = sfOpenSessionFile(first.c_str());
  ASSERT_NE(h, 0u);
  const char name[] = "Host";
  ASSERT_EQ(sfPutSessionItem(h, phonebook::ITEM_SESSION_NAME, sizeof name, name), SF_OK);
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);
  for (int i = 1; i < files; ++i) fs::copy_file(first, dataPath("s" + std::to_string(i) + ".zts"));

  ASSERT_TRUE(start());
  ASSERT_TRUE(frame()->isVisible());
  phonebook::PhoneFrameContent* content = phonebookContent();
  ASSERT_NE(content, nullptr);
  ASSERT_NE(phonebook::thePhonebook, nullptr);
  phonebook::PhoneListModel* model = content->list()->model();
  const int listed = files + 1;  // and the default session file the first run writes

  // The start-up turns the event loop only a few times: the reading is not done yet.
  const int atStart = model->rowCount();
  EXPECT_TRUE(phonebook::thePhonebook->loading());
  EXPECT_LT(atStart, listed);

  std::vector<int> counts;
  QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] { counts.push_back(model->rowCount()); });
  ASSERT_TRUE(waitFor([&] { return !phonebook::thePhonebook->loading(); }));
  EXPECT_EQ(model->rowCount(), listed);
  // The list grew step by step, never shrinking, up to every entry.
  ASSERT_FALSE(counts.empty());
  EXPECT_GE(counts.front(), atStart);
  for (size_t i = 1; i < counts.size(); ++i) EXPECT_LE(counts[i - 1], counts[i]) << "step " << i;
  EXPECT_EQ(counts.back(), listed);
  EXPECT_GE(counts.size(), 2u);
}

}  // namespace
