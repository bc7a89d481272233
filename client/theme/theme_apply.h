#pragma once
// Turns a theme's answers into the Qt application's palette and style sheet,
// and keeps the variant in step with the desktop's colour scheme.
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <memory>
#include <optional>

#include "theme/theme.h"

class QApplication;

namespace zell {

// The palette and style sheet for `theme` in `variant`.
QPalette ThemePalette(const Theme& theme, ThemeVariant variant);
QString ThemeStyleSheet(const Theme& theme, ThemeVariant variant);
// Applies both to the whole application. UI thread.
void ApplyTheme(QApplication& app, const Theme& theme, ThemeVariant variant);

// The variant a palette suggests: dark when its window colour is dark.
ThemeVariant VariantOfPalette(const QPalette& palette);
// Maps the freedesktop "color-scheme" value: 1 dark, 2 light, else nothing.
std::optional<ThemeVariant> VariantOfColorScheme(uint value);

// Installs a theme and follows the desktop: the settings portal's
// org.freedesktop.appearance color-scheme over D-Bus, live, falling back to
// the lightness of the platform palette seen at start. Lives on the UI thread.
class ThemeInstaller : public QObject {
  Q_OBJECT
 public:
  ThemeInstaller(QApplication& app, std::unique_ptr<Theme> theme);
  ThemeVariant Variant() const { return variant_; }
  const Theme& CurrentTheme() const { return *theme_; }
  // Applies a variant now (used by the portal answers and by tests).
  void SetVariant(ThemeVariant variant);

 Q_SIGNALS:
  void variantChanged(zell::ThemeVariant variant);

 private Q_SLOTS:
  void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

 private:
  void AskPortal();
  QApplication& app_;
  std::unique_ptr<Theme> theme_;
  ThemeVariant platformVariant_;
  ThemeVariant variant_;
};

}  // namespace zell
