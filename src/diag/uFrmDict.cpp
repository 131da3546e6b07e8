/*
 * Reads the register dictionary file and lists it in a small window. ReadDictLines checks that the
 * file is a plain text file of bounded size, decodes it through decodeText and splits it into
 * lines. LoadDictionary splits each line into comma items and indexes the first line of each
 * register number, and LookupName reads that index. The window registers itself in the shared
 * context on construction and unregisters on destruction; its button reloads the file and shows
 * it.
 */
#include "diag/uFrmDict.h"
#include "ui/uWindowContext.h"

#include "model/uDataFunc.h"
#include "ui/uCaptions.h"
#include "ui/uNamed.h"
#include "ui/uUiSeam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>


namespace {

// Tried in order: a byte-order mark, then UTF-8, then GB18030 when this Qt build can decode it,
// and Latin-1 last. Latin-1 accepts any byte, so decoding always yields text.
QString decodeText(const QByteArray& bytes)
{
    // A byte-order mark names its encoding; text without one is UTF-8 when it is valid UTF-8,
    // otherwise the code page the cabinets' own tools write.
    if (const auto marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    // A strict check: one invalid sequence anywhere sends the whole text to the code page.
    if (!utf8.hasError()) return text;
    QStringDecoder gb("GB18030");
    if (gb.isValid()) return gb.decode(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace

bool ReadDictLines(const QString& path, QStringList& lines, QString& error)
{
    lines.clear();
    const QFileInfo info(path);
    // Messages show the absolute path with the platform's separators, so a file named relative to
    // the current folder is shown in full.
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    if (!info.exists()) {
        error = QStringLiteral("Cannot open file \"%1\". The file does not exist.").arg(shown);
        return false;
    }
    // A folder, a pipe or a device is not opened: opening a pipe waits for a writer, and a
    // pipe or a device may never end.
    if (!info.isFile()) {
        error = QStringLiteral("Cannot open file \"%1\". It is not a plain file.").arg(shown);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open file \"%1\". %2").arg(shown, file.errorString());
        return false;
    }
    // Reads one byte past the limit instead of the whole file. A file of exactly DictMaxBytes (4
    // MiB) passes, and one of 4 MiB plus one byte is refused without reading the rest. The
    // message's figure is DictMaxBytes / 1048576 = 4.
    const QByteArray bytes = file.read(DictMaxBytes + 1);
    if (bytes.size() > DictMaxBytes) {
        error = QStringLiteral("\"%1\" is larger than %2 MiB and is not read.")
                    .arg(shown)
                    .arg(DictMaxBytes / (1024 * 1024));
        return false;
    }
    // UTF-16 and UTF-32 hold NUL bytes; their byte-order mark says so.
    const auto marked = QStringConverter::encodingForData(bytes);
    // A UTF-8 mark does not allow NUL bytes; only a UTF-16 or UTF-32 mark does.
    const bool unicodeMark = marked && *marked != QStringConverter::Utf8;
    if (!unicodeMark && bytes.contains('\0')) {
        error = QStringLiteral("\"%1\" is not a text file.").arg(shown);
        return false;
    }
    // An empty file returns true; lines was already cleared at the top.
    if (bytes.isEmpty()) return true;
    QString text = decodeText(bytes);
    // CRLF is replaced first and lone CR after. The other order would turn each CRLF into two
    // breaks, with an empty line between every pair of lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b", "" and the last is dropped. Only one is dropped, so "a\n\n"
    // keeps one empty line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the end of the last line
    return true;
}

TfrmDict::TfrmDict(TWindowContext& context, QWidget* parent) : QWidget(parent, Qt::Window), context_(context)
{
    setObjectName(QStringLiteral("frmDict"));
    btn1 = MakeNamed<QPushButton>(this, "btn1", QRect(8, 8, 75, 25));
    mmo1 = MakeNamed<QPlainTextEdit>(this, "mmo1");
    mmo1->setReadOnly(true);
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    ApplyCaptionTable({{this, "Dictionary ", "Dictionary "}, {btn1, "btn1", "btn1"}});
    resize(360, 300);
    // The context points at the newest dictionary window. The destructor clears it only while it
    // still points here, so a later window that took its place stays registered.
    context_.Dict = this;
}

TfrmDict::~TfrmDict()
{
    if (context_.Dict == this) context_.Dict = nullptr;
}

void TfrmDict::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The memo fills the window below the button (8 + 25 + 8 = 41), and is at least 40 by 40.
    mmo1->setGeometry(8, 41, std::max(40, width() - 16), std::max(40, height() - 49));
}

bool TfrmDict::LoadDictionary(QString* error)
{
    QString reason;
    QStringList lines;
    // The reason is kept even when reading fails; lines is then empty, so the entries and the
    // index below end up empty too.
    const bool ok = ReadDictLines(FilePlaces().DictFile, lines, reason);
    items_.clear();
    items_.reserve(lines.size());
    byRegister_.clear();
    for (const QString& line : std::as_const(lines)) {
        // Every line gets an entry, even an empty or non-numeric one, so an index stored in
        // byRegister_ is also the line's place in the file, counting from 0.
        items_.append(DelimitedItems(line, QLatin1Char(',')));
        const QStringList& items = items_.constLast();
        if (items.isEmpty()) continue;
        bool number = false;
        const int reg = items.first().toInt(&number);
        // A register that appears again later keeps its first line: with "7,A" then "7,B",
        // register 7 looks up A.
        if (number && !byRegister_.contains(reg)) byRegister_.insert(reg, int(items_.size()) - 1);
    }
    if (error) *error = reason;
    return ok;
}

QString TfrmDict::LookupName(int reg, int field) const
{
    const auto it = byRegister_.constFind(reg);
    // value() gives empty text for a field past the end of the line, the same as for an unknown
    // register.
    return it == byRegister_.constEnd() ? QString() : items_.at(*it).value(field);
}

void TfrmDict::btn1Click()
{
    // Cleared before loading, so after a failed load the memo stays empty while the message is
    // shown.
    mmo1->clear();
    QString error;
    if (!LoadDictionary(&error)) {
        TMessageBoxRequest r;
        r.parent = this;
        r.icon = QMessageBox::Critical;
        r.title = windowTitle();
        r.text = error;
        context_.ShowMessageBox(r);
        return;
    }
    // Items 0 and 1 of each line (DelimitedField 0 and 1), with nothing between them.
    QStringList shown;
    shown.reserve(items_.size());
    for (const QStringList& items : std::as_const(items_)) shown << items.value(0) + items.value(1);
    mmo1->setPlainText(shown.join(QLatin1Char('\n')));
}
