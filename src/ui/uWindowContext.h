// What the windows of one run share, created in main() (and by the tests' fixtures) and handed
// to every window through its constructor; a window passes it on to what it opens.
//  - the operator's settings, read once at start-up;
//  - the dialog seam: message boxes, modal dialogs and file dialogs go through function objects
//    that tests replace; left empty, the real dialogs run, and where no one can answer a box
//    its text goes to standard error and its default button is taken;
//  - the views `zyrtool --window NAME` can open;
//  - what a view needs of the main window, the main window itself and the open diagnostic
//    windows;
//  - the password the prompt accepted in this run and the main window's grace counter.
#pragma once

#include "model/UShareData.h"
#include "ui/uUiSeam.h"
#include "ui/uViewMainHooks.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>

class QDialog;
class TFrmMain;
class TfrmDict;
class TfrmMdbView;
class TfrmViewMdbuff;

class TWindowContext {
public:
    explicit TWindowContext(TLocalPara& settings) : settings_(settings) {}
    TWindowContext(const TWindowContext&) = delete;
    TWindowContext& operator=(const TWindowContext&) = delete;

    // The operator's settings of this run.
    TLocalPara& Settings() const { return settings_; }

    // The dialog seam. Empty handlers run the real dialogs.
    MessageBoxHandler MessageBox;
    ModalHandler Modal;
    FileDialogHandler FileDialog;
    // Returns the button pressed.
    QMessageBox::StandardButton ShowMessageBox(const TMessageBoxRequest& request) const;
    // Runs a dialog modally and returns its result code.
    int ExecModal(QDialog* dialog) const;
    // The chosen path, empty when cancelled. The save dialog does not ask about an existing
    // file: the caller does.
    QString GetSaveFileName(const TFileDialogRequest& request) const;
    QString GetOpenFileName(const TFileDialogRequest& request) const;
    // A warning box with only a title and a text (a settings file that cannot be written).
    void ShowWarning(const QString& title, const QString& text) const;

    // The views that `zyrtool --window OBJECTNAME` can open; the main window registers each
    // view it opens with the same handler as its menu item or button.
    void RegisterView(const QString& objectName, std::function<void()> open);
    // Opens a registered view; false when no view has that name.
    bool OpenRegisteredView(const QString& objectName) const;
    QStringList RegisteredViews() const;
    void ClearRegisteredViews() { views_.clear(); }

    // What views need of the main window; the main window installs its own at creation and
    // nullptr returns to the defaults (a view opened by a test on its own).
    void SetViewMainHooks(TViewMainHooks* hooks) { hooks_ = hooks ? hooks : &defaultHooks_; }
    TViewMainHooks& ViewMain() const { return *hooks_; }

    // The main window of the run, and the diagnostic windows open now (each sets and clears
    // its own entry); nullptr when none is open.
    TFrmMain* Main = nullptr;
    TfrmDict* Dict = nullptr;
    TfrmMdbView* MdbView = nullptr;
    TfrmViewMdbuff* MdBuff = nullptr;

    // The last entry the password prompt accepted; cleared when the main window is created.
    QString AcceptedPsw;
    // The main window's password grace counter; the main window installs it at creation.
    void SetPswGraceCounter(int32_t* counter) { graceCounter_ = counter; }
    int32_t PswGraceValue() const { return graceCounter_ ? *graceCounter_ : 0; }
    // Starts the grace period again (the counter := 60), as an accepted guard does.
    void RestartPswGrace() const;

private:
    TLocalPara& settings_;
    std::map<QString, std::function<void()>> views_;
    TViewMainHooks defaultHooks_;
    TViewMainHooks* hooks_ = &defaultHooks_;
    int32_t* graceCounter_ = nullptr;
};
