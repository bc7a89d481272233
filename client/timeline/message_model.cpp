#include "timeline/message_model.h"

#include "conversation/records.h"
#include "conversation/row_details.h"
#include "timeline/reply_line.h"
#include "timeline/spoken_row.h"
#include "xmpp/jid.h"

namespace zell {

namespace {

// The author line with each name passed through `name` first.
template <class Name>
QString ComposeAuthorLine(const Message& m, Name name) {
  const QString author = name(QString::fromStdString(m.Author));
  if (m.ReplyID == kNotAReply) return author;
  auto replied = xmpp::Jid::Parse(m.ReplyID.str());
  // Not an address (empty, or characters an address may not hold): the
  // author alone, rather than a line that names nobody.
  if (!replied) return author;
  return QStringLiteral("%1 \u21b3 %2").arg(author, name(QString::fromStdString(replied->Resource())));
}

// A message of ours that failed says so after its author line; the error's
// text (from the network) goes through `name` like the names.
template <class Name>
QString WithSendFailure(const Message& m, QString line, Name name) {
  if (m.SendFailure.empty()) return line;
  return QStringLiteral("%1 \u26a0 not sent: %2").arg(line, name(QString::fromStdString(m.SendFailure)));
}

}  // namespace

QString AuthorLine(const Message& m) {
  auto plain = [](QString name) { return name; };
  return WithSendFailure(m, ComposeAuthorLine(m, plain), plain);
}

QString DrawnAuthorLine(const Message& m) {
  // First strong isolate ... pop directional isolate: the name keeps its
  // own direction, and an override or embedding it opens ends at the PDI.
  // The name's own isolates are balanced inside: a PDI without an isolate
  // of the name's to close would end the outer one early, so it is left
  // out, and isolates the name leaves open are closed.
  auto isolate = [](const QString& name) {
    QString isolated(QChar(0x2068));
    int open = 0;
    for (QChar c : name) {
      const char16_t u = c.unicode();
      if (u >= 0x2066 && u <= 0x2068) ++open;
      if (u == 0x2069) {
        if (open == 0) continue;
        --open;
      }
      isolated += c;
    }
    return isolated + QString(open + 1, QChar(0x2069));
  };
  return WithSendFailure(m, ComposeAuthorLine(m, isolate), isolate);
}

MessageListModel::MessageListModel(MucTab& tab, QObject* parent) : QAbstractListModel(parent), tab_(tab) {}

int MessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QModelIndex MessageListModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || row >= shown_ || column != 0 || parent.isValid()) return {};
  return createIndex(row, column);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  const Message& m = Record(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case ContentRole:
      return QString::fromStdString(m.Content);
    case AuthorLineRole:
      return AuthorLine(m);
    case ImageLinkRole:
      return QString::fromStdString(m.ImageLink);
    case Qt::ToolTipRole:
      return FullSentTime(m);
    case Qt::AccessibleTextRole:
      // Built when asked: only assistive clients ask, for the rows they show.
      return SpokenRow(m);
    case Qt::AccessibleDescriptionRole:
      return WithReplyLine(IsPrivateMessage(m) ? QString::fromLatin1(kPrivateMessage) : QString(), index.row());
    default:
      return {};
  }
}

QString MessageListModel::WithReplyLine(QString description, int row) const {
  const std::optional<int> answered = AnsweredRow(row);
  if (!answered) return description;
  const QString line = QStringLiteral("in reply to %1").arg(ReplyLineText(Record(*answered)));
  return description.isEmpty() ? line : description + QStringLiteral("; ") + line;
}

const Message& MessageListModel::Record(int row) const { return tab_.Messages[static_cast<std::size_t>(row)]; }

bool MessageListModel::IsOwnRow(int row) const {
  const Message& m = Record(row);
  return m.Author == "You" || (tab_.isMuc && tab_.Own.IsOwnNick(m.Author, tab_.Nick));
}

QString MessageListModel::OwnIdentity() const { return QString::fromStdString(tab_.Nick); }

std::optional<int> MessageListModel::AnsweredRow(int row) const {
  const Message& reply = Record(row);
  if (!reply.More.Get().AnsweredID) return std::nullopt;
  const std::string& id = *reply.More.Get().AnsweredID;
  // The room's id for a message counts before its sender's.
  std::optional<std::size_t> found = tab_.Rows.ByStanzaId(id);
  if (!found) found = tab_.Rows.BySenderId(id);
  // Only an earlier row: a row's reply line, and so its height, never
  // changes after it was shown. The index keeps digests: the record decides.
  if (!found || *found >= static_cast<std::size_t>(row)) return std::nullopt;
  const Message& answered = Record(static_cast<int>(*found));
  if (answered.ID != id && answered.Raw.AnswerId != id) return std::nullopt;
  return static_cast<int>(*found);
}

int MessageListModel::Sync() {
  const int total = static_cast<int>(tab_.Messages.size());
  if (total <= shown_) return 0;
  const int added = total - shown_;
  beginInsertRows({}, shown_, total - 1);
  shown_ = total;
  endInsertRows();
  return added;
}

void MessageListModel::RecordChanged(std::size_t row) {
  if (row >= static_cast<std::size_t>(shown_)) return;
  const QModelIndex changed = index(static_cast<int>(row));
  Q_EMIT dataChanged(changed, changed);
}

}  // namespace zell
