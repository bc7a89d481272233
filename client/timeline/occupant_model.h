#pragma once
// The rows of a room's occupant list: the tab's roster, with the presences
// that wait taken in by TakeIn, each as the row it inserts, removes, moves
// or changes (no reset, except when the roster is emptied or a first batch
// fills an empty one). A row's text is the affiliation's mark and the
// nick; its accessible text says nick, role, affiliation and presence.
// UI thread only.
#include <QAbstractListModel>
#include <QColor>
#include <QFont>

#include "conversation/occupant_roster.h"

namespace zell {

struct RoomOccupants;

class OccupantModel final : public QAbstractListModel, private RosterObserver {
  Q_OBJECT
 public:
  // `occupants` outlives the model.
  OccupantModel(RoomOccupants& occupants, QObject* parent = nullptr);

  // Takes in what waits in the tab's occupants.
  void TakeIn();
  // The colour of the occupants who are away, and the list's font, which
  // moderators have in bold and visitors in italics.
  void SetLook(const QColor& dimmed, const QFont& font);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 Q_SIGNALS:
  // The roster took in a batch; the list's header counts anew.
  void countChanged(int count);

 private:
  void BeginInsert(int row) override;
  void EndInsert() override;
  void BeginRemove(int row) override;
  void EndRemove() override;
  void BeginMove(int from, int to) override;
  void EndMove() override;
  void Changed(int row) override;

  RoomOccupants& occupants_;
  QColor dimmed_;
  QFont font_;
};

// The text a screen reader reads for `o`: "nick, role, affiliation[, away]".
QString OccupantAccessibleText(const Occupant& o);
// The small mark of an affiliation, empty for none.
QString AffiliationMark(sdk::OccupantAffiliation affiliation);

}  // namespace zell
