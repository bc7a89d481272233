#pragma once
// The rows of a conversation list: one per record of the tab's Messages.
// UI thread only.
#include <QAbstractListModel>
#include <QString>
#include <cstddef>
#include <optional>


namespace zell {

struct Message;
struct MucTab;

// The author line of a row: the author alone for a message that is not a
// reply (and when ReplyID is no address), else "author ↳ replied-to
// resource"; for a message that failed to send, followed by "⚠ not sent: "
// and the error.
QString AuthorLine(const Message& m);
// The same line as it is drawn: every name in it is a bidi isolate, so a
// direction override in a name cannot reorder the rest of the line.
QString DrawnAuthorLine(const Message& m);

class MessageListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { AuthorLineRole = Qt::UserRole + 1, ContentRole, ImageLinkRole };

  // `tab` outlives the model.
  MessageListModel(MucTab& tab, QObject* parent);

  // The rows announced so far; equal to Messages.size() after Sync().
  int rowCount(const QModelIndex& parent = {}) const override;
  // The list asks for every row's index on each layout; this skips the
  // generic checks that cost two more calls per row.
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const Message& Record(int row) const;
  // The row is the user's own: written here, or the room's copy of it.
  bool IsOwnRow(int row) const;
  // What the user's own author colour is derived from.
  QString OwnIdentity() const;
  // The earlier row whose message the reply at `row` answers; nothing for
  // a row that answers none, or none shown before it.
  std::optional<int> AnsweredRow(int row) const;

  // Announces the records appended since the last call, as one insertion;
  // costs only the new rows. Returns how many were new.
  int Sync();
  // Announces that the record at `row` changed.
  void RecordChanged(std::size_t row);

 private:
  // `description` followed by the line a reply shows of what it answers.
  QString WithReplyLine(QString description, int row) const;

  MucTab& tab_;
  int shown_ = 0;
};

}  // namespace zell
