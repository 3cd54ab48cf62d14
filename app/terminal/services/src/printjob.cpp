/*
 * Prints session text on a printer or writes it to a file on a background thread, one running job
 * per session. printSelection and printToPrinterNow collect text and printer; printJobStart lists
 * the job in jobs() and starts jobThread, which works through the text with nextLine. When done,
 * the thread posts retire to the UI thread, which joins it and deletes its dialog. printEndJob
 * does the same at once, after setting aborted. jobs() has no lock, so the functions that use it
 * belong on the UI thread.
 */
#include "termsvc/printjob.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/record.h"
#include "shell/globals.h"
#include "termsvc/cp437.h"
#include "termsvc/services.h"
#include "ztsf/format.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace termsvc {

namespace {

// The map's shared_ptr owns a job from the session's side; printJob in the session is a plain
// pointer that must be cleared when the entry goes.
std::map<session::SessionContext*, std::shared_ptr<PrintJob>>& jobs() {
  static std::map<session::SessionContext*, std::shared_ptr<PrintJob>> m;
  return m;
}
// The number tells a session's jobs apart, as the session's address alone cannot.
uint64_t g_nextJob = 1;
PrintDialogRunner g_dialogRunner;

// The job thread never waits for the UI thread: what it shows is posted there.
void onUiThread(std::function<void()> fn) {
  // Without an application object the call is dropped.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void report(uint32_t number, const std::string& arg = {}) {
  // The lambda runs later, when the caller's string may be gone, so it holds a copy.
  std::string a = arg;
  onUiThread([number, a] {
    if (number == 257)
      ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 257, ztutil::utilErrorText(262, nullptr).c_str());
    else
      ztutil::utilErrorReport(0, plat::MB_ICONSTOP, number, a.empty() ? nullptr : a.c_str());
  });
}

// Takes the ended job off its session (UI thread), unless printEndJob already did.
void retire(session::SessionContext* c, uint64_t id) {
  auto it = jobs().find(c);
  // If job 1 has finished and job 2 was started before the posted call runs, the entry holds id 2
  // and is left alone.
  if (it == jobs().end() || it->second->id != id) return;
  // Holds the job through the erase, which drops the map's reference.
  std::shared_ptr<PrintJob> job = it->second;
  jobs().erase(it);
  // Destroying a thread object that is still joinable ends the program, so it is joined first.
  // This is quick, as posting this call was the thread's last step.
  if (job->thread.joinable()) job->thread.join();
  if (job->dialog) delete job->dialog.data();
  if (c->printJob == job.get()) c->printJob = nullptr;
}

int checkResult(PrintJob& job, int v) {
  // Only negative values with bit 0x4000 set are errors. Small ones such as -5 have it; -32768
  // does not and gives 0.
  if (v >= 0 || !(v & 0x4000)) return 0;
  switch (v) {
    case -5: report(257); break;
    case -4: report(273); break;
    // Counts as an error for the caller but shows no message.
    case -3: break;
    default:
      // After a cancel the general failure is expected and stays unreported.
      if (!job.aborted) report(1068);
  }
  return 1;
}

// One line of the text from the current position: up to and including its line feed, or to
// the end of the text.
std::string nextLine(PrintJob& job) {
  // currentLine is a byte offset into the text, not a line number. "ab\ncd" gives "ab\n" and moves
  // it to 3, then "cd" and moves it to 5. Callers check it against the text size first, as at the
  // end the result is empty.
  size_t at = job.currentLine;
  size_t lf = job.text.find('\n', at);
  size_t end = lf == std::string::npos ? job.text.size() : lf + 1;
  job.currentLine = end;
  return job.text.substr(at, end - at);
}

void runFileJob(PrintJob& job) {
  // A cancel takes effect between lines, and what was written before it stays in the file.
  while (!job.aborted && job.currentLine < job.text.size()) {
    // Whole lines are written, however long.
    std::string line = nextLine(job);
    if (!ztsf::writeAll(job.file, reinterpret_cast<const uint8_t*>(line.data()), line.size())) {
      report(1064, job.fileName);
      break;
    }
  }
  ::close(job.file);
  job.file = -1;
}

void runPrinterJob(PrintJob& job) {
  QPrinter& printer = *job.printer;
  printer.setDocName(job.title);
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (!job.aborted) report(1068);
    return;
  }
  QFont font("Monospace");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSize(10);
  painter.setFont(font);
  QFontMetrics fm = painter.fontMetrics();
  int height = std::max(fm.height(), 1);
  int pageHeight = painter.viewport().height();
  // Lines that fit on a page, at least one so that the page count always moves on. A page height
  // of 2000 with a font height of 40 and no leading gives 50.
  job.linesPerPage = std::max(1, pageHeight / (height + std::max(fm.leading(), 0)));
  // Separate from job.aborted because a failed page change also has to abort the document.
  bool aborted = false;
  while (job.currentLine < job.text.size()) {
    if (job.aborted) {
      aborted = true;
      break;
    }
    std::string line = nextLine(job);
    // A longer line is cut at 256 bytes, not wrapped; the rest is not printed.
    if (line.size() > 256) line.resize(256);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\0')) line.pop_back();
    // An empty line draws nothing but still takes up its place on the page.
    if (!line.empty())
      painter.drawText(0, job.lineOnPage * height + fm.ascent(), QString::fromStdU16String(cp437ToUnicode(line)));
    // A new page is begun only while text remains, so 50 lines at 50 per page do not leave a blank
    // second page.
    if (++job.lineOnPage >= job.linesPerPage && job.currentLine < job.text.size()) {
      job.lineOnPage = 0;
      ++job.pagesDone;
      if (!printer.newPage()) {
        if (!job.aborted) report(1068);
        aborted = true;
        break;
      }
    }
  }
  // The abort must come before end, which would complete the document.
  if (aborted) printer.abort();
  painter.end();
}

// The job comes as a shared_ptr by value, so it outlives its entry in jobs() for as long as the
// thread runs.
void jobThread(std::shared_ptr<PrintJob> job) {
  plat::setCurrentThreadPriority(plat::ThreadPriority::Lowest);
  if (job->printer)
    runPrinterJob(*job);
  else
    runFileJob(*job);
  // The thread alone lets go of the job's parts.
  job->text.clear();
  job->text.shrink_to_fit();
  job->printer.reset();
  // Set after the printer and text are released. From here printRunningJob no longer reports the
  // job, so a new one may start even before retire has run.
  job->finished = true;
  session::SessionContext* c = job->context;
  uint64_t id = job->id;
  // Session address and id are passed instead of the job. retire first uses the address as a mere
  // key, so nothing is touched if printEndJob has already removed the entry.
  onUiThread([c, id] { retire(c, id); });
}

// Fills each %s in turn with title, printer and port. Surplus places become empty, and inserted
// text is not scanned again, so a title containing "%s" stays as it is.
QString formatted3138(const QString& title, const QString& printer, const QString& port) {
  QString f = QString::fromUtf8(ztutil::utilText(3138));
  QStringList args{title, printer, port};
  QString out;
  int k = 0;
  for (int i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
      out += k < args.size() ? args[k++] : QString();
      ++i;
    } else {
      out += f[i];
    }
  }
  return out;
}

}  // namespace

// One record for the whole process, overwritten by each printer job that printJobStart sets up.
LastPrinter& lastPrinter() {
  static LastPrinter p;
  return p;
}

void setPrintDialogRunner(PrintDialogRunner r) { g_dialogRunner = std::move(r); }

PrintingDialog::PrintingDialog(const std::shared_ptr<PrintJob>& job, const QString& title, const QString& printer,
                               const QString& port, QWidget* parent)
    : shell::ZTDialog(1887, parent), job_(job) {
  setWindowTitle(tr("Printing"));
  savedHelp_ = shell::g_helpContext;
  auto* top = new QVBoxLayout(this);
  text_ = new QLabel(tr("Now printing"), this);
  text_->setObjectName("1629");
  text_->setText(formatted3138(title, printer, port));
  top->addWidget(text_);
  auto* box = new QDialogButtonBox(this);
  box->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("2");
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(box);
  // Not modal, so the session stays usable while the job prints.
  setModal(false);
}

PrintingDialog::~PrintingDialog() = default;

void PrintingDialog::reject() {
  // Cancel only sets the flag, and the thread stops at its next line. The job may already be gone,
  // hence the lock.
  if (auto j = job_.lock()) j->aborted = true;
  QDialog::reject();
}

// A job that has finished but still waits for retire counts as none. The pointer stays owned by
// jobs() and is valid only until the job is taken off.
PrintJob* printRunningJob(session::SessionContext& c) {
  auto it = jobs().find(&c);
  if (it == jobs().end() || it->second->finished) return nullptr;
  return it->second.get();
}

// A printer makes it a print job; without one the text goes to fileName. Returns null for empty
// text, while another job runs, or when the file cannot be opened.
PrintJob* printJobStart(session::SessionContext& c, std::string text, std::unique_ptr<QPrinter> printer,
                        const char* mode, const std::string& fileName) {
  if (text.empty()) return nullptr;
  if (printRunningJob(c)) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1061);
    return nullptr;
  }
  // A job that finished but was not yet taken off is taken off now.
  if (auto it = jobs().find(&c); it != jobs().end()) retire(&c, it->second->id);
  auto job = std::make_shared<PrintJob>();
  job->context = &c;
  job->id = g_nextJob++;
  if (printer) {
    job->printer = std::move(printer);
    job->title = QString::fromStdString(c.record ? session::srecGetSessionName(*c.record) : std::string()).left(79);
    // The printer's name and port as the dialog shows them; output to a file has the file port.
    QString name = job->printer->printerName();
    if (name.isEmpty()) name = job->printer->outputFormat() == QPrinter::PdfFormat ? QStringLiteral("PDF") : QString();
    lastPrinter().name = name;
    lastPrinter().port = job->printer->outputFileName().isEmpty() ? name : QString::fromUtf8(ztutil::utilText(3395));
    job->printerName = lastPrinter().name;
    job->port = lastPrinter().port;
  } else {
    // Only "a" appends; a null mode or any other string empties the file first.
    int flags = std::string(mode ? mode : "w") == "a" ? O_WRONLY | O_APPEND | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC;
    // O_CLOEXEC keeps the descriptor out of programs started while the job runs.
    job->file = ::open(fileName.c_str(), flags | O_CLOEXEC, 0644);
    if (job->file < 0) {
      ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1062);
      // The job is not listed yet, so there is nothing to undo.
      return nullptr;
    }
    job->fileName = fileName;
  }
  job->text = std::move(text);
  jobs()[&c] = job;
  c.printJob = job.get();
  if (job->printer && QApplication::instance()) {
    // The dialog has no parent; retire or printEndJob deletes it.
    job->dialog = new PrintingDialog(job, job->title, job->printerName, job->port, nullptr);
    job->dialog->show();
  }
  // Started last, because the thread reads the job's text, printer and file without a lock and
  // they must be in place by then.
  job->thread = std::thread(jobThread, job);
  return job.get();
}

// Blocks until the thread has stopped. The entry is erased first, so a retire already posted finds
// nothing. A session must end its job this way before it goes away, since retire writes to the
// session of a listed job.
void printEndJob(session::SessionContext& c) {
  auto it = jobs().find(&c);
  if (it == jobs().end()) return;
  std::shared_ptr<PrintJob> job = it->second;
  jobs().erase(it);
  // The thread is told to stop and waited for; it ends the document and frees what it used.
  job->aborted = true;
  if (job->thread.joinable()) job->thread.join();
  if (job->dialog) delete job->dialog.data();
  if (c.printJob == job.get()) c.printJob = nullptr;
}

int printCheckResult(session::SessionContext&, PrintJob* job, int v) { return job ? checkResult(*job, v) : 0; }

bool printWaitIdle(session::SessionContext& c, int timeoutMs) {
  uint64_t end = plat::nowMs() + uint64_t(timeoutMs);
  // Jobs leave the map through a queued retire, so events must be processed here; mere sleeping
  // would always run into the timeout. A finished job still listed counts as busy.
  while (jobs().count(&c)) {
    if (plat::nowMs() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

std::unique_ptr<QPrinter> printGetDefaultPrinter() {
  QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull() || info.printerName().isEmpty()) return nullptr;
  return std::make_unique<QPrinter>(info);
}

namespace {

// The text to print: the scratch pad's selection when it has the focus, else the terminal's;
// `all` takes everything selectable.
std::string printText(session::SessionContext& c, bool all, bool* present) {
  TextSource& s = textSource(c);
  *present = false;
  // In the pad the selection is taken even when `all` is set.
  if (s.scratchPadHasFocus()) {
    std::string t = scratchPadSelectionOf(s, false);
    *present = !t.empty();
    return t;
  }
  TermPos a = s.selectionStart(), b = s.selectionEnd();
  *present = !(a == b);
  if (all) {
    int rows = 0, columns = 0;
    s.screenSize(&rows, &columns);
    // With 300 backscroll lines and a screen of 24 rows by 80 columns the range runs from row -300
    // to column 80 of row 24. Without backscroll it starts at row 1, as there is no row 0.
    // *present still tells of the user's own selection.
    a = TermPos{0, -s.backscrollCount()};
    if (a.row == 0) a.row = 1;
    b = TermPos{columns, rows};
  }
  return s.copyRange(a, b, true);
}

}  // namespace

int printSelection(session::SessionContext& c, QWidget* owner) {
  if (printRunningJob(c)) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1061);
    return 0;
  }
  bool present = false;
  // Called only to learn whether something is selected, which decides if the dialog offers and
  // preselects that choice.
  printText(c, false, &present);
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  bool selectionOnly = present;
  uint32_t saved = shell::g_helpContext;
  // The help context belongs to the dialog while it is open and is put back before any return.
  shell::g_helpContext = 53296;
  bool go = false;
  if (g_dialogRunner) {
    go = g_dialogRunner(*printer, present, &selectionOnly, owner);
  } else {
    QPrintDialog d(printer.get(), owner);
    d.setOption(QAbstractPrintDialog::PrintSelection, present);
    d.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (present) d.setPrintRange(QAbstractPrintDialog::Selection);
    go = d.exec() == QDialog::Accepted;
    selectionOnly = d.printRange() == QAbstractPrintDialog::Selection;
  }
  shell::g_helpContext = saved;
  if (!go) return 0;
  // The text is read after the dialog has closed, so it is what the terminal holds now and follows
  // the choice made there.
  std::string text = printText(c, !selectionOnly, &present);
  if (text.empty()) return 0;
  return printJobStart(c, std::move(text), std::move(printer), nullptr, {}) ? 1 : 0;
}

// Prints without a dialog on the default printer. With nothing selected it returns 0 without a
// message and does not fall back to the whole screen.
int printToPrinterNow(session::SessionContext& c) {
  if (printRunningJob(c)) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1061);
    return 0;
  }
  std::unique_ptr<QPrinter> printer = printGetDefaultPrinter();
  if (!printer) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1067);
    return 0;
  }
  bool present = false;
  std::string text = printText(c, false, &present);
  if (!present || text.empty()) return 0;
  return printJobStart(c, std::move(text), std::move(printer), nullptr, {}) ? 1 : 0;
}

}  // namespace termsvc
