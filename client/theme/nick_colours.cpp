/*
 * Maps an identity to a colour through two index steps: a hash picks a position in the list of
 * usable accents, and that list holds positions in the full accent table. The usable list is
 * filtered by contrast on first use and then shared by the free functions. NickColours adds the
 * rule that others never share the user's accent, and remembers its answers.
 */
#include "theme/nick_colours.h"

#include <QCryptographicHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "theme/palette.h"

namespace zell {
namespace {

struct Accent {
  std::string_view name;
  QRgb latte;
  QRgb mocha;
};

// The fourteen published Catppuccin accents of Latte and Mocha.
constexpr std::array kAccents{
    Accent{"rosewater", 0xdc8a78, 0xf5e0dc}, Accent{"flamingo", 0xdd7878, 0xf2cdcd},
    Accent{"pink", 0xea76cb, 0xf5c2e7},      Accent{"mauve", 0x8839ef, 0xcba6f7},
    Accent{"red", 0xd20f39, 0xf38ba8},       Accent{"maroon", 0xe64553, 0xeba0ac},
    Accent{"peach", 0xfe640b, 0xfab387},     Accent{"yellow", 0xdf8e1d, 0xf9e2af},
    Accent{"green", 0x40a02b, 0xa6e3a1},     Accent{"teal", 0x179299, 0x94e2d5},
    Accent{"sky", 0x04a5e5, 0x89dceb},       Accent{"sapphire", 0x209fb5, 0x74c7ec},
    Accent{"blue", 0x1e66f5, 0x89b4fa},      Accent{"lavender", 0x7287fd, 0xb4befe},
};


// Undoes the sRGB curve of each channel, then weights the channels by how bright they look: black
// gives 0, white gives 1.
double Luminance(const QColor& c) {
  const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The accents with contrast on both flavours' bases, computed once.
const std::vector<int>& Usable() {
  // An accent must pass on both bases, so an index means the same accent in either variant and a
  // theme switch keeps it.
  static const std::vector<int> usable = [] {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(kAccents.size()); ++i) {
      const auto& a = kAccents[static_cast<std::size_t>(i)];
      if (ContrastRatio(QColor(a.latte), Latte().Base) >= kMinNameContrast &&
          ContrastRatio(QColor(a.mocha), Mocha().Base) >= kMinNameContrast) {
        out.push_back(i);
      }
    }
    return out;
  }();
  return usable;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The lighter colour goes on top, so the order of arguments does not matter: white on black
  // gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int NameAccentCount() { return static_cast<int>(Usable().size()); }

int HashedAccent(const QString& identity) {
  // The first 16 bits of the SHA-1 of the identity, as XEP-0392 takes its
  // angle from, spread over the accents instead of the hue circle.
  const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1);
  // The first byte is the low one. Bytes 0x00 0x80 give 32768, which with ten accents would pick
  // 32768 * 10 / 65536 = 5; the largest value, 65535, still stays below the count.
  const auto bits = static_cast<unsigned>(static_cast<unsigned char>(digest[0])) |
                    static_cast<unsigned>(static_cast<unsigned char>(digest[1])) << 8;
  return static_cast<int>(bits * static_cast<unsigned>(NameAccentCount()) / 65536U);
}

// `accent` must be at least 0 and below NameAccentCount(): neither lookup checks its index.
std::string_view AccentName(int accent) {
  return kAccents[static_cast<std::size_t>(Usable()[static_cast<std::size_t>(accent)])].name;
}

QColor AccentColour(int accent, ThemeVariant variant) {
  const auto& a = kAccents[static_cast<std::size_t>(Usable()[static_cast<std::size_t>(accent)])];
  return QColor(variant == ThemeVariant::Light ? a.latte : a.mocha);
}

int NickColours::Own(const QString& ownIdentity) { return HashedAccent(ownIdentity); }

int NickColours::Other(const QString& identity, const QString& ownIdentity) {
  // Keyed by both: the user's nick may change while the tab lives.
  const QString key = identity + QChar(0) + ownIdentity;
  if (const auto found = known_.constFind(key); found != known_.constEnd()) return *found;
  int accent = HashedAccent(identity);
  // The step wraps, so a clash on the last accent moves to index 0.
  if (accent == Own(ownIdentity)) accent = (accent + 1) % NameAccentCount();
  known_.insert(key, accent);
  return accent;
}

}  // namespace zell
