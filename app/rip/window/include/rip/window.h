// The RIPscrip window: the graphics emulation object of a RIPscrip session's terminal. It
// holds the renderer core over the session's folders, shows its picture (an indexed image over
// the core's bytes) in the terminal panes, hands the core the panes' mouse and keys, draws the
// engine's text cells into the text window and sends the core's replies over the session link.
#pragma once
#include <QImage>
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ripcore/ripcore.h"
#include "terminal/graphics.h"

namespace terminal {
class TerminalEmulation;
}

namespace rip {

struct RipSharedDatabase;

// A folder that can be pointed elsewhere while the core keeps its pointer (the RIP folder
// setting changes while the session runs).
class RipSwitchFolder : public RipFolder {
 public:
  void point(std::unique_ptr<RipFolder> f) { to_ = std::move(f); }
  std::optional<std::vector<uint8_t>> read(const std::string& n) override { return to_ ? to_->read(n) : std::nullopt; }
  bool write(const std::string& n, const std::vector<uint8_t>& b) override { return to_ && to_->write(n, b); }
  std::optional<RipFileStat> stat(const std::string& n) override { return to_ ? to_->stat(n) : std::nullopt; }
  bool remove(const std::string& n) override { return to_ && to_->remove(n); }
  std::vector<std::string> list() override { return to_ ? to_->list() : std::vector<std::string>{}; }

 private:
  std::unique_ptr<RipFolder> to_;
};

// The folder a RIP folder setting names: "rip/icons" of the data folder for an empty setting
// or "RIP\ICONS"; otherwise the setting with "\" as "/", a relative one under the data folder.
std::string ripFolderPath(const std::string& setting);

class RipTerminal : public terminal::GraphicsEmulation, public RipHost {
 public:
  RipTerminal(terminal::TerminalEmulation& t, const terminal::GraphicsStart& start);
  ~RipTerminal() override;

  // GraphicsEmulation.
  void open() override;
  void putHostText(std::string_view text) override;
  void drawCells(const uint8_t* chars, const uint32_t* attrs, int row, int firstColumn, int count) override;
  int cellHeight() const override { return core_->cellHeight(); }
  int cellWidth() const override { return core_->cellWidth(); }
  void paint(QPainter& p, const QPoint& origin, const QRect& update) override;
  bool mouseButton(int button, bool down, const QPoint& at, int buttons) override;
  void mouseMove(const QPoint& at, int buttons) override;
  bool keyPress(const QKeyEvent& e) override;
  bool handleChar(uint32_t ch, uint32_t scanCode, uint32_t modifiers) override;
  void textOrigin(int* column, int* row) const override;
  void textSize(int* columns, int* rows) const override;
  void textCursor(int* column, int* row) const override;
  bool hasMarkedImage() const override { return core_->HasMarkedRect(); }
  bool copyImageToClipboard() override;
  void setScrollOffset(int x, int y, int flags) override;
  void scrollText(int dx, int dy, const QRect& area, const QRect& clip) override;
  void setOptions(const terminal::GraphicsOptions& o) override;
  terminal::GraphicsOptions options() const override;
  QRegion takeRegion() override;

  // RipHost.
  void sendToHost(const std::string& bytes) override;
  bool queryText(const std::string& prompt, const std::string& def, int maxLength, bool required,
                 std::string& answer) override;
  int queryPick(const std::string& title, const std::vector<RipPickItem>& items, bool cancelRefused) override;
  bool confirmUpload(const std::string& name) override;
  void beep() override;
  RipMouseState mouse() override;
  std::time_t now() override;
  std::tm localTime(std::time_t t) override;
  std::string zoneName() override;
  void flushNow() override;
  void cursorVisible(bool) override {}
  void screenSizeChanged(int, int) override {}
  void cursorMoved(int, int) override {}
  bool startDownload(int, const std::string&, const std::string&) override { return false; }
  bool startUpload(const std::string&, const std::string&, const std::string&) override { return false; }
  void clearTextSelection() override;

  RipCore& core() { return *core_; }
  // The picture as it stands (the 16 colours of the palette now).
  QImage picture() const;
  // A part of the picture (over the core's bytes, not a copy).
  QImage pictureArea(const QRect& area) const;
  const std::string& tempFolder() const { return tempPath_; }
  // Host text waiting while a question of the host is open (it is parsed after it, in order).
  size_t waitingText() const { return waitingBytes_; }
  static constexpr size_t kWaitHoldBytes = 1u << 20;

 private:
  // What changed goes to the panes at once.
  void show();
  // Runs a call into the core; host text that comes meanwhile (a dialog's own loop serves the
  // session) waits and is parsed after it, in order.
  template <class F>
  auto inCore(F&& f);
  void holdLine(bool on);
  QWidget* owner() const;
  // The 256 entries of the picture's colour table, made again only when the palette changed.
  const QList<QRgb>& colourTable() const;
  mutable QList<QRgb> table_;
  mutable std::array<uint32_t, 16> tableColours_{};
  bool inCore_ = false, lineHeld_ = false;
  std::deque<std::string> waiting_;
  size_t waitingBytes_ = 0;
  terminal::TerminalEmulation& t_;
  terminal::GraphicsStart start_;
  RipSwitchFolder ripFolder_;
  std::unique_ptr<RipDiskFolder> base_, temp_, fonts_;
  std::string tempPath_;
  // The user variable database every RIPscrip terminal shares: written back at each terminal's
  // end, released with the last.
  std::shared_ptr<RipSharedDatabase> database_;
  std::unique_ptr<RipCore> core_;
  RipMouseState mouse_;
  QPoint scroll_;
};

}  // namespace rip
