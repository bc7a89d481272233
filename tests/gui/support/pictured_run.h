#pragma once
// The built client run on a virtual X server by support/screenshot.sh,
// which saves a picture of its main window to the build's artifacts folder.
#include <QProcess>
#include <QString>

#include "support/virtual_display.h"

namespace zelltest {

// True when Xvfb, xwininfo and import are all installed.
bool HasPictureTools();

// artifacts/<name> in the build tree, with the folder made and an older
// picture removed; empty when the folder cannot be made.
QString FreshArtifact(const QString& name);

// Starts the client in `workDir` on `display` (which must outlive `run`);
// the picture is taken once the window shows and, when `waitLine` is set,
// that line is printed.
void StartPictured(QProcess& run, const VirtualDisplay& display, const QString& workDir, const QString& picture,
                   const QString& waitLine = {});

// What a pictured run has said so far, for a failure message: the script's
// standard output and error, and the client's output in `workDir`.
QByteArray PicturedRunOutput(QProcess& run, const QString& workDir);

}  // namespace zelltest
