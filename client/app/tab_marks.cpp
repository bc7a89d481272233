#include "app/tab_marks.h"

#include <QApplication>
#include <QListView>
#include <QStylePainter>
#include <algorithm>
#include <map>

#include "app/app_state.h"
#include "base/ui_thread.h"
#include "conversation/records.h"

namespace zell {
namespace {

constexpr int kUnread = 1;
constexpr int kMention = 2;
constexpr int kCountShift = 2;  // the arrivals are kept above the two marks
// Counts beyond it show as "99+".
constexpr int kShownCountMax = 99;

QString CountText(int arrivals) {
  return arrivals > kShownCountMax ? QStringLiteral("%1+").arg(kShownCountMax) : QString::number(arrivals);
}

// The count's font: a little smaller than the label's.
QFont CountFont(QFont font) {
  font.setBold(false);
  font.setPointSizeF(font.pointSizeF() * 0.8);
  return font;
}

// The room kept free at the label's right for the widest count.
int CountWidth(const QFont& labelFont) {
  const QFontMetrics metrics(CountFont(labelFont));
  return metrics.horizontalAdvance(QLatin1Char(' ')) + metrics.horizontalAdvance(CountText(kShownCountMax + 1));
}

int IndexOf(const AppState& state, const MucTab& tab) {
  return state.tabs == nullptr || tab.Scroller == nullptr ? -1 : state.tabs->indexOf(tab.Scroller.data());
}

// The ring round the shown tab while the bar has the keyboard focus (the
// style draws it with the label, which this bar draws itself).
void DrawFocusRing(QStylePainter& painter, const QStyleOptionTab& tab) {
  QStyleOptionFocusRect ring;
  ring.QStyleOption::operator=(tab);
  ring.rect = tab.rect.adjusted(2, 2, -2, -2);
  ring.backgroundColor = tab.palette.color(QPalette::Window);
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, ring);
}

}  // namespace

void StyleTabLabel(QStyleOptionTab& option, QFont& font, const TabMarks& marks) {
  font.setBold(marks.unread || marks.mention);
  if (marks.mention) {
    // The accent is the theme's link colour, read at paint time so the
    // mark follows a theme switch.
    const QColor accent = option.palette.color(QPalette::Link);
    option.palette.setColor(QPalette::WindowText, accent);
  }
}

TabMarks ConversationTabBar::Marks(int index) const {
  const int bits = tabData(index).toInt();
  return {(bits & kUnread) != 0, (bits & kMention) != 0, bits >> kCountShift};
}

void ConversationTabBar::SetMarks(int index, TabMarks marks) {
  if (index < 0 || index >= count()) return;
  const int arrivals = std::clamp(marks.arrivals, 0, kShownCountMax + 1);
  const int bits = (marks.unread ? kUnread : 0) | (marks.mention ? kMention : 0) | (arrivals << kCountShift);
  if (tabData(index).toInt() == bits) return;
  setTabData(index, bits);
  update();
}

void ConversationTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  const int current = currentIndex();
  // The shown tab last, over its neighbours, as the style expects.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < count(); ++i) {
      if ((i == current) != (pass == 1) || !isTabVisible(i)) continue;
      QStyleOptionTab option;
      initStyleOption(&option, i);
      QFont font = this->font();
      StyleTabLabel(option, font, Marks(i));
      // The shape by the style; the label here, since a style sheet's
      // text colour would otherwise win over the marks.
      painter.drawControl(QStyle::CE_TabBarTabShape, option);
      QRect textRect = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
      const QRect countRect = textRect.adjusted(textRect.width() - CountWidth(this->font()), 0, 0, 0);
      textRect.setRight(countRect.left() - 1);
      if (i == current && hasFocus()) DrawFocusRing(painter, option);
      painter.setFont(font);
      painter.setPen(option.palette.color(QPalette::WindowText));
      painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, option.text);
      if (const int arrivals = Marks(i).arrivals; arrivals > 0) {
        painter.setFont(CountFont(this->font()));
        painter.drawText(countRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, CountText(arrivals));
      }
    }
  }
}

QSize ConversationTabBar::tabSizeHint(int index) const {
  QSize size = QTabBar::tabSizeHint(index);
  QFont bold = font();
  bold.setBold(true);
  const QString text = tabText(index);
  size.rwidth() += std::max(0, QFontMetrics(bold).horizontalAdvance(text) - fontMetrics().horizontalAdvance(text));
  size.rwidth() += CountWidth(font());
  return size;
}

ConversationTabs::ConversationTabs(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new ConversationTabBar(this));
  connect(this, &QTabWidget::currentChanged, this, [this](int index) { Bar().SetMarks(index, {}); });
}

ConversationTabBar& ConversationTabs::Bar() const { return *static_cast<ConversationTabBar*>(tabBar()); }

void ConversationTabs::SetFocusAfterContents(QWidget* next) {
  focusAfterContents_ = next;
  OrderFocus();
}

void ConversationTabs::ShowNextTab(int step) {
  if (count() == 0) return;
  setCurrentIndex(((currentIndex() + step) % count() + count()) % count());
}

void ConversationTabs::tabInserted(int index) {
  QTabWidget::tabInserted(index);
  OrderFocus();
}

void ConversationTabs::OrderFocus() {
  // Only the shown tab's content is visible, so focus passes from the tab
  // bar to it and on to the entry.
  QWidget* previous = tabBar();
  for (int i = 0; i < count(); ++i) {
    QWidget::setTabOrder(previous, widget(i));
    previous = widget(i);
  }
  if (focusAfterContents_) QWidget::setTabOrder(previous, focusAfterContents_);
}

void MarkArrival(AppState& state, const MucTab& tab, bool mentionsUser) {
  AssertUiThread();
  if (state.tabs == nullptr || tab.Scroller == nullptr) return;
  if ((mentionsUser || !tab.isMuc) && state.w != nullptr && !state.w->isActiveWindow()) {
    QApplication::alert(state.w.get());
  }
  // The tab shown takes no mark: asked first, since in a busy room nearly
  // every arrival is for it and finding a tab's index walks the tabs.
  if (state.tabs->currentWidget() == tab.Scroller.data()) return;
  auto* bar = qobject_cast<ConversationTabBar*>(state.tabs->tabBar());
  const int index = IndexOf(state, tab);
  if (bar == nullptr || index < 0) return;
  TabMarks marks = bar->Marks(index);
  marks.unread = true;
  marks.mention = marks.mention || mentionsUser;
  ++marks.arrivals;
  bar->SetMarks(index, marks);
}

void ShowAddressesOfLabelTwins(AppState& state) {
  if (state.tabs == nullptr) return;
  std::map<QString, int> labels;
  for (int i = 0; i < state.tabs->count(); ++i) ++labels[state.tabs->tabText(i)];
  for (int i = 0; i < state.tabs->count(); ++i) {
    if (labels[state.tabs->tabText(i)] < 2) continue;
    if (auto tab = state.chatTabs.FindByScroller(state.tabs->widget(i))) {
      state.tabs->setTabToolTip(i, QString::fromStdString(ChatTabKey(tab->Jid)));
    }
  }
}

}  // namespace zell
