// The OPTION port set window: the baud code or the protocol code chosen from a list and
// written to the cabinet with function 6, then read back. Modal, made for one use.
#pragma once

#include <QDialog>

#include <cstdint>
#include "ui/uBoundValues.h"

class QComboBox;
class QFrame;
class QListWidget;
class QPushButton;

class TWindowContext;

class TfrmMdbSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMdbSet(TWindowContext& context, QWidget* parent = nullptr);

    // The row chosen last: 0 the baud code, 1 the protocol code, -1 none yet.
    int SelRow = -1;
    // The codes the window started from, copied from OptBaud and OptProtocol when shown: a
    // read that lands while it is open does not move the choice under the operator's hand.
    int32_t OptBaudCopy = -1;
    int32_t OptProtocolCopy = -1;

    void FormShow();
    void lstSelctClick();
    void btnSendClick();

    QListWidget* lstSelct = nullptr;
    QFrame* pnl2 = nullptr;
    QComboBox* cbbSelect = nullptr;
    QPushButton* btnSend = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What the windows of this run share; handed on to what this window opens.
    TWindowContext& context_;
    // The values of the cabinet the main window has selected.
    TBoundValues shown_;
};
