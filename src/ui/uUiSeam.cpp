/*
 * Runs the real message and file dialogs, and stands in for them where no one can answer.
 * NoOneCanAnswer decides. Without a widget application, or on the offscreen or minimal platform, a
 * message box's text goes to standard error and its default answer is returned, and a file dialog
 * reports no file. Otherwise a modal QMessageBox or QFileDialog runs and its result is returned.
 */
#include "ui/uUiSeam.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>

#include <cstdio>

namespace {

// The button a box takes when it is left to itself: its own default, else the first of its
// buttons that accepts, else the first it has.
QMessageBox::StandardButton defaultAnswer(const TMessageBoxRequest& r)
{
    // The set default counts only when it is among the box's buttons. Example: buttons Yes|No with
    // default No give No; without a default they give Yes; Cancel alone falls through to the bit
    // scan and gives Cancel.
    if (r.defaultButton != QMessageBox::NoButton && (r.buttons & r.defaultButton)) return r.defaultButton;
    const QMessageBox::StandardButton accepting[] = {QMessageBox::Ok,       QMessageBox::Yes,
                                                     QMessageBox::Save,     QMessageBox::Open,
                                                     QMessageBox::YesToAll, QMessageBox::Retry};
    for (QMessageBox::StandardButton b : accepting)
        if (r.buttons & b) return b;
    // Walks the standard-button flags from the lowest bit up, so the lowest-valued button present
    // wins.
    for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (r.buttons & bit) return static_cast<QMessageBox::StandardButton>(bit);
    return QMessageBox::NoButton;
}

const char* iconWord(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical: return "error";
    case QMessageBox::Warning: return "warning";
    case QMessageBox::Question: return "question";
    default: return "message";
    }
}


} // namespace

QString RunFileDialog(const TFileDialogRequest& r)
{
    if (NoOneCanAnswer()) {
        // Nobody can choose a file: the dialog counts as cancelled.
        std::fprintf(stderr, "zyrtool: %s: no file chosen (nobody can answer a file dialog here)\n",
                     qPrintable(r.title.isEmpty() ? QStringLiteral("file dialog") : r.title));
        return QString();
    }
    QFileDialog dialog(r.parent, r.title, r.folder, r.filter);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Overwrite confirmation is off; callers ask about an existing file themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!r.fileName.isEmpty()) dialog.selectFile(r.fileName);
    // Cancel, or an accept with no file selected, yields the empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

bool NoOneCanAnswer()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    const QString platform = QGuiApplication::platformName();
    // startsWith also matches any platform name that begins with "minimal".
    return platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("minimal"));
}

QMessageBox::StandardButton RunMessageBox(const TMessageBoxRequest& r)
{
    if (NoOneCanAnswer()) {
        // A script must never hang on a box nobody sees: the text goes where the script looks.
        const QString title = r.title.isEmpty() ? QCoreApplication::applicationName() : r.title;
        std::fprintf(stderr, "%s: %s: %s\n", qPrintable(title), iconWord(r.icon),
                     qPrintable(QString(r.text).replace(QLatin1Char('\n'), QStringLiteral("\n  "))));
        // Flushed at once, so the text appears before whatever the script does next.
        std::fflush(stderr);
        return defaultAnswer(r);
    }
    QMessageBox box(r.icon, r.title, r.text, r.buttons, r.parent);
    if (r.defaultButton != QMessageBox::NoButton) box.setDefaultButton(r.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
