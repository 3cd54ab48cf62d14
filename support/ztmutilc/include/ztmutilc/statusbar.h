// The pane status bar: a row of panes, each with an id, a style, a width and a text. One
// pane may stretch over the width the others leave. Derived bars paint panes themselves,
// answer double clicks and tell which tool tip a point shows.
#pragma once
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace ztmutilc {

enum : uint32_t {
  SBPS_NORMAL = 0x0000,
  SBPS_NOBORDERS = 0x0100,
  SBPS_POPOUT = 0x0200,
  SBPS_DISABLED = 0x0400,
  SBPS_STRETCH = 0x0800,
};

class CTVStatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit CTVStatusBar(QWidget* parent = nullptr);
  ~CTVStatusBar() override;
  // One pane per id, all of the default width, in order.
  bool SetIndicators(const std::vector<uint32_t>& ids);
  int paneCount() const { return int(panes_.size()); }
  void SetPaneInfo(int index, uint32_t id, uint32_t style, int width);
  uint32_t paneId(int index) const;
  uint32_t paneStyle(int index) const;
  int paneWidth(int index) const;
  int CommandToIndex(uint32_t id) const;
  bool SetPaneText(int index, const QString& text, bool update = true);
  QString GetPaneText(int index) const;
  QRect GetItemRect(int index) const;  // in the bar's coordinates
  int paneAt(const QPoint& p) const;   // -1 outside every pane
  QSize sizeHint() const override;

  virtual void PaintPane(class QPainter& painter, int index, const QRect& rect);
  virtual void OnPaneDoubleClick(int index);
  // The tool id under a point (-1: none) and the tool's rectangle.
  virtual int ToolHitTest(const QPoint& p, QRect* toolRect);
  virtual QString ToolTipText(int toolId);

 signals:
  void paneDoubleClicked(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(class QMouseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  struct Pane {
    uint32_t id = 0;
    uint32_t style = 0;
    int width = 60;
    QString text;
  };
  std::vector<Pane> panes_;
};

}  // namespace ztmutilc
