// The CUPS print sink: a job's text is gathered in memory and handed to CUPS as a plain
// text job on a thread of its own when the document ends.
#include <cups/cups.h>

#include <cstdio>
#include <thread>

#include "printecho.h"

namespace engine {

namespace {

// The methods before endDoc only collect bytes in data_. The caller never learns how the CUPS job
// went, since errors go to stderr from the other thread.
class CupsSink : public PrintSink {
 public:
  explicit CupsSink(std::string printer) : printer_(std::move(printer)) {}
  int startDoc(const std::string& title) override {
    title_ = title;
    return 1;
  }
  int linesPerPage() override { return 66; }
  int text(const char* s, size_t n) override {
    data_.append(s, n);
    return 1;
  }
  int carriageReturn() override {
    data_ += '\r';
    return 1;
  }
  int lineFeed() override {
    data_ += '\n';
    return 1;
  }
  int endPage() override {
    data_ += '\f';
    return 1;
  }
  int startPage() override { return 1; }
  int passThrough(const uint8_t* d, size_t n) override {
    data_.append(reinterpret_cast<const char*>(d), n);
    return 1;
  }
  int endDoc() override {
    // An empty document makes no job.
    if (data_.empty()) return 1;
    // The thread gets its own printer name and title and takes over the data, so the sink may be
    // destroyed as soon as this returns.
    std::thread(submit, printer_, title_, std::move(data_)).detach();
    // A moved-from string has unspecified contents; clearing it gives the next document an empty
    // start.
    data_.clear();
    return 1;
  }

 private:
  static void submit(std::string printer, std::string title, std::string data) {
    const char* dest = printer.empty() ? cupsGetDefault() : printer.c_str();
    if (!dest) {
      std::fprintf(stderr, "print echo: no printer\n");
      return;
    }
    // Copied because the default name lies in storage that CUPS owns.
    std::string name = dest;
    int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), title.c_str(), 0, nullptr);
    if (job <= 0) {
      std::fprintf(stderr, "print echo: %s\n", cupsLastErrorString());
      return;
    }
    // The final 1 marks this as the job's last document. CUPS answers "continue" when it is ready
    // for the data, which must come before the finish call.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, title.c_str(), CUPS_FORMAT_TEXT, 1) !=
        HTTP_STATUS_CONTINUE) {
      std::fprintf(stderr, "print echo: %s\n", cupsLastErrorString());
      return;
    }
    cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.data(), data.size());
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
  }
  std::string printer_, title_, data_;
};

}  // namespace

PrintSinkFactory cupsSinkFactory(const std::string& printer) {
  return [printer]() -> std::unique_ptr<PrintSink> { return std::make_unique<CupsSink>(printer); };
}

}  // namespace engine
