/*
 * Switches the working directory of the whole process, so two of these objects must nest, not
 * overlap.
 */
#include "support/temp_workdir.h"

#include <QFile>
#include <QTest>

namespace zelltest {

TempWorkDir::TempWorkDir() : previous_(QDir::currentPath()) {
  QVERIFY2(dir_.isValid(), "cannot make a temporary directory");
  QDir::setCurrent(dir_.path());
}

// Runs before dir_ is destroyed, so the process has left the directory when QTemporaryDir removes
// it.
TempWorkDir::~TempWorkDir() { QDir::setCurrent(previous_); }

void TempWorkDir::Write(const QString& name, const QByteArray& content) const {
  QFile file(dir_.filePath(name));
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
  QCOMPARE(file.write(content), content.size());
}

}  // namespace zelltest
