#include "ui/uViewRegistry.h"

#include <QApplication>
#include <QWidget>

QWidget* FindShownWindow(const QString& objectName)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->objectName() == objectName && w->isVisible()) return w;
    // A page shown inside a window (the main window's Module page): that window.
    for (QWidget* w : windows) {
        if (!w->isVisible()) continue;
        const QWidget* page = w->findChild<QWidget*>(objectName);
        if (page && page->isVisible()) return w;
    }
    return nullptr;
}
