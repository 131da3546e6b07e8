/*
 * Turns a window's requests into link asks for the selected cabinet and handles the link's
 * refusals. askOf builds each TLinkAsk, stamped with the address FrmCom has selected and the name
 * of the asking window, and the ask goes to FrmCom. A refused reply is deleted at once; any other
 * reply is left to delete itself when finished. The write paths check the port first and reject a
 * function-16 request with the wrong word count before anything is sent. They then map the first
 * reply's refusal text to a TWriteOutcome.
 */
#include "ui/uReqSlots.h"

#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "model/uUpsInfo.h"
#include "ui/uGuard.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {
// Who fills a slot on its own: the window the operator is in.
QString requestSource()
{
    // Only a widget application has active windows, so the headless commands get an empty source.
    // A modal window in front takes precedence over the active window.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QWidget* w = QApplication::activeModalWidget()) return w->objectName();
        if (QWidget* w = QApplication::activeWindow()) return w->objectName();
    }
    return {};
}

TLinkAsk askOf(const TSlotRequest& r, const QString& source)
{
    TLinkAsk a;
    a.slot = r.slot;
    a.addr = FrmCom->DevAddr();
    a.func = r.func;
    a.startReg = r.startReg;
    a.count = r.count;
    a.value = r.value;
    // The words confirmed are the words sent, whatever the edit copy holds when the link takes
    // the slot.
    if (r.func == 16) a.words = r.words;
    a.source = source;
    return a;
}
// A function-16 request carries a word for every register it writes, and no more than a slot
// holds.
bool wordsComplete(uint8_t func, int32_t count, const std::vector<uint16_t>& words)
{
    // Other functions pass whatever words they hold. Example: count 3 with words {1,2,3} passes,
    // while count 3 with two words, or a count above MaxSlotWords, fails.
    return func != 16 || (count >= 0 && count <= MaxSlotWords && words.size() == size_t(count));
}
} // namespace

QString WriteIncompleteText()
{
    return LangText("The write is incomplete and was not sent", "写入数据不完整，未发送");
}

QString SlotSourceOf(const QWidget* widget)
{
    return widget ? widget->window()->objectName() : QString();
}

bool LinkPortOpen() { return FrmCom && FrmCom->PortOpen(); }

bool ReqSlotFree(int slot) { return FrmCom && FrmCom->SlotFree(slot); }

int SelectedDevAddr() { return FrmCom ? FrmCom->DevAddr() : 1; }

TLinkReply* AskRead(int slot, uint8_t func, int32_t startReg, int32_t count, uint16_t value)
{
    if (!FrmCom) return nullptr;
    TLinkReply* reply = FrmCom->Ask(askOf({slot, func, startReg, count, value}, requestSource()));
    // A refused ask is deleted here, so a non-null result is a request the link did not refuse.
    if (reply->error() != TLinkReply::Refused) return reply;
    delete reply;
    return nullptr;
}

bool QueueRequest(int slot, uint8_t func, int32_t startReg, int32_t count, uint16_t value,
                  const std::vector<uint16_t>& words)
{
    // An incomplete function-16 request never reaches the link.
    if (!FrmCom || !wordsComplete(func, count, words)) return false;
    TLinkReply* reply = FrmCom->Ask(askOf({slot, func, startReg, count, value, words}, requestSource()));
    if (reply->error() == TLinkReply::Refused) {
        delete reply;
        return false;
    }
    // Nobody waits for this reply, so it frees itself once finished.
    DeleteWhenFinished(reply);
    return true;
}

bool RefusedWithMessage(const TWindowContext& context, QWidget* parent, const TLinkReply* reply)
{
    if (!reply || reply->error() != TLinkReply::Refused) return false;
    ShowPlainMessage(context, parent, reply->errorString());
    return true;
}

namespace {
TWriteOutcome outcomeOf(const TLinkReply* reply)
{
    if (reply->error() != TLinkReply::Refused) return TWriteOutcome::Queued;
    // Outcomes are told apart by comparing the refusal text with the link's own messages. Any
    // other refusal counts as LinkBusy.
    if (reply->errorString() == PortOffText()) return TWriteOutcome::PortClosed;
    if (reply->errorString() == LinkPausedText()) return TWriteOutcome::LinkPaused;
    return TWriteOutcome::LinkBusy;
}
} // namespace

TWriteOutcome QueueWrite(const TWindowContext& context, QWidget* parent, const std::vector<TSlotRequest>& requests)
{
    // Every request is checked before any is asked, so one incomplete request queues none of the
    // group.
    if (!CheckPortOpen(context, parent)) return TWriteOutcome::PortClosed;
    for (const TSlotRequest& r : requests)
        if (!wordsComplete(r.func, r.count, r.words)) {
            ShowPlainMessage(context, parent, WriteIncompleteText());
            return TWriteOutcome::Incomplete;
        }
    std::vector<TLinkAsk> asks;
    for (const TSlotRequest& r : requests) asks.push_back(askOf(r, SlotSourceOf(parent)));
    const std::vector<TLinkReply*> replies = FrmCom->AskGroup(asks);
    // Only the first reply decides the outcome and supplies the message shown.
    const TWriteOutcome out = replies.empty() ? TWriteOutcome::LinkBusy : outcomeOf(replies.front());
    if (out != TWriteOutcome::Queued) RefusedWithMessage(context, parent, replies.front());
    // Every reply, refused or not, is left to delete itself when finished.
    for (TLinkReply* reply : replies) DeleteWhenFinished(reply);
    return out;
}

TWriteOutcome QueueGuardedWrite(const TWindowContext& context, QWidget* parent, TGuardedWriteAsk write,
                                TLinkReply** replyOut)
{
    if (replyOut) *replyOut = nullptr;
    if (!CheckPortOpen(context, parent)) return TWriteOutcome::PortClosed;
    // Any address and source the caller set are overwritten. A guarded write goes to the selected
    // cabinet under the name of the parent's window.
    write.addr = FrmCom->DevAddr();
    write.source = SlotSourceOf(parent);
    TLinkReply* reply = FrmCom->GuardedWrite(write);
    const TWriteOutcome out = outcomeOf(reply);
    if (out != TWriteOutcome::Queued) RefusedWithMessage(context, parent, reply);
    // The caller gets the reply only when it was queued. Otherwise the reply is released here and
    // replyOut stays null.
    if (replyOut && out == TWriteOutcome::Queued)
        *replyOut = reply;
    else
        DeleteWhenFinished(reply);
    return out;
}

bool ParseAsciiNumber(const QString& text, long max, long* value)
{
    // Nine digits at most keep v within 999999999, inside a 32-bit long, so the loop cannot
    // overflow. Example: "0420" gives 420, while "4 2" or "-1" fails.
    if (text.isEmpty() || text.size() > 9) return false;
    long v = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9') return false;
        v = v * 10 + (u - u'0');
    }
    if (v > max) return false;
    if (value) *value = v;
    return true;
}

QString RowRefusalText(const QString& english, const QString& chineseRowName)
{
    return IsChinese() ? QStringLiteral("[%1] 数值无效").arg(chineseRowName) : english;
}
