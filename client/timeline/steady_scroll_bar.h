#pragma once
// A scroll bar that works out its size hint once per look instead of on
// every range change. A list that grows by many rows a second changes its
// range every frame, and its scroll area lays out its scroll bars each time,
// asking for the hint; under a style sheet each answer runs the sheet's
// rules again. It also paints opaque. UI thread only.
#include <QScrollBar>
#include <QSize>

namespace zell {

class SteadyScrollBar final : public QScrollBar {
  Q_OBJECT
 public:
  explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  // A new style, style sheet, font or palette may change the hint.
  bool event(QEvent* event) override;

 private:
  mutable QSize hint_;  // invalid: not worked out for the current look
};

}  // namespace zell
