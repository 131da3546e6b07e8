/*
 * A modal dialog for changing the cabinet's option port. Picking the Baud or Protocol row in the
 * list fills the combo with that row's choices, preselected from codes copied when the dialog was
 * shown. Send queues a guarded write of the chosen index to that row's register, followed by a
 * read of the whole option block. FormShow must run before any selection, since it takes the
 * copies and resets the row; showEvent calls it on each programmatic show.
 */
#include "settings/uMobusSet.h"
#include "ui/uWindowContext.h"

#include "model/uDataFunc.h"
#include "model/uRegisters.h"
#include "model/uUpsInfo.h"
#include "settings/uOptionCodes.h"
#include "ui/uGuard.h"
#include "ui/uNamed.h"
#include "ui/uReqSlots.h"
#include "ui/uWindowCaptions.h"
#include "ui/uWindowFlags.h"

#include <QComboBox>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

TfrmMdbSet::TfrmMdbSet(TWindowContext& context, QWidget* parent) : QDialog(parent, FixedDialogFlags), context_(context)
{
    setObjectName(QStringLiteral("frmMdbSet"));
    setWindowTitle(WindowCaptionText(objectName()));
    setFixedSize(380, 150);
    lstSelct = MakeNamed<QListWidget>(this, "lstSelct", QRect(12, 12, 140, 126));
    pnl2 = MakeNamed<QFrame>(this, "pnl2", QRect(164, 12, 204, 44));
    pnl2->setFrameShape(QFrame::StyledPanel);
    cbbSelect = MakeNamed<QComboBox>(pnl2, "cbbSelect", QRect(8, 8, 188, 28));
    cbbSelect->setEditable(false); // pick only
    btnSend = MakeNamed<QPushButton>(this, "btnSend", QRect(268, 110, 100, 28));
    btnSend->setText(QStringLiteral("Send"));
    // Not auto-default, so Send does not become the dialog's default button and fire on Enter.
    btnSend->setAutoDefault(false);
    connect(lstSelct, &QListWidget::itemSelectionChanged, this, [this] { lstSelctClick(); });
    connect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
}

void TfrmMdbSet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmMdbSet::FormShow()
{
    OptBaudCopy = shown_().OptBaud;
    OptProtocolCopy = shown_().OptProtocol;
    // The blocker keeps clear() from firing itemSelectionChanged, which would run lstSelctClick in
    // the middle of the rebuild.
    const QSignalBlocker quiet(lstSelct);
    lstSelct->clear();
    lstSelct->addItem(LangText("Baud", "波特率"));
    lstSelct->addItem(LangText("Protocol", "协议"));
    // Send stays disabled until a row is picked.
    SelRow = -1;
    btnSend->setEnabled(false);
}

void TfrmMdbSet::lstSelctClick()
{
    const QList<QListWidgetItem*> chosen = lstSelct->selectedItems();
    // A cleared selection gives -1, which hides the panel and disables Send.
    const int row = chosen.isEmpty() ? -1 : lstSelct->row(chosen.first());
    if (row != 0 && row != 1) {
        pnl2->hide();
        btnSend->setEnabled(false);
        return;
    }
    SelRow = row;
    pnl2->show();
    // The combo is refilled on each pick, so it always holds the items of the current row.
    cbbSelect->clear();
    cbbSelect->addItems(row == 0 ? OptBaudItems() : OptProtocolItems());
    cbbSelect->setCurrentIndex(OptItemIndex(row == 0 ? OptBaudCopy : OptProtocolCopy));
    btnSend->setEnabled(true);
}

void TfrmMdbSet::btnSendClick()
{
    if (SelRow != 0 && SelRow != 1) return;
    // The combo index is the code written: the third item writes 2.
    const int item = cbbSelect->currentIndex();
    if (item < 0 || item > 2) {
        // Nothing chosen: code 0 would be written though nobody chose it.
        ShowPlainMessage(context_, this, SelRow == 0 ? RowRefusalText(QStringLiteral("[Baud] value is invalid"),
                                                            QStringLiteral("波特率"))
                                           : RowRefusalText(QStringLiteral("[Protocol] value is invalid"),
                                                            QStringLiteral("协议")));
        cbbSelect->setFocus();
        return;
    }
    // The write and its read-back.
    TGuardedWriteAsk write;
    write.enable = false;
    write.reg = SelRow == 0 ? RegOptBaud : RegOptProtocol;
    write.words = {static_cast<uint16_t>(item)};
    write.singleCount = 0;
    write.readStart = RegOptFirst;
    write.readCount = OptBlockCount;
    write.writeSlot = 1;
    write.readSlot = 2;
    QueueGuardedWrite(context_, this, write);
}
