#pragma once
// Finding and answering the program's windows and dialogs in tests.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace zelltest {

// The visible top-level widget with this object name, or nullptr.
template <class T = QWidget>
T* VisibleTopLevel(const char* objectName) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == QLatin1String(objectName)) {
      if (auto* t = qobject_cast<T*>(w)) return t;
    }
  }
  return nullptr;
}

// How many visible top-level widgets carry this object name.
int CountVisible(const char* objectName);

// The labels of a message box's buttons, in the order they were added.
QStringList ButtonLabels(const QMessageBox& box);

// Clicks the message box's button with this label; false if there is none.
bool ClickButton(QMessageBox& box, const QString& label);

}  // namespace zelltest
