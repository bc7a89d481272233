// The .deb that CPack builds from this tree: its files, its dependencies
// (packages this Debian knows), its desktop entry and AppStream metadata
// (accepted by their validators), and the installed program, unpacked into
// a scratch root and started the way the desktop entry starts it, logging in
// to the test bed and joining a room from ~/zell.json.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/netns_bed.h"

namespace {

constexpr int kToolTimeoutMs = 120000;

// Runs `program` to its end; its standard output, or an empty optional with
// the reason in `why` when it fails.
std::optional<QByteArray> RunTool(const QString& program, const QStringList& args, QString& why,
                                  const QString& workDir = {}) {
  QProcess run;
  if (!workDir.isEmpty()) run.setWorkingDirectory(workDir);
  run.start(program, args);
  if (!run.waitForFinished(kToolTimeoutMs) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
    why = program + QStringLiteral(" ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
          QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError());
    if (run.state() != QProcess::NotRunning) run.kill();
    return std::nullopt;
  }
  return run.readAllStandardOutput();
}

// The value of `key` in the [Desktop Entry] group of a desktop file.
QString DesktopValue(const QString& file, const QString& key) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString prefix = key + QLatin1Char('=');
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  }
  return {};
}

// Splits an Exec value by the desktop entry rules used here: blanks
// separate arguments, double quotes group them, a backslash escapes the
// next character inside quotes.
QStringList SplitExec(const QString& exec) {
  QStringList args;
  QString current;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
      current += exec[++i];
    } else if (c == QLatin1Char('"')) {
      quoted = !quoted;
      any = true;
    } else if (c == QLatin1Char(' ') && !quoted) {
      if (any || !current.isEmpty()) args << current;
      current.clear();
      any = false;
    } else {
      current += c;
    }
  }
  if (any || !current.isEmpty()) args << current;
  return args;
}

}  // namespace

class InstalledPackageTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-query", "dpkg-shlibdeps"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("needs %1").arg(QString::fromLatin1(tool))));
      }
    }
    QVERIFY(scratch_.isValid());
    QString why;
    // CPack installs the built tree into its own staging folder, so runs
    // side by side do not meet.
    auto made = RunTool(QStringLiteral("cpack"), {QStringLiteral("-B"), scratch_.filePath(QStringLiteral("pkg"))}, why,
                        QStringLiteral(ZELL_BINARY_DIR));
    QVERIFY2(made, qPrintable(why));
    const QStringList debs =
        QDir(scratch_.filePath(QStringLiteral("pkg"))).entryList({QStringLiteral("zell_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    deb_ = scratch_.filePath(QStringLiteral("pkg/") + debs.first());
    root_ = scratch_.filePath(QStringLiteral("root"));
    QVERIFY2(RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, root_}, why), qPrintable(why));
  }

  void package_holds_program_entry_icon_and_metadata() {
    for (const char* path : {"usr/bin/zell", "usr/share/applications/zell.desktop",
                             "usr/share/icons/hicolor/scalable/apps/zell.svg",
                             "usr/share/metainfo/im.zell.zell.metainfo.xml"}) {
      QVERIFY2(QFile::exists(root_ + QLatin1Char('/') + QString::fromLatin1(path)), path);
    }
    QVERIFY(QFileInfo(root_ + QStringLiteral("/usr/bin/zell")).isExecutable());
  }

  // Every dependency names a package this system's archive has installed
  // (the build machine is the Debian the package is for).
  void dependencies_are_debian_packages() {
    QString why;
    auto depends = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_, QStringLiteral("Depends")}, why);
    QVERIFY2(depends, qPrintable(why));
    const QString text = QString::fromUtf8(*depends).trimmed();
    QVERIFY2(text.contains(QStringLiteral("libqt6widgets6")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("qt6-qpa-plugins")), qPrintable(text));
    static const QRegularExpression versionOrArch(QStringLiteral("\\s*(\\(.*\\)|:\\S+)\\s*"));
    for (const QString& clause : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      bool found = false;
      for (QString alternative : clause.split(QLatin1Char('|'))) {
        alternative = alternative.replace(versionOrArch, QString()).trimmed();
        QProcess query;
        query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), alternative});
        found = found || (query.waitForFinished(10000) && query.exitCode() == 0);
      }
      QVERIFY2(found, qPrintable(clause));
    }
  }

  void desktop_entry_and_metadata_validate() {
    QString why;
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
      QVERIFY2(RunTool(QStringLiteral("desktop-file-validate"),
                       {root_ + QStringLiteral("/usr/share/applications/zell.desktop")}, why),
               qPrintable(why));
    }
    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty()) {
      QSKIP("needs appstreamcli");
    }
    QVERIFY2(RunTool(QStringLiteral("appstreamcli"),
                     {QStringLiteral("validate"), QStringLiteral("--no-net"),
                      root_ + QStringLiteral("/usr/share/metainfo/im.zell.zell.metainfo.xml")},
                     why),
             qPrintable(why));
  }

  // The desktop entry's command, run with the unpacked program first on
  // PATH and a home directory holding zell.json: the program finds it there
  // and joins the room.
  void installed_program_starts_from_desktop_entry() {
    if (zelltest::CurrentBed().dir.isEmpty()) QSKIP("needs root and Prosody for the bed");
    const QStringList exec =
        SplitExec(DesktopValue(root_ + QStringLiteral("/usr/share/applications/zell.desktop"), QStringLiteral("Exec")));
    QVERIFY2(exec.size() >= 2, qPrintable(exec.join(QLatin1Char('|'))));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QFile config(home.filePath(QStringLiteral("zell.json")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(R"({"User":"user4@example.test","Password":"secret-user4","DisplayName":"dave",
                     "Mucs":["packaged@conference.example.test"]})");
    config.close();

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("PATH"), root_ + QStringLiteral("/usr/bin:") + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    // Somewhere else than the home directory, as a desktop would start it.
    run.setWorkingDirectory(QDir::rootPath());
    run.start(exec.first(), exec.mid(1));
    QVERIFY(run.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += run.readAllStandardOutput()).contains("joined muc 1/1"), 30000);
    run.kill();  // the program started by this test, by its process
    run.waitForFinished(10000);
  }

 private:
  QTemporaryDir scratch_;
  QString deb_;
  QString root_;
};

int main(int argc, char** argv) {
  return zelltest::RunWithBed(argc, argv, [&] {
    QCoreApplication app(argc, argv);
    InstalledPackageTest test;
    return QTest::qExec(&test, argc, argv);
  });
}
#include "test_installed_package.moc"
