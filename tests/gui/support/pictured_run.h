#pragma once
// The built client run under Xvfb by support/screenshot.sh, which saves a
// picture of its main window to the build's artifacts folder.
#include <QProcess>
#include <QString>

namespace zelltest {

// True when xvfb-run, xwininfo and import are all installed.
bool HasPictureTools();

// artifacts/<name> in the build tree, with the folder made and an older
// picture removed; empty when the folder cannot be made.
QString FreshArtifact(const QString& name);

// Starts the client in `workDir` on a fresh X display; the picture is taken
// once the window shows and, when `waitLine` is set, that line is printed.
void StartPictured(QProcess& run, const QString& workDir, const QString& picture, const QString& waitLine = {});

}  // namespace zelltest
