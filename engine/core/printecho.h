// Print echo: received text echoed to a printer, page by page. The printer is reached
// through PrintSink: CUPS in the program (jobs are spooled in memory and handed to CUPS on a
// thread of their own, so the engine thread never waits for a printer), a file in tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine {

class PrintSink {
 public:
  virtual ~PrintSink() = default;
  // Starts a document; a result not above 0 is a failure (negative: a print error).
  virtual int startDoc(const std::string& title) = 0;
  virtual int linesPerPage() = 0;
  virtual int text(const char* s, size_t n) = 0;  // at the current position
  virtual int carriageReturn() = 0;
  virtual int lineFeed() = 0;
  virtual int endPage() = 0;
  virtual int startPage() = 0;
  virtual int passThrough(const uint8_t* data, size_t n) = 0;
  virtual int endDoc() = 0;
};

// Makes a sink for a job; null when there is no printer.
using PrintSinkFactory = std::function<std::unique_ptr<PrintSink>()>;

// Sinks: a text file (each document appended; pages end in a form feed), and CUPS.
PrintSinkFactory fileSinkFactory(const std::string& path, int linesPerPage = 60);
PrintSinkFactory cupsSinkFactory(const std::string& printer = {});

class PrintEcho {
 public:
  enum : uint32_t {
    ON = 0x100, PAUSED = 0x200, ECHO_CHARS = 0x10, ECHO_LINES = 0x20, ECHO_SCROLLED = 0x40, END_AT_PAGE = 0x2,
  };
  explicit PrintEcho(PrintSinkFactory factory) : factory_(std::move(factory)) {}
  ~PrintEcho() { endJob(); }

  uint32_t flags = 0x22;
  // Negative print results are reported here (notification 30025).
  std::function<void(int)> onError;

  int command(uint32_t sub, int32_t* value);  // request 20
  int putChar(uint8_t c);
  void putLine(const char* text, size_t n);
  void putScrolledLine(const char* text, size_t n);
  int writeText(const char* text, size_t n);
  int passThrough(const uint8_t* data, size_t n);
  void endJob();
  bool active() const { return (flags & (ON | PAUSED)) == ON; }
  bool wantsChars() const { return active() && (flags & ECHO_CHARS); }
  bool inJob() const { return sink_ != nullptr; }

 private:
  bool startJob();
  PrintSinkFactory factory_;
  std::unique_ptr<PrintSink> sink_;
  int line_ = 0, perPage_ = 1, x_ = 0, y_ = 0;
  int last_ = 0;
  char buf_[257] = {};
  size_t len_ = 0;
};

}  // namespace engine
