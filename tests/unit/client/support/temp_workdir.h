#pragma once
// A temporary directory made the working directory for the lifetime of the
// object; the previous one is restored afterwards.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace zelltest {

class TempWorkDir {
 public:
  TempWorkDir();
  ~TempWorkDir();
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

  QString path() const { return dir_.path(); }
  // Writes `content` to `name` inside the directory.
  void Write(const QString& name, const QByteArray& content) const;

 private:
  QTemporaryDir dir_;
  QString previous_;
};

}  // namespace zelltest
