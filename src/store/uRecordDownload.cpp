#include "store/uRecordDownload.h"

#include "comm/uFrmCom.h"

void TRecordDownload::Start(int32_t from)
{
    Info().PollHold = FlagOn;
    Info().NextRecNo = from;
    // A reply flag or a record left from before the start (an identification reply sets the
    // same flag) is never taken for the first record.
    Info().RecReplyRecvd = FlagOff;
    Info().Rec = TRecordData{};
    // The first tick asks at once.
    WaitTicks = ReplyWaitTicks;
    // A new download gets its full three attempts, whatever the last one left behind.
    Attempts = 0;
}

void TRecordDownload::Stop()
{
    Info().PollHold = FlagOff;
    if (FrmCom) FrmCom->TakeBackPending(1, 20);
}

TRecordDownload::TState TRecordDownload::Tick(const std::function<void()>& requestRecord,
                                              const std::function<bool(TRecordData&)>& store)
{
    if (Info().PollHold == 0) return TState::Idle;
    if (Info().RecReplyRecvd != 0) return takeReply(requestRecord, store);
    WaitTicks += 1;
    if (WaitTicks > ReplyWaitTicks) {
        WaitTicks = 0;
        Attempts += 1;
        if (Attempts > MaxAttempts) {
            Attempts = 0;
            Info().PollHold = 0;
            return TState::GaveUp;
        }
        requestRecord();
    }
    return TState::Running;
}

TRecordDownload::TState TRecordDownload::ReplyNow(const std::function<void()>& requestRecord,
                                                  const std::function<bool(TRecordData&)>& store)
{
    if (Info().PollHold == 0) return TState::Idle;
    if (Info().RecReplyRecvd == 0) return TState::Running;
    return takeReply(requestRecord, store);
}

TRecordDownload::TState TRecordDownload::takeReply(const std::function<void()>& requestRecord,
                                               const std::function<bool(TRecordData&)>& store)
{
    Info().RecReplyRecvd = 0;
    if (Info().Rec.RecNo == Info().NextRecNo) {
        // A record the database refused is asked for again after the reply wait.
        if (!store(Info().Rec)) return TState::Running;
        Info().NextRecNo += 1;
        // Only a stored record gives the next one its attempts afresh.
        Attempts = 0;
    } else {
        // Another record number (a repeated reply, a stuck log pointer) or an identification
        // reply: asked for again at once, and that costs an attempt, so that a cabinet which
        // keeps answering the wrong thing cannot hold the download.
        Attempts += 1;
        if (Attempts > MaxAttempts) {
            Attempts = 0;
            Info().PollHold = 0;
            return TState::GaveUp;
        }
    }
    if (Info().AllRec < Info().NextRecNo) {
        Info().PollHold = 0;
        return TState::Finished;
    }
    requestRecord();
    WaitTicks = 0;
    return TState::Running;
}
