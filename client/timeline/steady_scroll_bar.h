#pragma once
// A scroll bar that works out its size hint once per look instead of on
// every range change. A list that grows by many rows a second changes its
// range every frame, and its scroll area lays out its scroll bars each time,
// asking for the hint; under a style sheet each answer runs the sheet's
// rules again. It also paints opaque, and only when what it shows changed:
// in a long list that follows its end, a new row moves the range and then
// the value by a few pixels' worth while the handle ends on the pixels it
// had, and a repaint then costs the paint of the bar for nothing. While its
// owner holds its repaints (a frame of the list: the range grows, then the
// value follows), the bar compares what it shows only when they are let go.
// UI thread only.
#include <QRect>
#include <QScrollBar>
#include <QSize>

namespace zell {

class SteadyScrollBar final : public QScrollBar {
  Q_OBJECT
 public:
  explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  // Holds the bar's repaints for value and range changes while it lives;
  // at its end the bar repaints once if the handle or an end's state
  // changed meanwhile.
  class HeldRepaints {
   public:
    explicit HeldRepaints(SteadyScrollBar* bar);
    ~HeldRepaints();
    HeldRepaints(const HeldRepaints&) = delete;
    HeldRepaints& operator=(const HeldRepaints&) = delete;

   private:
    SteadyScrollBar* bar_;  // null: nothing held
  };

  QSize sizeHint() const override;

 protected:
  // A new style, style sheet, font or palette may change the hint.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Repaints only when the handle or an end's state changed (hover, press,
  // size and look changes repaint through their own paths).
  void sliderChange(SliderChange change) override;

 private:
  // What a value or range change can alter in the bar's picture.
  struct Look {
    QRect handle;
    bool atMinimum = false;
    bool atMaximum = false;
    bool operator==(const Look&) const = default;
  };
  Look CurrentLook() const;
  bool LooksAsPainted() const { return paintedOnce_ && CurrentLook() == painted_; }

  mutable QSize hint_;  // invalid: not worked out for the current look
  Look painted_;        // as of the last paint
  bool paintedOnce_ = false;
  bool held_ = false;
  bool movedWhileHeld_ = false;
};

}  // namespace zell
