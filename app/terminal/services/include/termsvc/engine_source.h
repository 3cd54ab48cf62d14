// The text source over a session's engine alone, for sessions without a terminal window yet
// and for the tests: rows from the engine's published screen (ring origin applied), the
// backscroll through engine request 0, the line through the session link; the selection and
// the scratch pad are kept here as plain text.
#pragma once
#include "termsvc/textsource.h"

namespace termsvc {

class EngineTextSource : public TextSource {
 public:
  explicit EngineTextSource(session::SessionContext& c) : c_(c) {}
  bool screenSize(int* rows, int* columns) override;
  std::string screenRow(int row) override;
  int backscrollCount() override;
  std::vector<std::string> backscrollLines(int first, int count) override;
  int addBackscrollLine(const std::string& line) override;
  std::string copyRange(TermPos a, TermPos b, bool crlf) override { return copyRangeOf(*this, a, b, crlf); }
  int sendToHost(const std::string& text, uint32_t sourceFlags) override;
  TermPos selectionStart() override { return selStart_; }
  TermPos selectionEnd() override { return selEnd_; }
  void selectRange(TermPos a, TermPos b) override { selStart_ = a, selEnd_ = b; }
  void clearSelection() override { selStart_ = selEnd_ = TermPos{}; }
  bool scratchPadHasFocus() override { return padFocus_; }
  std::vector<std::string> scratchPadLines() override;
  void scratchPadSelection(int* start, int* end) override { *start = padSelStart_, *end = padSelEnd_; }
  void pasteToScratchPad(const std::string& text) override;
  void selectInScratchPad(int start, int end) override;
  bool lineWrap() override;
  int setLineWrap(bool on) override;

  // The scratch pad's state, for whoever stands in for its window.
  std::string& scratchPad() { return pad_; }
  void setScratchPadFocus(bool on) { padFocus_ = on; }

 private:
  session::SessionContext& c_;
  TermPos selStart_, selEnd_;
  std::string pad_;
  int padSelStart_ = 0, padSelEnd_ = 0;
  bool padFocus_ = false;
};

}  // namespace termsvc
