/*
 * Carries the outcome of one link request: Succeed, Fail and Refuse each finish it once and emit
 * finished, and the messages shown when a write is turned away are made here.
 */
#include "comm/uLinkReply.h"

#include "model/uDataFunc.h"

#include <algorithm>

TLinkReply::TLinkReply(const TLinkRequest& request, QObject* parent) : QObject(parent) { SetRequest(request); }

void TLinkReply::SetRequest(const TLinkRequest& request)
{
    request_ = request;
    // Keeps its own copy of at most MaxRequestWords words and points request_.words at that copy.
    // A count of 200 keeps 127 words, and no words or a count of 0 leaves the pointer null.
    if (request.words && request.count > 0)
        words_.assign(request.words, request.words + std::min<int32_t>(request.count, MaxRequestWords));
    else
        words_.clear();
    request_.words = words_.empty() ? nullptr : words_.data();
}

void TLinkReply::Succeed(std::vector<uint16_t> values)
{
    if (finished_) return;
    finished_ = true;
    values_ = std::move(values);
    Q_EMIT finished();
}

void TLinkReply::Fail(Error error, const QString& text, uint8_t code)
{
    if (finished_) return;
    finished_ = true;
    error_ = error;
    errorString_ = text;
    exceptionCode_ = code;
    Q_EMIT finished();
}

void TLinkReply::Refuse(const QString& text)
{
    if (finished_) return;
    finished_ = true;
    error_ = Refused;
    errorString_ = text;
    // Queued, so finished is emitted from the event loop after the call that made this reply has
    // returned, once the caller could connect to it.
    QMetaObject::invokeMethod(this, &TLinkReply::finished, Qt::QueuedConnection);
}

void TLinkReply::SetDiffering(int reg, std::vector<uint16_t> readBack)
{
    differingRegister_ = reg;
    values_ = std::move(readBack);
}

QString PortOffText() { return QStringLiteral("COM Port is off !"); }

QString LinkBusyText() { return LangText("Link busy, please try again", "通讯忙，请重试"); }

QString LinkPausedText()
{
    return LangText("Link paused, please resume it in the trace window", "通讯已暂停，请在通讯跟踪窗口中恢复");
}
