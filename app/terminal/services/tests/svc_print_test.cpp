// Print jobs painted on a PDF printer and read back with pdftotext, the Printing dialog's
// Cancel, ending a job while its thread runs, one job at a time, and file mode.
#include <gtest/gtest.h>

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <cstdio>

#include "svc_fixture.h"
#include "termsvc/entry.h"
#include "termsvc/printjob.h"
#include "ztutil/texts.h"

using namespace termsvc;
using svctest::readFile;

namespace {

std::string pdfText(const std::string& pdf) {
  std::string cmd = "pdftotext -layout '" + pdf + "' - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char b[4096];
  for (size_t n; (n = fread(b, 1, sizeof b, p)) > 0;) out.append(b, n);
  pclose(p);
  return out;
}

// The pages of pdftotext's output (each ends with a form feed), as their non-empty lines.
std::vector<std::vector<std::string>> pages(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> page;
  std::string line;
  for (char ch : text) {
    if (ch == '\n' || ch == '\f') {
      size_t a = line.find_first_not_of(' ');
      if (a != std::string::npos) page.push_back(line.substr(a, line.find_last_not_of(' ') - a + 1));
      line.clear();
      if (ch == '\f') out.push_back(std::move(page)), page.clear();
    } else {
      line.push_back(ch);
    }
  }
  return out;
}

std::unique_ptr<QPrinter> pdfPrinter(const std::string& path) {
  auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
  p->setOutputFormat(QPrinter::PdfFormat);
  p->setOutputFileName(QString::fromStdString(path));
  return p;
}

std::string numbered(int from, int to, bool finalLf) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "Line " + std::to_string(i) + (i < to || finalLf ? "\r\n" : "");
  return s;
}

struct Printing : ::testing::Test {
  svctest::Session s;
  testenv::Boxes boxes;
  std::string pdf;
  void SetUp() override {
    ASSERT_TRUE(s.c);
    boxes.install();
    pdf = s.dir + "/out.pdf";
  }
  void TearDown() override { printEndJob(*s.c); }
  std::vector<std::vector<std::string>> print(const std::string& text) {
    std::remove(pdf.c_str());
    EXPECT_NE(printJobStart(*s.c, text, pdfPrinter(pdf), nullptr, {}), nullptr);
    EXPECT_TRUE(printWaitIdle(*s.c, 60000));
    return pages(pdfText(pdf));
  }
  size_t boxesWith(const std::string& part) { return svctest::boxesWith(boxes, part); }
};

}  // namespace

TEST_F(Printing, LinesAndPageBreaksInThePdf) {
  // Three lines, the last without a line feed: one page with all three.
  auto p = print("first line\r\nsecond \x82t\x8a line\r\nlast line without LF");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], (std::vector<std::string>{"first line", "second \u00e9t\u00e8 line", "last line without LF"}));

  // A long text fills whole pages: every page but the last holds the same number of lines,
  // in order, none lost.
  p = print(numbered(1, 150, false));
  ASSERT_GE(p.size(), 2u);
  size_t perPage = p[0].size();
  int next = 1;
  for (size_t i = 0; i < p.size(); ++i) {
    if (i + 1 < p.size()) {
      EXPECT_EQ(p[i].size(), perPage) << "page " << i;
    }
    for (auto& line : p[i]) EXPECT_EQ(line, "Line " + std::to_string(next++));
  }
  EXPECT_EQ(next, 151);

  // Exactly a page of lines ending in a line feed prints no extra page; one more starts one.
  int k = int(perPage);
  struct {
    std::string text;
    size_t pages;
  } cases[] = {{numbered(1, k, true), 1}, {numbered(1, k, false), 1}, {numbered(1, k + 1, true), 2}};
  for (auto& c : cases) EXPECT_EQ(print(c.text).size(), c.pages) << c.text.size();
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Printing, CancelEndsTheJobWithoutAMessage) {
  std::string text = numbered(1, 30000, true);
  PrintJob* job = printJobStart(*s.c, text, pdfPrinter(pdf), nullptr, {});
  ASSERT_NE(job, nullptr);
  ASSERT_NE(job->dialog.data(), nullptr);
  EXPECT_EQ(job->dialog->text()->text().toStdString(),
            ztutil::utilFormatText(3138, "Library BBS", job->printerName.toUtf8().constData(),
                                   job->port.toUtf8().constData()));
  job->dialog->grab().save(testenv::screenshotDir() + "/printing.png");
  job->dialog->findChild<QPushButton*>("2")->click();
  ASSERT_TRUE(printWaitIdle(*s.c, 60000));
  EXPECT_EQ(s.c->printJob, nullptr);
  EXPECT_TRUE(boxes.shown.empty());
  // Far fewer pages than the whole text makes, if any.
  EXPECT_LT(pages(pdfText(pdf)).size(), 100u);
}

TEST_F(Printing, EndJobDuringAJobManyTimes) {
  std::string text = numbered(1, 3000, true);
  for (int i = 0; i < 100; ++i) {
    ASSERT_NE(printJobStart(*s.c, text, pdfPrinter(pdf), nullptr, {}), nullptr) << i;
    if (i % 2) QCoreApplication::processEvents();
    printEndJob(*s.c);
    EXPECT_EQ(s.c->printJob, nullptr) << i;
    EXPECT_EQ(printRunningJob(*s.c), nullptr) << i;
  }
  // File mode the same way, and the posted ends of the threads find nothing left to do.
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(printJobStart(*s.c, text, nullptr, "w", s.dir + "/f.txt"), nullptr);
    printEndJob(*s.c);
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Printing, ASecondJobIsRefusedWith1061) {
  std::string text = numbered(1, 40000, true);
  ASSERT_NE(printJobStart(*s.c, text, pdfPrinter(pdf), nullptr, {}), nullptr);
  ASSERT_NE(printRunningJob(*s.c), nullptr);
  EXPECT_EQ(printJobStart(*s.c, "more", pdfPrinter(s.dir + "/two.pdf"), nullptr, {}), nullptr);
  EXPECT_EQ(printJobStart(*s.c, "more", nullptr, "a", s.dir + "/two.txt"), nullptr);
  s.src().selectRange({0, 1}, {5, 1});
  EXPECT_EQ(printSelection(*s.c, nullptr), 0);
  EXPECT_EQ(boxesWith(ztutil::utilText(1061)), 3u);
  EXPECT_FALSE(svctest::fs::exists(s.dir + "/two.txt"));
  printEndJob(*s.c);
  // Once it ended, the next job runs.
  EXPECT_NE(printJobStart(*s.c, "more\r\n", nullptr, "a", s.dir + "/two.txt"), nullptr);
  ASSERT_TRUE(printWaitIdle(*s.c, 10000));
  EXPECT_EQ(readFile(s.dir + "/two.txt"), "more\r\n");
}

TEST_F(Printing, FileModeWritesWholeLines) {
  std::string longLine(1000, 'x');
  std::string text = "short\r\n" + longLine + "\r\nend";
  struct {
    const char* mode;
    std::string before, after;
  } cases[] = {{"w", "a much longer old file that must go entirely\r\n", text},
               {"a", "kept\r\n", "kept\r\n" + text}};
  for (auto& c : cases) {
    svctest::writeFile(s.dir + "/copy.txt", c.before);
    ASSERT_NE(printJobStart(*s.c, text, nullptr, c.mode, s.dir + "/copy.txt"), nullptr);
    ASSERT_TRUE(printWaitIdle(*s.c, 10000));
    EXPECT_EQ(readFile(s.dir + "/copy.txt"), c.after) << c.mode;
  }
  // A file that cannot be opened: 1062, no job.
  EXPECT_EQ(printJobStart(*s.c, text, nullptr, "w", s.dir + "/no/such/x.txt"), nullptr);
  EXPECT_EQ(boxesWith(ztutil::utilText(1062)), 1u);
}

TEST_F(Printing, FilePrintPrintsTheSelectionOrEverything) {
  ASSERT_TRUE(s.hostSends(svctest::numberedLines("row", 1, 30), "row 30"));
  struct {
    bool selectionOnly;
    std::vector<std::string> first;
    size_t lines;
  } cases[] = {{true, {"row 9", "row 10"}, 2}, {false, {"row 1", "row 2"}, 30}};
  for (auto& c : cases) {
    // row 9 is the 2nd screen row: the screen shows rows 8 to 30 and the cursor's row.
    s.src().selectRange({0, 2}, {6, 3});
    setPrintDialogRunner([&](QPrinter& p, bool hasSelection, bool* only, QWidget*) {
      EXPECT_TRUE(hasSelection);
      p.setOutputFormat(QPrinter::PdfFormat);
      p.setOutputFileName(QString::fromStdString(pdf));
      *only = c.selectionOnly;
      return true;
    });
    std::remove(pdf.c_str());
    EXPECT_EQ(txtCmdPrint(*s.c, nullptr), 1);
    ASSERT_TRUE(printWaitIdle(*s.c, 30000));
    std::vector<std::string> all;
    for (auto& page : pages(pdfText(pdf))) all.insert(all.end(), page.begin(), page.end());
    ASSERT_EQ(all.size(), c.lines);
    EXPECT_EQ(all[0], c.first[0]);
    EXPECT_EQ(all[1], c.first[1]);
  }
  EXPECT_EQ(lastPrinter().port.toStdString(), ztutil::utilText(3395));
  setPrintDialogRunner(nullptr);
}

TEST_F(Printing, CopyToPrinterWithoutADefaultPrinter) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a default printer";
  s.src().selectRange({0, 1}, {5, 1});
  EXPECT_EQ(txtCmdCopyToPrinter(*s.c, nullptr), 0);
  EXPECT_EQ(boxesWith(ztutil::utilText(1067)), 1u);
}

TEST_F(Printing, PrintingResultsAndTheirReports) {
  PrintJob job;
  struct {
    int v;
    bool aborted;
    int answer;
    const char* text;  // the report, none when empty
  } cases[] = {
      {1, false, 0, ""},
      {0, false, 0, ""},
      {-5, false, 1, ztutil::utilText(262)},
      {-4, false, 1, ztutil::utilText(273)},
      {-3, false, 1, ""},  // the user's own abort
      {-1, false, 1, ztutil::utilText(1068)},
      {-1, true, 1, ""},  // nothing once the user cancelled
  };
  for (auto& c : cases) {
    boxes.shown.clear();
    job.aborted = c.aborted;
    EXPECT_EQ(printCheckResult(*s.c, &job, c.v), c.answer) << c.v;
    QCoreApplication::processEvents();  // reports are posted to the UI thread
    if (*c.text) {
      ASSERT_EQ(boxes.shown.size(), 1u) << c.v;
      EXPECT_NE(boxes.shown[0].text.find(c.text), std::string::npos) << c.v;
    } else {
      EXPECT_TRUE(boxes.shown.empty()) << c.v;
    }
  }
}

TEST_F(Printing, ThePrintDialogCancelledPrintsNothing) {
  setPrintDialogRunner(nullptr);
  s.src().selectRange({0, 1}, {5, 1});
  uint32_t help = 0;
  svctest::onModal<QPrintDialog>([&](QPrintDialog* d) {
    help = shell::g_helpContext;
    d->grab().save(testenv::screenshotDir() + "/print.png");
    d->reject();
  });
  EXPECT_EQ(txtCmdPrint(*s.c, nullptr), 0);
  EXPECT_EQ(help, 53296u);
  EXPECT_EQ(printRunningJob(*s.c), nullptr);
}
