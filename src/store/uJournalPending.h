// The journal's rows that could not go into "journal.db" before the run ended (the file held
// locked past the end, or broken), kept beside it in "journal.db.pending" so that none is lost:
// the next run that opens the journal, window or command, writes them in first and then removes
// the file. One JSON object a line: {"kind": "insert" | "update", "key": the row of an insert
// (unique across runs), "row": the ID of a row already in the journal (updates), "values": [...]}.
#pragma once

#include "store/uJournalWriter.h"

#include <QString>

#include <vector>

QString JournalPendingPath(const QString& journalPath);

// One op as kept in the file: an update names its row by the key of an insert kept with it,
// or by the ID of a row the journal already holds.
struct TPendingOp {
    TJournalOp::TKind kind = TJournalOp::TKind::Insert;
    QString key;
    qint64 row = 0;
    std::vector<QVariant> values;
};

// Writes ops to the file whole (checked to the end, the old file kept on failure): after what
// the file holds when append, else in its place.
bool SaveJournalPending(const QString& path, const std::vector<TPendingOp>& ops, bool append, QString* why);

// The ops the file holds, in order; lines that are no such op are counted in unreadable.
std::vector<TPendingOp> LoadJournalPending(const QString& path, int* unreadable);
