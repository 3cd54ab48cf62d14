// The session view ("zt_view32"): one terminal pane with its scroll bars, corner button and
// two splitter bars; split, it holds two child views instead (one split each way at most, four
// panes in all). The session's terminal window is the top view with the scratch pad under it.
#pragma once
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/types.h"
#include "terminal/pane.h"
#include "terminal/session_terminal.h"

class QScrollBar;
class QPushButton;

namespace shell {
class BitmapButton;
class SplitterBar;
}  // namespace shell

namespace terminal {

// What the view asks of the session window around it; filled by the session window module.
struct ViewHooks {
  // The pop-up menu (138 terminal, 139 with a selection) at a global position.
  std::function<void(session::SessionContext&, int menuId, const QPoint& globalPos)> contextMenu;
  // A command for the session frame (Copy 33148, Paste 33167, Scratch Pad 33256 ...).
  std::function<void(session::SessionContext&, uint32_t command)> frameCommand;
  // The session status bar repaints its fields (mark mode, pause).
  std::function<void(session::SessionContext&)> statusChanged;
  // The scratch pad's send buttons: its lines to the host (CR flag 1: each ended by CR, 0: joined).
  std::function<void(session::SessionContext&, int crFlag)> sendScratchPad;
  // Whether the session is connected (the send buttons are enabled only then).
  std::function<bool(session::SessionContext&)> connected;
  // The terminal took another screen size and the window laid itself out again: the frame
  // around it may follow (Auto snap).
  std::function<void(session::SessionContext&)> screenResized;
};
ViewHooks& viewHooks();

class CSessView : public QWidget {
  Q_OBJECT
 public:
  enum : int { ID_PANE = 10, ID_CORNER = 11, ID_HSCROLL = 12, ID_VSCROLL = 13, ID_VSPLIT = 14, ID_HSPLIT = 15,
               ID_CHILD1 = 16, ID_CHILD2 = 17, ID_SEND_LINES = 12, ID_SEND_PARAGRAPH = 13 };
  CSessView(session::SessionContext* c, QWidget* parent, CSessView* parentView, bool maySplitV, bool maySplitH,
            bool active, const TerminalPane::CreateParams& params);
  ~CSessView() override;
  plat::HWND hwnd() const { return hwnd_; }
  plat::LRESULT windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l);

  TerminalPane* pane() const { return pane_; }
  CSessView* topView();
  CSessView* parentView() const { return parentView_; }
  bool isSplit() const { return child1_ != nullptr && child2_ != nullptr; }
  bool isActive() const { return active_; }
  CSessView* child(int i) const { return i == 0 ? child1_ : child2_; }
  shell::SplitterBar* splitter(int id) const;
  QScrollBar* vScrollBar() const { return vbar_; }
  QScrollBar* hScrollBar() const { return hbar_; }

  // Splits along a bar (ID_VSPLIT: side by side, ID_HSPLIT: one above the other) at POS pixels.
  bool split(int barId, int pos);
  void unsplit();
  void activate();                   // TWM_ACTIVATE_PANE
  void paneActivated(CSessView* v);  // TWM_PANE_ACTIVATED
  // The leaf views depth first, first child first.
  std::vector<CSessView*> leaves();
  CSessView* activeLeaf();
  TerminalPane* findLivePane();

  // Messages relayed to the panes of the tree.
  void screenChanged();
  void invalidateRows(int first, int last);
  void clearSelection();
  bool hasSelection();
  void refreshPanes();
  void fontChanged();
  void setSessionAttached(bool on);
  // The scratch pad was shown or hidden, or the connection changed: the send buttons follow.
  void updateSendButtons();
  QPushButton* sendButton(int id) const { return id == ID_SEND_LINES ? sendLines_ : sendParagraph_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void focusInEvent(QFocusEvent*) override;

 private:
  void layoutChildren();
  void splitterCommand(int id, int code);
  void showBars(bool on);
  session::SessionContext* c_;
  CSessView* parentView_;
  plat::HWND hwnd_ = 0;
  bool active_ = false;
  bool attached_ = false;
  TerminalPane* pane_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  shell::BitmapButton* corner_ = nullptr;
  QPushButton* sendLines_ = nullptr;
  QPushButton* sendParagraph_ = nullptr;
  shell::SplitterBar* vsplit_ = nullptr;
  shell::SplitterBar* hsplit_ = nullptr;
  CSessView* child1_ = nullptr;
  CSessView* child2_ = nullptr;
  int splitAxis_ = 0;  // ID_VSPLIT or ID_HSPLIT while split
  int splitPos_ = 0;
};

// The scratch pad: a plain text editor whose changes count for the session's save question.
class ScratchPad : public QPlainTextEdit {
  Q_OBJECT
 public:
  ScratchPad(SessionWindowLayout* layout, QWidget* parent);
  int lineCount() const;
};

// The session's terminal window inside its frame: the top view and, under a splitter bar, the
// scratch pad. It is the session's ViewSink.
class TerminalWindow : public QWidget, public ViewSink {
  Q_OBJECT
 public:
  TerminalWindow(session::SessionContext* c, QWidget* parent);
  ~TerminalWindow() override;
  CSessView* topView() const { return view_; }
  ScratchPad* scratchPad() const { return pad_; }
  session::SessionContext* context() const { return c_; }
  void showScratchPad(bool on);
  bool scratchPadShown() const;
  void switchPane(bool forward);  // F6, Shift+F6
  void setFrameShown(bool on);
  // The client size that fits the whole terminal (frame sizing).
  QSize terminalSizeHint() const;
  // With the layout's automatic font size on: the largest point size of the font at which the
  // whole terminal shows in the window, taken as the session's font. True when it changed.
  bool fitFontToWindow();
  QSize sizeHint() const override { return terminalSizeHint(); }
  void applyFont(const QFont& f);
  void layoutWindow();
  void detach();  // the session goes: nothing of it is shown or reached any more
  // Whether the scratch pad, not a pane, had the keyboard last (a menu open keeps the answer).
  bool scratchPadFocused() const { return padFocused_; }
  // Selects A to B in the active pane and scrolls the start into view.
  void selectRange(TermPos a, TermPos b);
  // Pixel height of the pad for AVAILABLE pixels of room, LINES wanted (0 automatic), COUNT lines.
  static int scratchPadHeight(int available, int linesWanted, int count, int cellHeight);

  // ViewSink.
  void clearSelection() override;
  void invalidateRows(int first, int last) override;
  void screenChanged() override;
  void trackCursor(bool forced) override;
  void refresh() override;
  void relayout() override;
  bool shown() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  session::SessionContext* c_;
  CSessView* view_ = nullptr;
  ScratchPad* pad_ = nullptr;
  shell::SplitterBar* padBar_ = nullptr;
  bool padFocused_ = false;
  QMetaObject::Connection focusWatch_;
};

// The session's terminal window, or null while it has none.
TerminalWindow* terminalWindowOf(session::SessionContext& c);

// The terminal font of a layout record (a fixed-pitch default when none is set) and back.
QFont fontFromLogFont(const LogFont& lf);
LogFont logFontFromFont(const QFont& f);

}  // namespace terminal
