/*
 * Prepares and starts one run of the screenshot script, then gathers its output. A test checks the
 * tools, gets a picture path from FreshArtifact, and passes it to StartPictured; PicturedRunOutput
 * explains a failure afterwards.
 */
#include "support/pictured_run.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace zelltest {

bool HasPictureTools() {
  if (!HasVirtualDisplay()) return false;
  for (const char* tool : {"xwininfo", "import"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
  }
  return true;
}

QString FreshArtifact(const QString& name) {
  const QString artifacts = QStringLiteral(ZELL_BINARY_DIR "/artifacts");
  if (!QDir().mkpath(artifacts)) return {};
  const QString picture = artifacts + QLatin1Char('/') + name;
  // Without this, a picture left by an earlier run could pass for the result of this one.
  QFile::remove(picture);
  return picture;
}

void StartPictured(QProcess& run, const VirtualDisplay& display, const QString& workDir, const QString& picture,
                   const QString& waitLine) {
  run.setWorkingDirectory(workDir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.Name()));
  // Keeps the client from finding the user's Wayland session; together with the xcb platform it
  // can only appear on the virtual display.
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  run.setProcessEnvironment(env);
  QStringList args = {QStringLiteral(ZELL_BINARY_DIR "/client/zell"), picture};
  if (!waitLine.isEmpty()) args << waitLine;
  run.start(QStringLiteral(ZELL_SOURCE_DIR "/tests/gui/support/screenshot.sh"), args);
}

QByteArray PicturedRunOutput(QProcess& run, const QString& workDir) {
  // Reading empties the process's buffers, so a second call returns only script output that
  // arrived since.
  QByteArray said = run.readAllStandardOutput() + run.readAllStandardError();
  QFile zellOut(workDir + QStringLiteral("/zell.out"));
  if (zellOut.open(QIODevice::ReadOnly)) said += "\nzell.out:\n" + zellOut.readAll();
  return said;
}

}  // namespace zelltest
