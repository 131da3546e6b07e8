// The event-record window's second page: export, copies, loading and emptying the local
// records.
#include "records/uUpsRec.h"
#include "ui/uWindowContext.h"

#include "comm/uFrmCom.h"
#include "records/uRecDetail.h"
#include "store/uRecordFiles.h"

#include "ui/uReqSlots.h"
#include "model/uDataFunc.h"
#include "model/uFilePlaces.h"
#include "model/uSiteFileName.h"
#include "ui/uGuard.h"
#include "ui/uUiSeam.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSpinBox>
#include <QSqlRecord>
#include <QTableView>

#include <cmath>

namespace {

// Where a record-file dialog starts: the user's documents folder for an installed tool (its
// data folder is hidden), otherwise the folder the page defines (empty: the platform's start).
QString dialogFolder(const QString& defined)
{
    const QString folder = FilePlaces().RecordDialogFolder;
    return folder.isEmpty() ? defined : folder;
}

// Packs the arguments into one message-box request, shows it through the window context and
// returns the button the operator pressed. The warnings, questions and errors below go through it.
QMessageBox::StandardButton Ask(const TWindowContext& context, QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton)
{
    TMessageBoxRequest r;
    r.parent = parent;
    r.icon = icon;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return context.ShowMessageBox(r);
}

// A "Warning" box: OK and Cancel, Cancel the default; true for OK.
bool WarningOkCancel(const TWindowContext& context, QWidget* parent, const QString& text)
{
    return Ask(context, parent, QMessageBox::Warning, QStringLiteral("Warning"), text,
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

// A warning dialog with an OK button.
void WarningDialog(const TWindowContext& context, QWidget* parent, const QString& text)
{
    Ask(context, parent, QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok, QMessageBox::Ok);
}

// An error the operator must know about (a file that could not be used).
void ErrorBox(const TWindowContext& context, QWidget* parent, const QString& text)
{
    // The box takes its title from parent, so parent must not be null here.
    Ask(context, parent, QMessageBox::Critical, parent->windowTitle(), text, QMessageBox::Ok, QMessageBox::Ok);
}

// Only for display: the file calls below keep the path exactly as the dialog returned it.
QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

} // namespace

// Compared through SameFile rather than as text. It is checked before each export, copy and load
// so that the open database is never the target.
bool TfrmUpsRec::isCurrentDatabase(const QString& path) const { return SameFile(path, DbFile); }

// ---- Export ----

void TfrmUpsRec::btnSaveAsExcelClick()
{
    TFileDialogRequest dlgSave1;
    dlgSave1.parent = this;
    dlgSave1.folder = dialogFolder(DataFolder);
    dlgSave1.filter = QStringLiteral("*.csv");
    // Named for the cabinet whose records the file will hold, not the one selected now.
    const int address = db_.RowsCabinet();
    dlgSave1.fileName =
        RecordCsvName(FrmCom ? CabinetIdentificationText(FrmCom->Values(address), address) : QString(), address, QDate::currentDate());
    const QString path = context_.GetSaveFileName(dlgSave1);
    if (path.isEmpty()) return;
    // Yes is the default button, so Enter goes on; only No stops the export.
    if (QFileInfo::exists(path) &&
        Ask(context_, this, QMessageBox::Question, QString(),
            QStringLiteral("是否覆盖:") + Shown(path) + QStringLiteral("? "),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No)
        return;
    // The confirmation appears only when ExportCsv returns true; each of its failures shows its
    // own message first.
    if (!ExportCsv(path)) return;
    Ask(context_, this, QMessageBox::Information, windowTitle(),
        LangText("The records are saved in %1", "记录已保存到 %1").arg(Shown(path)), QMessageBox::Ok,
        QMessageBox::Ok);
}

// With an empty identification the name is always "UpsRecord.csv", whatever the address and day.
// Otherwise SiteFileName builds it from the base "UpsRecord", the extension "csv", the address,
// the identification and the day.
QString RecordCsvName(const QString& identification, int address, const QDate& day)
{
    // Without a cabinet that told who it is, the defined name.
    if (identification.isEmpty()) return QStringLiteral("UpsRecord.csv");
    return SiteFileName(QStringLiteral("UpsRecord"), QStringLiteral("csv"), {address, identification, day});
}

bool TfrmUpsRec::ExportCsv(const QString& path)
{
    // A closed database gives false with no message.
    if (!db_.IsOpen()) return false;
    if (db_.RowCount() <= 0) {
        ShowPlainMessage(context_, this, QStringLiteral("No record"));
        return false;
    }
    // A CSV file written over the database file would destroy every record.
    if (isCurrentDatabase(path)) {
        WarningDialog(context_, this, LangText("record.mdb is Current Database, Can not overwrite !",
                                     "record.mdb是当前数据库文件, 不能被重写! "));
        return false;
    }
    QString error;
    int rows = 0;
    // The analysis check box is passed on as it stands. On success rows receives how many records
    // were written, and on failure error receives the reason.
    if (!ExportRecordsCsv(db_, path, chkIsAnalysis->isChecked(), &error, &rows)) {
        ShowPlainMessage(context_, this, QStringLiteral("Failed to save file") + QStringLiteral("\n") + error);
        return false;
    }
    // The export ran but wrote no record. This is reported like an empty table and returns false,
    // so no confirmation is shown.
    if (rows == 0) {
        ShowPlainMessage(context_, this, QStringLiteral("No record"));
        return false;
    }
    return true;
}

// ---- Save a copy ----

void TfrmUpsRec::btnSaveAsClick()
{
    TFileDialogRequest dlgSave1;
    dlgSave1.parent = this;
    dlgSave1.folder = dialogFolder(DataFolder);
    dlgSave1.filter = QStringLiteral("*.mdb");
    // "Rec01.mdb" is only the name proposed in the dialog.
    dlgSave1.fileName = QStringLiteral("Rec01.mdb");
    const QString path = context_.GetSaveFileName(dlgSave1);
    if (!path.isEmpty()) {
        // The same file by any name (a link, another letter case): the copy would replace the
        // database it is made from.
        if (isCurrentDatabase(path)) {
            WarningDialog(context_, this, LangText("record.mdb is Current Database, Can not overwrite !",
                                         "record.mdb是当前数据库文件, 不能被重写! "));
            return;
        }
        if (QFileInfo::exists(path)) {
            const QString name = QFileInfo(path).fileName();
            if (!WarningOkCancel(context_, this, IsChinese()
                                           ? name + QStringLiteral(" 已存在, 是否覆盖? ")
                                           : name + QStringLiteral(" already exists, \nDo you want to "
                                                                   "overwrite it ? ")))
                return;
        }
        QString error;
        // A failed copy shows the path and the reason. A good copy shows no message.
        if (!CopyRecordDatabase(db_, path, &error))
            ErrorBox(
                context_, this,
                LangText("The copy %1 was not saved:\n%2", "副本 %1 未能保存:\n%2").arg(Shown(path), error));
    }
    // Runs whether the dialog was cancelled, the copy was refused or it succeeded: a closed
    // database is opened again and the list is read anew.
    if (!db_.IsOpen()) OpenRecordDb();
    RefreshList();
}

// ---- Load ----

void TfrmUpsRec::btnLoadFileClick()
{
    // Asked before the file is chosen, with Cancel as the default.
    if (!WarningOkCancel(
            context_, this, LangText("Load data form files, the original data will be lost ! \ndo you want to do ? ",
                           "数据载入, 原有数据将被更新. \n是否执行? ")))
        return;
    TFileDialogRequest dlgOpen1;
    dlgOpen1.parent = this;
    dlgOpen1.folder = dialogFolder(QString());
    dlgOpen1.filter = QStringLiteral("*.*");
    const QString path = context_.GetOpenFileName(dlgOpen1);
    if (path.isEmpty()) return;
    // Chosen by the lowercased suffix: "Data.MDB" goes to LoadDatabaseFile, "x.csv" goes to
    // LoadCsvFile, and any other suffix ends here with no message.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("mdb"))
        LoadDatabaseFile(path);
    else if (ext == QLatin1String("csv"))
        LoadCsvFile(path);
}

void TfrmUpsRec::LoadDatabaseFile(const QString& path)
{
    if (isCurrentDatabase(path)) {
        WarningDialog(context_, this, LangText("record.mdb is current database ! ", "record.mdb 是当前数据库文件! "));
        return;
    }
    // The copy is made and checked beside the current file; only a good copy replaces it.
    QString temp, error;
    // PrepareDatabaseCopy fills temp with the copy's path. Only when it succeeds is the open
    // database closed and its file replaced.
    bool replaced = PrepareDatabaseCopy(path, DbFile, &temp, &error);
    if (replaced) {
        // Closed before the replacement, because the file being replaced is the one the connection
        // holds.
        CloseRecordDb();
        replaced = ReplaceDatabaseFile(temp, DbFile, &error);
        // A copy that could not take the place of the database file is removed, so no temporary
        // file is left beside it.
        if (!replaced) QFile::remove(temp);
    }
    if (!replaced)
        ErrorBox(context_, this, LangText("%1 was not loaded:\n%2\nThe local records are kept.",
                                "%1 未能载入:\n%2\n本地记录保持不变.")
                           .arg(Shown(path), error));
    // Reached on success and on failure alike: the database is reopened, either the loaded file or
    // the kept one.
    if (!db_.IsOpen()) OpenRecordDb();
    RefreshList();
}

void TfrmUpsRec::LoadCsvFile(const QString& path)
{
    // The file is read and its header checked before any record is replaced.
    QStringList lines;
    QString error;
    if (!ReadTextLines(path, &lines, &error)) {
        ErrorBox(context_, this, LangText("%1 cannot be loaded: %2\nThe local records are kept.",
                                "%1 无法载入: %2\n本地记录保持不变.")
                           .arg(Shown(path), error));
        return;
    }
    // TooShort refuses the file, Invalid asks the operator, and any other result loads without
    // asking.
    const TCsvHeader header = CheckCsvHeader(lines.first());
    if (header == TCsvHeader::TooShort) {
        ErrorBox(context_, this,
                 LangText("%1 cannot be loaded: its first line has fewer than 20 items.\nThe local records "
                          "are kept.",
                          "%1 无法载入: 第一行少于20项.\n本地记录保持不变.")
                     .arg(Shown(path)));
        return;
    }
    if (header == TCsvHeader::Invalid &&
        !WarningOkCancel(context_, this, LangText("The file format is not valid, whether also Loading ! ",
                                        "文件格式不正确, 是否还载入! ")))
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The grid's list is closed before the rows are written and is read again by RefreshList
    // afterwards.
    list_->CloseList();
    const TCsvLoadOutcome out =
        LoadCsvLines(db_, lines, [this](int32_t recNo, const TStoreOutcome& s) { noteStored(recNo, s); });
    // The wait cursor is restored before any message box appears.
    QApplication::restoreOverrideCursor();
    RefreshList();
    // A load that stops part way keeps what it stored: out.stored records before line out.badLine
    // stay in the database.
    if (!out.error.isEmpty()) {
        ErrorBox(context_, this, LangText("Loading %1 stopped at line %2: %3\n%4 records before it were loaded.",
                                "载入 %1 在第 %2 行停止: %3\n此前的 %4 条记录已载入.")
                           .arg(Shown(path))
                           .arg(out.badLine)
                           .arg(out.error)
                           .arg(out.stored));
    }
}

// ---- Empty ----

void TfrmUpsRec::btnClearClick()
{
    if (!WarningOkCancel(context_, this, LangText("Are you sure to delect all record ? ", "是否删除全部记录? ")))
        return;
    // Closed first, so that its files can be deleted.
    CloseRecordDb();
    bool removed = true;
    // Deletes the database file and its -wal and -shm side files. A file that does not exist
    // counts as removed.
    for (const QString& file : {DbFile, DbFile + QStringLiteral("-wal"), DbFile + QStringLiteral("-shm")})
        if (QFileInfo::exists(file) && !QFile::remove(file)) removed = false;
    if (!removed) ErrorBox(context_, this, LangText("%1 could not be deleted.", "%1 无法删除.").arg(Shown(DbFile)));
    // Opened again even after a failed delete, so the window always ends with a database and a
    // freshly read list.
    OpenRecordDb();
    RefreshList();
    // The record-number spin box goes back to 1.
    intgrtptRec->setValue(1);
}
