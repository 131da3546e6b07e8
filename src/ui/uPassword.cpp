/*
 * Implements the password dialog: a fixed-size box with a masked edit and two buttons. The
 * expected password is read from the settings file when the dialog is built. Captions are applied
 * at construction and again on each program-driven show. Enter or the Ensure button runs
 * CheckPassword, which trims the entry and ends the dialog with Accepted or Rejected; on
 * acceptance the entry is also stored in the context.
 */
#include "ui/uPassword.h"

#include "model/uLocalPara.h"
#include "ui/uCaptions.h"
#include "ui/uNamed.h"
#include "ui/uWindowContext.h"
#include "ui/uWindowFlags.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

QString TrimPassword(const QString& text)
{
    // Blanks and control characters (code 32 and below) go, as a profile string's trim does.
    int first = 0;
    // Example: " ab\t" gives first 1 and last 2, so mid(1, 2) returns "ab". An all-blank or empty
    // text ends with first past last and returns the empty text.
    int last = text.size() - 1;
    while (first <= last && text.at(first).unicode() <= 32) ++first;
    while (last >= first && text.at(last).unicode() <= 32) --last;
    return text.mid(first, last - first + 1);
}

TfrmPassword::TfrmPassword(TWindowContext& context, QWidget* parent)
    : QDialog(parent, FixedDialogFlags), context_(context)
{
    setObjectName(QStringLiteral("frmPassword"));
    setFixedSize(240, 112);
    edtPsw = MakeNamed<QLineEdit>(this, "edtPsw", QRect(24, 16, 192, 30));
    // Input is cut at ten characters, so a stored password longer than that cannot be matched by
    // typing.
    edtPsw->setMaxLength(10);
    edtPsw->setEchoMode(QLineEdit::Password);
    QFont f = edtPsw->font();
    f.setBold(true);
    f.setPixelSize(16);
    edtPsw->setFont(f);
    btnSure = MakeNamed<QPushButton>(this, "btnSure", QRect(24, 66, 80, 28));
    btnCancel = MakeNamed<QPushButton>(this, "btnCancel", QRect(136, 66, 80, 28));
    // Neither button is a default, so Enter clicks neither one; keyPressEvent routes Enter to
    // CheckPassword instead.
    btnSure->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    connect(btnSure, &QPushButton::clicked, this, [this] { btnSureClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    FormCreate();
    ApplyCaptions();
}

void TfrmPassword::FormCreate() { SetPSW = ReadProfileString("System", "Password", QStringLiteral("tulip")); }

void TfrmPassword::ApplyCaptions()
{
    ApplyCaptionTable(
        {{this, "Input Password", "密码输入"}, {btnSure, "Ensure", "确定"}, {btnCancel, "Cancel", "放弃"}});
}

void TfrmPassword::FormShow()
{
    ApplyCaptions();
    // Centred on the available area of its screen rather than on the parent.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    edtPsw->setFocus();
}

void TfrmPassword::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example when a minimised window is
    // restored. Only the program's own show re-applies captions, recentres the box and refocuses
    // the edit.
    if (!event->spontaneous()) FormShow();
}

void TfrmPassword::CheckPassword()
{
    EnteredPsw = TrimPassword(edtPsw->text());
    // The master password is accepted whatever SetPSW holds. EnteredPsw is kept even on rejection,
    // so a caller can compare it with other words.
    if (EnteredPsw == SetPSW || EnteredPsw == QLatin1String(MasterPsw)) {
        context_.AcceptedPsw = EnteredPsw;
        done(QDialog::Accepted);
    } else {
        done(QDialog::Rejected);
    }
}

void TfrmPassword::btnSureClick() { CheckPassword(); }

void TfrmPassword::btnCancelClick()
{
    // Clearing the edit lets callers tell Cancel, which leaves empty text, from a wrong entry.
    edtPsw->clear();
    done(QDialog::Rejected);
}

void TfrmPassword::edtPswKeyPress(QChar key)
{
    if (key == QChar(13)) CheckPassword();
}

// Key preview: Enter anywhere in the prompt confirms the entry, Escape closes it like the
// system menu does (the edit keeps its text).
void TfrmPassword::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        edtPswKeyPress(QChar(13));
        return;
    }
    // Other keys, Escape included, get QDialog's handling, which rejects on Escape without
    // clearing the edit.
    QDialog::keyPressEvent(event);
}
