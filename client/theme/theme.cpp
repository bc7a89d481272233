/*
 * Looks up colours and sizes by scanning constexpr tables for an exact, case-sensitive name, and
 * takes fonts and icons from Qt. A query to myTheme tries its own table or special case first and
 * passes whatever that leaves to its DefaultTheme member. A name found in neither still gets an
 * answer, black or white for a colour and 0 for a size, so a misspelt name shows up only as that
 * last-resort value. Fonts come from the running application, so a QApplication must exist before
 * they are asked for.
 */
#include "theme/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <array>
#include <string_view>

#include "theme/palette.h"

namespace zell {
namespace {

// The top byte of each value is the opacity: the light "hover", 0x0f000000, is black at 15 out of
// 255.
struct DefaultColour {
  std::string_view name;
  QRgb light;
  QRgb dark;
};

// Neutral colours for every name the program asks for, ARGB.
constexpr std::array kDefaultColours{
    DefaultColour{"background", 0xffffffff, 0xff171719},
    DefaultColour{"foreground", 0xff1f1f1f, 0xfff3f3f3},
    DefaultColour{"disabled", 0xffababab, 0xff5a5a5a},
    DefaultColour{"primary", 0xff2196f3, 0xff2196f3},
    DefaultColour{"hyperlink", 0xff2196f3, 0xff2196f3},
    DefaultColour{"focus", 0x7f2196f3, 0x7f2196f3},
    DefaultColour{"selection", 0x3f2196f3, 0x3f2196f3},
    DefaultColour{"hover", 0x0f000000, 0x0fffffff},
    DefaultColour{"pressed", 0x19000000, 0x66ffffff},
    DefaultColour{"scrollBar", 0x99000000, 0x99ffffff},
    DefaultColour{"button", 0xfff5f5f5, 0xff282829},
    DefaultColour{"inputBackground", 0xfff3f3f3, 0xff20202e},
    DefaultColour{"menuBackground", 0xfff5f5f5, 0xff282829},
    DefaultColour{"inputBorder", 0xffe3e3e3, 0xff39393a},
    DefaultColour{"disabledButton", 0xffe5e5e5, 0xff282829},
    DefaultColour{"headerBackground", 0xfff9f9f9, 0xff1b1b1b},
    DefaultColour{"overlayBackground", 0xffffffff, 0xff18181a},
    DefaultColour{"placeholder", 0xff888888, 0xffb2b2b2},
    DefaultColour{"separator", 0xffe3e3e3, 0xff000000},
    DefaultColour{"error", 0xfff44336, 0xfff44336},
    DefaultColour{"success", 0xff43f436, 0xff43f436},
    DefaultColour{"warning", 0xffff9800, 0xffff9800},
    DefaultColour{"foregroundOnError", 0xffffffff, 0xffffffff},
    DefaultColour{"foregroundOnPrimary", 0xffffffff, 0xff171719},
    DefaultColour{"foregroundOnSuccess", 0xffffffff, 0xff171719},
    DefaultColour{"foregroundOnWarning", 0xffffffff, 0xff171719},
    DefaultColour{"shadow", 0x33000000, 0x66000000},
};

// Size names are a separate set from colour names: "scrollBar" and "inputBorder" stand in both
// tables, and here they give 12 and 1.
struct DefaultSize {
  std::string_view name;
  float size;
};

constexpr std::array kDefaultSizes{
    DefaultSize{"text", 14},          DefaultSize{"headingText", 24},       DefaultSize{"subHeadingText", 18},
    DefaultSize{"captionText", 11},   DefaultSize{"inlineIcon", 20},        DefaultSize{"innerPadding", 8},
    DefaultSize{"padding", 6},        DefaultSize{"lineSpacing", 4},        DefaultSize{"scrollBar", 12},
    DefaultSize{"scrollBarSmall", 3}, DefaultSize{"separatorThickness", 1}, DefaultSize{"inputBorder", 1},
    DefaultSize{"inputRadius", 5},    DefaultSize{"selectionRadius", 3},
};

// The pointer to member lets one table serve both flavours: a row says which colour to take, and
// myTheme::Color picks the flavour object to take it from at query time.
struct ThemeColour {
  std::string_view name;
  QColor CatppuccinFlavour::*slot;  // null: the default theme's colour
  int alpha;                        // out of 255
};

// The colour table of myTheme. The accent is the flavour's Blue.
constexpr std::array kThemeColours{
    ThemeColour{"background", &CatppuccinFlavour::Base, 255},
    ThemeColour{"foreground", &CatppuccinFlavour::Text, 255},
    ThemeColour{"disabled", &CatppuccinFlavour::Text, 255},
    ThemeColour{"primary", &CatppuccinFlavour::Blue, 255},
    ThemeColour{"hyperlink", &CatppuccinFlavour::Blue, 255},
    ThemeColour{"focus", &CatppuccinFlavour::Blue, 42},
    ThemeColour{"selection", &CatppuccinFlavour::Blue, 64},
    ThemeColour{"hover", &CatppuccinFlavour::Overlay2, 15},
    ThemeColour{"pressed", &CatppuccinFlavour::Surface0, 102},
    ThemeColour{"scrollBar", &CatppuccinFlavour::Mantle, 153},
    ThemeColour{"button", &CatppuccinFlavour::Mantle, 255},
    ThemeColour{"inputBackground", &CatppuccinFlavour::Mantle, 255},
    ThemeColour{"menuBackground", &CatppuccinFlavour::Mantle, 255},
    ThemeColour{"inputBorder", &CatppuccinFlavour::Surface0, 255},
    ThemeColour{"disabledButton", &CatppuccinFlavour::Surface0, 255},
    ThemeColour{"headerBackground", &CatppuccinFlavour::Surface0, 255},
    ThemeColour{"overlayBackground", &CatppuccinFlavour::Overlay0, 255},
    ThemeColour{"placeholder", &CatppuccinFlavour::Overlay2, 255},
    ThemeColour{"separator", &CatppuccinFlavour::Crust, 255},
    ThemeColour{"error", &CatppuccinFlavour::Red, 255},
    ThemeColour{"success", &CatppuccinFlavour::Green, 255},
    ThemeColour{"warning", &CatppuccinFlavour::Yellow, 255},
    ThemeColour{"foregroundOnError", &CatppuccinFlavour::Base, 255},
    ThemeColour{"foregroundOnPrimary", &CatppuccinFlavour::Base, 255},
    ThemeColour{"foregroundOnSuccess", &CatppuccinFlavour::Base, 255},
    ThemeColour{"foregroundOnWarning", &CatppuccinFlavour::Base, 255},
    ThemeColour{"shadow", nullptr, 255},
};

// The returned view points into `storage`, not into `name`, so the caller's QByteArray must
// outlive the view and stay unchanged while it is in use. Converting once here lets the scans
// compare plain bytes.
std::string_view View(const QString& name, QByteArray& storage) {
  storage = name.toUtf8();
  return {storage.constData(), static_cast<std::size_t>(storage.size())};
}

}  // namespace

QColor DefaultTheme::Color(const QString& name, ThemeVariant variant) const {
  QByteArray storage;
  auto key = View(name, storage);
  for (const auto& c : kDefaultColours) {
    // fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb ignores it and would
    // turn the half-transparent "focus", 0x7f2196f3, opaque.
    if (c.name == key) return QColor::fromRgba(variant == ThemeVariant::Light ? c.light : c.dark);
  }
  // An unknown name gets full-contrast black or white, never an invalid QColor.
  return variant == ThemeVariant::Light ? QColor(Qt::black) : QColor(Qt::white);
}

// Starts from the application's current font, so family and size follow it and the bold, italic
// and underline cases change just one attribute.
QFont DefaultTheme::Font(TextStyle style) const {
  QFont font = QApplication::font();
  switch (style) {
    case TextStyle::Bold:
      font.setBold(true);
      break;
    case TextStyle::Italic:
      font.setItalic(true);
      break;
    case TextStyle::Monospace:
      // Replaces the whole font, so the size is the system fixed font's too, not the
      // application's.
      font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      break;
    case TextStyle::Underline:
      font.setUnderline(true);
      break;
    // These two styles get the application font unchanged.
    case TextStyle::Symbol:
    case TextStyle::TabWidth:
      break;
  }
  return font;
}

// When the icon theme has no such name the result is a null QIcon, which callers can test with
// isNull().
QIcon DefaultTheme::Icon(const QString& name) const { return QIcon::fromTheme(name); }

float DefaultTheme::Size(const QString& name) const {
  QByteArray storage;
  auto key = View(name, storage);
  for (const auto& s : kDefaultSizes) {
    if (s.name == key) return s.size;
  }
  // An unknown name gives 0, the same as a real size of zero would, so callers cannot tell the two
  // apart.
  return 0;
}

// For example, "pressed" in the dark variant finds Surface0 with 102, so the answer is Mocha's
// Surface0 at 102/255, or 40 percent, opacity.
QColor myTheme::Color(const QString& name, ThemeVariant variant) const {
  // The light variant is Latte; dark, and anything else, is Mocha.
  const CatppuccinFlavour& flavour = variant == ThemeVariant::Light ? Latte() : Mocha();
  QByteArray storage;
  auto key = View(name, storage);
  for (const auto& c : kThemeColours) {
    if (c.name != key) continue;
    // A null slot must be caught before it is dereferenced below. Leaving the loop hands "shadow"
    // to the fallback, which brings its own alpha (0x33 light, 0x66 dark); the row's 255 is not
    // applied.
    if (c.slot == nullptr) break;
    // A copy, so setting the alpha leaves the flavour's own colour untouched for the other rows
    // that share it, such as the three that use Mantle opaque and "scrollBar" at 153.
    QColor colour = flavour.*c.slot;
    colour.setAlpha(c.alpha);
    return colour;
  }
  return fallback_.Color(name, variant);
}

QFont myTheme::Font(TextStyle style) const { return fallback_.Font(style); }

QIcon myTheme::Icon(const QString& name) const { return fallback_.Icon(name); }

// Headings get 18 where the default is 24, which makes them equal to "subHeadingText"; other names
// pass through.
float myTheme::Size(const QString& name) const {
  if (name == QStringLiteral("headingText")) return 18;
  return fallback_.Size(name);
}

}  // namespace zell
