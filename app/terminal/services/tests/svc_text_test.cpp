// Text between the terminal, the clipboard, the host, files and the scratch pad, on a session
// with a real engine thread behind a socketpair line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>

#include "svc_fixture.h"
#include "termsvc/clipboard.h"
#include "termsvc/cp437.h"
#include "termsvc/dialogs.h"
#include "termsvc/engine_source.h"
#include "termsvc/entry.h"
#include "termsvc/printjob.h"

using namespace termsvc;
using svctest::readFile;
using svctest::writeFile;

namespace {

struct TextServices : ::testing::Test {
  svctest::Session s;
  testenv::Boxes boxes;
  void SetUp() override {
    ASSERT_TRUE(s.c);
    ASSERT_GE(s.host, 0);
    boxes.install();
    // Three rows of text and a fourth with trailing blanks.
    ASSERT_TRUE(s.hostSends("first row\r\nsecond  row   \r\n\x82t\x8a row\r\nlast", "last"));
  }
  EngineTextSource& engine() { return static_cast<EngineTextSource&>(s.src()); }
  void select(TermPos a, TermPos b) { s.src().selectRange(a, b); }
  size_t boxesWith(const std::string& part) { return svctest::boxesWith(boxes, part); }
};

}  // namespace

TEST(Cp437, BothWays) {
  struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {{"plain\r\n\t", u"plain\r\n\t"},
               {"\x82t\x8a", u"\u00e9t\u00e8"},
               {"\xb3\xc4\xda\xbf", u"\u2502\u2500\u250c\u2510"},
               {"\xe1\xf8\xfe\xff", u"\u00df\u00b0\u25a0\u00a0"}};
  for (auto& c : cases) {
    EXPECT_EQ(cp437ToUnicode(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(unicodeToCp437(c.text), c.bytes) << c.bytes;
  }
  // Characters the set has no byte for become "?", one for each character.
  EXPECT_EQ(unicodeToCp437(u"a\u20acb\U0001F600c"), "a?b?c");
}

TEST_F(TextServices, CopyPutsTheSelectionOnTheClipboardAndPasteSendsItBack) {
  struct {
    TermPos a, b;
    std::u16string clipboard;
  } cases[] = {
      {{0, 1}, {5, 1}, u"first"},
      {{5, 1}, {0, 1}, u"first"},                                // given end first
      {{6, 1}, {6, 2}, u"row\r\nsecond"},                        // across rows
      {{0, 2}, {80, 2}, u"second  row"},                         // trailing blanks dropped
      {{0, 3}, {80, 3}, u"\u00e9t\u00e8 row"},                   // the PC set as Unicode
  };
  for (auto& c : cases) {
    QApplication::clipboard()->clear();
    select(c.a, c.b);
    EXPECT_EQ(txtCmdCopy(*s.c, nullptr), 1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdU16String(), c.clipboard);
    EXPECT_TRUE(s.src().selectionStart() == s.src().selectionEnd());  // the selection is cleared
  }
  // An empty selection copies nothing and leaves the clipboard.
  select({3, 1}, {3, 1});
  EXPECT_EQ(txtCmdCopy(*s.c, nullptr), 0);
  EXPECT_EQ(QApplication::clipboard()->text().toStdU16String(), u"\u00e9t\u00e8 row");

  // Paste sends the clipboard's text to the host in the PC set; no byte: "?".
  QApplication::clipboard()->setText(QString::fromStdU16String(u"caf\u00e9 \u20ac"));
  EXPECT_EQ(txtCmdPaste(*s.c, nullptr), 1);
  EXPECT_EQ(s.hostReads(6), "caf\x82 ?");
  // With the scratch pad focused the text goes there instead.
  engine().setScratchPadFocus(true);
  EXPECT_EQ(txtCmdPaste(*s.c, nullptr), 1);
  EXPECT_EQ(engine().scratchPad(), "caf\x82 ?");
  EXPECT_EQ(s.hostDrain(), "");
}

TEST_F(TextServices, CopyToHostSendsTheSelectionWithCrLineEnds) {
  struct {
    uint32_t command;
    TermPos a, b;
    std::string sent;
  } cases[] = {
      {33150, {0, 1}, {6, 2}, "first row\rsecond"},
      {33152, {0, 1}, {6, 2}, "first row\rsecond\r"},  // with Enter: one CR more
      {33152, {0, 4}, {4, 4}, "last\r"},
  };
  for (auto& c : cases) {
    select(c.a, c.b);
    EXPECT_EQ(termsvcCommand(*s.c, nullptr, c.command), 1) << c.command;
    EXPECT_EQ(s.hostReads(c.sent.size()), c.sent) << c.command;
    EXPECT_EQ(s.hostDrain(), "") << c.command;
  }
  // The scratch pad's selection, each line less one trailing blank, CR LF between the lines.
  engine().scratchPad() = "one \ntwo  \nthree";
  engine().setScratchPadFocus(true);
  engine().selectInScratchPad(0, int(engine().scratchPad().size()));
  EXPECT_EQ(txtCmdCopyToHostWithEnter(*s.c, nullptr), 1);
  EXPECT_EQ(s.hostReads(15), "one\rtwo \rthree\r");  // the link sends CR LF as one CR
}

TEST_F(TextServices, CopyToFileAppendsOrOverwritesAndAddsTxt) {
  std::string folder = svctest::fs::path(s.path).parent_path().string();
  writeFile(folder + "/notes.TXT", "old text that is longer than the new\r\n");
  struct {
    const char* typed;
    bool overwrite;
    std::string file, content;
  } cases[] = {
      {"notes", false, "notes.TXT", "old text that is longer than the new\r\nfirst row\r\nsecond"},
      {"notes", true, "notes.TXT", "first row\r\nsecond"},
      {"kept.log", false, "kept.log", "first row\r\nsecond"},
  };
  for (auto& c : cases) {
    select({0, 1}, {6, 2});
    svctest::onModal<CopyFileDialog>([&](CopyFileDialog* d) {
      d->name()->setEditText(c.typed);
      (c.overwrite ? d->overwrite() : d->append())->setChecked(true);
      if (c.file == "kept.log") d->grab().save(testenv::screenshotDir() + "/copy-to-file.png");
      d->findChild<QPushButton*>("1392")->click();
    });
    EXPECT_EQ(txtCmdCopyToFile(*s.c, nullptr), 1) << c.typed;
    ASSERT_TRUE(printWaitIdle(*s.c, 10000));
    EXPECT_EQ(readFile(folder + "/" + c.file), c.content) << c.typed;
  }
  // A name that cannot be written: 1062, and the dialog stays until cancelled.
  select({0, 1}, {6, 2});
  svctest::onModal<CopyFileDialog>([&](CopyFileDialog* d) {
    d->name()->setEditText("no/such/folder/x");
    d->findChild<QPushButton*>("1392")->click();
    EXPECT_TRUE(d->isVisible());
    d->reject();
  });
  EXPECT_EQ(txtCmdCopyToFile(*s.c, nullptr), 0);
  EXPECT_EQ(boxesWith(ztutil::utilText(1062)), 1u);
}

TEST_F(TextServices, PasteFromFileSendsOrPastesTheFileExactly) {
  std::string folder = svctest::fs::path(s.path).parent_path().string();
  writeFile(folder + "/send.txt", std::string("abc\r\ndef", 8));
  writeFile(folder + "/empty.txt", "");
  struct {
    const char* typed;
    bool host;
    std::string sent, pad;
    size_t warnings;
  } cases[] = {
      {"send.txt", true, "abc\rdef", "", 0},
      {"send.txt", false, "", "abc\r\ndef", 0},  // exactly the file's bytes, no zero byte more
      {"empty.txt", true, "", "", 1},
      {"missing.txt", false, "", "", 1},
  };
  for (auto& c : cases) {
    engine().scratchPad().clear();
    engine().selectInScratchPad(0, 0);
    boxes.shown.clear();
    svctest::onModal<PasteFileDialog>([&](PasteFileDialog* d) {
      d->name()->setEditText(c.typed);
      (c.host ? d->host() : d->scratchPad())->setChecked(true);
      if (c.host && c.warnings == 0) d->grab().save(testenv::screenshotDir() + "/paste-from-file.png");
      d->findChild<QPushButton*>("1")->click();
      if (d->isVisible()) d->reject();
    });
    EXPECT_EQ(txtCmdPasteFromFile(*s.c, nullptr), c.warnings ? 0 : 1) << c.typed;
    EXPECT_EQ(s.hostReads(c.sent.size(), c.sent.empty() ? 100 : 10000), c.sent) << c.typed;
    EXPECT_EQ(engine().scratchPad(), c.pad) << c.typed;
    EXPECT_EQ(boxesWith(ztutil::utilText(1088)), c.warnings) << c.typed;
  }
}

TEST_F(TextServices, CopyLinkPutsTheMatchedItem) {
  auto linkOnClipboard = [] {
    const QMimeData* m = QApplication::clipboard()->mimeData();
    QByteArray d = m ? m->data(kLinkMimeType) : QByteArray();
    return std::string(d.constData(), size_t(d.size()));
  };
  using namespace std::string_literals;
  struct {
    const char* typed;
    std::string link;  // empty: nothing put, the dialog stays
  } cases[] = {
      {"SessionData3", "TELVANE\0Library BBS\0SessionData3\0\0"s},
      {"port", "TELVANE\0Library BBS\0PortType\0\0"s},  // the item matched, not the text typed
      {"userid", "TELVANE\0Library BBS\0UserID\0\0"s},
      {"Nothing", ""},
  };
  for (auto& c : cases) {
    QApplication::clipboard()->clear();
    bool stayed = false;
    svctest::onModal<CopyLinkDialog>([&](CopyLinkDialog* d) {
      d->item()->setEditText(c.typed);
      if (std::string(c.typed) == "port") d->grab().save(testenv::screenshotDir() + "/copy-link.png");
      d->findChild<QPushButton*>("1")->click();
      stayed = d->isVisible();
      if (stayed) d->reject();
    });
    EXPECT_EQ(txtCmdCopyLink(*s.c, nullptr), c.link.empty() ? 0 : 1) << c.typed;
    EXPECT_EQ(linkOnClipboard(), c.link) << c.typed;
    EXPECT_EQ(stayed, c.link.empty()) << c.typed;
  }
}

TEST_F(TextServices, PatternSearchAsksForThePattern) {
  // Cancelling the pattern dialog keeps Copy Link open; an empty pattern keeps the pattern dialog.
  bool linkStayed = false, patternStayed = false;
  svctest::onModal<CopyLinkDialog>([&](CopyLinkDialog* d) {
    d->item()->setEditText("Pattern");
    svctest::onModal<LinkPatternDialog>([&](LinkPatternDialog* pd) {
      pd->findChild<QPushButton*>("1")->click();
      patternStayed = pd->isVisible();
      pd->reject();
    });
    d->findChild<QPushButton*>("1")->click();
    linkStayed = d->isVisible();
    svctest::onModal<LinkPatternDialog>([&](LinkPatternDialog* pd) {
      pd->pattern()->setText("ready>");
      pd->kind()->setCurrentRow(2);
      pd->grab().save(testenv::screenshotDir() + "/copy-link-pattern.png");
      pd->findChild<QPushButton*>("1")->click();
    });
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_EQ(txtCmdCopyLink(*s.c, nullptr), 1);
  EXPECT_TRUE(patternStayed);
  EXPECT_TRUE(linkStayed);
  EXPECT_EQ(serviceState(*s.c).linkPattern, std::string("\x03ready>"));
  QByteArray d = QApplication::clipboard()->mimeData()->data(kLinkMimeType);
  EXPECT_EQ(std::string(d.constData(), size_t(d.size())), std::string("TELVANE\0Library BBS\0PatternSearch\0\0", 35));
}

TEST_F(TextServices, ScratchPadSelectionTakesWholeLines) {
  const std::string longLine(300, 'w');
  struct {
    std::string pad;
    int start, end;
    bool raw;
    std::string text;
  } cases[] = {
      {"one line ", 0, 9, false, "one line"},  // one trailing blank dropped
      {"one line  ", 0, 10, true, "one line "},
      {"ab \ncd \nef", 1, 9, false, "b\r\ncd\r\ne"},
      {"ab \ncd \nef", 1, 9, true, "b cd e"},
      {longLine + "\n" + longLine + "x", 0, 602, false, longLine + "\r\n" + longLine + "x"},
  };
  for (auto& c : cases) {
    engine().scratchPad() = c.pad;
    engine().selectInScratchPad(c.start, c.end);
    EXPECT_EQ(scratchPadSelectionOf(s.src(), c.raw), c.text) << c.pad.substr(0, 20);
  }
}

TEST_F(TextServices, SendButtonsSendEveryLineOfTheScratchPad) {
  struct {
    int crFlag;
    std::string sent;
  } cases[] = {
      {1, "first\rsecond \rthird"},  // CR after the first and the second line, nothing after the third
      {0, "first second third"},      // one blank between each two; "second " has its own
  };
  for (auto& c : cases) {
    engine().scratchPad() = "first\nsecond \nthird";
    int closed = 0;
    EXPECT_EQ(txtSendScratchPad(*s.c, c.crFlag, [&] { ++closed; }), 1);
    EXPECT_EQ(s.hostReads(c.sent.size()), c.sent) << c.crFlag;
    EXPECT_EQ(s.hostDrain(), "") << c.crFlag;
    EXPECT_EQ(engine().scratchPad(), "");
    EXPECT_EQ(closed, 1);
  }
}
