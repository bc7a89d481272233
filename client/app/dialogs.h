#pragma once
// The dialog kinds. Each is shown over a parent window, keeps that window's
// contents from input while open (input_block.h; the window can still be
// closed) and returns at once; the callback runs
// later on the UI thread when the user answers. Each dialog deletes itself
// when closed and carries an object name (kInformationDialog, ...) so that
// it can be found. UI thread only.
#include <QFile>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "xmpp/error.h"

namespace zell {

inline constexpr const char* kInformationDialog = "informationDialog";
inline constexpr const char* kConfirmationDialog = "confirmationDialog";
inline constexpr const char* kErrorDialog = "errorDialog";
inline constexpr const char* kFormDialog = "formDialog";
inline constexpr const char* kFileOpenDialog = "fileOpenDialog";

// A title and a message with one "OK" button.
void ShowInformation(QWidget* parent, const QString& title, const QString& message);

// "Yes" and "No"; `answered` gets true for "Yes" and false for "No" (closing
// the dialog otherwise counts as "No"). Called exactly once.
void ShowConfirmation(QWidget* parent, const QString& title, const QString& message,
                      std::function<void(bool)> answered);

// Title "Error", the error's text with its first letter in upper case, "OK".
// The text is often a server's: it is shown without directional controls,
// and isolated when it holds right-to-left letters (isolate.h).
void ShowError(QWidget* parent, const xmpp::Error& error);
void ShowError(QWidget* parent, const QString& errorText);

// The text with its first character (code point) in upper case.
QString UpperFirst(const QString& text);

// One labelled row of a form; the dialog takes ownership of the widget.
struct FormRow {
  QString label;
  QWidget* widget;  // owned by the dialog once shown
};

// Labelled rows and a confirm and a dismiss button with the given labels;
// `answered` gets true for confirm and false for dismiss. Called once.
void ShowForm(QWidget* parent, const QString& title, std::vector<FormRow> rows, const QString& confirmLabel,
              const QString& dismissLabel, std::function<void(bool)> answered);

// A file chosen in the file-open dialog, opened for reading.
struct ChosenFile {
  QString path;
  std::shared_ptr<QFile> reader;
};

// The toolkit's file chooser. `chosen` gets the opened file, an error when
// it cannot be opened, or nothing when the user cancels.
// Opens a chosen path for reading; "open <path>: <reason>" on failure.
xmpp::Result<ChosenFile> OpenChosenFile(const QString& path);

using FileOpenCallback = std::function<void(std::optional<xmpp::Result<ChosenFile>>)>;
void ShowFileOpen(QWidget* parent, FileOpenCallback chosen);

}  // namespace zell
