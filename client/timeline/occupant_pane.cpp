/*
 * Lays a foldable, resizable occupant list over the left margin of a message list and paces how
 * often waiting presences reach it. A request goes from TakeInOccupantsSoon through TakeInSoon to
 * a posted event or a timer, and both end in TakeIn, which runs the model. The takeInDue flag
 * joins them: TakeInSoon raises it, the model lowers it, and while it is up further requests do
 * nothing. Width and fold live in the shared shape; the setters write there, and Follow carries it
 * to the child widgets, the list's margin and, through Place, the geometry.
 */
#include "timeline/occupant_pane.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "conversation/records.h"
#include "timeline/message_list.h"
#include "timeline/occupant_model.h"

namespace zell {
namespace {

constexpr int kGripWidth = 5;

// The event that takes in the presences TakeInSoon announced.
QEvent::Type TakeInEventType() {
  // Registered on first use and kept, since each registerEventType call hands out another number.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

OccupantPane::OccupantPane(QWidget& host, MessageListView& list, RoomOccupants& occupants,
                           OccupantPaneShape& shape)
    : QWidget(&host),
      host_(host),
      list_(list),
      occupants_(occupants),
      shape_(shape),
      model_(new OccupantModel(occupants, this)),
      view_(new QListView(this)),
      fold_(new QToolButton(this)),
      title_(new QLabel(this)),
      grip_(new QFrame(this)) {
  setObjectName(QStringLiteral("occupantPane"));
  // Painted whole by itself: a repaint of the pane need not paint the list
  // under it.
  setAutoFillBackground(true);
  view_->setObjectName(QStringLiteral("occupantList"));
  view_->setAccessibleName(QStringLiteral("Occupants"));
  view_->setModel(model_);
  // Every row is one line: the view need not ask each row its size.
  view_->setUniformItemSizes(true);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setTextElideMode(Qt::ElideRight);
  view_->setFrameShape(QFrame::NoFrame);
  // Out of the tab chain: Tab goes from the messages to the entry as ever.
  view_->setFocusPolicy(Qt::ClickFocus);
  fold_->setObjectName(QStringLiteral("occupantPaneFold"));
  fold_->setAutoRaise(true);
  fold_->setFocusPolicy(Qt::NoFocus);
  title_->setObjectName(QStringLiteral("occupantPaneTitle"));
  title_->setTextFormat(Qt::PlainText);
  // A new count repaints the label, not the pane's layout.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  grip_->setObjectName(QStringLiteral("occupantPaneGrip"));
  grip_->setCursor(Qt::SizeHorCursor);
  // The grip is the line between the occupants and the rows.
  grip_->setFrameShape(QFrame::VLine);
  grip_->setFrameShadow(QFrame::Plain);
  grip_->setForegroundRole(QPalette::Mid);
  grip_->installEventFilter(this);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(fold_);
  header->addWidget(title_, 1);
  auto* column = new QVBoxLayout(this);
  // The right margin keeps the layout off the grip, which is in no layout and is positioned by
  // Place.
  column->setContentsMargins(0, 0, kGripWidth, 0);
  column->setSpacing(0);
  column->addLayout(header);
  column->addWidget(view_, 1);

  takeInTimer_.setSingleShot(true);
  connect(&takeInTimer_, &QTimer::timeout, this, &OccupantPane::TakeIn);
  connect(fold_, &QToolButton::clicked, this, [this] { SetCollapsed(!shape_.collapsed); });
  connect(model_, &OccupantModel::countChanged, this, &OccupantPane::Count);
  Count(0);
  TakeLook();
  list.installEventFilter(this);
  host.installEventFilter(this);
  // The list's end is the pane's: it never outlives the list it sits on.
  connect(&list, &QObject::destroyed, this, [this] { delete this; });
  setVisible(list.isVisible());
  // shownWidth_ is still -1, so this first call cannot return early and sets margin, button and
  // geometry.
  Follow();
}

void OccupantPane::TakeInSoon() {
  if (std::exchange(occupants_.takeInDue, true)) return;
  // Before the first take-in the gap counts as passed. Later, a request 100 ms after the last
  // take-in starts the timer for the remaining 150 ms.
  const qint64 since = sinceTakeIn_.isValid() ? sinceTakeIn_.elapsed() : kTakeInGapMs;
  if (since < kTakeInGapMs) {
    takeInTimer_.start(static_cast<int>(kTakeInGapMs - since));
    return;
  }
  // Ahead of the events already waiting, among them the queue's next
  // slice: the presences of one slice are taken in when it ends.
  QCoreApplication::postEvent(this, new QEvent(TakeInEventType()), Qt::HighEventPriority);
}

void OccupantPane::SetCollapsed(bool collapsed) {
  shape_.collapsed = collapsed;
  Follow();
}

void OccupantPane::SetWidth(int width) {
  // A drag to 600 is stored as 480, one to 30 as 80.
  shape_.width = std::clamp(width, OccupantPaneShape::kMinWidth, OccupantPaneShape::kMaxWidth);
  Follow();
}

bool OccupantPane::event(QEvent* event) {
  if (event->type() != TakeInEventType()) return QWidget::event(event);
  TakeIn();
  return true;
}

void OccupantPane::TakeIn() {
  // The flag may be down already if the batch was taken in through the model's own public TakeIn.
  if (!occupants_.takeInDue) return;
  takeInTimer_.stop();
  sinceTakeIn_.start();
  model_->TakeIn();
}

bool OccupantPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &host_) {
    if (event->type() == QEvent::Resize) Place();
    return false;
  }
  if (watched == &list_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Move:
        Place();
        break;
      case QEvent::Show:
        // Another tab's pane may have changed the shape meanwhile.
        Follow();
        // Follow places the pane only when the shape has changed, so the place is taken again here
        // regardless.
        Place();
        show();
        raise();
        break;
      case QEvent::Hide:
        hide();
        break;
      default:
        break;
    }
    return false;
  }
  if (watched != grip_) return false;
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
    return false;
  }
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  // Global, because the grip moves with the pane's edge during the drag and a position relative to
  // it would shift as well.
  const int x = static_cast<int>(mouse->globalPosition().x());
  if (type == QEvent::MouseButtonPress) {
    if (mouse->button() != Qt::LeftButton || shape_.collapsed) return false;
    drag_ = {x, shape_.width, true};
  } else if (type == QEvent::MouseMove) {
    if (!drag_.active) return false;
    // Reckoned from the press, not from the last move: pressed at 500 with width 140, a pointer at
    // 560 gives 200. Past a bound the edge stays put until the pointer comes back.
    SetWidth(drag_.startWidth + x - drag_.startX);
  } else {
    drag_.active = false;
  }
  return true;
}

void OccupantPane::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) TakeLook();
}

void OccupantPane::TakeLook() { model_->SetLook(palette().color(QPalette::PlaceholderText), view_->font()); }

int OccupantPane::ShownWidth() const {
  // The strip holds the button and the grip. shape_.width is left alone, so unfolding brings the
  // old width back.
  if (shape_.collapsed) return fold_->sizeHint().width() + kGripWidth;
  return shape_.width;
}

void OccupantPane::Follow() {
  const int width = ShownWidth();
  // Both are compared because the strip can be as wide as an unfolded pane, and then the width
  // alone would not show the fold.
  if (width == shownWidth_ && shape_.collapsed == shownCollapsed_) return;
  shownWidth_ = width;
  shownCollapsed_ = shape_.collapsed;
  view_->setVisible(!shape_.collapsed);
  title_->setVisible(!shape_.collapsed);
  fold_->setText(shape_.collapsed ? QStringLiteral("\u25b8") : QStringLiteral("\u25c2"));
  fold_->setToolTip(shape_.collapsed ? QStringLiteral("Show the occupants")
                                     : QStringLiteral("Hide the occupants"));
  fold_->setAccessibleName(fold_->toolTip());
  list_.SetLeftMargin(width);
  Place();
}

void OccupantPane::Place() {
  const QRect inner = list_.contentsRect();
  // The pane is a child of the host, so it needs the list's inner corner in the host's
  // coordinates.
  const QPoint at = list_.mapTo(&host_, inner.topLeft());
  setGeometry(at.x(), at.y(), shownWidth_, inner.height());
  // Over the layout's right margin: at width 140 the grip covers x 135 to 139.
  grip_->setGeometry(shownWidth_ - kGripWidth, 0, kGripWidth, inner.height());
  grip_->raise();
}

void OccupantPane::Count(int occupants) { title_->setText(QStringLiteral("Occupants (%1)").arg(occupants)); }

void AttachOccupantPane(QWidget& host, MessageListView& list, MucTab& tab, OccupantPaneShape& shape) {
  tab.OccupantPane = new OccupantPane(host, list, tab.Occupants, shape);
}

OccupantPane* OccupantPaneOf(const MucTab& tab) {
  return qobject_cast<OccupantPane*>(tab.OccupantPane.data());
}

void TakeInOccupantsSoon(MucTab& tab) {
  if (tab.Occupants.takeInDue) return;
  if (OccupantPane* pane = OccupantPaneOf(tab)) {
    pane->TakeInSoon();
    return;
  }
  // Nothing shows them: the roster takes them in at once.
  OccupantModel quiet(tab.Occupants);
  quiet.TakeIn();
}

}  // namespace zell
