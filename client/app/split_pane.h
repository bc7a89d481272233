#pragma once
// Two panes with a movable divider placed by an offset: the share of the
// splitter's length given to the first pane. The offset is kept when the
// splitter is resized and follows the divider when the user drags it.
// UI thread only.
#include <QSplitter>

namespace zell {

class SplitPane : public QSplitter {
  Q_OBJECT
 public:
  SplitPane(Qt::Orientation orientation, QWidget* first, QWidget* second, double offset = 0.5);
  double offset() const { return offset_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyOffset();
  double offset_;
  bool applying_ = false;
};

}  // namespace zell
