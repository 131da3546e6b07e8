// What became of one request to the link: it says finished once, on the user-interface thread,
// and then carries the values the cabinet answered with, or an error and its reason. The
// caller owns it and deletes it (deleteLater) after finished; the link forgets a reply that
// goes before it finished.
#pragma once

#include "comm/uLinkRequest.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class TLinkReply : public QObject {
    Q_OBJECT
public:
    enum Error {
        NoError,
        Timeout,   // no answer after its attempts (a gateway's 0x0A/0x0B is such a silence)
        Exception, // the cabinet answered with an exception, or did not keep the value written
        PortLost,  // dropped because the port closed or its device went away
        Refused,   // never queued: the port closed, the link paused, the slot busy
    };
    Q_ENUM(Error)

    explicit TLinkReply(const TLinkRequest& request, QObject* parent = nullptr);

    bool isFinished() const { return finished_; }
    Error error() const { return error_; }
    // The reason in the system's words (for a refusal: the message the operator is shown).
    QString errorString() const { return errorString_; }
    // The exception code of the cabinet's (or gateway's) exception reply; 0 for none.
    uint8_t exceptionCode() const { return exceptionCode_; }
    const TLinkRequest& request() const { return request_; }
    // A read of function 3 or 4: the words it answered with. A guarded write: the words read
    // back.
    const std::vector<uint16_t>& values() const { return values_; }
    // A guarded write whose read-back differs: the first register that differs; 0 otherwise.
    int differingRegister() const { return differingRegister_; }

    // The link's side (and a guarded write's): each finishes the reply the first time only.
    void Succeed(std::vector<uint16_t> values);
    void Fail(Error error, const QString& text, uint8_t code = 0);
    // A refusal is known before the caller could connect to finished: the reply is finished at
    // once, and says so from the event loop.
    void Refuse(const QString& text);
    void SetDiffering(int reg, std::vector<uint16_t> readBack);
    // The request as the link built it, once it was given its slot and group.
    void SetRequest(const TLinkRequest& request);
    // The link's number for it while it waits (0 when it does not).
    uint32_t Ticket() const { return ticket_; }
    void SetTicket(uint32_t ticket) { ticket_ = ticket; }

Q_SIGNALS:
    void finished();

private:
    TLinkRequest request_;
    std::vector<uint16_t> words_; // request_.words points here
    std::vector<uint16_t> values_;
    bool finished_ = false;
    Error error_ = NoError;
    QString errorString_;
    uint8_t exceptionCode_ = 0;
    int differingRegister_ = 0;
    uint32_t ticket_ = 0;
};

// A reply nobody waits for: deleted once it finished.
inline void DeleteWhenFinished(TLinkReply* reply)
{
    if (reply) QObject::connect(reply, &TLinkReply::finished, reply, &QObject::deleteLater);
}

// The messages of a write turned away, in the language of the moment.
QString PortOffText();
QString LinkBusyText();
QString LinkPausedText();
