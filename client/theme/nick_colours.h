#pragma once
// Author colours: each occupant's identity (its occupant id where the room
// gives one, else its nick) picks one of the Catppuccin accents from a hash
// of it, the way XEP-0392 picks a hue, so a name keeps its colour from run to
// run. Only accents readable on the base of both flavours take part. The
// user's own accent is kept for the user's rows: anyone else landing on it
// (a look-alike nick included) takes the next one.
#include <QColor>
#include <QHash>
#include <QString>
#include <string_view>

#include "theme/theme.h"

namespace zell {

// The contrast against the flavour's base an accent needs to be used for
// names. Bold text reads at it; WCAG's 3.0 for large text would leave only
// five Latte accents, too few to tell a busy room apart.
inline constexpr double kMinNameContrast = 2.5;

// The accents usable for names, in the flavours' order (rosewater first).
int NameAccentCount();
// The accent `identity` hashes to, an index below NameAccentCount().
int HashedAccent(const QString& identity);
std::string_view AccentName(int accent);
QColor AccentColour(int accent, ThemeVariant variant);
// The contrast ratio of two colours (1 to 21, as WCAG reckons it).
double ContrastRatio(const QColor& a, const QColor& b);

// Remembers the accent of each identity it was asked about. UI thread only.
class NickColours {
 public:
  // The accent of the user's own rows, from `ownIdentity`.
  int Own(const QString& ownIdentity);
  // The accent of someone else's rows: never the user's own.
  int Other(const QString& identity, const QString& ownIdentity);

 private:
  QHash<QString, int> known_;
};

}  // namespace zell
