#pragma once
// Themes answer four questions: a colour by name and variant, a font by text
// style, an icon by name and a size by name. DefaultTheme holds the
// toolkit-neutral defaults; myTheme takes its colours from Catppuccin (Latte
// when light, Mocha when dark) and changes the heading size.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace zell {

enum class ThemeVariant { Light, Dark };

enum class TextStyle { Bold, Italic, Monospace, Symbol, Underline, TabWidth };

class Theme {
 public:
  virtual ~Theme() = default;
  virtual QColor Color(const QString& name, ThemeVariant variant) const = 0;
  virtual QFont Font(TextStyle style) const = 0;
  virtual QIcon Icon(const QString& name) const = 0;
  virtual float Size(const QString& name) const = 0;
};

class DefaultTheme : public Theme {
 public:
  QColor Color(const QString& name, ThemeVariant variant) const override;
  QFont Font(TextStyle style) const override;
  QIcon Icon(const QString& name) const override;
  float Size(const QString& name) const override;
};

// A record without fields; one value serves the whole run.
class myTheme : public Theme {
 public:
  QColor Color(const QString& name, ThemeVariant variant) const override;
  QFont Font(TextStyle style) const override;
  QIcon Icon(const QString& name) const override;
  float Size(const QString& name) const override;

 private:
  DefaultTheme fallback_;
};

}  // namespace zell
