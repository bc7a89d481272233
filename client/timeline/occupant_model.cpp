/*
 * Keeps a Qt list model in step with a room's occupant roster and gives each occupant's row its
 * text, colour and font. TakeIn empties the inbox and feeds the presences to the roster, which
 * reports row changes back through the RosterObserver methods, and these pass them on to Qt. When
 * the roster is empty or must be cleared, a silent observer takes those reports and a model reset
 * brackets the batch instead. data reads the live roster, so the model holds no rows of its own,
 * only the dimmed colour and the font.
 */
#include "timeline/occupant_model.h"

#include "base/log.h"
#include "conversation/room_occupants.h"

namespace zell {
namespace {

// For a batch that fills an empty roster.
class Unobserved final : public RosterObserver {
  void BeginInsert(int) override {}
  void EndInsert() override {}
  void BeginRemove(int) override {}
  void EndRemove() override {}
  void BeginMove(int, int) override {}
  void EndMove() override {}
  void Changed(int) override {}
};

QString RoleText(sdk::OccupantRole role) {
  switch (role) {
    case sdk::OccupantRole::Moderator:
      return QStringLiteral("moderator");
    case sdk::OccupantRole::Participant:
      return QStringLiteral("participant");
    case sdk::OccupantRole::Visitor:
      return QStringLiteral("visitor");
    case sdk::OccupantRole::None:
      break;
  }
  return QStringLiteral("no role");
}

QString AffiliationText(sdk::OccupantAffiliation affiliation) {
  switch (affiliation) {
    case sdk::OccupantAffiliation::Owner:
      return QStringLiteral("owner");
    case sdk::OccupantAffiliation::Admin:
      return QStringLiteral("admin");
    case sdk::OccupantAffiliation::Member:
      return QStringLiteral("member");
    case sdk::OccupantAffiliation::Outcast:
      return QStringLiteral("outcast");
    case sdk::OccupantAffiliation::None:
      break;
  }
  return QStringLiteral("no affiliation");
}

QString ShowText(sdk::OccupantShow show) {
  switch (show) {
    case sdk::OccupantShow::Away:
      return QStringLiteral("away");
    case sdk::OccupantShow::ExtendedAway:
      return QStringLiteral("extended away");
    case sdk::OccupantShow::DoNotDisturb:
      return QStringLiteral("do not disturb");
    case sdk::OccupantShow::Chat:
      return QStringLiteral("free to chat");
    case sdk::OccupantShow::Available:
      // Available gives an empty text, which OccupantAccessibleText takes as nothing to add.
      break;
  }
  return {};
}

bool Away(const Occupant& o) {
  return o.show == sdk::OccupantShow::Away || o.show == sdk::OccupantShow::ExtendedAway;
}

}  // namespace

QString AffiliationMark(sdk::OccupantAffiliation affiliation) {
  switch (affiliation) {
    case sdk::OccupantAffiliation::Owner:
      return QStringLiteral("\u2605");  // black star
    case sdk::OccupantAffiliation::Admin:
      return QStringLiteral("\u2606");  // white star
    case sdk::OccupantAffiliation::Member:
      return QStringLiteral("\u00b7");  // middle dot
    // Outcast and None both end here without a mark; the accessible text still tells them apart.
    default:
      return {};
  }
}

QString OccupantAccessibleText(const Occupant& o) {
  QString text = o.shown + QStringLiteral(", ") + RoleText(o.role) + QStringLiteral(", ") +
                 AffiliationText(o.affiliation);
  if (const QString show = ShowText(o.show); !show.isEmpty()) text += QStringLiteral(", ") + show;
  return text;
}

OccupantModel::OccupantModel(RoomOccupants& occupants, QObject* parent)
    : QAbstractListModel(parent), occupants_(occupants) {}

void OccupantModel::TakeIn() {
  RoomOccupants& o = occupants_;
  // Lowered so that the next request can schedule a new take-in; left up, TakeInSoon would return
  // early from then on.
  o.takeInDue = false;
  const OccupantInbox::Batch batch = o.inbox.Take();
  // Filling an empty list, rows are told once, by the reset around it.
  const bool fill = batch.clear || o.roster.Size() == 0;
  if (fill) beginResetModel();
  if (batch.clear) o.roster.Clear();
  Unobserved quiet;
  // Row signals inside a reset would contradict it, hence the silent observer. The cast gives both
  // arms of the choice one type.
  RosterObserver& observer = fill ? static_cast<RosterObserver&>(quiet) : *this;
  int notSelf = 0;
  for (const sdk::OccupantPresence& p : batch.presences) {
    const OccupantRoster::Outcome outcome = o.roster.Apply(p, observer);
    if (outcome == OccupantRoster::Outcome::Refused) {
      qCDebug(lcClient) << "occupant list of" << QString::fromStdString(p.Room.String()) << "is full at"
                        << OccupantRoster::kMaxOccupants << "- not listing further occupants";
    }
    if (outcome == OccupantRoster::Outcome::NotSelf) ++notSelf;
  }
  // One line for the batch, however many there were.
  if (notSelf > 0) {
    qCDebug(lcClient) << "occupant list: ignored" << notSelf
                      << "presence(s) for the user's own nick without the room's self status";
  }
  if (fill) endResetModel();
  // Sent after the reset has ended, so that a listener who reads the model finds it complete, and
  // sent even when the count is unchanged.
  Q_EMIT countChanged(static_cast<int>(o.roster.Size()));
}

void OccupantModel::SetLook(const QColor& dimmed, const QFont& font) {
  dimmed_ = dimmed;
  font_ = font;
  // Without rows there is no last index to name, so nothing is told.
  if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::ForegroundRole, Qt::FontRole});
}

int OccupantModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(occupants_.roster.Size());
}

QVariant OccupantModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Occupant& o = occupants_.roster.At(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole: {
      const QString mark = AffiliationMark(o.affiliation);
      return mark.isEmpty() ? o.shown : mark + u' ' + o.shown;
    }
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
      return OccupantAccessibleText(o);
    case Qt::ForegroundRole:
      // Both away states are dimmed, do not disturb is not. An empty variant leaves the colour to
      // the view, also while no valid colour has been set.
      if (Away(o) && dimmed_.isValid()) return dimmed_;
      return {};
    case Qt::FontRole: {
      // Participants and occupants without a role get no font from here, so the view's own
      // applies.
      if (o.role != sdk::OccupantRole::Moderator && o.role != sdk::OccupantRole::Visitor) return {};
      QFont font = font_;
      font.setBold(o.role == sdk::OccupantRole::Moderator);
      font.setItalic(o.role == sdk::OccupantRole::Visitor);
      return font;
    }
    default:
      return {};
  }
}

void OccupantModel::BeginInsert(int row) { beginInsertRows({}, row, row); }
void OccupantModel::EndInsert() { endInsertRows(); }
void OccupantModel::BeginRemove(int row) { beginRemoveRows({}, row, row); }
void OccupantModel::EndRemove() { endRemoveRows(); }
// Qt names the row the moved one goes before, counted before the move.
void OccupantModel::BeginMove(int from, int to) {
  // `to` is the row's place after the move: from 2 to 5 passes 6, since the moved row still
  // counts, while from 5 to 2 passes 2.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
}
void OccupantModel::EndMove() { endMoveRows(); }
// No roles are listed, which tells a view that all may have changed: one presence can alter mark,
// font and colour together.
void OccupantModel::Changed(int row) { Q_EMIT dataChanged(index(row), index(row)); }

}  // namespace zell
