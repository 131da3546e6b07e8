/*
 * Implements the checks an edit action runs before acting: the port check, a modal password prompt
 * and the refusal boxes. All of them are shown through the window context, so a test can answer
 * them. GuardAction picks the rule by kind. When the action may go on, it restarts the grace
 * counter held in the context.
 */
#include "ui/uGuard.h"

#include "comm/uFrmCom.h"
#include "model/uDataFunc.h"
#include "ui/uPassword.h"
#include "ui/uReqSlots.h"
#include "ui/uUiSeam.h"
#include "ui/uWindowContext.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QWidget>

namespace {
QString titleFor(QWidget* parent)
{
    // Uses the parent window's title when it has one, so the box reads as part of that window;
    // otherwise it uses the application name.
    if (parent && !parent->window()->windowTitle().isEmpty()) return parent->window()->windowTitle();
    return QCoreApplication::applicationName();
}
} // namespace

void ShowPlainMessage(const TWindowContext& context, QWidget* parent, const QString& text)
{
    TMessageBoxRequest r;
    r.parent = parent;
    r.title = titleFor(parent);
    r.text = text;
    context.ShowMessageBox(r);
}

bool CheckPortOpen(const TWindowContext& context, QWidget* parent)
{
    if (LinkPortOpen()) return true;
    ShowPlainMessage(context, parent, QStringLiteral("COM Port is off !"));
    return false;
}

int RunPasswordPrompt(TWindowContext& context, QWidget* parent, const std::function<void(TfrmPassword&)>& prepare,
                      QString* left, QString* entered)
{
    auto* prompt = new TfrmPassword(context, parent);
    if (prepare) prepare(*prompt);
    // The prompt runs through the context. The edit's text and EnteredPsw are read before the
    // delete below, because they live in the prompt.
    const int verdict = context.ExecModal(prompt);
    if (left) *left = prompt->edtPsw->text();
    if (entered) *entered = prompt->EnteredPsw;
    delete prompt;
    // Any verdict other than Accepted is reported as Rejected, so callers compare against two
    // values only.
    return verdict == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

bool GuardAction(TWindowContext& context, QWidget* parent, TGuardKind kind)
{
    QString left;
    QString entered;
    switch (kind) {
    case TGuardKind::PortAndGrace: {
        if (!CheckPortOpen(context, parent)) return false;
        if (context.PswGraceValue() > 0) break;
        // After Cancel, which clears the edit, left is empty and the refusal is silent. A wrong
        // entry leaves text behind and gets a message.
        if (RunPasswordPrompt(context, parent, {}, &left) == QDialog::Accepted) break;
        if (!left.isEmpty()) ShowPlainMessage(context, parent, QStringLiteral("Password is wrong !"));
        return false;
    }
    case TGuardKind::AlarmMaskMenu: {
        // Unlike PortAndGrace, a negative counter also skips the prompt here.
        if (context.PswGraceValue() != 0) break;
        if (RunPasswordPrompt(context, parent, {}, &left) == QDialog::Accepted) break;
        if (!left.isEmpty()) {
            TMessageBoxRequest r;
            r.parent = parent;
            r.icon = QMessageBox::Warning;
            r.title = QStringLiteral("Warning");
            r.text = LangText("Password is wrong ! ", "密码错误 ! ");
            context.ShowMessageBox(r);
        }
        return false;
    }
    case TGuardKind::ServiceCode: {
        // The verdict is ignored. The prompt accepts only its own passwords, so the trimmed entry
        // is compared with the service word here instead.
        RunPasswordPrompt(context, parent, {}, nullptr, &entered);
        if (entered.toUpper() == QLatin1String(ServiceCodeWord)) break;
        ShowPlainMessage(context, parent, QStringLiteral("Password is wrong !"));
        return false;
    }
    }
    // Reached only through a break, that is, only when the action is allowed.
    context.RestartPswGrace();
    return true;
}
