// Editing scripts and projects as the program does it: Script > New and Script > Edit of a
// session window choose a file, the script editor opens on it (modal), and what it saves is the
// source and, when it compiles, the compiled script the program then runs; a project opens in
// the Script Project Editor, which adds before the selection, refuses what is no script
// source, edits an entry in the script editor, removes, compiles and saves.
#include <sys/resource.h>

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "basicedit/editor.h"
#include "host/scripthost.h"
#include "program_fixture.h"
#include "session/record.h"
#include "shell/filedlg.h"
#include "ztsf/ztsf.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Types TEXT as keys (a line end is the Return key).
void typeText(QWidget* w, const QString& text) {
  const QStringList lines = text.split('\n');
  for (int k = 0; k < lines.size(); ++k) {
    if (k) QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClicks(w, lines[k]);
  }
}

struct ScriptEditing : zt32test::ProgramFixture {
  void SetUp() override {
    zt32test::ProgramFixture::SetUp();
    // The user's answers to the file dialogs, in order.
    shell::fdlgSetRunner([this](const shell::FileDialogRequest&) {
      if (chosen.empty()) return QStringList{};
      QString next = QString::fromStdString(chosen.front());
      chosen.erase(chosen.begin());
      return QStringList{next};
    });
  }
  void TearDown() override {
    shell::fdlgSetRunner(nullptr);
    for (QTimer* t : timers) delete t;
    zt32test::ProgramFixture::TearDown();
  }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  session::SessionContext* session() {
    const std::string path = homePath("edit.zts");
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    const std::string name = "Editing";
    sfPutSessionItem(h, session::ITEM_NAME, uint32_t(name.size() + 1), name.c_str());
    sfCloseSessionFile(h);
    return openSession(path);
  }
  // Runs FN once on the modal window named NAME when it is the active modal one (it runs
  // inside that window's own loop); the count of such runs is in `handled`.
  void whenModal(const char* name, std::function<void(QWidget*)> fn) {
    auto* t = new QTimer;
    timers.push_back(t);
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [this, t, name, fn] {
      QWidget* m = QApplication::activeModalWidget();
      if (!m || m->objectName() != name) return;
      t->stop();
      fn(m);
      ++handled;
    });
    t->start();
  }
  static void click(QWidget* w, const char* name) {
    auto* b = w->findChild<QPushButton*>(name);
    ASSERT_TRUE(b) << name;
    // Later: a button that opens a window of its own must not run inside this callback.
    QTimer::singleShot(0, b, &QPushButton::click);
  }
  static void replaceText(basic::ScriptEditor* ed, const QString& text) {
    QTextCursor all(ed->text()->document());
    all.select(QTextCursor::Document);
    all.insertText(text);
  }
  void shot(QWidget* w, const char* name) {
    fs::create_directories(TV_SCREENSHOT_DIR);
    w->grab().save(QString(TV_SCREENSHOT_DIR) + "/" + name);
  }
  // The script's MsgBox texts, answered as they show.
  void answerScriptBoxes() {
    auto* t = new QTimer;
    timers.push_back(t);
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && w->objectName() == "ScriptMsgBox") {
          said.push_back(b->text().toStdString());
          b->accept();
        }
    });
    t->start();
  }
  std::vector<std::string> chosen;
  std::vector<QTimer*> timers;
  std::vector<std::string> said;
  int handled = 0;
};

TEST_F(ScriptEditing, NewScriptIsEditedSavedCompiledAndRunsAndAFailedCompileKeepsTheCompiledFile) {
  ASSERT_TRUE(start());
  session::SessionContext* c = session();
  ASSERT_TRUE(c);
  const std::string src = homePath("scripts/hello.qbs"), qbc = homePath("scripts/hello.qbc");
  fs::create_directories(homePath("scripts"));
  const std::string text = "Sub Main\n  ' greet the user\n  x = Application.error\n  MsgBox \"edited here\"\nEnd Sub\n";

  // Script > New > File: a name that is not there yet; the editor opens empty.
  chosen = {src};
  whenModal("ScriptEditor", [&](QWidget* w) {
    auto* ed = qobject_cast<basic::ScriptEditor*>(w);
    ASSERT_TRUE(ed);
    EXPECT_EQ("Script Editor - " + src, ed->windowTitle().toStdString());
    EXPECT_TRUE(ed->text()->toPlainText().isEmpty());
    typeText(ed->text(), QString::fromStdString(text));
    // The names of the program's object model are marked as such.
    using K = basic::ScriptHighlighter;
    auto kinds = K::classify("Session.WaitForPrompt", ed->highlighter()->objectNames());
    EXPECT_EQ(K::ObjectName, kinds.front());
    EXPECT_EQ(K::ObjectName, kinds.back());
    ed->resize(720, 420);
    shot(ed, "script-editor.png");
    click(ed, "1");
  });
  command(c, sessionui::ID_SCRIPT_NEW_FILE);
  ASSERT_TRUE(waitFor([&] { return handled == 1 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(text, readFile(src));
  ASSERT_TRUE(fs::exists(qbc));
  EXPECT_EQ(0u, boxes.shown.size());
  // The compiled file is the program's own: it runs.
  answerScriptBoxes();
  ASSERT_EQ(1, shell::neighbours().runScriptOrProgram(c, qbc));
  ASSERT_TRUE(waitFor([&] { return !said.empty(); }, 60000));
  EXPECT_EQ("edited here", said[0]);
  ASSERT_TRUE(waitFor([] { return automation::CScriptHost::instance().ThreadCount() == 0; }, 60000));

  // Script > Edit: the saved text is back; a broken change is listed, a click on the error
  // goes to it, and the source alone is saved when the user agrees.
  const std::string compiled = readFile(qbc);
  const std::string broken = "Sub Main\n  MsgBox \"edited here\"\n  x = (1 +\nEnd Sub\n";
  chosen = {src};
  boxes.answers = {plat::IDYES};
  whenModal("ScriptEditor", [&](QWidget* w) {
    auto* ed = qobject_cast<basic::ScriptEditor*>(w);
    ASSERT_TRUE(ed);
    EXPECT_EQ(QString::fromStdString(text), ed->text()->toPlainText());
    replaceText(ed, QString::fromStdString(broken));
    ed->findChild<QPushButton*>("Compile")->click();
    ASSERT_FALSE(ed->errors().empty());
    EXPECT_EQ(3, ed->errors()[0].line);
    QListWidget* list = ed->errorList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(2, ed->text()->textCursor().blockNumber());
    ed->resize(720, 420);
    shot(ed, "script-editor-errors.png");
    click(ed, "1");
  });
  command(c, sessionui::ID_SCRIPT_EDIT);
  ASSERT_TRUE(waitFor([&] { return handled == 2 && !QApplication::activeModalWidget(); }));
  ASSERT_EQ(1u, boxes.shown.size());
  EXPECT_NE(boxes.shown[0].text.find("compiled script stays as it was"), std::string::npos);
  EXPECT_EQ(broken, readFile(src));
  EXPECT_EQ(compiled, readFile(qbc));

  // Close after a change, not saved: both files stay.
  chosen = {src};
  boxes.answers = {plat::IDNO};
  whenModal("ScriptEditor", [&](QWidget* w) {
    auto* ed = qobject_cast<basic::ScriptEditor*>(w);
    replaceText(ed, "Sub Main\nEnd Sub\n");
    click(ed, "2");
  });
  command(c, sessionui::ID_SCRIPT_EDIT);
  ASSERT_TRUE(waitFor([&] { return handled == 3 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(2u, boxes.shown.size());
  EXPECT_EQ(broken, readFile(src));
  EXPECT_EQ(compiled, readFile(qbc));
  // A new file closed without saving is not made.
  chosen = {homePath("scripts/never.qbs")};
  whenModal("ScriptEditor", [&](QWidget* w) { click(w, "2"); });
  command(c, sessionui::ID_SCRIPT_NEW_FILE);
  ASSERT_TRUE(waitFor([&] { return handled == 4 && !QApplication::activeModalWidget(); }));
  EXPECT_FALSE(fs::exists(homePath("scripts/never.qbs")));
  // No stray file beside them.
  int files = 0;
  for (auto& e : fs::directory_iterator(homePath("scripts"))) files += e.is_regular_file();
  EXPECT_EQ(2, files);
}

TEST_F(ScriptEditing, SaveThatCannotBeWrittenKeepsTheOldSourceAndCompiledScript) {
  ASSERT_TRUE(start());
  session::SessionContext* c = session();
  ASSERT_TRUE(c);
  const std::string src = homePath("full/s.qbs"), qbc = homePath("full/s.qbc");
  const std::string old = "Sub Main\nEnd Sub\n";
  write(src, old);
  ASSERT_EQ(1, shell::neighbours().scriptCompile(c, src, false));
  const std::string compiled = readFile(qbc);
  boxes.shown.clear();
  // A disk that takes no more than 64 bytes a file (as a full one would stop the write).
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit was{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &was));
  chosen = {src};
  whenModal("ScriptEditor", [&](QWidget* w) {
    auto* ed = qobject_cast<basic::ScriptEditor*>(w);
    replaceText(ed, QString("Sub Main\n") + QString("  ' a long comment line\n").repeated(10) + "End Sub\n");
    rlimit small = was;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    click(ed, "1");
  });
  command(c, sessionui::ID_SCRIPT_EDIT);
  bool done = waitFor([&] { return handled == 1 && !QApplication::activeModalWidget(); });
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, SIG_DFL);
  ASSERT_TRUE(done);
  EXPECT_EQ(1u, boxesWith("could not be written"));
  EXPECT_EQ(old, readFile(src));
  EXPECT_EQ(compiled, readFile(qbc));
  int files = 0;
  for (auto& e : fs::directory_iterator(homePath("full"))) files += e.is_regular_file();
  EXPECT_EQ(2, files);  // no temporary file left behind
}

TEST_F(ScriptEditing, ProjectEditorInsertsBeforeTheSelectionRefusesCompiledScriptsEditsCompilesAndSaves) {
  ASSERT_TRUE(start());
  session::SessionContext* c = session();
  ASSERT_TRUE(c);
  const std::string dir = homePath("proj");
  write(dir + "/a.qbs", "Sub Main\n  x = 1\nEnd Sub\n");
  write(dir + "/b.qbs", "Sub Helper\nEnd Sub\n");
  write(dir + "/c.qbs", "Sub Other\nEnd Sub\n");
  write(dir + "/d.qbc", "not a source");
  const std::string qbp = dir + "/work.qbp";

  // Script > New > Project: the file is made empty and the list shows nothing.
  chosen = {qbp};
  whenModal("1899", [&](QWidget* w) {
    EXPECT_EQ("Script Project - work.qbp", w->windowTitle().toStdString());
    EXPECT_TRUE(fs::exists(qbp));
    auto* list = w->findChild<QListWidget*>("1134");
    ASSERT_TRUE(list);
    EXPECT_EQ(0, list->count());
    QTimer::singleShot(0, [this, w] { w->findChild<QPushButton*>("2")->click(); });
  });
  command(c, sessionui::ID_SCRIPT_NEW_PROJECT);
  ASSERT_TRUE(waitFor([&] { return handled == 1 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ("", readFile(qbp));

  // Script > Edit on the project: Add, Add, then Add with the second selected; a compiled
  // script is refused.
  chosen = {qbp, dir + "/a.qbs", dir + "/b.qbs", dir + "/c.qbs", dir + "/d.qbc"};
  auto items = [](QListWidget* l) {
    std::vector<std::string> v;
    for (int k = 0; k < l->count(); ++k) v.push_back(fs::path(l->item(k)->text().toStdString()).filename());
    return v;
  };
  // Every step runs inside the dialog's own loop; each arms the next one.
  auto removeCompileAndCancel = [&](QWidget* w) {
    // Back from the editor: it saved the entry's source and its compiled script.
    EXPECT_EQ("Sub Main\n  x = 2\nEnd Sub\n", readFile(dir + "/a.qbs"));
    EXPECT_TRUE(fs::exists(dir + "/a.qbc"));
    auto* list = w->findChild<QListWidget*>("1134");
    list->setCurrentRow(1);
    w->findChild<QPushButton*>("1130")->click();  // c.qbs
    EXPECT_EQ((std::vector<std::string>{"a.qbs", "b.qbs"}), items(list));
    w->findChild<QPushButton*>("1039")->click();
    // The list was written first, then every entry compiled: one summary box.
    EXPECT_EQ(dir + "/a.qbs\r\n" + dir + "/b.qbs\r\n", readFile(qbp));
    EXPECT_TRUE(fs::exists(dir + "/b.qbc"));
    EXPECT_FALSE(fs::exists(dir + "/c.qbc"));
    EXPECT_EQ(1u, boxesWith("work.qbp compiled without errors"));
    // Cancel keeps what Compile wrote.
    list->setCurrentRow(0);
    chosen = {dir + "/c.qbs"};
    w->findChild<QPushButton*>("1033")->click();
    EXPECT_EQ(3, list->count());
    click(w, "2");
  };
  auto editEntry = [&](QWidget* e) {
    auto* ed = qobject_cast<basic::ScriptEditor*>(e);
    ASSERT_TRUE(ed);
    EXPECT_EQ("Script Editor - " + dir + "/a.qbs", ed->windowTitle().toStdString());
    replaceText(ed, "Sub Main\n  x = 2\nEnd Sub\n");
    whenModal("1899", removeCompileAndCancel);
    click(ed, "1");
  };
  whenModal("1899", [&](QWidget* w) {
    auto* list = w->findChild<QListWidget*>("1134");
    auto* add = w->findChild<QPushButton*>("1033");
    add->click();
    add->click();
    EXPECT_EQ((std::vector<std::string>{"a.qbs", "b.qbs"}), items(list));
    list->setCurrentRow(1);
    add->click();
    EXPECT_EQ((std::vector<std::string>{"a.qbs", "c.qbs", "b.qbs"}), items(list));
    add->click();  // d.qbc
    EXPECT_EQ((std::vector<std::string>{"a.qbs", "c.qbs", "b.qbs"}), items(list));
    EXPECT_EQ(1u, boxesWith("Only script sources"));
    shot(w, "project-editor.png");
    // Edit opens the selected source in the script editor.
    list->setCurrentRow(0);
    whenModal("ScriptEditor", editEntry);
    click(w, "1060");
  });
  int was = handled;
  command(c, sessionui::ID_SCRIPT_EDIT);
  ASSERT_TRUE(waitFor([&] { return handled == was + 3 && !QApplication::activeModalWidget(); }, 60000));
  EXPECT_EQ(dir + "/a.qbs\r\n" + dir + "/b.qbs\r\n", readFile(qbp));

  // A loaded entry that is no source is not edited; a double click is Edit; OK writes the list.
  write(qbp, "d.qbc\r\n" + dir + "/b.qbs\r\n");
  chosen = {qbp};
  size_t before = boxesWith("Only script sources");
  whenModal("1899", [&](QWidget* dlg) {
    auto* l = dlg->findChild<QListWidget*>("1134");
    EXPECT_EQ((std::vector<std::string>{"d.qbc", "b.qbs"}), items(l));
    l->setCurrentRow(0);
    dlg->findChild<QPushButton*>("1060")->click();
    EXPECT_EQ(before + 1, boxesWith("Only script sources"));
    QTest::mousePress(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(0)).center());
    QTest::mouseRelease(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(0)).center());
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(0)).center());
    EXPECT_EQ(before + 2, boxesWith("Only script sources"));
    // OK writes the list as it stands.
    l->setCurrentRow(0);
    dlg->findChild<QPushButton*>("1130")->click();
    click(dlg, "1");
  });
  was = handled;
  command(c, sessionui::ID_SCRIPT_EDIT);
  ASSERT_TRUE(waitFor([&] { return handled == was + 1 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(dir + "/b.qbs\r\n", readFile(qbp));
}

}  // namespace
