/*
 * Answers lookups of colours, fonts, icons and sizes by name or style. DefaultTheme searches
 * constant tables from top to bottom and has a fixed answer for names they lack. myTheme maps
 * colour names to slots of a palette flavour, overrides one size, and passes everything else to
 * `fallback_`. The lookups change no members, so their order does not matter.
 */
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <array>
#include <string_view>

#include "palette.h"

namespace zell {
namespace {

// The names are views of string literals, which live for the whole run, so the table can be
// constexpr. The top byte of each colour is its alpha: 0x7f in "focus" is 127 of 255.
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

struct DefaultSize {
  std::string_view name;
  float size;
};

// A name missing here gets size 0 from DefaultTheme::Size, so a new size needs a row before it is
// used.
constexpr std::array kDefaultSizes{
    DefaultSize{"text", 14},          DefaultSize{"headingText", 24},       DefaultSize{"subHeadingText", 18},
    DefaultSize{"captionText", 11},   DefaultSize{"inlineIcon", 20},        DefaultSize{"innerPadding", 8},
    DefaultSize{"padding", 6},        DefaultSize{"lineSpacing", 4},        DefaultSize{"scrollBar", 12},
    DefaultSize{"scrollBarSmall", 3}, DefaultSize{"separatorThickness", 1}, DefaultSize{"inputBorder", 1},
    DefaultSize{"inputRadius", 5},    DefaultSize{"selectionRadius", 3},
};

// Stands for a field of a flavour without holding a colour, so one table serves both the light and
// the dark flavour. Default marks a name that takes its colour from the fallback theme instead.
enum class Slot {
  Base,
  Mantle,
  Crust,
  Text,
  Surface0,
  Overlay0,
  Overlay2,
  Blue,
  Red,
  Green,
  Yellow,
  Default
};

// The alpha is kept beside the slot because several names share one palette colour at different
// strengths: Blue is opaque for "primary", 64 for "selection" and 42 for "focus".
struct ThemeColour {
  std::string_view name;
  Slot slot;
  int alpha;  // out of 255
};

// The colour table of myTheme. The accent is the flavour's Blue.
constexpr std::array kThemeColours{
    ThemeColour{"background", Slot::Base, 255},
    ThemeColour{"foreground", Slot::Text, 255},
    ThemeColour{"disabled", Slot::Text, 255},
    ThemeColour{"primary", Slot::Blue, 255},
    ThemeColour{"hyperlink", Slot::Blue, 255},
    ThemeColour{"focus", Slot::Blue, 42},
    ThemeColour{"selection", Slot::Blue, 64},
    ThemeColour{"hover", Slot::Overlay2, 15},
    ThemeColour{"pressed", Slot::Surface0, 102},
    ThemeColour{"scrollBar", Slot::Mantle, 153},
    ThemeColour{"button", Slot::Mantle, 255},
    ThemeColour{"inputBackground", Slot::Mantle, 255},
    ThemeColour{"menuBackground", Slot::Mantle, 255},
    ThemeColour{"inputBorder", Slot::Surface0, 255},
    ThemeColour{"disabledButton", Slot::Surface0, 255},
    ThemeColour{"headerBackground", Slot::Surface0, 255},
    ThemeColour{"overlayBackground", Slot::Overlay0, 255},
    ThemeColour{"placeholder", Slot::Overlay2, 255},
    ThemeColour{"separator", Slot::Crust, 255},
    ThemeColour{"error", Slot::Red, 255},
    ThemeColour{"success", Slot::Green, 255},
    ThemeColour{"warning", Slot::Yellow, 255},
    ThemeColour{"foregroundOnError", Slot::Base, 255},
    ThemeColour{"foregroundOnPrimary", Slot::Base, 255},
    ThemeColour{"foregroundOnSuccess", Slot::Base, 255},
    ThemeColour{"foregroundOnWarning", Slot::Base, 255},
    ThemeColour{"shadow", Slot::Default, 255},
};

// There is no default label, so a compiler that checks enum switches can report a slot added
// without a case.
QColor FromFlavour(const CatppuccinFlavour& f, Slot slot) {
  switch (slot) {
    case Slot::Base:
      return f.Base;
    case Slot::Mantle:
      return f.Mantle;
    case Slot::Crust:
      return f.Crust;
    case Slot::Text:
      return f.Text;
    case Slot::Surface0:
      return f.Surface0;
    case Slot::Overlay0:
      return f.Overlay0;
    case Slot::Overlay2:
      return f.Overlay2;
    case Slot::Blue:
      return f.Blue;
    case Slot::Red:
      return f.Red;
    case Slot::Green:
      return f.Green;
    case Slot::Yellow:
      return f.Yellow;
    case Slot::Default:
      break;
  }
  // An invalid colour. myTheme::Color tests for Slot::Default before calling, so it does not get
  // here.
  return {};
}

// The view points into `storage`, which the caller must keep alive and unchanged while using the
// view. Returning a view of a local array would leave it dangling.
std::string_view View(const QString& name, QByteArray& storage) {
  storage = name.toUtf8();
  return {storage.constData(), static_cast<std::size_t>(storage.size())};
}

}  // namespace

// Names match exactly, including case.
QColor DefaultTheme::Color(const QString& name, ThemeVariant variant) const {
  QByteArray storage;
  auto key = View(name, storage);
  for (const auto& c : kDefaultColours) {
    // fromRgba keeps the alpha byte; building a QColor directly from the QRgb would make
    // "selection" or "shadow" opaque.
    if (c.name == key) return QColor::fromRgba(variant == ThemeVariant::Light ? c.light : c.dark);
  }
  // An unknown name still gives a visible colour against the default background: black on light,
  // white on dark.
  return variant == ThemeVariant::Light ? QColor(Qt::black) : QColor(Qt::white);
}

// Works on a copy of the application's font, so the styles keep its family and size and leave the
// application's own font unchanged.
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
      // Replaces the copy altogether, so the family and size of the application font are not
      // carried over here.
      font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      break;
    case TextStyle::Underline:
      font.setUnderline(true);
      break;
    // These two styles get the application font as it is.
    case TextStyle::Symbol:
    case TextStyle::TabWidth:
      break;
  }
  return font;
}

// The icon comes from the desktop's icon theme and is null when that theme has none of this name.
QIcon DefaultTheme::Icon(const QString& name) const { return QIcon::fromTheme(name); }

float DefaultTheme::Size(const QString& name) const {
  QByteArray storage;
  auto key = View(name, storage);
  for (const auto& s : kDefaultSizes) {
    if (s.name == key) return s.size;
  }
  // An unknown name is not reported; the caller just gets 0.
  return 0;
}

// Looks the name up in kThemeColours, then takes the slot's colour from the flavour of the
// variant. For "hover" in the light variant that is Latte's Overlay2 with alpha 15.
QColor myTheme::Color(const QString& name, ThemeVariant variant) const {
  // The light variant is Latte; dark, and anything else, is Mocha.
  const CatppuccinFlavour& flavour = variant == ThemeVariant::Light ? Latte() : Mocha();
  // Declared outside the loop because `key` refers to its bytes until the last comparison.
  QByteArray storage;
  auto key = View(name, storage);
  for (const auto& c : kThemeColours) {
    if (c.name != key) continue;
    // Leaves the loop for the fallback below, so the alpha in such a row is not used: "shadow" in
    // the light variant becomes 0x33000000 from the default table.
    if (c.slot == Slot::Default) break;
    QColor colour = FromFlavour(flavour, c.slot);
    // Replaces the alpha of this copy; the flavour itself is shared between calls and stays as it
    // was.
    colour.setAlpha(c.alpha);
    return colour;
  }
  // Reached by "shadow" and by names without a row, which end as black or white unless the default
  // table knows them.
  return fallback_.Color(name, variant);
}

QFont myTheme::Font(TextStyle style) const { return fallback_.Font(style); }

QIcon myTheme::Icon(const QString& name) const { return fallback_.Icon(name); }

float myTheme::Size(const QString& name) const {
  // Must come before the fallback, whose table has 24 for this name. At 18 it equals
  // "subHeadingText", so the two headings share one size under this theme.
  if (name == QStringLiteral("headingText")) return 18;
  return fallback_.Size(name);
}

}  // namespace zell
