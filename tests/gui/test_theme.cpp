// The theme's colour table in both variants, its sizes, and how it reaches
// the application's palette.
#include <QApplication>
#include <QtTest>

#include "theme/palette.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"

using zell::ThemeVariant;

namespace {

// The published Catppuccin values of the two flavours, written out here so
// that a wrong value in the code's table cannot pass as expected.
struct Published {
  const char* name;
  // A pointer to member, so that one entry names the same field in both flavours and can be
  // applied to either with `.*`.
  QColor zell::CatppuccinFlavour::*slot;
  const char* latte;
  const char* mocha;
};
using F = zell::CatppuccinFlavour;
// A colour used as an expectation further down must be listed here, because PublishedColour finds
// values only in this table.
const Published kPublished[] = {
    {"Base", &F::Base, "#eff1f5", "#1e1e2e"},         {"Mantle", &F::Mantle, "#e6e9ef", "#181825"},
    {"Crust", &F::Crust, "#dce0e8", "#11111b"},       {"Text", &F::Text, "#4c4f69", "#cdd6f4"},
    {"Surface0", &F::Surface0, "#ccd0da", "#313244"}, {"Overlay0", &F::Overlay0, "#9ca0b0", "#6c7086"},
    {"Overlay2", &F::Overlay2, "#7c7f93", "#9399b2"}, {"Blue", &F::Blue, "#1e66f5", "#89b4fa"},
    {"Red", &F::Red, "#d20f39", "#f38ba8"},           {"Green", &F::Green, "#40a02b", "#a6e3a1"},
    {"Yellow", &F::Yellow, "#df8e1d", "#f9e2af"},
};

// The published value of a flavour's colour (variant 0 Latte, 1 Mocha).
QColor PublishedColour(QColor F::*slot, int variant) {
  for (const Published& p : kPublished) {
    if (p.slot == slot) return QColor(QString::fromLatin1(variant == 0 ? p.latte : p.mocha));
  }
  // A slot missing from the table gives an invalid colour, which publishedPalette checks for
  // explicitly.
  return {};
}

}  // namespace

// The checks build on each other: first the flavours' values against the literals above, then the
// theme's names against those values, and last the palette the application ends up with. Expected
// colours come from the literals, not from the code's own flavours.
class ThemeTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void publishedPalette_data();
  void publishedPalette();
  void colourTable_data();
  void colourTable();
  void unlistedNamesFallBack();
  void sizes();
  void variantFromColorScheme();
  void paletteFollowsTheme();
};

void ThemeTest::publishedPalette_data() {
  QTest::addColumn<int>("variant");
  QTest::addColumn<QColor>("inCode");
  QTest::addColumn<QColor>("published");
  // Two rows for each entry, 22 in all, so a failure names both the flavour and the colour.
  for (const Published& p : kPublished) {
    QTest::addRow("Latte %s", p.name) << 0 << zell::Latte().*p.slot << PublishedColour(p.slot, 0);
    QTest::addRow("Mocha %s", p.name) << 1 << zell::Mocha().*p.slot << PublishedColour(p.slot, 1);
  }
}

void ThemeTest::publishedPalette() {
  QFETCH(QColor, inCode);
  QFETCH(QColor, published);
  // Guards the expectation itself: a mistyped hex string parses to an invalid colour and fails
  // here, not as a puzzling mismatch.
  QVERIFY(published.isValid());
  QCOMPARE(inCode.rgba(), published.rgba());
}

void ThemeTest::colourTable_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("variant");
  QTest::addColumn<QColor>("expected");
  // Pairs a theme name with the flavour field it should show and its opacity, from 0 to 255.
  // Several names may share one field.
  struct Row {
    const char* name;
    QColor zell::CatppuccinFlavour::*slot;
    int alpha;
  };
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
      QColor c = PublishedColour(r.slot, v);
      // The hex strings carry no alpha and parse as opaque, so the opacity is put on afterwards.
      // For "focus" in the dark variant that is #89b4fa with alpha 42.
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
  // Comparing rgba() takes in the alpha, which tells "primary", "focus" and "selection" apart
  // although all three are the same blue.
  QCOMPARE(theme.Color(name, variant == 0 ? ThemeVariant::Light : ThemeVariant::Dark).rgba(),
           expected.rgba());
}

void ThemeTest::unlistedNamesFallBack() {
  zell::myTheme theme;
  zell::DefaultTheme fallback;
  // "Background" differs from a listed name only in its capital, so names must match by case; like
  // the other two it has to give the default theme's answer, in both variants.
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
  // The heading takes the default theme's subheading size, 18 instead of 24. Body text and the
  // bold font are passed through unchanged, as the next two checks show.
  QCOMPARE(theme.Size(QStringLiteral("headingText")), fallback.Size(QStringLiteral("subHeadingText")));
  QCOMPARE(theme.Size(QStringLiteral("text")), fallback.Size(QStringLiteral("text")));
  QCOMPARE(theme.Font(zell::TextStyle::Bold), fallback.Font(zell::TextStyle::Bold));
}

void ThemeTest::variantFromColorScheme() {
  QCOMPARE(zell::VariantOfColorScheme(1), std::optional(ThemeVariant::Dark));
  QCOMPARE(zell::VariantOfColorScheme(2), std::optional(ThemeVariant::Light));
  // No preference gives an empty optional and not a default variant, so the caller has to choose
  // one itself.
  QCOMPARE(zell::VariantOfColorScheme(0), std::optional<ThemeVariant>());
}

void ThemeTest::paletteFollowsTheme() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  zell::ThemeInstaller installer(*app, std::make_unique<zell::myTheme>());
  // Dark comes twice, so the switch is tested in both directions and nothing of the light palette
  // may remain.
  for (auto v : {ThemeVariant::Dark, ThemeVariant::Light, ThemeVariant::Dark}) {
    installer.SetVariant(v);
    const int flavour = v == ThemeVariant::Light ? 0 : 1;
    // Fetched anew after each switch, as a QPalette is a value and an earlier copy would keep the
    // old colours.
    QPalette p = QApplication::palette();
    QCOMPARE(p.color(QPalette::Window), PublishedColour(&F::Base, flavour));
    QCOMPARE(p.color(QPalette::WindowText), PublishedColour(&F::Text, flavour));
    // Disabled text has the same colour as normal text, as the "disabled" entry of the colour
    // table says.
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), PublishedColour(&F::Text, flavour));
    QColor tint = PublishedColour(&F::Blue, flavour);
    // The opacity of the "selection" entry. The comparison uses rgba(), so a highlight that lost
    // its transparency on the way into the palette fails.
    tint.setAlpha(64);
    QCOMPARE(p.color(QPalette::Highlight).rgba(), tint.rgba());
    QCOMPARE(p.color(QPalette::Link), PublishedColour(&F::Blue, flavour));
    QCOMPARE(p.color(QPalette::PlaceholderText), PublishedColour(&F::Overlay2, flavour));
  }
}

QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
