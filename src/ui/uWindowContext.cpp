/*
 * Routes each message box, modal dialog and file dialog through the handler a test installed, or
 * through the real dialog when that handler is empty. It also keeps the views that can be opened
 * by name, and restarts the main window's password grace counter. The save and open file dialogs
 * share one handler and differ only in the save flag, which is set on a copy of the request.
 */
#include "ui/uWindowContext.h"

#include <QDialog>

namespace {
constexpr int32_t GraceStart = 60;
}

QMessageBox::StandardButton TWindowContext::ShowMessageBox(const TMessageBoxRequest& request) const
{
    return MessageBox ? MessageBox(request) : RunMessageBox(request);
}

int TWindowContext::ExecModal(QDialog* dialog) const { return Modal ? Modal(dialog) : dialog->exec(); }

QString TWindowContext::GetSaveFileName(const TFileDialogRequest& request) const
{
    // A copy, so the caller's request keeps its own save flag and can be reused for either dialog.
    TFileDialogRequest r = request;
    r.save = true;
    return FileDialog ? FileDialog(r) : RunFileDialog(r);
}

QString TWindowContext::GetOpenFileName(const TFileDialogRequest& request) const
{
    TFileDialogRequest r = request;
    r.save = false;
    return FileDialog ? FileDialog(r) : RunFileDialog(r);
}

void TWindowContext::ShowWarning(const QString& title, const QString& text) const
{
    TMessageBoxRequest request;
    request.icon = QMessageBox::Warning;
    request.title = title;
    request.text = text;
    ShowMessageBox(request);
}

void TWindowContext::RegisterView(const QString& objectName, std::function<void()> open)
{
    views_[objectName] = std::move(open);
}

bool TWindowContext::OpenRegisteredView(const QString& objectName) const
{
    const auto it = views_.find(objectName);
    if (it == views_.end()) return false;
    // A copy: the view's handler may register views again.
    const std::function<void()> open = it->second;
    open();
    return true;
}

QStringList TWindowContext::RegisteredViews() const
{
    QStringList names;
    for (const auto& v : views_) names << v.first;
    return names;
}

void TWindowContext::RestartPswGrace() const
{
    // Does nothing until the main window has installed its counter; nothing also resets it back to
    // null.
    if (graceCounter_) *graceCounter_ = GraceStart;
}
