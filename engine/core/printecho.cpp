/*
 * Turns echoed text into page-wise calls on a print sink. The first text starts a job, writeText
 * splits at control characters and counts lines, and endJob closes the page and the document.
 * last_ carries the latest sink result between these calls: a negative one makes endJob skip the
 * closing calls and report the error.
 */
#include "printecho.h"

#include <cstdio>
#include <cstring>

namespace engine {

namespace {
constexpr const char* kDocName = "Telvane MAX - Print Echo";
}

bool PrintEcho::startJob() {
  if (sink_) return true;
  sink_ = factory_ ? factory_() : nullptr;
  if (!sink_) return false;
  // One line less than the sink's page is used, but at least one: 66 gives 65, and 1 gives 1.
  int lines = sink_->linesPerPage() - 1;
  perPage_ = lines > 1 ? lines : 1;
  line_ = x_ = y_ = 0;
  last_ = sink_->startDoc(kDocName);
  // The sink stays set on this failure; callers answer false with endJob, which releases it.
  if (last_ <= 0) return false;
  last_ = sink_->startPage();
  return last_ > 0;
}

void PrintEcho::endJob() {
  if (sink_) {
    if (last_ >= 0) {
      sink_->endPage();
      sink_->endDoc();
    }
    sink_.reset();
  }
  flags &= ~(ON | PAUSED);
  if (last_ < 0) {
    int r = last_;
    // Cleared before the callback, so an endJob called from onError doesn't report the same error
    // again.
    last_ = 0;
    if (onError) onError(r);
  }
}

int PrintEcho::command(uint32_t sub, int32_t* value) {
  switch (sub) {
    case 0: flags = uint32_t(*value); return 0;
    case 1: *value = int32_t(flags); return 0;
    // This only arms the echo; the job itself starts with the first text.
    case 2: flags = (flags | ON) & ~PAUSED; return 0;
    case 3: flags |= PAUSED; return 0;
    case 4: endJob(); return 0;
    default: return 1;
  }
}

int PrintEcho::putChar(uint8_t c) {
  if (!wantsChars()) return 0;
  buf_[len_++] = char(c);
  // A full buffer ends a printed line; the line feed is added, no character is dropped.
  if (c == '\n' || len_ > 254) {
    // There is room: len_ is at most 255 here, and the added line feed makes 256 of the 257 bytes.
    if (c != '\n') buf_[len_++] = '\n';
    writeText(buf_, len_);
    len_ = 0;
  }
  return 1;
}

void PrintEcho::putLine(const char* text, size_t n) {
  if (active() && (flags & ECHO_LINES)) writeText(text, n);
}

void PrintEcho::putScrolledLine(const char* text, size_t n) {
  if (active() && (flags & ECHO_SCROLLED)) writeText(text, n);
}

int PrintEcho::writeText(const char* text, size_t n) {
  if (!sink_ && !startJob()) {
    endJob();
    return 0;
  }
  size_t seg = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n' && c != '\f') continue;
    if (i > seg) last_ = sink_->text(text + seg, i - seg);
    seg = i + 1;
    if (c == '\r') {
      x_ = 0;
      last_ = sink_->carriageReturn();
      continue;
    }
    // A form feed counts as a full page, so the page change below runs at once.
    if (c == '\f') line_ = perPage_;
    last_ = sink_->lineFeed();
    ++y_;
    if (c != '\f') ++line_;
    if (line_ >= perPage_) {
      if (flags & END_AT_PAGE) {
        endJob();
        // endJob cleared ON; setting it again lets the next text start a new job.
        flags |= ON;
        return 1;
      }
      last_ = sink_->endPage();
      if (last_ > 0) last_ = sink_->startPage();
      if (last_ <= 0) {
        endJob();
        return 0;
      }
      line_ = x_ = y_ = 0;
    }
  }
  if (seg < n) {
    last_ = sink_->text(text + seg, n - seg);
    x_ += int(n - seg);
  }
  return 1;
}

int PrintEcho::passThrough(const uint8_t* data, size_t n) {
  if (!sink_ && !startJob()) {
    endJob();
    return 0;
  }
  if (last_ > 0) last_ = sink_->passThrough(data, n);
  return 1;
}

// ---------------- file sink ----------------

namespace {

class FileSink : public PrintSink {
 public:
  FileSink(std::string path, int lines) : path_(std::move(path)), lines_(lines) {}
  ~FileSink() override {
    // Still open here if the job ended on an error, since endDoc is not called then.
    if (f_) std::fclose(f_);
  }
  int startDoc(const std::string&) override {
    f_ = std::fopen(path_.c_str(), "ab");
    return f_ ? 1 : -1;
  }
  int linesPerPage() override { return lines_; }
  int text(const char* s, size_t n) override { return put(s, n); }
  int carriageReturn() override { return put("\r", 1); }
  int lineFeed() override { return put("\n", 1); }
  int endPage() override { return put("\f", 1); }
  int startPage() override { return 1; }
  int passThrough(const uint8_t* d, size_t n) override { return put(reinterpret_cast<const char*>(d), n); }
  int endDoc() override {
    if (!f_) return -1;
    // Closing flushes buffered bytes, so a write error may show only now. f_ is cleared to keep
    // the destructor from closing it twice.
    int rc = std::fclose(f_) == 0 ? 1 : -1;
    f_ = nullptr;
    return rc;
  }

 private:
  int put(const char* s, size_t n) { return f_ && std::fwrite(s, 1, n, f_) == n ? 1 : -1; }
  std::string path_;
  int lines_;
  FILE* f_ = nullptr;
};

}  // namespace

PrintSinkFactory fileSinkFactory(const std::string& path, int linesPerPage) {
  return [path, linesPerPage]() -> std::unique_ptr<PrintSink> { return std::make_unique<FileSink>(path, linesPerPage); };
}

}  // namespace engine
