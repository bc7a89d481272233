#pragma once
// The window's status line about the connection: shown while the
// connection task waits to reconnect or reconnects, hidden otherwise, so a
// window whose connection is up looks as it always has. UI thread only.
#include <QString>

class QMainWindow;

namespace zell {

// The object name of the line's label, for tests.
inline constexpr const char* kConnectionStatusName = "connectionStatus";

// Shows `text` in the status line of `window`, or hides the line when it is
// empty. The line is made on first use.
void ShowConnectionStatus(QMainWindow& window, const QString& text);

// What the line shows; empty when it is hidden or was never made.
QString ConnectionStatus(const QMainWindow& window);

}  // namespace zell
