/*
 * Counts the visible windows that share an object name, and reads or presses message box buttons
 * by their text.
 */
#include "support/widgets.h"

namespace zelltest {

int CountVisible(const char* objectName) {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == QLatin1String(objectName)) ++n;
  }
  return n;
}

QStringList ButtonLabels(const QMessageBox& box) {
  QStringList labels;
  for (QAbstractButton* b : box.buttons()) labels << b->text();
  return labels;
}

bool ClickButton(QMessageBox& box, const QString& label) {
  for (QAbstractButton* b : box.buttons()) {
    // The whole text must match, including any mnemonic ampersand; the first match wins.
    if (b->text() == label) {
      b->click();
      return true;
    }
  }
  return false;
}

}  // namespace zelltest
