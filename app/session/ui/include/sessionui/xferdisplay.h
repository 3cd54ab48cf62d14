// The status display of a running transfer: a hidden platform window "XfrDisplayClass" that
// takes the engine's status posts (1187) and hosts the status dialog that shows them. The
// dialog has four layouts per protocol (brief or detailed, single file or batch); a switch
// keeps the shown values. Cancel and Skip File go back to the engine as request 8.
#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QPointer>
#include <array>
#include <cstdint>
#include <map>

#include "platform/types.h"
#include "session/context.h"

class QLabel;
class QMovie;
class QPushButton;

namespace shell {
class TextField;
class Meter;
}  // namespace shell

namespace sessionui {

constexpr const char* kDisplayClass = "XfrDisplayClass";
enum : uint32_t { MSG_XFER_BUTTON = 1185, MSG_XFER_DIALOG = 1186 };
enum : uint32_t { XFER_BTN_CANCEL = 1996, XFER_BTN_DETAILS = 2007, XFER_BTN_NO_DETAILS = 2031, XFER_BTN_SKIP = 2032 };

// What a status-dialog template shows.
struct StatusLayout {
  int templateId;
  bool detailed;
  bool batch;
};
// The layout of a template id; null for an unknown id.
const StatusLayout* statusLayoutOf(int templateId);
// Whether a layout has a control.
bool statusLayoutHas(const StatusLayout& l, int controlId);

// Makes the display for a receive or a send (the session's receive or send protocol; the text
// upload when TEXT_UPLOAD), records it in the transfer state and answers its window (0 on failure).
plat::HWND xferCreateReceiveDisplayWindow(session::SessionContext& c);
plat::HWND xferCreateDisplayWindow(session::SessionContext& c, bool textUpload = false);
// Takes the display down (its dialog's position saved); the transfer state forgets it.
void xferDestroyDisplayWindow(session::SessionContext& c);

class XferStatusDialog : public QDialog {
  Q_OBJECT
 public:
  XferStatusDialog(session::SessionContext& c, plat::HWND display, int templateId, QWidget* parent);
  ~XferStatusDialog() override;
  int templateId() const { return template_; }
  // Takes the changed fields of BLOCK (660 bytes, its change mask at 4), then shows them.
  void merge(const uint8_t* block);
  // Takes the whole block (a new layout's first fill), then shows it.
  void replace(const uint8_t* block);
  const uint8_t* copy() const { return copy_.data(); }
  void refresh();
  // Leaves its display: hidden now, deleted later.
  void retire();
  shell::TextField* text(int id) const;
  shell::Meter* meter(int id) const;
  QPushButton* button(int id) const;
  bool animationStarted() const { return animationStarted_; }
  QMovie* movie() const { return movie_; }

 protected:
  void reject() override;  // Escape is Cancel

 private:
  void forward(int id);
  void tick();
  session::SessionContext& c_;
  plat::HWND display_;
  int template_;
  std::array<uint8_t, 660> copy_{};
  std::map<int, shell::TextField*> texts_;
  std::map<int, shell::Meter*> meters_;
  QMovie* movie_ = nullptr;
  bool animationStarted_ = false;
  bool forwarding_ = false;
  // Until the engine reports, the window says it waits; the elapsed time goes on from the
  // engine's last count (or the window's start) between the engine's reports.
  bool heard_ = false;
  bool errorHeard_ = false;  // the engine has reported an error (some protocols never do)
  uint32_t elapsedBase_ = 0;
  QElapsedTimer elapsedSince_;
  QTimer* ticker_ = nullptr;
};

// The status dialog of the session's running transfer, or null.
XferStatusDialog* xferStatusDialog(const session::SessionContext& c);

// Installs the dispatcher's transfer-done hook (the display goes at 30007).
void installTransferDisplay();

}  // namespace sessionui
