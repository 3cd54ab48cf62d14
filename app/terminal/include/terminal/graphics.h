// The display interface of the graphics emulation (RIPscrip, emulation 123) as the terminal
// object and its panes call it. The graphics terminal module implements it and registers its
// maker; the terminal object keeps one while emulation 123 runs. The picture is 640 x 350
// pixels; the panes paint it at an offset and hand it their mouse and keys first.
#pragma once
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QPainter;
class QKeyEvent;

namespace terminal {

class TerminalEmulation;

constexpr int kGraphicsWidth = 640;
constexpr int kGraphicsHeight = 350;

// The option record the settings read and write through the object.
struct GraphicsOptions {
  int32_t buttonHotKeys = 0, fieldTabbing = 0, protectedMode = 0;
  std::string iconFolder;
};

// What the object is made with: four values of the terminal settings.
struct GraphicsStart {
  int32_t scrolling = 0, inverted8BitControls = 0, textColour = 0, backgroundColour = 0;
};

// Mouse buttons as the object sees them.
enum GraphicsButton : int { GB_LEFT = 1, GB_RIGHT = 2, GB_MIDDLE = 4 };

class GraphicsEmulation {
 public:
  virtual ~GraphicsEmulation() = default;
  virtual void open() = 0;  // after the engine took the emulation
  // Text of a kind-3 screen update.
  virtual void putHostText(std::string_view text) = 0;
  // Draws a run of the engine's cells (characters, attributes) of text row ROW into the picture.
  virtual void drawCells(const uint8_t* chars, const uint32_t* attrs, int row, int firstColumn, int count) = 0;
  virtual int cellHeight() const = 0;
  virtual int cellWidth() const = 0;
  // Paints the area UPDATE (pane coordinates) of the picture placed at ORIGIN in the pane.
  virtual void paint(QPainter& p, const QPoint& origin, const QRect& update) = 0;
  // Mouse, in picture pixels; BUTTONS the buttons held after the event. True: the object took
  // the click (no text selection starts).
  virtual bool mouseButton(int button, bool down, const QPoint& at, int buttons) = 0;
  virtual void mouseMove(const QPoint& at, int buttons) = 0;
  // A typed key: true when the object consumed it (it is not sent to the host).
  virtual bool keyPress(const QKeyEvent& e) = 0;
  // A character with its scan code and modifier bits (1 Ctrl, 2 Shift, 4 Alt, 8 extended).
  virtual bool handleChar(uint32_t ch, uint32_t scanCode, uint32_t modifiers) = 0;
  // The text window: its origin and size in cells and the cursor in it.
  virtual void textOrigin(int* column, int* row) const = 0;
  virtual void textSize(int* columns, int* rows) const = 0;
  virtual void textCursor(int* column, int* row) const = 0;
  // The image mark and its copy (the picture's rectangle on the clipboard).
  virtual bool hasMarkedImage() const = 0;
  virtual bool copyImageToClipboard() = 0;
  virtual void setScrollOffset(int x, int y, int flags) = 0;  // flags: 1 x, 2 y
  virtual void scrollText(int dx, int dy, const QRect& area, const QRect& clip) = 0;
  virtual void setOptions(const GraphicsOptions& o) = 0;
  virtual GraphicsOptions options() const = 0;
  // What changed in the picture (picture pixels) since the last call.
  virtual QRegion takeRegion() = 0;
  // Called with the region to show at once (a pressed button, a played scene).
  std::function<void(const QRegion&)> flushed;
};

// Makes the graphics emulation object of a terminal object (installed by the graphics module).
using GraphicsMaker = std::function<std::unique_ptr<GraphicsEmulation>(TerminalEmulation&, const GraphicsStart&)>;
GraphicsMaker& graphicsMaker();

}  // namespace terminal
