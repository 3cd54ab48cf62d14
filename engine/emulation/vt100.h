// The VT family (VT100/VT102, VT52, VT220/VT320 and the VT100-based WANG, IBM3278 and
// RENX3278): their shared state, the VT put-character operation, character sets, modes,
// the printer controller, and the per-cell bit map that VT220, TeleVideo and IBM3101 keep
// beside the screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal.h"

namespace engine {

// One flag per screen cell. The map keeps its own geometry and follows the screen whenever
// the screen's size changed since the last use, so no index ever passes it; cells outside
// it read as clear and are never written.
class CellMap {
 public:
  bool present() const { return present_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  void allocate(int rows, int cols);
  void release();
  void clear();
  // Keeps every cell's flag at its row and column when the screen got another size.
  void follow(int rows, int cols) {
    if (present_ && (rows != rows_ || cols != cols_)) refit(rows, cols);
  }
  bool test(int r, int c) const;
  void set(int r, int c, bool on);
  // Row-major range, both ends included; an end before the start does nothing.
  void setRange(int r1, int c1, int r2, int c2, bool on);
  // Within row r from column c to column last: shift one cell towards last (c cleared) or
  // back towards c (last cleared).
  void insertCell(int r, int c, int last);
  void deleteCell(int r, int c, int last);
  // Within the rows top..bottom: rows from r move down (r cleared) or up (bottom cleared).
  void insertRow(int r, int top, int bottom);
  void deleteRow(int r, int top, int bottom);
  // Cell searches by row-major index in [from, end); cells past the map read as clear. They
  // answer -1 when nothing matches. A map whose cells are all set answers at once.
  // The flags of row r (cols() of them), or nullptr when the row is outside the map.
  const uint8_t* rowCells(int r) const {
    return present_ && r >= 0 && r < rows_ && cols_ > 0 ? cells_.data() + size_t(r) * size_t(cols_) : nullptr;
  }
  bool allSet() const { return present_ && !cells_.empty() && setCount_ == cells_.size(); }
  long firstClear(long from, long end) const;
  // The first clear cell that follows a set one (or is cell 0).
  long firstFieldStart(long from, long end) const;
  // The last field start before index `before`.
  long lastFieldStart(long before) const;

 private:
  void refit(int rows, int cols);
  uint8_t* at(int r, int c) { return &cells_[size_t(r) * size_t(cols_) + size_t(c)]; }
  bool present_ = false;
  int rows_ = 0, cols_ = 0;
  std::vector<uint8_t> cells_;
  size_t setCount_ = 0;  // cells set, kept by every change
};

// The map of a terminal, brought to the terminal's present size first.
CellMap& fitted(Terminal& t, CellMap& m);

struct VtSavedCursor {
  bool valid = false;
  int row = 0, col = 0;
  bool pending = false;
  int slot = -1;
  uint8_t rend = 0;
  uint32_t attr = 0;
  uint8_t g[4] = {'B', 'B', 'B', 'B'};
  int gl = 0, gr = 0;
  bool wrap = false, origin = false, protect = false;
};

struct VtState {
  // Character sets: designations G0-G3, the sets invoked into GL and GR, the target of the
  // next designation and the GL set saved by a single shift.
  uint8_t g[4] = {'B', '0', 'B', 'B'};
  int gl = 0, gr = 1, target = 0, savedGl = 0;
  // The national set of the settings block that the designations were last set from (-1 none).
  int settingsSet = -1;
  // The cursor stands in the last column with the next printable character wrapping it
  // first (the terminals' wrap-pending state).
  bool pending = false;
  VtSavedCursor saved;
  bool vt220 = false, vt320 = false, savedProtect = false;
  CellMap prot;  // protected cells (VT220 selective erase)
  std::string printBuf;  // printer controller / transparent print, at most 40 bytes
  // User-defined keys (DCS ... |).
  int udkStep = 0;
  uint16_t udkKey = 0;
  int udkHigh = 0;
  std::string udkDef;
  // Line parameters for the terminal parameters report (0 when the port does not say).
  int32_t speed = 0;
  int dataBits = 0;
  char parity = 0;
};

VtState& vtState(Terminal& t);

// Operations shared by the VT family.
void vtPutChar(Terminal& t);
void vtSetCursor(Terminal& t, int row, int col);
void vtInitCharSets(Terminal& t);
void vtRebuildMaps(Terminal& t);
void vtFinishRow(Terminal& t);  // line end of a wrap: print, capture, echo, then down
int vtReset(Terminal& t, int full);
int keyVt100(Terminal& t, uint16_t code, bool query);
int keyMap1Only(Terminal& t, uint16_t code, bool query);
void vtModeClear(Terminal& t);
// The modes a switch between VT100, VT52 and VT220 mode clears, the full scroll region and
// no saved cursor.
void vtRestartModes(Terminal& t);
// The start of a VT-family init: the key tables registered, the emulation's table loaded,
// its key operation and the VT cursor operation installed, the full character map.
void vtInitStart(Terminal& t, const SeqEntry* rows, size_t count, Terminal::KeyFn key);
void vtSetColumns(Terminal& t, int columns);
void vtSingleShiftReceive(Terminal& t, uint8_t c);
void vtEndSingleShift(Terminal& t);
void registerVtKeyTables();
// The row of the current state that holds c (nullptr: none).
const SeqEntry* findStateRow(const Terminal& t, int state, uint8_t c);
void captureAndEchoChar(Terminal& t, uint8_t c);

namespace vtact {
void setMode(Terminal& t);
void resetMode(Terminal& t);
void saveCursor(Terminal& t);
void restoreCursor(Terminal& t);
void keypadApp(Terminal& t);
void keypadNumeric(Terminal& t);
void shiftOut(Terminal& t);
void shiftIn(Terminal& t);
void designateG0(Terminal& t);
void designateG1(Terminal& t);
void designateG2(Terminal& t);
void designateG3(Terminal& t);
void designate(Terminal& t);
void lockG2(Terminal& t);
void lockG3(Terminal& t);
void lockG1Right(Terminal& t);
void lockG2Right(Terminal& t);
void lockG3Right(Terminal& t);
void singleShift2(Terminal& t);
void singleShift3(Terminal& t);
void screenAlignment(Terminal& t);
void deviceAttributes(Terminal& t);
void fullReset(Terminal& t);
void parametersReport(Terminal& t);
void mediaCopy(Terminal& t);
void printerController(Terminal& t);
void insertLines(Terminal& t);
void deleteLines(Terminal& t);
void deleteChars(Terminal& t);
}  // namespace vtact

// VT220 entry points used by the VT100 tables and modes.
void vt220Restart(Terminal& t);
int keyVt220(Terminal& t, uint16_t code, bool query);
void vt220SetConformance(Terminal& t);

}  // namespace engine
