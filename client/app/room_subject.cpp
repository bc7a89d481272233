/*
 * Sets the subject line above a tab's rows, then, for a change only, words a notice and hands it
 * to PresentMessage as a row of its own.
 */
#include "app/room_subject.h"

#include "app/app_state.h"
#include "app/presentation.h"
#include "base/ui_thread.h"
#include "conversation/records.h"
#include "text/subject_text.h"
#include "timeline/message_list.h"

namespace zell {

QString SubjectChangeNotice(const QString& setBy, const QString& line) {
  // The notice is Markdown source, so the occupant's name and the subject are stripped first, or
  // their characters could format it.
  const QString who = setBy.isEmpty() ? QStringLiteral("The room") : WithoutMarkdown(setBy);
  // With `setBy` "ann" and an empty `line`: "ann cleared the subject".
  if (line.isEmpty()) return who + QStringLiteral(" cleared the subject");
  return who + QStringLiteral(" changed the subject to: ") + WithoutMarkdown(line);
}

void PresentRoomSubject(AppState& state, const std::shared_ptr<MucTab>& tab, const QString& setBy,
                        const QString& line, bool changed) {
  AssertUiThread();
  ShowMessageListSubjectLine(*tab, line);
  if (!changed) return;
  Message notice;
  notice.Content = SubjectChangeNotice(setBy, line).toStdString();
  notice.ReplyID = kNotAReply;
  notice.RoomNotice = true;
  PresentMessage(state, tab, std::move(notice));
}

}  // namespace zell
