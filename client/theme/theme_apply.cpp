/*
 * Turns a Theme into a palette and a style sheet and keeps the application on the variant the
 * desktop asks for. The installer starts from the lightness of the platform's palette, applies the
 * theme at once, then subscribes to the settings portal and asks it for the current value. The
 * reply and later change signals both go through UnwrapUint and VariantOfColorScheme into
 * SetVariant, which reapplies the theme only on a real change. Without a bus or a portal the
 * platform's variant stays.
 */
#include "theme/theme_apply.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStyleFactory>

#include "base/log.h"

namespace zell {
namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalSettings = "org.freedesktop.portal.Settings";
// This namespace and key are used both to ask for the value and to filter the change signals, so
// the two paths follow the same setting.
constexpr auto kAppearance = "org.freedesktop.appearance";
constexpr auto kColorScheme = "color-scheme";

// Writes alpha from 0 to 255 like the other channels, so translucent theme colours stay
// translucent in the style sheet.
QString Rgba(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The portal wraps the value in one or two variants depending on its version.
std::optional<uint> UnwrapUint(QVariant v) {
  // A plain number passes through untouched and a doubly wrapped 1 takes two rounds to become 1.
  // The bound stops the loop on deeper nesting, which then fails the conversion below and gives
  // nothing.
  for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i) {
    v = qvariant_cast<QDBusVariant>(v).variant();
  }
  bool ok = false;
  uint value = v.toUInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

// Fills all three colour groups from the theme's names, so no role set here keeps a platform
// colour when a window loses focus or a widget is disabled.
QPalette ThemePalette(const Theme& theme, ThemeVariant variant) {
  auto c = [&](const char* name) { return theme.Color(QString::fromLatin1(name), variant); };
  QPalette p;
  const QColor background = c("background");
  const QColor foreground = c("foreground");
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, background);
    p.setColor(group, QPalette::Base, background);
    p.setColor(group, QPalette::AlternateBase, c("inputBackground"));
    p.setColor(group, QPalette::ToolTipBase, c("overlayBackground"));
    p.setColor(group, QPalette::ToolTipText, foreground);
    p.setColor(group, QPalette::PlaceholderText, c("placeholder"));
    p.setColor(group, QPalette::Button, c("button"));
    p.setColor(group, QPalette::Highlight, c("selection"));
    p.setColor(group, QPalette::HighlightedText, foreground);
    p.setColor(group, QPalette::Link, c("hyperlink"));
    p.setColor(group, QPalette::LinkVisited, c("hyperlink"));
    p.setColor(group, QPalette::Shadow, c("shadow"));
    p.setColor(group, QPalette::Mid, c("separator"));
    p.setColor(group, QPalette::Dark, c("separator"));
    p.setColor(group, QPalette::Light, c("inputBorder"));
    p.setColor(group, QPalette::BrightText, c("error"));
    // Disabled text keeps the "disabled" colour, which this theme sets to Text.
    const QColor text = group == QPalette::Disabled ? c("disabled") : foreground;
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::ButtonText, text);
  }
  // Has to come after the loop, which gives the disabled group the ordinary button colour as well.
  p.setColor(QPalette::Disabled, QPalette::Button, c("disabledButton"));
  return p;
}

QString ThemeStyleSheet(const Theme& theme, ThemeVariant variant) {
  auto c = [&](const char* name) { return Rgba(theme.Color(QString::fromLatin1(name), variant)); };
  // The chained calls fill the markers in rising order: the first takes %1 to %9, the second %10
  // to %14, the last %15. The order of the arguments therefore has to match the numbers in the
  // text, and a new colour shifts those after it unless it takes the next free number.
  return QStringLiteral(
             "QMenuBar, QMenu { background: %1; color: %2; }"
             "QMenu::item:selected, QMenuBar::item:selected { background: %3; }"
             "QMenu::separator { background: %4; height: 1px; }"
             "QPlainTextEdit, QLineEdit, QTextEdit { background: %5; color: %2; border: 1px solid %6; }"
             "QPlainTextEdit:focus, QLineEdit:focus { border: 1px solid %7; }"
             "QPushButton { background: %8; color: %2; border: 1px solid %6; padding: 4px 12px; }"
             "QPushButton:hover { background: %9; }"
             "QPushButton:pressed { background: %10; }"
             "QTabBar::tab { background: %11; color: %2; padding: 4px 10px; }"
             "QTabBar::tab:selected { background: %1; border-bottom: 2px solid %12; }"
             "QListView::item:selected { background: %3; }"
             "QListView::item:hover { background: %9; }"
             // Scroll bars drawn whole from these rules, in flat colours: the
             // platform style's gradients are filled by Qt's helper threads,
             // which a busy list would wake for every frame it scrolls.
             "QScrollBar { background: %14; border: none; margin: 0; }"
             "QScrollBar:vertical { width: %15px; }"
             "QScrollBar:horizontal { height: %15px; }"
             "QScrollBar::handle { background: %13; }"
             "QScrollBar::handle:vertical { min-height: 24px; }"
             "QScrollBar::handle:horizontal { min-width: 24px; }"
             "QScrollBar::add-line, QScrollBar::sub-line { border: none; background: none; width: 0; height: 0; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
             "QSplitter::handle { background: %4; }")
      .arg(c("menuBackground"), c("foreground"), c("selection"), c("separator"), c("inputBackground"),
           c("inputBorder"), c("focus"), c("button"), c("hover"))
      .arg(c("pressed"), c("headerBackground"), c("primary"), c("scrollBar"), c("background"))
      .arg(static_cast<int>(theme.Size(QStringLiteral("scrollBar"))));
}

// The style sheet holds finished colour values rather than palette references, so it has to be
// built again together with the palette for each variant.
void ApplyTheme(QApplication& app, const Theme& theme, ThemeVariant variant) {
  app.setPalette(ThemePalette(theme, variant));
  app.setStyleSheet(ThemeStyleSheet(theme, variant));
}

ThemeVariant VariantOfPalette(const QPalette& palette) {
  // Lightness runs from 0 to 255 and the middle counts as light: a window of #1e1e2e has (46 + 30)
  // / 2 = 38 and is dark, a white one has 255 and is light.
  return palette.color(QPalette::Window).lightness() < 128 ? ThemeVariant::Dark : ThemeVariant::Light;
}

// The portal's values are 1 for dark and 2 for light; 0 (no preference) and unknown numbers give
// nothing, and the callers then use the platform's variant.
std::optional<ThemeVariant> VariantOfColorScheme(uint value) {
  if (value == 1) return ThemeVariant::Dark;
  if (value == 2) return ThemeVariant::Light;
  return std::nullopt;
}

// The platform's variant is read in the initialisers, before the theme replaces the application
// palette; read later, it would only report the theme's own background. `variant_` copies it, so
// `platformVariant_` must be declared first in the class. As a child of the application, the
// installer is deleted with it.
ThemeInstaller::ThemeInstaller(QApplication& app, std::unique_ptr<Theme> theme)
    : QObject(&app),
      app_(app),
      theme_(std::move(theme)),
      platformVariant_(VariantOfPalette(QApplication::palette())),
      variant_(platformVariant_) {
  // Fusion draws every widget from the palette, so the theme reaches them all.
  app_.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Applied before the bus is touched, so the application is themed even if no answer ever comes.
  ApplyTheme(app_, *theme_, variant_);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;  // no desktop bus: the platform palette decides
  // The slot's QDBusVariant argument must be a registered type, or Qt's
  // D-Bus layer refuses the connection and the theme would stay as it was
  // read at start.
  qRegisterMetaType<QDBusVariant>();
  const bool subscribed =
      bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                  QString::fromLatin1(kPortalSettings), QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  // A failed subscription is only logged: the current value is still asked for below, but later
  // changes go unnoticed.
  if (!subscribed) {
    qCDebug(lcClient) << "theme: not following the desktop's colour scheme:" << bus.lastError().message();
  }
  // Asked after subscribing, so a change made between the two steps still arrives as a signal.
  AskPortal();
}

void ThemeInstaller::SetVariant(ThemeVariant variant) {
  // Repeated or unrelated answers stop here, which spares every widget a restyle.
  if (variant == variant_) return;
  variant_ = variant;
  ApplyTheme(app_, *theme_, variant_);
  // Emitted last, so receivers already find the new palette and style sheet in place.
  Q_EMIT variantChanged(variant_);
}

// Asks without waiting: start-up never blocks on the desktop bus.
void ThemeInstaller::AskPortal() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                     QString::fromLatin1(kPortalSettings), QStringLiteral("Read"));
  call << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
  // The call gives up after 5000 milliseconds and then finishes with an error. The watcher is a
  // child of the installer, which is also the context of the handler, so no reply reaches a
  // destroyed installer.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    // The watcher is still emitting its signal here, so it is deleted from the event loop rather
    // than at once.
    w->deleteLater();
    QDBusPendingReply<QVariant> reply = *w;
    if (reply.isError()) return;  // no portal: keep the platform's lightness
    if (auto value = UnwrapUint(reply.value())) {
      // A number that names no scheme returns to the platform's variant, while a value that is no
      // number leaves the current one alone.
      SetVariant(VariantOfColorScheme(*value).value_or(platformVariant_));
    }
  });
}

void ThemeInstaller::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
  // The portal sends this signal for every setting it exposes, so all but the colour scheme are
  // ignored.
  if (ns != QString::fromLatin1(kAppearance) || key != QString::fromLatin1(kColorScheme)) return;
  if (auto v = UnwrapUint(value.variant())) SetVariant(VariantOfColorScheme(*v).value_or(platformVariant_));
}

}  // namespace zell
