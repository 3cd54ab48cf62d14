// The RIPscrip terminal without a window: every byte of the host's text goes through the line
// assembler and the command interpreter into a 640 x 350 indexed picture (graphics, fonts,
// icons, buttons and mouse fields, the text window's cells), with the replies and host commands
// it makes sent through the RipHost. The window shows the picture and hands over mouse, keys
// and the engine's cell runs.
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ripcore/canvas.h"
#include "ripcore/files.h"
#include "ripcore/font.h"
#include "ripcore/host.h"
#include "ripcore/raster.h"

namespace rip {

struct RipFolders {
  RipFolder* rip = nullptr;    // icons, scenes, queried files
  RipFolder* base = nullptr;   // the user-variable database
  RipFolder* temp = nullptr;   // saved states
  RipFolder* fonts = nullptr;  // the program's font files
};

struct RipOptions {
  int f0 = 0, deferredWrap = 1, autoWrap = 1, destructiveBackspace = 1, destructiveTab = 0;
  int buttonHotKeys = 1, tabAndEnter = 1, confirm = 0, reserved = 0;
  std::string ripFolder = "RIP\\ICONS";
  int defaultMarkKind = 2;
};

// Packed cell attribute (colours in bits 0-7, flags in bits 16-31) from the engine's 32-bit
// screen attribute; bit 7 of the flags and byte 1 keep their old values.
uint32_t PackCellAttr(uint32_t packed, uint32_t screenAttr);
// The colour byte and the flag word cleared (byte 1 kept).
inline uint32_t ClearCellAttr(uint32_t packed) { return packed & 0x0000FF00u; }
// Foreground and background palette indexes of a packed attribute (reverse, intense, concealed).
void SplitColors(uint32_t attr, int& background, int& foreground);

struct RipMouseField {
  RipRect rect;
  int inset = 0;
  bool invertable = false, clear = false, reset = false, explode = false;
  std::string command;
  int hotKey = -1;
  std::string hotIcon;  // empty: none
  bool hasHotIcon = false;
  std::optional<RipImage> icon, highlight;
  bool isDefault = false, selected = false;
  int groupKind = 0, group = 0;
  int labelX = 0, labelY = 0, labelColour = 0, shadowColour = 0, underlineColour = 0, hotKeyMode = 0;
  bool shadow = false;
  bool hasLabel = false;
  std::string label;
};

struct RipButtonStyle {
  int width = 0, height = 0, orientation = 2, kind = 2, groupKind = 0, align = 0;
  int flags = 0, flags2 = 0, bevel = 0, group = 0;
  int label = 0, shadow = 0, bright = 0, dark = 0, surface = 0, underline = 0, corner = 0;
};

struct RipCell {
  uint32_t attr = 0;
  uint16_t ch = 0;
};

class RipCore {
 public:
  RipCore(RipHost& host, RipFolders folders, VariableDatabase* userDatabase = nullptr);
  ~RipCore();
  RipCore(const RipCore&) = delete;
  RipCore& operator=(const RipCore&) = delete;

  // --- What the window calls ---
  void Open();
  void PutHostText(std::string_view text);
  void ParseChar(uint8_t ch);
  // A run of the engine's cells: characters, screen attributes, the colours the window
  // resolved (palette indexes), and which cells are selected (drawn reversed).
  void DrawCells(const uint8_t* chars, const uint32_t* screenAttrs, const uint8_t* fg, const uint8_t* bg,
                 const uint8_t* selected, int row, int column, int count);
  // Mouse, in bitmap pixels: true when a field or a query took the click.
  bool OnMouseButton(bool down, int x, int y);
  void OnMouseMove(int x, int y);
  // A typed key (character, modifiers 1 Ctrl, 2 Shift, 4 Alt): true when consumed.
  bool OnKey(int ch, int modifiers);
  void ScrollArea(int dx, int dy, const RipRect& area);
  RipOptions GetOptions() const { return options_; }
  void SetOptions(const RipOptions& o) { options_ = o; }
  // The engine's cursor, as the window learns it.
  void SetCursorFromEngine(int column, int row);

  // The picture: palette indexes, and the 16 colours (0x00RRGGBB) of the indexes.
  const uint8_t* pixels() const { return canvas_.bits(); }
  const CRipBitmapCanvas& canvas() const { return canvas_; }
  std::array<uint32_t, 16> BuildColours() const;
  // Update rectangles: what is pending within one character, and what was flushed to the
  // window since it last took them.
  const RipRect& pendingUpdate() const { return pending_; }
  std::vector<RipRect> TakeUpdate();

  // --- Operations of the interpreter (also for tests) ---
  void ExecuteCommand();
  void ResetWindows();
  void SetViewport(int x0, int y0, int x1, int y1);
  void EraseViewport();
  void SetTextWindow(int x0, int y0, int x1, int y1, int wrap, int size);
  void EraseTextWindow();
  void SetFillStyle(int pattern, int colour, const uint8_t* rows);
  void DrawPixel(int x, int y);
  void DrawLine(int x0, int y0, int x1, int y1, bool plotEnd);
  void DrawRectangle(int x0, int y0, int x1, int y1);
  void DrawBar(int x0, int y0, int x1, int y1);
  void DrawArc(int x, int y, int rx, int ry, int start, int end, bool fill, bool pie);
  void DrawBezier(int count, const int pts[8]);
  void DrawPolygon(const std::vector<RipPoint>& pts, bool fill, bool closed);
  void FillArea(int x, int y, int border);
  void CopyRegion(int x0, int y0, int x1, int y1, int dest);
  void InvertRect(int x0, int y0, int x1, int y1);
  void SelectFont(int number);
  void DrawText(int& x, int y, const std::string& text, bool forceHorizontal);
  void PlayScene(const std::string& name);
  void RunHostCommand(const std::string& text, bool inTextWindow);
  std::string ExpandHostCommand(const std::string& text, bool inTextWindow);
  std::string ExpandTextVariable(const std::string& name, bool inCells);
  void KillMouseFields();
  void SaveTextWindow();
  void RestoreTextWindow();
  void SaveClipboard();
  void RestoreClipboard();
  void SaveMouseFields();
  void RestoreMouseFields();
  void SaveScreen(int slot);
  void RestoreScreen(int slot);
  void FlushUpdate();
  void AddUpdateRect(int x0, int y0, int x1, int y1);

  // Text cells.
  void SetScreenSize(int columns, int rows);
  void MoveCursor(int column, int row);
  void SetScrollRegion(int top, int bottom);
  void EraseInDisplay(bool scroll);
  void EraseInLine();
  RipCell& CellAt(int row, int column);
  void PutCellAt(int row, int column, uint16_t ch, bool withSize);
  void PaintCells(const RipRect& cells);
  void SetCursorState(int state);
  bool AttrChanged(uint32_t attr, int mask) const;
  int SelectAttr(uint32_t attr, int mask);
  void DrawDottedFrame(const RipRect& r);

  // --- State, read by tests and the window ---
  struct TextWindow {
    int x0 = 0, y0 = 0, x1 = 79, y1 = 42, size = 0;
    bool shown = true;
  };
  const TextWindow& textWindow() const { return tw_; }
  const RipRect& viewport() const { return viewport_; }
  bool graphicsOn() const { return !graphicsOff_; }
  int cursorColumn() const { return curCol_; }
  int cursorRow() const { return curRow_; }
  int rows() const { return rows_; }
  int columns() const { return cols_; }
  int cellWidth() const { return cellW_; }
  int cellHeight() const { return cellH_; }
  size_t ringCells() const { return ring_.size(); }
  uint32_t currentAttr() const { return curAttr_; }
  void setCurrentAttr(uint32_t a) { curAttr_ = a; }
  int drawingColour() const { return colourEga_; }
  const std::optional<RipImage>& clipboard() const { return clip_; }
  const std::list<RipMouseField>& fields() const { return fields_; }
  const RipButtonStyle& buttonStyle() const { return style_; }
  const std::array<int, 16>& paletteValues() const { return palette_; }
  int graphicsX() const { return gx_; }
  int graphicsY() const { return gy_; }
  const RipFont& font() const { return fonts_[static_cast<size_t>(fontNo_)]; }
  bool ripDisabled() const { return ripDisabled_; }
  VariableDatabase& userDatabase() { return *userDb_; }
  VariableDatabase& macros() { return macros_; }
  int parserState() const { return state_; }
  size_t lineLength() const { return lineLen_; }
  const std::string& graphicsQuery() const { return gQuery_; }
  const std::string& textQuery() const { return tQuery_; }
  bool vt102() const { return vt102_; }
  // The image mark of the mouse (bitmap pixels, corners as dragged), for the window's copy.
  const RipRect& markedRect() const { return mark_; }
  bool HasMarkedRect() const { return !(mark_ == RipRect{}) && mark_.x1 != mark_.x0 && mark_.y1 != mark_.y0; }
  // Ends the image mark: its dotted frame is erased from the picture and the rectangle,
  // normalised (inclusive corners), is answered; empty when nothing was marked.
  RipRect TakeMarkedRect();

  static constexpr size_t kExpansionLimit = 64 * 1024;
  static constexpr size_t kScenePlayLimit = 16u * 1024 * 1024;
  static constexpr size_t kFieldLimit = 4096;
  static constexpr size_t kSceneHeavyCost = 64 * 1024;

 private:
  friend struct RipCoreAccess;
  // A whole-picture operation inside a scene counts against the scene budget.
  void chargeScene();
  // Line assembly.
  void store(uint8_t c);
  void passOn(uint8_t c);
  void detector(uint8_t c);
  void execute();
  void executeLevel1(const std::string& cmd);
  void executeLevel9(const std::string& cmd);
  // Graphics helpers.
  void applyColours();
  RipBrush fillBrush() const;
  RipSurface surface();
  void linePoint(int x, int y);
  void drawStrokedChar(int px, int py, const RipGlyph& g, const RipFont& f);
  void drawBitmapChar(int px, int py, uint8_t c, const RipFont& f, int colour);
  void loadFont(int number);
  void TextBlockLine(int justify, const std::string& text);
  void PutImage(const RipImage& img, int x, int y, int mode);
  std::optional<RipImage> LoadIconFile(const std::string& name, const std::string& ext);
  void WriteIconFile(const std::string& name);
  void GetImage(int x0, int y0, int x1, int y1);
  // The screen rectangle (inclusive) becomes the clipboard image.
  void grabClipboard(int x0, int y0, int x1, int y1);
  // Buttons and fields.
  void ButtonStyleCommand(const std::string& cmd);
  void ButtonCommand(int x0, int y0, int x1, int y1, int hotKey, int flagsDigit, const std::string& text);
  void MouseFieldCommand(int x0, int y0, int x1, int y1, bool invert, bool clear, const std::string& command);
  void addField(RipMouseField f);
  void DrawLabel(int x, int y, const std::string& text, int colour, int shadowColour, int underlineColour,
                 bool shadow, int hotKeyMode, int hotKey);
  void drawFieldState(RipMouseField& f, bool pressed);
  void PressField(RipMouseField* f);
  void ActivateField(RipMouseField* f);
  void tabNext();
  void drawTabFrame(const RipMouseField& f);
  // The dotted frame of the image mark as shown (drawn again it goes).
  void drawMarkFrame();
  bool fieldAlive(const RipMouseField* f) const;
  // Host commands.
  void QueryCommand(int mode, const std::string& text);
  void DefineVariable(int flags, const std::string& def);
  void FileQuery(int mode, const std::string& name);
  void EnterBlockMode(int mode, int protocol, int fileType, const std::string& name);
  std::string expandPass2(const std::string& text, bool inTextWindow, int depth);
  std::string builtinVariable(const std::string& upperName, bool inCells, bool& known);
  std::string QueryPick(const std::string& question, const std::string& choices);
  // Cells.
  void drawCellGlyph(int px, int py, uint8_t ch, int fg, int bg, bool underline);
  void addCellRect(int left, int top, int right, int bottom);
  void createCellFonts();
  void appendField(std::vector<uint8_t>& out, const RipMouseField& f) const;
  bool readField(const std::vector<uint8_t>& in, size_t& at, RipMouseField& f);

  RipHost& host_;
  RipFolders folders_;
  RipMemoryFolder nullFolder_;
  CRipBitmapCanvas canvas_;
  RipOptions options_;
  uint8_t colourMap_[16];
  std::array<int, 16> palette_{};
  // Update rectangles.
  RipRect pending_;
  std::vector<RipRect> region_;
  // Line assembly.
  std::array<uint8_t, 4096> line_{};
  size_t lineLen_ = 0;
  int state_ = 0;
  int escState_ = 0;
  bool ripDisabled_ = false;
  // Graphics state.
  RipRect viewport_{0, 0, kRipWidth - 1, kRipHeight - 1};
  bool graphicsOff_ = false;
  int colourEga_ = 0;
  int writeMode_ = 0;
  uint16_t linePattern_ = 0xFFFF;
  int patternCounter_ = 0;
  int thickness_ = 1;
  uint8_t fillRows_[8] = {0};
  int fillColourEga_ = 0;
  int gx_ = 0, gy_ = 0;
  // Text.
  std::vector<RipFont> fonts_;
  std::vector<bool> fontLoaded_;
  int fontNo_ = 0;
  RipRect textBlock_{0, 0, 0, 0};
  int textBlockOffset_ = 0;
  TextWindow tw_;
  TextWindow prevTw_{0, 0, -1, -1, -1, true};
  RipCellFont cell8_, cell14_;
  // Images.
  std::optional<RipImage> clip_;
  int clipX_ = 0, clipY_ = 0;
  // Fields.
  std::list<RipMouseField> fields_;  // newest first
  RipMouseField* pressed_ = nullptr;
  RipMouseField* tabSelected_ = nullptr;
  RipButtonStyle style_;
  int pressX_ = -1, pressY_ = -1;
  // Image marking.
  RipRect mark_;
  bool dragging_ = false;
  int markKind_ = 0;
  // Queries, macros, variables.
  std::string gQuery_, tQuery_;
  VariableDatabase macros_;
  std::unique_ptr<VariableDatabase> ownDb_;
  VariableDatabase* userDb_;
  bool expansionGuard_ = false;
  int sceneDepth_ = 0;
  size_t sceneBytes_ = 0;
  bool vt102_ = false;
  // Cells.
  std::vector<RipCell> ring_;
  size_t screenStart_ = 0;
  int rows_ = 0, cols_ = 0, history_ = 50;
  int curCol_ = 0, curRow_ = 0, regionTop_ = 0, regionBottom_ = 0;
  uint32_t curAttr_ = 7, savedAttr_ = 0, selectedAttr_ = 15;
  int cellW_ = 8, cellH_ = 8;
  int penCache_ = 15, brushCache_ = 0, textFgCache_ = 15, textBgCache_ = 0;
  bool cursorDrawn_ = false, cursorSuppressed_ = false;
  int autoWrap_ = 1;
};

}  // namespace rip
