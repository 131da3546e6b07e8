// The dialogs behind the window context's seam (ui/uWindowContext.h): the requests, the
// handlers tests put in the context, and the real dialogs that run when the context has none.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

struct TMessageBoxRequest {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// An open or save file dialog: where it starts, its filter ("*.csv"), the proposed name.
struct TFileDialogRequest {
    QWidget* parent = nullptr;
    bool save = false;
    QString title;
    QString folder;
    QString filter;
    QString fileName;
};

using MessageBoxHandler = std::function<QMessageBox::StandardButton(const TMessageBoxRequest&)>;
using ModalHandler = std::function<int(QDialog*)>;
// Returns the chosen path, or the empty text for Cancel.
using FileDialogHandler = std::function<QString(const TFileDialogRequest&)>;

// The real message box; where no one can answer it, its text goes to standard error and its
// default button is taken. Returns the button pressed.
QMessageBox::StandardButton RunMessageBox(const TMessageBoxRequest& request);
// The real file dialog (request.save chooses which); the chosen path, empty when cancelled or
// where no one can answer it. The save dialog does not ask about an existing file: the caller
// does.
QString RunFileDialog(const TFileDialogRequest& request);

// True where a box would wait for no one: the offscreen or minimal platform, or a run without
// a widget application (the headless commands run on a core application).
bool NoOneCanAnswer();
