/*
 * Compares a loaded backup file with the selected cabinet and writes back the ticked differences.
 * LoadFile fills file_. The first show starts ReadCabinet, whose TBackupReader reports progress
 * and then Finished, which leads to readingDone, then buildRows (identification rows, then
 * difference rows with default ticks and refusals), then showRows. Tick changes go back into rows_
 * through itemChanged and enableRestore. btnRestoreClick checks the whole set of writes for
 * refusals, requires an open port and starts a TRestoreWriter. Its Writing, Verdict and Finished
 * signals drive the status text, the per-row verdicts, the progress bar and the final re-enabling.
 * Closing or Escape during a write only cancels it.
 */
#include "settings/uFrmRestore.h"
#include "ui/uWindowContext.h"

#include "comm/uBackupReader.h"
#include "model/UShareData.h"
#include "model/uBackupCompare.h"
#include "model/uDataFunc.h"
#include "model/uModbusException.h"
#include "model/uWriteVerdict.h"
#include "ui/uCaptions.h"
#include "ui/uNamed.h"
#include "ui/uGuard.h"
#include "ui/uReqSlots.h"
#include "ui/uWindowCaptions.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmRestore::TfrmRestore(TWindowContext& context, QWidget* parent) : QDialog(parent), context_(context)
{
    setObjectName(QStringLiteral("frmRestore"));
    lblFile = MakeNamed<QLabel>(this, "lblFile");
    lblWarning = MakeNamed<QLabel>(this, "lblWarning");
    lblWarning->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    lblWarning->setWordWrap(true);
    lblWarning->hide();
    lblStatus = MakeNamed<QLabel>(this, "lblStatus");
    sgrdRestore = MakeNamed<QTableWidget>(this, "sgrdRestore");
    sgrdRestore->setColumnCount(ColumnCount);
    // Cells are never edited as text; the only change the operator can make is the Restore
    // column's check box.
    sgrdRestore->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgrdRestore->verticalHeader()->hide();
    sgrdRestore->horizontalHeader()->setStretchLastSection(true);
    pbRestore = MakeNamed<QProgressBar>(this, "pbRestore");
    pbRestore->setValue(0);
    btnRestore = MakeNamed<QPushButton>(this, "btnRestore");
    // Restore stays disabled until a cabinet read yields a ticked row that differs.
    btnRestore->setEnabled(false);
    btnCancel = MakeNamed<QPushButton>(this, "btnCancel");
    btnCancel->setEnabled(false);
    btnClose = MakeNamed<QPushButton>(this, "btnClose");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pbRestore, 1);
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFile);
    layout->addWidget(lblWarning);
    layout->addWidget(sgrdRestore, 1);
    layout->addWidget(lblStatus);
    layout->addLayout(buttons);

    connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(sgrdRestore, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Only the Restore column matters. The row bound guards against items outside rows_.
        // showRows blocks signals, so repopulating the table does not come through here.
        if (item->column() != ColRestore || item->row() >= int(rows_.size())) return;
        rows_[size_t(item->row())].ticked = item->checkState() == Qt::Checked;
        enableRestore();
    });
    resize(720, 460);
    ApplyCaptions();
}

TfrmRestore::~TfrmRestore() = default;

void TfrmRestore::ApplyCaptions()
{
    ApplyCaptionTable({WindowCaptionRow(this),
                       {btnRestore, "Restore", "恢复"},
                       {btnCancel, "Cancel", "取消"},
                       {btnClose, "Close", "关闭"}});
    sgrdRestore->setHorizontalHeaderLabels({LangText("Name", "名称"), LangText("Register", "寄存器"),
                                            LangText("Cabinet value", "机柜值"), LangText("File value", "文件值"),
                                            LangText("Restore", "恢复"), LangText("Verdict", "结果")});
    // Before a successful LoadFile the file label is left as it is.
    if (!filePath_.isEmpty())
        lblFile->setText(LangText("File: %1 (cabinet %2, %3)", "文件: %1 (机柜 %2, %3)")
                             .arg(QFileInfo(filePath_).fileName())
                             .arg(file_.address)
                             .arg(file_.takenAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
}

bool TfrmRestore::LoadFile(const QString& path, QString* error)
{
    QString why;
    // filePath_ is set only on success, so a failed load leaves the file label unchanged.
    if (!ReadBackupFile(path, file_, &why)) {
        if (error) *error = why;
        return false;
    }
    filePath_ = path;
    ApplyCaptions();
    return true;
}

// False when no reader has been made or the last one has stopped.
bool TfrmRestore::Reading() const { return reader_ && reader_->Running(); }

void TfrmRestore::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ApplyCaptions();
    // started_ makes the cabinet read happen only on the first show; later shows only refresh the
    // captions.
    if (!started_) {
        started_ = true;
        ReadCabinet();
    }
}

void TfrmRestore::ReadCabinet()
{
    // The old rows are cleared and the empty table is shown before reading, so stale values cannot
    // be ticked or written meanwhile.
    rows_.clear();
    showRows();
    btnRestore->setEnabled(false);
    lblStatus->setText(LangText("Reading the cabinet...", "正在读取机柜..."));
    // A new reader replaces any previous one, which the unique_ptr destroys. Signals are connected
    // before Start, so none emitted from then on is missed.
    reader_ = std::make_unique<TBackupReader>(SelectedDevAddr(), objectName());
    connect(reader_.get(), &TBackupReader::Progress, this, [this](int done, int total) {
        pbRestore->setMaximum(total);
        pbRestore->setValue(done);
    });
    connect(reader_.get(), &TBackupReader::Finished, this, [this](bool ok) { readingDone(ok); });
    reader_->Start();
}

void TfrmRestore::readingDone(bool ok)
{
    if (!ok) {
        // On failure the rows stay empty, so Restore remains disabled.
        lblStatus->setText(LangText("The cabinet was not read: %1", "读取机柜失败: %1").arg(reader_->Failure()));
        return;
    }
    buildRows(reader_->Result());
    showRows();
    int registers = 0;
    // Identification rows are not writable, so this counts only register differences. For example,
    // two identification rows and three register rows give "3 registers differ".
    for (const TRow& r : rows_) registers += r.writable ? 1 : 0;
    lblStatus->setText(LangText("%1 registers differ from the file", "%1 个寄存器与文件不同").arg(registers));
    enableRestore();
    // The bar is reset so it is ready to count writes.
    pbRestore->setValue(0);
}

void TfrmRestore::enableRestore()
{
    bool any = false;
    // A row counts only if it is both ticked and still differs from the file value as last read.
    for (const TRow& r : rows_) any = any || (r.ticked && r.differs());
    // Restore is also disabled while a read or a write is running.
    btnRestore->setEnabled(any && !Writing() && !Reading());
}

void TfrmRestore::buildRows(const TSettingsBackup& cabinet)
{
    rows_.clear();
    // Another cabinet's file is shown, but nothing of it is written unless the operator ticks
    // it row by row; one Enter must not write it.
    const QStringList other = OtherCabinetReasons(file_, cabinet);
    otherCabinet_ = !other.isEmpty();
    if (otherCabinet_) {
        lblWarning->setText(LangText("This file comes from another cabinet: %1. Nothing is ticked.",
                                     "该文件来自其他机柜: %1。未勾选任何寄存器。")
                                .arg(other.join(QStringLiteral("; "))));
        lblWarning->show();
    } else {
        lblWarning->hide();
    }
    // For the same cabinet, Restore may become the default when focused. For another cabinet it
    // cannot, and Close is made the default, so Enter closes the window.
    btnRestore->setAutoDefault(!otherCabinet_);
    btnRestore->setDefault(false);
    btnClose->setDefault(otherCabinet_);
    // The identification is shown when it differs; it cannot be written.
    auto idRow = [&](const QString& reg, const QString& name, const QString& there, const QString& inFile) {
        // Identical identification values produce no row at all.
        if (there == inFile) return;
        TRow r;
        r.reg = reg;
        r.name = name;
        r.cabinet = there;
        r.file = inFile;
        r.writable = false;
        rows_.push_back(r);
    };
    idRow(QStringLiteral("43/1"), LangText("Type and rating", "型号和额定功率"),
          QStringLiteral("%1 %2 kVA").arg(cabinet.type).arg(cabinet.rating),
          QStringLiteral("%1 %2 kVA").arg(file_.type).arg(file_.rating));
    idRow(QStringLiteral("43/2"), LangText("Version", "版本"), cabinet.version, file_.version);
    // The values a restore of the ticked rows would write, judged by their windows' rules.
    const std::vector<TBackupDifference> differences = BackupDifferences(file_, cabinet);
    // The file values of every row ticked by default, which is the set a default restore would
    // write.
    std::map<int, uint16_t> byDefault;
    for (const TBackupDifference& d : differences)
        if (d.byDefault) byDefault[d.reg] = d.file;
    for (const TBackupDifference& d : differences) {
        TRow r;
        r.reg = QString::number(d.reg);
        r.number = d.reg;
        r.name = BackupRegisterCaption(d.reg);
        r.cabinet = QString::number(d.cabinet);
        r.file = QString::number(d.file);
        // Elapsed counters are the cabinet's own history, and a register no window names has
        // no known meaning: both are offered but not ticked.
        r.ticked = d.byDefault && !otherCabinet_;
        // Each row is judged together with the default set. For example, a row not ticked by
        // default is checked as if it were added to that set; a default row just keeps its own
        // value.
        std::map<int, uint16_t> with = byDefault;
        with[d.reg] = d.file;
        const QStringList refused = RestoreRefusals(with, cabinet);
        // Refusal lines are matched by the register number followed by a space, so register 4008
        // does not claim a line for 40085. The text after the first ": " becomes the refusal.
        const QString mine = QStringLiteral("%1 ").arg(d.reg);
        for (const QString& line : refused)
            if (line.startsWith(mine)) r.refusal = line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        // A refused row is never ticked, and showRows gives it no check box.
        if (!r.refusal.isEmpty()) r.ticked = false;
        rows_.push_back(r);
    }
}

void TfrmRestore::showRows()
{
    // Blocks itemChanged while items are replaced, so setting check states does not rewrite rows_
    // or run enableRestore.
    const QSignalBlocker block(sgrdRestore);
    sgrdRestore->setRowCount(int(rows_.size()));
    for (int i = 0; i < int(rows_.size()); ++i) {
        const TRow& r = rows_[size_t(i)];
        const QString refused = r.refusal.isEmpty() ? QString() : LangText("refused: %1", "拒绝: %1").arg(r.refusal);
        const QString cells[ColumnCount] = {r.name, r.reg, r.cabinet, r.file, QString(), refused};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Only writable, unrefused rows get a check box; identification and refused rows stay
            // plain text.
            if (c == ColRestore && r.writable && r.refusal.isEmpty()) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(r.ticked ? Qt::Checked : Qt::Unchecked);
            }
            sgrdRestore->setItem(i, c, item);
        }
    }
    sgrdRestore->resizeColumnsToContents();
}

int TfrmRestore::RowOfRegister(const QString& reg) const
{
    for (int i = 0; i < int(rows_.size()); ++i)
        if (rows_[size_t(i)].reg == reg) return i;
    return -1;
}

void TfrmRestore::setVerdict(int row, const QString& text)
{
    // A row with no item is ignored.
    if (auto* item = sgrdRestore->item(row, ColVerdict)) item->setText(text);
}

void TfrmRestore::btnRestoreClick()
{
    // A second press while reading or writing does nothing.
    if (Writing() || Reading()) return;
    // Only what still differs: a row read back equal on an earlier press is not written again.
    writeRows_.clear();
    std::vector<TRestoreWriter::TItem> items;
    for (int i = 0; i < int(rows_.size()); ++i) {
        const TRow& r = rows_[size_t(i)];
        if (!r.ticked || !r.differs()) continue;
        writeRows_.push_back(i);
        // The value written is the file value as shown, parsed back from its string.
        items.push_back({r.number, static_cast<uint16_t>(r.file.toUInt())});
        setVerdict(i, QString());
    }
    // Nothing ticked that still differs: no message, no write.
    if (items.empty()) return;
    // All or nothing: one value its window would refuse, with the others as they will be
    // written, and nothing is written.
    std::map<int, uint16_t> writes;
    for (const TRestoreWriter::TItem& i : items) writes[i.reg] = i.value;
    // Refusals are judged against the cabinet as read; an empty backup is used when no reader
    // exists.
    if (const QStringList refused = RestoreRefusals(writes, reader_ ? reader_->Result() : TSettingsBackup());
        !refused.isEmpty()) {
        ShowPlainMessage(context_, this, LangText("Nothing written; refused:\n%1", "未写入; 拒绝:\n%1").arg(refused.join('\n')));
        return;
    }
    // Queued writes need the open port; the kit says so when it is closed.
    if (!CheckPortOpen(context_, this)) return;
    // The address comes from the read result when a reader exists, otherwise from the current
    // selection.
    writer_ = std::make_unique<TRestoreWriter>(reader_ ? reader_->Result().address : SelectedDevAddr(),
                                               objectName());
    connect(writer_.get(), &TRestoreWriter::Writing, this, [this](int index) {
        const TRow& r = rows_[size_t(writeRows_[size_t(index)])];
        lblStatus->setText(LangText("Writing %1 (%2)...", "正在写 %1 (%2)...").arg(r.name, r.reg));
    });
    connect(writer_.get(), &TRestoreWriter::Verdict, this,
            [this](int index, int verdict, int readBack) { showVerdict(index, verdict, readBack); });
    connect(writer_.get(), &TRestoreWriter::Finished, this,
            [this](TRestoreWriter::TEnd end) { finishWriting(end); });
    // done_ counts the verdicts of registers actually sent; it drives the progress bar.
    done_ = 0;
    pbRestore->setMaximum(int(items.size()));
    pbRestore->setValue(0);
    // If the writer does not start, it is dropped and the buttons stay as they were.
    if (!writer_->Start(std::move(items))) {
        writer_.reset();
        return;
    }
    // While writing, the table and Close are locked and only Cancel acts.
    btnRestore->setEnabled(false);
    btnCancel->setEnabled(true);
    btnClose->setEnabled(false);
    sgrdRestore->setEnabled(false);
}

void TfrmRestore::btnCancelClick()
{
    // The register in flight ends as it will; no further one is written.
    if (Writing()) writer_->Cancel();
}

void TfrmRestore::showVerdict(int index, int verdict, int readBack)
{
    const int row = writeRows_[size_t(index)];
    TRow& r = rows_[size_t(row)];
    QString text = WriteVerdictText(verdict);
    // A refused write also shows the Modbus exception text for that item's code.
    if (verdict == int(TWriteVerdict::Refused) && writer_)
        text += QStringLiteral(": ") + ModbusExceptionText(writer_->RefusalCode(index));
    setVerdict(row, text);
    // A negative readBack means no value was read back. Otherwise the cabinet cell and the row's
    // cabinet value are updated, so differs() uses the read-back value.
    if (readBack >= 0) {
        r.cabinet = QString::number(readBack);
        if (auto* item = sgrdRestore->item(row, ColCabinet)) item->setText(r.cabinet);
    }
    // Removing the check state and the checkable flag takes the row out of enableRestore and out
    // of the next Restore press. The blocker keeps this change from reaching the itemChanged
    // handler.
    if (verdict == int(TWriteVerdict::ReadBackEqual)) {
        // Nothing left to write in this row.
        r.ticked = false;
        if (auto* item = sgrdRestore->item(row, ColRestore)) {
            const QSignalBlocker block(sgrdRestore);
            item->setData(Qt::CheckStateRole, QVariant());
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
    }
    // NotSent does not advance the bar, so it counts only registers actually sent.
    if (verdict != int(TWriteVerdict::NotSent)) pbRestore->setValue(++done_);
}

void TfrmRestore::finishWriting(TRestoreWriter::TEnd end)
{
    QString status;
    switch (end) {
    case TRestoreWriter::TEnd::Done: status = LangText("Restore finished", "恢复完成"); break;
    case TRestoreWriter::TEnd::Cancelled: status = LangText("Restore cancelled", "恢复已取消"); break;
    case TRestoreWriter::TEnd::PortLost:
        status = LangText("Restore stopped: the port is closed or lost", "恢复已停止: 端口已关闭或断开");
        break;
    case TRestoreWriter::TEnd::NoAnswer:
        status = LangText("Restore stopped: the cabinet did not answer", "恢复已停止: 机柜无应答");
        break;
    }
    // Whatever the ending, the table and Close are unlocked. enableRestore then re-enables Restore
    // only if a ticked row still differs after the read-backs.
    lblStatus->setText(status);
    sgrdRestore->resizeColumnsToContents();
    btnCancel->setEnabled(false);
    btnClose->setEnabled(true);
    sgrdRestore->setEnabled(true);
    enableRestore();
}

void TfrmRestore::closeEvent(QCloseEvent* event)
{
    // A restore in progress is cancelled first, never left half-watched.
    if (Writing()) {
        // The first close during a write only cancels it and the window stays open. Close is
        // re-enabled once finishWriting runs.
        writer_->Cancel();
        event->ignore();
        return;
    }
    // Any reader still running is cancelled before the window closes.
    if (reader_) reader_->Cancel();
    QDialog::closeEvent(event);
}

void TfrmRestore::reject()
{
    // Escape follows the same rule as closing: during a write it only cancels.
    if (Writing()) {
        writer_->Cancel();
        return;
    }
    if (reader_) reader_->Cancel();
    QDialog::reject();
}
