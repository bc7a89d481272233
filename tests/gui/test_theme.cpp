// The theme's colour table in both variants, its sizes, and how it reaches
// the application's palette.
#include <QApplication>
#include <QtTest>

#include "theme/palette.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"

using zell::ThemeVariant;

class ThemeTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void colourTable_data();
  void colourTable();
  void unlistedNamesFallBack();
  void sizes();
  void variantFromColorScheme();
  void paletteFollowsTheme();
};

void ThemeTest::colourTable_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("variant");
  QTest::addColumn<QColor>("expected");
  struct Row {
    const char* name;
    QColor zell::CatppuccinFlavour::*slot;
    int alpha;
  };
  using F = zell::CatppuccinFlavour;
  const Row rows[] = {
      {"background", &F::Base, 255},
      {"foreground", &F::Text, 255},
      {"disabled", &F::Text, 255},
      {"primary", &F::Blue, 255},
      {"hyperlink", &F::Blue, 255},
      {"focus", &F::Blue, 42},
      {"selection", &F::Blue, 64},
      {"hover", &F::Overlay2, 15},
      {"pressed", &F::Surface0, 102},
      {"scrollBar", &F::Mantle, 153},
      {"button", &F::Mantle, 255},
      {"inputBackground", &F::Mantle, 255},
      {"menuBackground", &F::Mantle, 255},
      {"inputBorder", &F::Surface0, 255},
      {"disabledButton", &F::Surface0, 255},
      {"headerBackground", &F::Surface0, 255},
      {"overlayBackground", &F::Overlay0, 255},
      {"placeholder", &F::Overlay2, 255},
      {"separator", &F::Crust, 255},
      {"error", &F::Red, 255},
      {"success", &F::Green, 255},
      {"warning", &F::Yellow, 255},
      {"foregroundOnError", &F::Base, 255},
      {"foregroundOnPrimary", &F::Base, 255},
      {"foregroundOnSuccess", &F::Base, 255},
      {"foregroundOnWarning", &F::Base, 255},
  };
  for (const Row& r : rows) {
    for (int v = 0; v < 2; ++v) {
      QColor c = (v == 0 ? zell::Latte() : zell::Mocha()).*r.slot;
      c.setAlpha(r.alpha);
      QTest::addRow("%s/%s", r.name, v == 0 ? "light" : "dark") << QString::fromLatin1(r.name) << v << c;
    }
  }
}

void ThemeTest::colourTable() {
  QFETCH(QString, name);
  QFETCH(int, variant);
  QFETCH(QColor, expected);
  zell::myTheme theme;
  QCOMPARE(theme.Color(name, variant == 0 ? ThemeVariant::Light : ThemeVariant::Dark).rgba(),
           expected.rgba());
}

void ThemeTest::unlistedNamesFallBack() {
  zell::myTheme theme;
  zell::DefaultTheme fallback;
  for (const char* name : {"shadow", "notAColour", "Background"}) {
    for (auto v : {ThemeVariant::Light, ThemeVariant::Dark}) {
      QCOMPARE(theme.Color(QString::fromLatin1(name), v).rgba(),
               fallback.Color(QString::fromLatin1(name), v).rgba());
    }
  }
  // Published values of the two flavours' bases.
  QCOMPARE(theme.Color(QStringLiteral("background"), ThemeVariant::Dark), QColor(0x1e, 0x1e, 0x2e));
  QCOMPARE(theme.Color(QStringLiteral("background"), ThemeVariant::Light), QColor(0xef, 0xf1, 0xf5));
}

void ThemeTest::sizes() {
  zell::myTheme theme;
  zell::DefaultTheme fallback;
  QCOMPARE(theme.Size(QStringLiteral("headingText")), 18.0f);
  QCOMPARE(fallback.Size(QStringLiteral("headingText")), 24.0f);
  QCOMPARE(theme.Size(QStringLiteral("headingText")), fallback.Size(QStringLiteral("subHeadingText")));
  QCOMPARE(theme.Size(QStringLiteral("text")), fallback.Size(QStringLiteral("text")));
  QCOMPARE(theme.Font(zell::TextStyle::Bold), fallback.Font(zell::TextStyle::Bold));
}

void ThemeTest::variantFromColorScheme() {
  QCOMPARE(zell::VariantOfColorScheme(1), std::optional(ThemeVariant::Dark));
  QCOMPARE(zell::VariantOfColorScheme(2), std::optional(ThemeVariant::Light));
  QCOMPARE(zell::VariantOfColorScheme(0), std::optional<ThemeVariant>());
}

void ThemeTest::paletteFollowsTheme() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  zell::ThemeInstaller installer(*app, std::make_unique<zell::myTheme>());
  for (auto v : {ThemeVariant::Dark, ThemeVariant::Light, ThemeVariant::Dark}) {
    installer.SetVariant(v);
    const auto& f = v == ThemeVariant::Light ? zell::Latte() : zell::Mocha();
    QPalette p = QApplication::palette();
    QCOMPARE(p.color(QPalette::Window), f.Base);
    QCOMPARE(p.color(QPalette::WindowText), f.Text);
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), f.Text);
    QColor tint = f.Blue;
    tint.setAlpha(64);
    QCOMPARE(p.color(QPalette::Highlight).rgba(), tint.rgba());
    QCOMPARE(p.color(QPalette::Link), f.Blue);
    QCOMPARE(p.color(QPalette::PlaceholderText), f.Overlay2);
  }
}

QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
