// The link of a headless command: the port, the link form and the shared records, driven
// without a window.
#pragma once

#include "cli/uCmdLine.h"
#include "comm/uLinkConnections.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class TFrmCom;

// The link of a headless command: the link form on the chosen port and address, followed
// through its signals for every accepted reply and every start of a poll cycle. The port and
// speed are the command's own (--port, --baud); the settings record is not asked for them.
class THeadlessLink {
public:
    explicit THeadlessLink(const TCmdLine& options);
    ~THeadlessLink();

    // Opens the port and says what the command does there ("DOING cabinet 3 on PORTAFTER"); false,
    // the reason said, when the port cannot be opened: the run then ends with status 1. With
    // retryUnreachable a network endpoint that cannot be reached is said and left to the link,
    // which tries it again as it tries a lost one, and the command goes on.
    bool Open(const QString& doing, const QString& after = QString(), bool retryUnreachable = false);
    // "the cabinet at address 3 on PORT did not answer WHAT"
    QString NoAnswer(const QString& what) const;
    // text, and the reason a gateway gave for the cabinet's silence when one did
    // ("...: gateway target device failed to respond (exception 0x0B)").
    QString WithReason(const QString& text) const;
    bool PortOpen() const;
    // A lost device (a network connection reset): waits up to ms for the link to have it
    // again; true when it is back and connected.
    bool WaitBack(int ms);
    void Close();
    // Runs the message loop until done() holds or the link has begun maxCycles more poll
    // cycles than when called (a cycle restarts only when no slot is waiting), or the cabinet
    // has said nothing at all for SilenceLimitMs (see Silent). True when done() held.
    bool RunUntil(const std::function<bool()>& done, int maxCycles);
    // A cabinet that has not answered anything (a reply, or a refusal of its own) for this long
    // is taken as silent: every command gives up on it then, serial or network, at either
    // pace, instead of waiting out all its requests' attempts. A gateway's exception 0x0A/0x0B
    // is no answer of the cabinet's.
    static constexpr int SilenceLimitMs = 10000;
    // The cabinet has said nothing for SilenceLimitMs (since the port opened, or since its
    // last answer).
    bool Silent() const;
    // Fills a request slot for the command's address; nobody waits for its reply.
    void FillSlot(int slot, uint8_t func, int32_t startReg, int32_t count, uint16_t value = 0);
    // The same, with the reply to wait on (the command owns it; it goes before the link).
    std::unique_ptr<TLinkReply> Ask(int slot, uint8_t func, int32_t startReg, int32_t count, uint16_t value = 0);

    // Accepted replies, by function and first register ("4:30001", "43:2").
    bool Answered(int func, int32_t startReg) const;
    // The request in progress came from a slot (not from the poll cycle).
    bool SlotRequestActive() const;
    int CyclesBegun() const { return cycles_; }
    // Requests that ended without an accepted reply (unanswered, refused, dropped).
    int DroppedCount() const { return dropped_; }
    int Address() const { return address_; }
    TFrmCom* Com() const { return com_.get(); }
    QString PortName() const { return port_; }
    int BaudRate() const { return baud_; }

private:
    void replyAccepted();
    bool waitConnected(bool retryUnreachable);

    int address_ = 1;
    QString port_;
    int baud_ = 0; // --baud, else the settings file's speed
    int cycles_ = 0;
    int dropped_ = 0;
    QElapsedTimer lastAnswer_; // since the cabinet last answered, or the port opened
    QSet<QString> answered_;
    std::unique_ptr<TFrmCom> com_;
    TLinkConnections links_;
};
