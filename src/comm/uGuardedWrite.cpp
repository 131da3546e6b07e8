// The guarded write: write-enable, the write, its read-back, and the comparison of what was
// read back with what was written, queued as one group.
#include "comm/uFrmCom.h"

#include "model/uDataFunc.h"
#include "model/uRegisters.h"

namespace {
TLinkAsk enableAsk(const TGuardedWriteAsk& w)
{
    TLinkAsk a;
    a.slot = w.enableSlot;
    a.addr = w.addr;
    a.func = 6;
    a.startReg = RegWriteEnable;
    // The count comes from singleCount, the same as for a one-word write.
    a.count = w.singleCount;
    a.value = WriteEnableValue;
    a.source = w.source;
    return a;
}

TLinkAsk writeAsk(const TGuardedWriteAsk& w)
{
    TLinkAsk a;
    a.slot = w.writeSlot;
    a.addr = w.addr;
    a.func = w.words.size() == 1 ? 6 : 16;
    a.startReg = w.reg;
    // A one-word write uses singleCount, and function 16 uses the number of words.
    a.count = a.func == 6 ? w.singleCount : int32_t(w.words.size());
    a.value = w.words.empty() ? 0 : w.words.front();
    if (a.func == 16) a.words = w.words;
    a.source = w.source;
    return a;
}

TLinkAsk readBackAsk(const TGuardedWriteAsk& w)
{
    TLinkAsk a;
    a.slot = w.readSlot;
    a.addr = w.addr;
    a.func = w.readFunc;
    // Zero means "as written". With reg 100, three words and readStart and readCount both 0, the
    // read covers 100 to 102.
    a.startReg = w.readStart != 0 ? w.readStart : w.reg;
    a.count = w.readCount != 0 ? w.readCount : int32_t(w.words.size());
    a.source = w.source;
    return a;
}

// The read-back against the words written: NoError, or the first register that differs.
void compare(TLinkReply* outer, const TGuardedWriteAsk& w, const TLinkAsk& read, const std::vector<uint16_t>& got)
{
    for (size_t i = 0; i < w.words.size(); ++i) {
        const int reg = w.reg + int(i);
        // at is the word's place in the read-back. With a read from 98 and a write of two words at
        // 100, at is 2 and 3. With three words got, 101 fails as not read back.
        const int at = reg - read.startReg;
        if (at < 0 || at >= int(got.size())) {
            outer->SetDiffering(reg, got);
            outer->Fail(TLinkReply::Exception,
                        LangText("Register %1 was not read back", "寄存器 %1 未回读").arg(reg));
            return;
        }
        if (got[size_t(at)] != w.words[i]) {
            outer->SetDiffering(reg, got);
            outer->Fail(TLinkReply::Exception, LangText("Register %1 reads back %2, not the %3 written",
                                                        "寄存器 %1 回读为 %2, 而写入的是 %3")
                                                   .arg(reg)
                                                   .arg(got[size_t(at)])
                                                   .arg(w.words[i]));
            return;
        }
    }
    outer->Succeed(got);
}
} // namespace

TLinkReply* TFrmCom::GuardedWrite(const TGuardedWriteAsk& w)
{
    std::vector<TLinkAsk> asks;
    if (w.enable) asks.push_back(enableAsk(w));
    const TLinkAsk write = writeAsk(w);
    asks.push_back(write);
    // A negative readCount leaves the read-back out. Then the write is the last part, and success
    // needs no comparison.
    const bool readsBack = w.readCount >= 0;
    const TLinkAsk read = readBackAsk(w);
    if (readsBack) asks.push_back(read);
    TLinkRequest request;
    request.slot = write.slot;
    request.addr = static_cast<uint8_t>(write.addr);
    request.func = write.func;
    request.startReg = write.startReg;
    request.count = write.count;
    request.value = write.value;
    request.words = write.words.empty() ? nullptr : write.words.data();
    request.source = write.source;
    // The outer reply has no ticket and is not in replies_. Only its parts finish through the
    // link, which is why TakeBack goes to its children.
    TLinkReply* outer = newReply(request);
    // An empty write, or one with more words than a slot holds, is refused before anything is
    // queued.
    if (w.words.empty() || w.words.size() > size_t(MaxSlotWords)) {
        outer->Refuse(LinkBusyText());
        return outer;
    }
    const std::vector<TLinkReply*> parts = AskGroup(asks);
    // Parented to outer, the parts are deleted with it and are found by TakeBack.
    for (TLinkReply* part : parts) part->setParent(outer);
    // AskGroup refuses all asks or none, so the first part tells for the whole group.
    if (parts.front()->error() == TLinkReply::Refused) {
        outer->Refuse(parts.front()->errorString());
        return outer;
    }
    TLinkReply* last = parts.back();
    for (TLinkReply* part : parts) {
        // The finished handler captures w and read by value, because they must outlive this call.
        connect(part, &TLinkReply::finished, outer, [outer, part, last, w, read, readsBack] {
            if (part->error() != TLinkReply::NoError) {
                outer->Fail(part->error(), part->errorString(), part->exceptionCode());
                return;
            }
            // Only the last part, the read-back or else the write, decides success. Any earlier
            // part that fails passes its error to outer.
            if (part != last) return;
            if (readsBack)
                compare(outer, w, read, part->values());
            else
                outer->Succeed({});
        });
    }
    return outer;
}
