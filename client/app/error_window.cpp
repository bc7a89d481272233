/*
 * Puts a plain window into the state and opens one dialog over it, picked by the failure kind.
 */
#include "app/error_window.h"

#include <QMainWindow>

#include "app/app_state.h"
#include "app/dialogs.h"
#include "app/main_window.h"

namespace zell {

void ShowErrorWindow(AppState& state, ConfigFailure kind, const xmpp::Error& error) {
  state.w = std::make_unique<QMainWindow>();
  state.w->setObjectName(QStringLiteral("w"));
  state.w->setWindowTitle(QString::fromLatin1(kErrorWindowTitle));
  state.w->resize(kWindowSize, kWindowSize);
  state.w->show();

  const QString text = QString::fromStdString(error.text());
  // A read failure puts the error's text in place of %1 in the hint; the other kind hands it to
  // ShowError as it is.
  if (kind == ConfigFailure::Read) {
    ShowInformation(state.w.get(), QStringLiteral("Error"),
                    QString::fromLatin1(kReadFailureFormat).arg(text));
  } else {
    ShowError(state.w.get(), text);
  }
}

}  // namespace zell
