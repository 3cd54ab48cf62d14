// Character Filtering and Add/Modify Character Translation over a session with its engine and
// link: the file the dialog starts from, editing as a table of steps, OK's question, write and
// link, the refusals that keep the dialog open, and the code boxes' padding.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qt_env.h"
#include "session/context.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "shell/globals.h"
#include "termdialogs/translation_dialog.h"
#include "ztutil/conn.h"

using namespace termdialogs;

namespace {

// Reads a whole file in binary, so that no byte is altered on the way. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Each test gets a temporary session folder, with a separate start-up folder inside it, and a
// started link. The Add/Modify dialog is replaced through a static hook, so the tests can supply
// its result without a nested modal dialog.
struct CharacterFiltering : ::testing::Test {
  void SetUp() override {
    testenv::app();
    session::sessionServices() = session::SessionServices{};
    boxes.install();
    std::string t = (std::filesystem::temp_directory_path() / "trndlg-XXXXXX").string();
    dir = mkdtemp(t.data());
    std::filesystem::create_directories(dir + "/start");
    savedStart = shell::g_startFolder;
    // The start-up folder is a global. Pointing it into the temporary folder makes the default
    // file name predictable and keeps the tests away from a real one; TearDown puts the old value
    // back.
    shell::g_startFolder = dir + "/start";
    c = session::sessCreateContext(0, dir + "/host.zts", false);
    ASSERT_TRUE(c);
    ASSERT_EQ(session::sessStartLink(*c), 1);
    ASSERT_NE(c->link, nullptr);
  }
  void TearDown() override {
    TranslationDialog::g_runCharDialog = saved;
    shell::g_startFolder = savedStart;
    if (c) {
      // The link stops before the context that owns it is freed, and the folder is deleted last,
      // once nothing has the session open.
      session::sessStopLink(*c);
      session::sessDestroyMsgWindow(*c);
      session::sessFreeContext(c);
    }
    session::sessionServices() = session::SessionServices{};
    std::filesystem::remove_all(dir);
  }
  std::unique_ptr<TranslationDialog> open() {
    auto d = std::make_unique<TranslationDialog>(*c);
    d->show();
    return d;
  }
  // Reads the texts in the order shown, for whichever direction and number base the dialog
  // currently has.
  static QStringList entries(QWidget* d) {
    QStringList out;
    auto* l = d->findChild<QListWidget*>("1418");
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
  }
  // The Add/Modify dialog answers with this record.
  void answer(int character, int target, bool incoming, int result = QDialog::Accepted) {
    TranslationDialog::g_runCharDialog = [=](TrnCharRecord& r, QWidget*) {
      if (result == QDialog::Accepted) {
        if (r.flags & TRN_ADD) r.character = character;
        r.target = target;
        r.flags = uint16_t((r.flags & ~(TRN_INCOMING | TRN_STRIP)) | (incoming ? TRN_INCOMING : 0) |
                           (target < 0 ? TRN_STRIP : 0));
      }
      return result;
    };
  }
  void click(QWidget* d, int id) { d->findChild<QAbstractButton*>(QString::number(id))->click(); }
  // A refused OK leaves the dialog visible and its result not Accepted. Both are checked, since a
  // closed dialog fails the first.
  bool stays(QDialog* d) { return d->isVisible() && d->result() != QDialog::Accepted; }

  std::string dir, savedStart;
  std::unique_ptr<session::SessionContext> c;
  testenv::Boxes boxes;
  // Initialised when the fixture is built, before a test can call answer(), so it holds the hook
  // that was there before the test.
  std::function<int(TrnCharRecord&, QWidget*)> saved = TranslationDialog::g_runCharDialog;
};

}  // namespace

TEST(TranslationCodes, FormatParseAndListTexts) {
  // Decimal codes are padded to three digits and hexadecimal ones to two capital digits. Each text
  // must also parse back to its value.
  struct Case {
    int value;
    bool decimal;
    QString text;
  } cases[] = {{7, true, "007"}, {255, true, "255"}, {0, false, "00"}, {171, false, "AB"}};
  for (const Case& k : cases) {
    EXPECT_EQ(trnFormatCode(k.value, k.decimal), k.text);
    EXPECT_EQ(trnParseCode(k.text, k.decimal), k.value);
  }
  // Leading blanks and tabs are skipped, and small hex digits are accepted. A code must fit in a
  // byte: decimal 256 gives -1, and so does hexadecimal 100, which is the same number. Empty text
  // and text that does not start with a digit give -1 too.
  struct Parse {
    QString text;
    bool decimal;
    int value;
  } parses[] = {{" \t12", true, 12}, {"7", true, 7}, {"ff", false, 255}, {"256", true, -1},
                {"", true, -1},      {"x1", true, -1}, {"100", false, -1}};
  for (const Parse& p : parses) EXPECT_EQ(trnParseCode(p.text, p.decimal), p.value) << p.text.toStdString();
  // In an identity table each code maps to itself, and such entries are not listed. Only the two
  // changed ones appear, in code order: 65 to 97 reads 065 ---> 097 in decimal and 41 ---> 61 in
  // hexadecimal.
  TranslationTable t = ztutil::identityTranslation();
  t[65] = 97;
  t[7] = -1;
  EXPECT_EQ(trnListEntries(t, true), (QStringList{"007 ---> (strip)", "065 ---> 097"}));
  EXPECT_EQ(trnListEntries(t, false), (QStringList{"07 ---> (strip)", "41 ---> 61"}));
}

TEST_F(CharacterFiltering, EditingSteps) {
  auto d = open();
  // No file yet: DEFAULT.TRN in the start-up folder, information 1079, identity tables.
  EXPECT_EQ(d->findChild<QComboBox*>("1419")->currentText().toStdString(), dir + "/start/DEFAULT.TRN");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("could not be read"), std::string::npos);
  EXPECT_TRUE(d->findChild<QRadioButton*>("1423")->isChecked());
  EXPECT_TRUE(d->findChild<QRadioButton*>("1421")->isChecked());
  auto* modify = d->findChild<QPushButton*>("1425");
  EXPECT_FALSE(modify->isEnabled());

  // The steps run in order on one dialog, each starting from what the last one left. In the
  // fourth, 65 goes to 98 and the list shows 41 ---> 62. In the fifth, 65 goes back to 65, so the
  // entry vanishes and the selection moves to row 0. A selected value of -1 stands for no current
  // row, and Modify is then off.
  struct Step {
    std::function<void()> act;
    bool outgoingShown;
    QStringList list;
    int selected;
    bool modifyOn;
  } steps[] = {
      {[&] { answer(7, -1, false), click(d.get(), 1416); }, true, {"007 ---> (strip)"}, 0, true},
      {[&] { answer(65, 97, false), click(d.get(), 1416); }, true, {"007 ---> (strip)", "065 ---> 097"}, 1, true},
      {[&] { click(d.get(), 1422); }, true, {"07 ---> (strip)", "41 ---> 61"}, 1, true},
      {[&] { answer(0, 98, false), click(d.get(), 1425); }, true, {"07 ---> (strip)", "41 ---> 62"}, 1, true},
      {[&] { answer(0, 65, false), click(d.get(), 1425); }, true, {"07 ---> (strip)"}, 0, true},  // identity again
      {[&] { answer(13, 10, true), click(d.get(), 1416); }, false, {"0D ---> 0A"}, 0, true},  // Show follows
      {[&] { click(d.get(), 1424); }, true, {"07 ---> (strip)"}, 0, true},
      {[&] { click(d.get(), 1420); }, true, {}, -1, false},  // every entry deleted
      {[&] { click(d.get(), 1421), click(d.get(), 1423); }, false, {"013 ---> 010"}, 0, true},
  };
  int n = 0;
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(d->findChild<QRadioButton*>("1424")->isChecked(), s.outgoingShown) << "step " << n;
    EXPECT_EQ(entries(d.get()), s.list) << "step " << n;
    EXPECT_EQ(d->findChild<QListWidget*>("1418")->currentRow(), s.selected) << "step " << n;
    EXPECT_EQ(modify->isEnabled(), s.modifyOn) << "step " << n;
    ++n;
  }
  // Deleting a run of entries selects the one after the last deleted, or the last one.
  answer(20, 21, true), click(d.get(), 1416);
  answer(30, 31, true), click(d.get(), 1416);
  auto* l = d->findChild<QListWidget*>("1418");
  ASSERT_EQ(l->count(), 3);
  d->findChild<QComboBox*>("1419")->setEditText(QString::fromStdString(dir + "/shot.trn"));
  d->adjustSize();
  ASSERT_TRUE(d->grab().save(testenv::screenshotDir() + "/translation-tables.png"));
  // Adding an entry selects it, so the selection is cleared first; otherwise 030 could be deleted
  // along with the two rows meant here.
  l->clearSelection();
  l->item(0)->setSelected(true);
  l->item(1)->setSelected(true);
  EXPECT_FALSE(modify->isEnabled()) << "two selected";
  click(d.get(), 1420);
  EXPECT_EQ(entries(d.get()), QStringList{"030 ---> 031"});
  // Rows 0 and 1 are gone, so the entry that followed them has moved up to row 0 and is the
  // current one.
  EXPECT_EQ(l->currentRow(), 0);
  // Cancel drops the edits: no file, the link as it was.
  d->reject();
  EXPECT_FALSE(std::filesystem::exists(dir + "/shot.trn"));
  EXPECT_EQ(ztutil::linkGetTranslation(c->link).tableFile, "");
}

// OK writes the file first, then stores its name with the session and tells the link, which
// puts the new tables in force; a name inside the session folder is stored relative to it.
TEST_F(CharacterFiltering, OkWritesStoresAndTellsTheLink) {
  auto d = open();
  answer(7, -1, false), click(d.get(), 1416);
  d->findChild<QComboBox*>("1419")->setEditText("STRIP.TRN");
  // Opening the dialog without a table file has already shown one box. Clearing it lets the check
  // after OK count only what OK itself shows.
  boxes.shown.clear();
  d->accept();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.shown.empty()) << "a new file is written without a question";
  // The name was typed without a folder and is resolved against the session's folder. The record
  // keeps the short name, while the link is given the full path.
  const std::string path = dir + "/STRIP.TRN";
  // The expected file is built from tables made here, not from the dialog's own, so the bytes on
  // disk are checked independently.
  TranslationTable in = ztutil::identityTranslation(), out = ztutil::identityTranslation();
  out[7] = -1;
  EXPECT_EQ(slurp(path), ztutil::utilTranslationFileBytes(in, out));
  EXPECT_EQ(session::srecGetTranslationFile(*c->record).text(), "STRIP.TRN");
  EXPECT_EQ(ztutil::linkGetTranslation(c->link).tableFile, path);
  TranslationTable linkIn{}, linkOut{};
  ztutil::linkGetTranslationTables(c->link, &linkIn, &linkOut);
  EXPECT_EQ(linkOut[7], -1);

  // Opened again, the dialog reads the link's file; unchanged tables are rewritten without asking.
  auto again = open();
  EXPECT_EQ(entries(again.get()), QStringList{});
  // The dialog opens on the incoming table, which has no changes. The stripped 7 is in the
  // outgoing one, so the view is switched first.
  click(again.get(), 1424);
  EXPECT_EQ(entries(again.get()), QStringList{"007 ---> (strip)"});
  boxes.shown.clear();
  again->accept();
  EXPECT_EQ(again->result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.shown.empty());

  // Changed tables over an existing file: question 3078; No keeps the dialog and the file.
  auto third = open();
  answer(65, 66, true), click(third.get(), 1416);
  boxes.shown.clear();
  // 7 is the answer No, and 6 further down is Yes.
  boxes.answers = {7};
  third->accept();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("Replace it?"), std::string::npos);
  EXPECT_TRUE(stays(third.get()));
  EXPECT_EQ(slurp(path), ztutil::utilTranslationFileBytes(in, out));
  ztutil::linkGetTranslationTables(c->link, &linkIn, &linkOut);
  EXPECT_EQ(linkIn[65], 65) << "the link keeps its tables";
  boxes.answers = {6};
  // The same dialog is accepted again. The added entry survived the No, so this time 65 reaches
  // the link as 66.
  third->accept();
  EXPECT_EQ(third->result(), QDialog::Accepted);
  ztutil::linkGetTranslationTables(c->link, &linkIn, &linkOut);
  EXPECT_EQ(linkIn[65], 66);
}

TEST_F(CharacterFiltering, RefusalsKeepTheDialog) {
  auto d = open();
  answer(7, -1, false), click(d.get(), 1416);
  auto* name = d->findChild<QComboBox*>("1419");
  struct Case {
    QString name;
    bool message;
  } cases[] = {
      {"", false},                                                        // a beep
      {QString::fromStdString(dir + "/no/such/folder/X.TRN"), true},      // the write fails
      {QString::fromStdString(dir), true},                                // a folder
  };
  for (const Case& k : cases) {
    boxes.shown.clear();
    // A Yes is ready in case OK asks about replacing something. A refusal then comes from the name
    // or the failed write, not from a No.
    boxes.answers = {6};
    name->setEditText(k.name);
    d->accept();
    EXPECT_TRUE(stays(d.get())) << k.name.toStdString();
    EXPECT_EQ(boxes.shown.empty(), !k.message) << k.name.toStdString();
    // Neither the link nor the session record may change when the write did not happen. The one
    // dialog goes through all three refusals, and its edit must still be listed at the end.
    EXPECT_EQ(ztutil::linkGetTranslation(c->link).tableFile, "") << "the link keeps its file";
    EXPECT_EQ(session::srecGetTranslationFile(*c->record).text(), "");
  }
  EXPECT_EQ(entries(d.get()), QStringList{"007 ---> (strip)"}) << "the edits stay";
}

TEST_F(CharacterFiltering, AddModifyCodes) {
  // Without TRN_DECIMAL the texts are read as hexadecimal, so "4a" becomes 0x4A. "300" is refused
  // because it is beyond 255, and an empty target is refused unless strip is chosen, which stores
  // -1. The got values of refused cases are not compared.
  struct Case {
    uint16_t flags;
    QString character, target;
    bool strip;
    bool accepted;
    int gotCharacter, gotTarget;
  } cases[] = {
      {TRN_ADD | TRN_DECIMAL, "7", "65", false, true, 7, 65},
      {TRN_ADD, "7", "4a", false, true, 7, 0x4A},
      {TRN_ADD | TRN_DECIMAL | TRN_INCOMING, "300", "1", false, false, 0, 0},
      {TRN_ADD | TRN_DECIMAL, "12", "", false, false, 0, 0},
      {TRN_ADD | TRN_DECIMAL, "12", "", true, true, 12, -1},  // strip needs no target
  };
  for (const Case& k : cases) {
    // The dialog works on this record and OK writes its result into it. It is declared before the
    // dialog so that it outlives it.
    TrnCharRecord r;
    r.flags = k.flags;
    TranslationCharDialog d(r);
    d.show();
    EXPECT_TRUE(d.findChild<QRadioButton*>("1739")->isChecked());
    EXPECT_EQ(d.findChild<QRadioButton*>("1740")->isChecked(), bool(k.flags & TRN_INCOMING));
    d.findChild<QComboBox*>("1737")->setEditText(k.character);
    if (k.strip) d.findChild<QRadioButton*>("1742")->setChecked(true);
    d.findChild<QComboBox*>("1738")->setEditText(k.target);
    // Choosing strip disables the target box, so its text no longer has to be a valid code.
    EXPECT_EQ(d.findChild<QComboBox*>("1738")->isEnabled(), !k.strip);
    boxes.shown.clear();
    d.accept();
    EXPECT_EQ(d.result() == QDialog::Accepted, k.accepted) << k.character.toStdString();
    EXPECT_EQ(boxes.shown.size(), k.accepted ? 0u : 1u) << k.character.toStdString();
    if (k.accepted) {
      EXPECT_EQ(r.character, k.gotCharacter);
      EXPECT_EQ(r.target, k.gotTarget);
    } else {
      // The same text is expected whether the character or the target is the bad one.
      EXPECT_EQ(boxes.shown[0].text, "Choose a character code from the list.");
    }
  }
  // Modify mode: the character is fixed, strip shows as such.
  TrnCharRecord r;
  // Leaving out TRN_ADD is what selects Modify mode. With no incoming bit the outgoing button 1741
  // is ticked, and the target of -1 ticks strip and disables the target box.
  r.flags = TRN_DECIMAL;
  r.character = 7;
  r.target = -1;
  TranslationCharDialog d(r);
  d.show();
  EXPECT_EQ(d.windowTitle(), "Change Translation");
  EXPECT_FALSE(d.findChild<QComboBox*>("1737")->isEnabled());
  EXPECT_EQ(d.findChild<QComboBox*>("1737")->currentText(), "007");
  EXPECT_TRUE(d.findChild<QRadioButton*>("1742")->isChecked());
  EXPECT_FALSE(d.findChild<QComboBox*>("1738")->isEnabled());
  EXPECT_TRUE(d.findChild<QRadioButton*>("1741")->isChecked());
  ASSERT_TRUE(d.grab().save(testenv::screenshotDir() + "/translation-character.png"));
}
