// The display interface of the graphics emulation (RIPscrip, emulation 123) as the terminal
// object and its panes call it, in slot order. The graphics terminal module implements it; the
// terminal object keeps one while emulation 123 runs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

class QPainter;
class QRegion;

namespace terminal {

class TerminalEmulation;

// The option record the settings dialogs read and write through the object.
struct GraphicsOptions {
  int32_t buttonHotKeys = 0, fieldTabbing = 0, protectedMode = 0;
  std::string iconFolder;
};

// What the object is made with: four values of the terminal settings.
struct GraphicsStart {
  int32_t scrolling = 0, inverted8BitControls = 0, textColour = 0, backgroundColour = 0;
};

// A window message for the graphics emulation: {terminal, window, message, wParam, lParam}.
struct GraphicsMessage {
  TerminalEmulation* terminal = nullptr;
  plat::HWND window = 0;
  uint32_t message = 0;
  plat::WPARAM wParam = 0;
  plat::LPARAM lParam = 0;
};

class GraphicsEmulation {
 public:
  virtual ~GraphicsEmulation() = default;                 // deleting destructor
  virtual void open() = 0;                                // after the engine took the emulation
  virtual void close() = 0;                               // not called by the terminal window
  virtual void putHostText(const std::string& text) = 0;  // text of a kind-3 screen update
  // Draws a run of cells; the changed region is left in region() for the caller.
  virtual void drawCells(const uint8_t* chars, const uint32_t* attrs, int row, int firstColumn, int count,
                         QPainter* pane) = 0;
  virtual int cellHeight() const = 0;
  virtual int cellWidth() const = 0;
  virtual void selectAttr(QPainter* p, uint32_t attribute) = 0;
  // Low half non-zero when handled, high half the window procedure's result.
  virtual uint64_t handleMessage(const GraphicsMessage& m) = 0;
  // A character with its scan code and modifiers (bit 0 Ctrl, 1 Shift, 2 Alt, 3 extended).
  virtual void handleChar(uint32_t ch, uint32_t scanCode, uint32_t modifiers) = 0;
  virtual void textOrigin(int* column, int* row) const = 0;  // the cursor offset in cells
  virtual void copyImageToClipboard() = 0;
  virtual void scrollTo(int y) = 0;
  virtual void unused() = 0;  // an operation the terminal window does not call
  virtual void setOptions(const GraphicsOptions& o) = 0;
  virtual std::unique_ptr<GraphicsOptions> getOptions() const = 0;
  virtual void scrollBy(int dy, int left, int top, int right, int bottom) = 0;
  virtual const QRegion* region() const = 0;
};

}  // namespace terminal
