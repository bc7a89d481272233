#pragma once
// The room's subject in its tab: the line above the rows and, for a change
// while the user is in the room, a dim notice of who changed it (a local
// record: it cannot be answered or marked).
#include <QString>
#include <memory>

namespace zell {

struct AppState;
struct MucTab;

// The notice's text (Markdown source that reads as plain text) for a
// subject `line` (SubjectLineText) set by the occupant `setBy` (empty when
// the room itself set it).
QString SubjectChangeNotice(const QString& setBy, const QString& line);

// UI thread. Shows `line` above the tab's rows (hidden when empty) and,
// when `changed`, adds the notice.
void PresentRoomSubject(AppState& state, const std::shared_ptr<MucTab>& tab, const QString& setBy,
                        const QString& line, bool changed);

}  // namespace zell
