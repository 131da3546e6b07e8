/*
 * Reads the backup blocks in order, one read at a time. Start resets the state and takes a first
 * step at once, and a 100 ms timer keeps stepping. Each step queues the current block's read in
 * slot 1 when nothing is queued and the slot is free. blockFinished keeps the values and moves to
 * the next block, and the next tick sends that block's read. finish stops everything and reports
 * Finished through the event loop.
 */
#include "comm/uBackupReader.h"

#include "comm/uFrmCom.h"
#include "model/UShareData.h"

namespace {
constexpr int ReadSlot = 1;
constexpr int StepMs = 100;
} // namespace

TBackupReader::TBackupReader(int address, const QString& source, QObject* parent)
    : QObject(parent), address_(address), source_(source)
{
    timer_.setInterval(StepMs);
    connect(&timer_, &QTimer::timeout, this, &TBackupReader::step);
}

TBackupReader::~TBackupReader() { dropReply(); }

int TBackupReader::BlockCount() { return static_cast<int>(BackupBlocks().size()); }

void TBackupReader::Start()
{
    result_ = TSettingsBackup{};
    result_.address = address_;
    next_ = 0;
    // A reply left from an earlier run is dropped, so its late finished signal fails the check in
    // blockFinished and is ignored.
    dropReply();
    queued_ = false;
    succeeded_ = false;
    failure_.clear();
    idleTicks_ = 0;
    running_ = true;
    timer_.start();
    step();
}

void TBackupReader::Cancel()
{
    if (!running_) return;
    finish(false, QStringLiteral("cancelled"));
}

void TBackupReader::finish(bool ok, const QString& failure)
{
    running_ = false;
    succeeded_ = ok;
    failure_ = failure;
    timer_.stop();
    dropReply();
    if (ok) result_.takenAt = QDateTime::currentDateTime();
    // Told after the link's handler has returned: whoever listens may show a box or write a
    // file without running inside the receive handler.
    QMetaObject::invokeMethod(this, [this, ok] { Q_EMIT Finished(ok); }, Qt::QueuedConnection);
}

void TBackupReader::step()
{
    if (!running_) return;
    if (!FrmCom || !FrmCom->PortOpen()) {
        finish(false, QStringLiteral("the port is closed"));
        return;
    }
    // At 100 ms a tick the limit is 30 * 1000 / 100 = 300 ticks. Only an answered block resets the
    // count, so time spent waiting for a busy slot counts toward it too.
    if (++idleTicks_ > StallSeconds * 1000 / StepMs) {
        finish(false, QStringLiteral("%1 did not answer").arg(QString::fromUtf8(BackupBlocks()[size_t(next_)].what)));
        return;
    }
    if (queued_ || !FrmCom || !FrmCom->SlotFree(ReadSlot)) return;
    const TBackupBlock& b = BackupBlocks()[size_t(next_)];
    reply_ = FrmCom->Read(address_, source_, b.func, b.startReg, b.count, ReadSlot);
    // The reply is captured by pointer, so blockFinished can tell a reply still in hand from one
    // dropped since.
    connect(reply_, &TLinkReply::finished, this, [this, reply = reply_.data()] { blockFinished(reply); });
    queued_ = true;
}

void TBackupReader::dropReply()
{
    if (reply_) reply_->deleteLater();
    reply_ = nullptr;
}

void TBackupReader::blockFinished(TLinkReply* reply)
{
    if (reply != reply_ || !running_) return;
    // reply_ is cleared before finish can run, so dropReply does not schedule this reply's
    // deletion a second time.
    reply_ = nullptr;
    reply->deleteLater();
    if (reply->error() != TLinkReply::NoError) {
        finish(false, QStringLiteral("%1 did not answer").arg(QString::fromUtf8(BackupBlocks()[size_t(next_)].what)));
        return;
    }
    const TLinkRequest& request = reply->request();
    const std::vector<uint16_t>& regs = reply->values();
    for (size_t i = 0; i < regs.size(); ++i) result_.registers[request.startReg + int(i)] = regs[i];
    if (request.func == 43) {
        // The codec has just stored the object's bytes in the identification area.
        TSettingsBackup id;
        if (FrmCom) ReadIdentification(FrmCom->Values(request.addr), id);
        // An identification block that starts at object 1 gives the type and rating; any other
        // start gives the version.
        if (request.startReg == 1) {
            result_.type = id.type;
            result_.rating = id.rating;
        } else {
            result_.version = id.version;
        }
    }
    queued_ = false;
    idleTicks_ = 0;
    ++next_;
    // Progress comes before finish, so the last block reports done equal to total.
    Q_EMIT Progress(next_, BlockCount());
    if (next_ >= BlockCount()) finish(true);
}
