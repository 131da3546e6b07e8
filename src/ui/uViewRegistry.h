// Finding the view `zyrtool --window OBJECTNAME` opened (the views themselves are registered in
// the window context, ui/uWindowContext.h).
#pragma once

#include <QString>

class QWidget;

// The shown top-level window with that object name, or the shown window that shows a page of
// that name; nullptr when neither is shown.
QWidget* FindShownWindow(const QString& objectName);
