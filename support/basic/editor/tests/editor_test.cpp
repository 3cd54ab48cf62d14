// The script editor on its own: what the highlighter marks, the compile and its error list (a
// click goes to the line and column), and the ends of an edit: Save and Close with a clean or a
// broken text, Close with and without changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "../../tests/fixture.h"
#include "basicedit/editor.h"
#include "platform/msgbox.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace basic;

QApplication* app() {
  static QApplication* a = [] {
    static int argc = 1;
    static char name[] = "basicedit_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return a;
}

struct Editor : ::testing::Test {
  void SetUp() override {
    app();
    int error = 0;
    engine = basCreateInstance(7, 0, &error);
    ASSERT_TRUE(engine);
    auto image = biWriteImage(fixture::model());
    ASSERT_EQ(0, basRegisterLibraryImage(engine, "Telvane", fixture::callback, image.data(), image.size()));
    plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      asked.push_back(r.text);
      if (answers.empty()) return int(plat::IDCANCEL);
      int a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
  }
  void TearDown() override {
    plat::setMessageBoxService(nullptr);
    basFreeBlock(block.editedText);
    basFreeBlock(block.module.blockA);
    basFreeBlock(block.module.blockB);
    basFreeBlock(block.module.blockC);
    basDestroyInstance(engine);
  }
  // Runs the editor on TEXT; ACT works on the open editor inside its modal loop.
  int edit(const char* text, std::function<void(ScriptEditor*)> act) {
    block = ScriptEditorBlock{};
    block.engine = engine;
    block.sourceText = text;
    block.title = "Script Editor - test.qbs";
    QTimer::singleShot(0, [act] {
      auto* ed = qobject_cast<ScriptEditor*>(QApplication::activeModalWidget());
      ASSERT_TRUE(ed);
      act(ed);
    });
    return basEditScript(&block);
  }
  static void click(ScriptEditor* ed, const char* name) {
    auto* b = ed->findChild<QPushButton*>(name);
    ASSERT_TRUE(b) << name;
    b->click();
  }
  BasInstance* engine = nullptr;
  ScriptEditorBlock block;
  std::vector<int> answers;
  std::vector<std::string> asked;
};

// Types TEXT as keys (a line end is the Return key).
void typeText(QWidget* w, const QString& text) {
  const QStringList lines = text.split('\n');
  for (int k = 0; k < lines.size(); ++k) {
    if (k) QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClicks(w, lines[k]);
  }
}

// One letter a character: . plain, K keyword, S string, C comment, O the object model, N number.
std::string kinds(const QString& line, const QSet<QString>& names) {
  static const char letters[] = ".KSCON";
  std::string out;
  for (auto k : ScriptHighlighter::classify(line, names)) out += letters[k];
  return out;
}

TEST_F(Editor, HighlighterMarksKeywordsStringsCommentsAndTheObjectModel) {
  QTextDocument doc;
  ScriptHighlighter h(&doc, basLibraryNames(engine));
  // The object model's names come from the registered image; hidden members stay plain.
  EXPECT_TRUE(h.objectNames().contains("session"));
  EXPECT_TRUE(h.objectNames().contains("waitforstring"));
  EXPECT_TRUE(h.objectNames().contains("tv_mb_yn"));
  EXPECT_FALSE(h.objectNames().contains("apperror"));
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"Dim s As String", "KKK...KK.KKKKKK"},
      {"x = \"it's \"\"a\"\"\" ' note", "....SSSSSSSSSSSS.CCCCCC"},
      {"  REM all of \"it\"", "..CCCCCCCCCCCCCCC"},
      {"Session.Send \"Name\"", "OOOOOOO.OOOO.SSSSSS"},
      {"If Session.Name = TV_MB_YN Then", "KK.OOOOOOO.OOOO...OOOOOOOO.KKKK"},
      {"y = &HFF + 12 'x", "....NNNN...NN.CC"},
      // The language's functions are its words; an open string runs to the line's end.
      {"s$ = Left$(\"open", ".....KKKKK.SSSSS"},
      {"MsgBox Chr$(65) & Session.Name", "KKKKKK.KKKK.NN....OOOOOOO.OOOO"},
      {"remark = 1", ".........N"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, kinds(QString::fromUtf8(c.line), h.objectNames())) << c.line;
}

TEST_F(Editor, CompileListsErrorsAndAClickGoesToTheirLineAndColumn) {
  const char* text = "Sub Main\n  Session.Send \"ok\"\n  x = \"open\n  y = (1 +\nEnd Sub\n";
  int r = edit(text, [this](ScriptEditor* ed) {
    EXPECT_FALSE(ed->compile());
    ASSERT_GE(ed->errors().size(), 2u);
    // The unclosed quote of line 3 is reported where the string starts.
    EXPECT_EQ(3, ed->errors()[0].line);
    EXPECT_EQ(7, ed->errors()[0].column);
    EXPECT_EQ(4, ed->errors()[1].line);
    ASSERT_EQ(int(ed->errors().size()), ed->errorList()->count());
    QListWidgetItem* second = ed->errorList()->item(1);
    EXPECT_NE(second->text().indexOf("Line 4"), -1) << second->text().toStdString();
    QRect at = ed->errorList()->visualItemRect(ed->errorList()->item(0));
    QTest::mouseClick(ed->errorList()->viewport(), Qt::LeftButton, {}, at.center());
    QTextCursor c = ed->text()->textCursor();
    EXPECT_EQ(2, c.blockNumber());
    EXPECT_EQ(6, c.positionInBlock());
    EXPECT_TRUE(ed->text()->hasFocus() || !ed->isActiveWindow());
    // Mended, the text compiles and the list says so.
    QTextCursor all(ed->text()->document());
    all.select(QTextCursor::Document);
    all.insertText("Sub Main\n  Session.Send \"ok\"\nEnd Sub\n");
    EXPECT_TRUE(ed->compile());
    EXPECT_TRUE(ed->errors().empty());
    ASSERT_EQ(1, ed->errorList()->count());
    EXPECT_NE(ed->errorList()->item(0)->text().indexOf("without errors"), -1);
    click(ed, "2");  // changed: asked, Cancel keeps the editor open
    EXPECT_TRUE(ed->isVisible());
    answers = {plat::IDNO};
    click(ed, "2");
  });
  EXPECT_EQ(EDIT_CLOSED, r);
  EXPECT_EQ(2u, asked.size());
  EXPECT_EQ(nullptr, block.editedText);
  EXPECT_EQ(nullptr, block.module.blockA);
}

TEST_F(Editor, SaveAndCloseReturnsTheTextAndTheModuleThatRuns) {
  int r = edit(nullptr, [](ScriptEditor* ed) {
    typeText(ed->text(), "Sub Main\n  Session.Send \"typed\"\nEnd Sub\n");
    click(ed, "1");
  });
  ASSERT_EQ(EDIT_SAVED, r);
  EXPECT_TRUE(asked.empty());
  ASSERT_TRUE(block.editedText);
  EXPECT_STREQ("Sub Main\n  Session.Send \"typed\"\nEnd Sub\n", block.editedText);
  ASSERT_TRUE(block.module.blockA);
  // The module is a real one: it binds and runs, and its member call reaches the host.
  int error = 0;
  char why[256] = {};
  BasProgram* program = basCreateProgram(engine, &block.module, &error, why);
  ASSERT_TRUE(program) << why;
  ScriptEntryDesc entry;
  std::strcpy(entry.name, "Main");
  BasContext* ctx = basCreateContext(program, &entry, 4, &error);
  ASSERT_TRUE(ctx);
  fixture::recorder().calls.clear();
  EXPECT_EQ(0, basRunContext(ctx));
  basDestroyContext(ctx);
  basFreeProgram(program);
  ASSERT_FALSE(fixture::recorder().calls.empty());
  EXPECT_NE(fixture::recorder().calls.back().find("\"typed\""), std::string::npos);
}

TEST_F(Editor, SaveWithErrorsKeepsTheSourceAloneOnlyWhenTheUserSaysSo) {
  const char* broken = "Sub Main\n  x = (1 +\nEnd Sub\n";
  int r = edit(broken, [this](ScriptEditor* ed) {
    answers = {plat::IDNO};
    click(ed, "1");  // No: the editor stays with the errors listed
    EXPECT_TRUE(ed->isVisible());
    EXPECT_FALSE(ed->errors().empty());
    typeText(ed->text(), "' still broken\n");
    answers = {plat::IDYES};
    click(ed, "1");
  });
  ASSERT_EQ(EDIT_SAVED, r);
  ASSERT_EQ(2u, asked.size());
  EXPECT_NE(asked[0].find("compiled script stays as it was"), std::string::npos) << asked[0];
  ASSERT_TRUE(block.editedText);
  EXPECT_EQ(std::string("' still broken\n") + broken, block.editedText);
  EXPECT_EQ(nullptr, block.module.blockA);  // nothing to write as compiled
  // Closing an unchanged text asks nothing.
  asked.clear();
  basFreeBlock(block.editedText);
  block.editedText = nullptr;
  EXPECT_EQ(EDIT_CLOSED, edit(broken, [](ScriptEditor* ed) { click(ed, "2"); }));
  EXPECT_TRUE(asked.empty());
  // Escape is Close: a changed text asks, Yes saves.
  r = edit("Sub Main\nEnd Sub\n", [this](ScriptEditor* ed) {
    typeText(ed->text(), "' c\n");
    answers = {plat::IDYES};
    QTest::keyClick(ed, Qt::Key_Escape);
  });
  EXPECT_EQ(EDIT_SAVED, r);
  ASSERT_TRUE(block.editedText);
  EXPECT_STREQ("' c\nSub Main\nEnd Sub\n", block.editedText);
  EXPECT_TRUE(block.module.blockA);
}

TEST_F(Editor, BytesThatAreNotUtf8AreSavedAsTheyWere) {
  const char text[] = "Sub Main\n  Session.Send \"caf\xe9 \x81\"\nEnd Sub\n";
  int r = edit(text, [](ScriptEditor* ed) {
    ed->text()->moveCursor(QTextCursor::End);
    typeText(ed->text(), "' x\n");
    click(ed, "1");
  });
  ASSERT_EQ(EDIT_SAVED, r);
  EXPECT_EQ(std::string(text) + "' x\n", block.editedText);
}

}  // namespace
