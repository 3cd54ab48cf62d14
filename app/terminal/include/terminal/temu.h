// The terminal object: the program's mirror of the screen a session's engine emulates. It keeps
// the screen as a ring of rows of characters and 32-bit cell attributes, the colours the panes
// paint with, and it takes the engine's screen-update records (terminal request 1/2). It has no
// widgets: the panes read it to paint.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utility/termset.h"

namespace session {
struct SessionContext;
struct EngineChannel;
}  // namespace session

namespace terminal {

class BackscrollCache;
class GraphicsEmulation;
struct SessionWindowLayout;

// Colours as 0xRRGGBB.
using Rgb = uint32_t;
constexpr Rgb rgb(int r, int g, int b) { return Rgb((r << 16) | (g << 8) | b); }
inline int red(Rgb c) { return int((c >> 16) & 0xFF); }
inline int green(Rgb c) { return int((c >> 8) & 0xFF); }
inline int blue(Rgb c) { return int(c & 0xFF); }

extern const std::array<Rgb, 16> kPalette;
// The palette entry nearest to a colour (sum of squared differences; the first smallest wins).
int colorNearestIndex(const std::array<Rgb, 16>& palette, Rgb colour);

// The system colours of the roles the terminal paints with; the GUI fills them from its palette.
struct SystemColours {
  Rgb windowText = rgb(0, 0, 0), window = rgb(255, 255, 255), activeCaption = rgb(0, 0, 128);
  Rgb buttonFace = rgb(192, 192, 192), buttonText = rgb(0, 0, 0), highlight = rgb(0, 0, 128);
  Rgb highlightText = rgb(255, 255, 255), windowFrame = rgb(0, 0, 0), buttonHighlight = rgb(255, 255, 255);
  Rgb buttonShadow = rgb(128, 128, 128);
};
SystemColours& systemColours();

// Cell attribute bits.
enum : uint32_t {
  ATTR_FG = 0x000F, ATTR_BG = 0x00F0, ATTR_SELECTED = 0x0100, ATTR_UNDERLINE = 0x0200, ATTR_BOLD = 0x0400,
  ATTR_BRIGHT_BG = 0x0800, ATTR_BLINK = 0x1000, ATTR_REVERSE = 0x2000, ATTR_INVISIBLE = 0x4000,
};

// Offsets of the 240-byte screen-update record.
enum : size_t {
  SU_KIND = 0, SU_ORIGIN = 4, SU_BACKSCROLL_LINES = 8, SU_CURSOR_ROW = 12, SU_CURSOR_COL = 16,
  SU_SIZE_CHANGED = 32, SU_ROW = 36, SU_FIRST_COL = 40, SU_LAST_COL = 44, SU_TOP = 36, SU_BOTTOM = 40,
  SU_SCROLL = 44, SU_EXTRA_LINES = 48, SU_FLAGS = 52, SU_FLAG_INDEX = 152, SU_BACKSCROLL_FLAG = 156,
  SU_TEXT = 36, SU_SIZE = 240, SU_FLAG_COUNT = 100,
};

class TerminalEmulation {
 public:
  int32_t emulationId = 0;
  int32_t runningId = 0;
  std::vector<std::vector<uint8_t>> chars;   // rows of the ring, one byte per cell
  std::vector<std::vector<uint32_t>> attrs;  // one attribute per cell
  std::vector<uint8_t> blinkFlags;           // one per row: it held blinking cells at the last paint
  int32_t origin = 0;                        // ring index of screen row 1
  int32_t displayRows = 0, displayColumns = 0;
  int32_t allocRows = 0, allocColumns = 0;
  session::SessionContext* session = nullptr;
  session::EngineChannel* channel = nullptr;
  Rgb backscrollBackground = 0, backscrollText = 0, currentBackground = 0;
  int32_t boldIndex = 15;
  utility::TerminalSettings* settings = nullptr;  // the session's terminal settings (working and committed)
  std::unique_ptr<BackscrollCache> cache;         // the session's backscroll cache
  SessionWindowLayout* layout = nullptr;          // the session window's layout, when there is one
  std::vector<uint8_t> lastUpdate = std::vector<uint8_t>(SU_SIZE, 0);
  // The graphics emulation object while emulation 123 runs, else null.
  std::unique_ptr<GraphicsEmulation> graphics;
  bool graphicsAfterBar = false;       // the last graphics text ended in '|'
  bool graphicsResizePending = false;  // a "*" or "w" command not yet ended
  uint64_t holdReleases = 0;      // hold round trips answered for the graphics text
  // Called after the row arrays changed size (old columns, new columns) so panes re-lay out.
  std::function<void(int oldColumns, int newColumns)> resized;

  TerminalEmulation();
  ~TerminalEmulation();
  TerminalEmulation(const TerminalEmulation&) = delete;
  TerminalEmulation& operator=(const TerminalEmulation&) = delete;

  bool hasArrays() const { return !chars.empty(); }
  // Ring index of engine row I (from 0) and of screen row R (from 1).
  int engineRowIndex(int i) const;
  int screenRowIndex(int r) const { return engineRowIndex(r - 1); }
  const utility::TermSettingsBlock* working() const { return settings ? &settings->working : nullptr; }
};

// Life.
bool temuCreate(std::unique_ptr<TerminalEmulation>* out, session::SessionContext* session,
                utility::TerminalSettings* settings);
// First start after the engine runs the emulation: size, arrays, colours. 0 done.
int temuStartEmulation(TerminalEmulation* t);
int temuStop(TerminalEmulation* t);

// Screen.
int temuUpdateScreen(TerminalEmulation* t, uint8_t channelByte);
// The screen's changes and then the graphics text, fetched in one request (channel 4); between
// runs after the screen's record was applied. 0 done.
int temuUpdateScreenThenGraphics(TerminalEmulation* t, const std::function<void()>& between);
// Draws every screen row into the graphics object (after its cells changed size).
void temuRedrawGraphicsCells(TerminalEmulation* t);
// After the settings were applied: the graphics object is made or deleted as the running
// emulation is or is not 123, and takes the graphics options. True when it came or went.
bool temuGraphicsSettingsChanged(TerminalEmulation* t);
// Applies one screen-update record over the engine's two buffers (as 1/2 hands them over):
// every index the record names is checked against the record, the buffers and the arrays.
void temuApplyUpdate(TerminalEmulation* t, const uint8_t* update, size_t updateSize, const uint8_t* engChars,
                     size_t charsSize, const uint8_t* engAttrs, size_t attrsSize);
int temuQueryScreenSize(TerminalEmulation* t, int* rows, int* columns);
void temuSetScreenDims(TerminalEmulation* t, int rows, int columns);
int temuResizeRows(TerminalEmulation* t);
// Makes the arrays for ROWS x COLUMNS (blanks, attribute ATTR).
void temuAllocRows(TerminalEmulation* t, int rows, int columns, uint32_t attr);
int temuGetDisplaySize(const TerminalEmulation* t, int* rows, int* columns);
int temuGetOrigin(const TerminalEmulation* t, int* origin);
int temuGetCharRows(const TerminalEmulation* t, int* rows);
void temuGetRowText(const TerminalEmulation* t, int row, char* buffer, size_t size);
session::EngineChannel* temuGetChannel(const TerminalEmulation* t);
session::SessionContext* temuGetContext(const TerminalEmulation* t);

// Colours.
int temuUpdateColors(TerminalEmulation* t);
int temuSetBackgroundBrush(TerminalEmulation* t, uint32_t attribute);
int temuQueryAttribute(TerminalEmulation* t, uint32_t* attribute);
int temuSendColors(TerminalEmulation* t, int text, int background, int bold);
int temuRefreshAttributes(TerminalEmulation* t);

// Requests that act at once.
int temuClearScreen(TerminalEmulation* t, int mode);
int temuReset(TerminalEmulation* t);
int temuSetCursorPos(TerminalEmulation* t, int column, int row, int flag);
int temuFetchSettings(TerminalEmulation* t);
int temuSetJumpScroll(TerminalEmulation* t, int increment);
int temuQueryJumpScroll(TerminalEmulation* t, int* increment);
int temuRestoreDefaultTabs(TerminalEmulation* t);
// Sends a claimed key to the emulation (1/15); 1 when the emulation took it.
int temuSendKey(TerminalEmulation* t, uint16_t keyCode);

// Accessors of the working settings the panes read.
int temuCursorShape(const TerminalEmulation* t);  // 0-3
bool temuCursorBlinks(const TerminalEmulation* t);
// The bold colour index of the settings (0-15), or -1 for the system colour.
int temuBoldSetting(const TerminalEmulation* t);

// The session's terminal object (null when none).
TerminalEmulation* temuOf(session::SessionContext& c);

}  // namespace terminal
