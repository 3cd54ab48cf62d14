// Printing and text jobs: one background job per session sends a text line by line to a
// printer (painted on a QPrinter in a 10-point fixed font) or to a file (Copy to File), on a
// thread of its own at the lowest priority, with the "Printing" dialog that lets the user
// cancel. The job thread alone ends the document and frees the job's parts.
#pragma once
#include <QPointer>
#include <QPrinter>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "shell/dialogs.h"

class QPrinter;
class QLabel;
class QWidget;

namespace session {
struct SessionContext;
}

namespace termsvc {

struct PrintJob;

// Dialog 1887 "Printing": Cancel sets the job's aborted flag.
class PrintingDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  PrintingDialog(const std::shared_ptr<PrintJob>& job, const QString& title, const QString& printer,
                 const QString& port, QWidget* parent);
  ~PrintingDialog() override;
  QLabel* text() const { return text_; }
  void reject() override;

 private:
  std::weak_ptr<PrintJob> job_;
  QLabel* text_;
  uint32_t savedHelp_;
};

struct PrintJob {
  std::string text;                   // the whole text; freed when the job ends
  size_t currentLine = 0;             // where the next line starts
  std::string fileName;               // file mode
  std::unique_ptr<QPrinter> printer;  // printer mode; none in file mode
  int file = -1;                      // file mode
  int lineOnPage = 0;
  int linesPerPage = 0;
  std::atomic<bool> aborted{false};
  std::atomic<bool> finished{false};  // set by the thread when it has let go of everything
  QString title, printerName, port;
  QPointer<PrintingDialog> dialog;
  std::thread thread;
  uint64_t id = 0;
  session::SessionContext* context = nullptr;
  int pagesDone = 0;
};

// The printer name and port of the last print dialog or default printer.
struct LastPrinter {
  QString name, port;
};
LastPrinter& lastPrinter();

// Starts a job; it owns the text and the printer from the call on. Printer mode with a
// printer, else file mode with "a" (append) or "w" (replace). Null on failure (1061 while a
// job runs, 1062 when the file cannot be opened).
PrintJob* printJobStart(session::SessionContext& c, std::string text, std::unique_ptr<QPrinter> printer,
                        const char* mode, const std::string& fileName);
// The running job of a session (none once its thread finished).
PrintJob* printRunningJob(session::SessionContext& c);
// Ends a running job at once: sets its aborted flag and waits for its thread, which ends the
// document and frees the job's parts.
void printEndJob(session::SessionContext& c);
// Reports a failed printing result (v < 0): 0, or the report's answer.
int printCheckResult(session::SessionContext& c, PrintJob* job, int v);
// Waits until no job runs for the session (tests and the close), serving the UI thread.
bool printWaitIdle(session::SessionContext& c, int timeoutMs);

// File Print (33178): the print dialog, then the selection, the scratch-pad selection or
// everything. Copy to Printer (33156): at once on the default printer.
int printSelection(session::SessionContext& c, QWidget* owner);
int printToPrinterNow(session::SessionContext& c);
// The default print queue, or none (error 1067 is the caller's).
std::unique_ptr<QPrinter> printGetDefaultPrinter();

// Runs the print dialog; tests install one that fills the printer (null: QPrintDialog).
// Answers whether to print; *selectionOnly when the user chose Selection.
using PrintDialogRunner = std::function<bool(QPrinter& printer, bool hasSelection, bool* selectionOnly, QWidget* owner)>;
void setPrintDialogRunner(PrintDialogRunner r);

}  // namespace termsvc
