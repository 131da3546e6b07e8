// The hidden link form: owns the 100 ms Timer1 and talks to the cabinet through one transport,
// Comm1 (its own serial port unless another is set); on every tick it moves one request of the
// one-at-a-time master forward: build, send, wait, resend, drop.
// It owns what it schedules and counts (the request slots, the counters, the link state, both
// buffers); everyone else reads them and tells the link what to do through its calls, and
// follows what it does through its signals.
#pragma once

#include "comm/SPComm.h"
#include "comm/uKModbus.h"
#include "comm/uLinkReply.h"
#include "comm/uLinkRequest.h"
#include "comm/uLinkState.h"
#include "comm/uNextRequest.h"
#include "comm/uReplySilence.h"
#include "comm/uTcpTransport.h"
#include "comm/uTransport.h"
#include "comm/uYDT_V31.h"
#include "model/UShareData.h"
#include "model/uCabinetValues.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TFrmCom : public QObject {
    Q_OBJECT
public:
    // Runs FormCreate: the active protocol comes from the settings' curProtocol.
    explicit TFrmCom(QObject* parent = nullptr);
    ~TFrmCom() override;

    void FormCreate();
    // Closes the port if open, then opens port (a name as the operator gives it: COMn, a
    // device path) at baudRate. Raises ECommsError when the port cannot be opened.
    // A network endpoint (tcp://HOST[:PORT], rtu-tcp://HOST:PORT, or HOST:PORT with the
    // settings' protocol "TCP+ModBus") goes to the link's TCP line instead, which connects in
    // the background: the port is open at once, and carries frames once connected; a failed
    // connection is a lost device, tried again every ReopenTicks.
    void OpenPort(const QString& port, int baudRate);
    void ClosePort();
    bool PortOpen() const;
    // The device went away while the link button was on: the port is closed and the link
    // checks every ReopenTicks ticks whether it is back, reopening the port it was opened with
    // at the same speed.
    bool PortLost() const { return lost_; }
    // Open on the network, the connection not made yet.
    bool PortConnecting() const { return Comm1->isOpen() && Comm1->connecting(); }
    // Why the device was lost (the system's words), while it is.
    QString LostReason() const { return lost_ ? lostReason_ : QString(); }
    // Why the cabinet is not answering, when something told: a gateway's exception 0x0A or
    // 0x0B ("gateway target device failed to respond (exception 0x0B)"). Empty while the
    // cabinet answers, and before anything was heard.
    QString SilenceReason() const { return silenceReason_; }
    // The wait for a reply over the network, in milliseconds (the reply timeout of the TCP
    // line); 0 or less: its default.
    void SetNetTimeoutMs(int ms) { tcp_.SetReplyTimeoutMs(ms); }
    int NetTimeoutMs() const { return tcp_.replyTimeoutMs(); }
    TTcpTransport& NetPort() { return tcp_; }
    // Ticks between two reopen attempts of a lost device: 2 s.
    static constexpr int ReopenTicks = 20;
    // Counters of the run: devices lost, reopen attempts, successful reopens.
    int LossCount() const { return lossCount_; }
    int ReopenAttempts() const { return reopenAttempts_; }
    int ReopenCount() const { return reopenCount_; }
    void SetActiveProtocol(int protocol);

    // Line-speed mode: replies end at their expected length (the port), the next request goes
    // out as soon as a reply is accepted or has timed out, after the inter-frame gap, and a
    // request times out after its wire time plus a margin. During a download the held frame
    // is not sent again. Off, the link keeps the defined 100 ms pace exactly.
    bool FastLine() const { return fast_; }
    void SetFastLine(bool on);
    // --fast: line-speed mode for this run, whatever the settings file says; taken when the
    // port opens.
    void SetFastLineForRun(bool on)
    {
        FastLineForRun = on;
        SetFastLine(LocalPara.FastLine || on);
    }
    // The wait for the reply to a frame of frameLen bytes at the port's speed, in line-speed
    // mode: the request's and the reply's wire time plus the margin.
    int FastReplyTimeoutMs(const uint8_t* frame, int frameLen) const;
    // A cabinet busy with its own work may answer a few hundred milliseconds late. A shorter
    // wait would give up on that reply and send the request again, and the late reply would
    // then spoil the exchange after it: two errors where the defined pace has none.
    static constexpr int FastMarginMs = 350;

    void SendFrame(const uint8_t* bytes, int len);
    void LinkTick();
    void Timer1Timer();
    void Comm1ReceiveData(const uint8_t* chunk, int len);

    // The device path a port name stands for on this machine: COMn is /dev/ttyS(n-1) off
    // Windows; anything else names the device as given.
    static QString DeviceName(const QString& comName);

    // The link's own serial port, set as the cabinets take it (two stop bits for Modbus).
    TComm& SerialPort() { return serial_; }
    // The transport the link talks through now.
    TTransport& Transport() const { return *Comm1; }
    // Puts the link on another transport, which it does not own; nullptr, or the transport's
    // end, gives the line back to the serial port. The line-speed mode carries over.
    void SetTransport(TTransport* transport);

    QTimer Timer1;
    QTimer ReplyTimer; // line-speed mode: the wait for the outstanding reply
    QTimer GapTimer;   // line-speed mode: the pause before the next request
    // What the link stored from the replies of the cabinet at address (0..15): one object per
    // address, made when first asked for and kept for the link's life; only the codec fills
    // it. A stray address beyond 15 gets an object of its own that no window shows.
    TCabinetValues& Values(int address);
    std::unique_ptr<TMModbus> Modbus;
    std::unique_ptr<TYDT_V31> Ydt;

    // Empties every pending slot that writes, and drops a write still waiting for its reply,
    // each noted in the trace with its register: a write confirmed before the port closed or
    // was lost never goes out later, perhaps to another cabinet. The other slots of the same
    // write (its write-enable, its read-back) go with it; other reads stay pending. The
    // listeners are told of every request so dropped (RequestDropped).
    void DropPendingWrites();

    // What the link schedules and counts, for reading. Slots are numbered 1 to ReqSlotCount;
    // SlotTakings: how often the link took a slot's request.
    int SlotTakings(int slot) const { return SlotValid(slot) ? int(reqSlot_[slot].Counter) : 0; }
    static bool SlotValid(int slot) { return slot >= 1 && slot <= ReqSlotCount; }
    const TCommDebug& CommDebug = commDebug_;
    const TLinkState& LinkState = linkState_;
    const uint8_t (&TxBuf)[CommBufSize] = txBuf_;
    const uint8_t (&RxBuf)[CommBufSize] = rxBuf_;

    // The requests of the windows and commands. Each returns a reply the caller owns (its
    // parent is the link, so one left behind goes with it); it finishes exactly once, on this
    // thread, when the reply is accepted or the request dropped.
    // A read waits in its slot until the link takes it, the port open or not (a window opened
    // before the port asks once it is); it is refused only when its slot is busy.
    TLinkReply* Ask(const TLinkAsk& ask);
    TLinkReply* Read(int addr, const QString& source, uint8_t func, int32_t startReg, int32_t count, int slot = 0);
    TLinkReply* ReadRecord(int addr, const QString& source, uint16_t recordNo, int slot = 0);
    TLinkReply* ReadObject(int addr, const QString& source, int objectId, int slot = 0);
    // A write of words from reg as a group of its own: function 6 for one word, 16 for more.
    TLinkReply* Write(int addr, const QString& source, int32_t reg, const std::vector<uint16_t>& words, int slot = 1);
    // Every request of one write or none, as one group that the link drops whole. With the port
    // closed, the link paused in the trace window, or a slot it needs holding another write or
    // a request that cannot wait, every reply is Refused with the operator's message ("COM
    // Port is off !", the paused link's, "Link busy, please try again"). A window's own read
    // waiting in such a slot does not turn the write away: it moves to a free slot after the
    // write's (and after the windows' slots 1 to 4) and is served after it.
    std::vector<TLinkReply*> AskGroup(const std::vector<TLinkAsk>& asks);
    // The write-enable command, the write and its read-back as one group; its reply finishes
    // NoError only when the read-back equals the words written.
    TLinkReply* GuardedWrite(const TGuardedWriteAsk& write);
    // Takes back the request of reply while it is still pending (the link has not taken it):
    // the slot is free again, nothing goes out from it, and the reply finishes Refused.
    void TakeBack(TLinkReply* reply);
    // Takes back the request waiting in slot when it is of function func (a download's record
    // request when the download stops); its reply finishes Refused.
    void TakeBackPending(int slot, uint8_t func);
    // True when slot (1 to 10) holds no pending request.
    bool SlotFree(int slot) const;
    // The request waiting in slot is a read a window asked on its own (no part of a write).
    bool SlotHoldsOwnRead(int slot) const;
    // The window's own reads still waiting for address before follow the selection to after; a
    // write stays with the cabinet it was confirmed for.
    void ReaddressReads(const QString& source, int before, int after);
    // The link asks the cabinets on its ticks: the port open and connected, not paused, and
    // speaking Modbus (the YD/T choice sends nothing).
    bool Asking() const
    {
        return PortOpen() && !Comm1->connecting() && !linkState_.CommPaused && linkState_.SpeaksModbus();
    }
    // The ticks the link waits for one reply before it sends again or drops the request.
    int ReplyWait() const { return replyWaitTicks(); }
    // The request in progress came from a request slot (not the background poll).
    bool SlotRequestTaken() const { return next_.Request.slot != 0; }
    // The cabinet the main window has selected: the windows' requests go to it, and the
    // background poll asks it from the start of its next cycle. The module is the one whose
    // block the poll reads.
    void SetDevAddr(int addr)
    {
        if (addr == devAddr_) return;
        devAddr_ = addr;
        Q_EMIT DevAddrChanged(addr);
    }
    int DevAddr() const { return devAddr_; }
    void SetCurModule(int module) { curModule_ = module; }
    // The next idle turn starts a fresh poll cycle (a new address is asked at once).
    void RestartPollCycle();
    // The trace window's pause: no request goes out while paused.
    void SetPaused(bool paused);
    // Sets the three counters and the error rate to 0 (the reset of the trace window and of the
    // main window's error-rate label).
    void ResetCounters();

Q_SIGNALS:
    // The selected cabinet changed (SetDevAddr): views bound to its values bind again.
    void DevAddrChanged(int address);
    // A reply came from address for the first time in the link's life.
    void CabinetHeard(int address);
    // Line-speed mode: a reply was accepted just now, before the next request is built, so a
    // window that asks again at once (the event-log download) is served without a tick.
    void ReplyArrived();

    // Everything below is told on the user-interface thread, one at a time, in this order for
    // one exchange: request built, frame sent, chunk received, reply accepted (or, at the end,
    // request dropped).
    void FrameSent(const QByteArray& bytes);
    void ChunkReceived(const QByteArray& bytes);
    // A frame was built for the request; it goes out on the next tick.
    void RequestBuilt(const TLinkRequest& request);
    // The reply to the request was accepted and its values stored. For functions 3 and 4 regs
    // holds the count values it carried; otherwise count is 0.
    void ReplyAccepted(const TLinkRequest& request, const uint16_t* regs, int count);
    // The request ended without an accepted reply: dropped after its attempts, refused by the
    // cabinet, dropped with the port, or dropped with the rest of its write group. The request
    // tells whether it ever went out (sent) and whether it was refused.
    void RequestDropped(const TLinkRequest& request);
    // The background poll of address has finished its last step and starts again.
    void PollCycleEnded(int address);
    // The counters (and the error rate) were worked out again or reset.
    void CountersChanged();
    // A line about the link itself (a lost or reopened device, a dropped write), between the
    // frames.
    void TraceNote(const QString& text);
    // The reason the cabinet is not answering changed (see SilenceReason); empty when it
    // answers again.
    void SilenceReasonChanged(const QString& reason);
    // The device of the open port went away (port is the operator's name for it); the link
    // tries to reopen it while the link button stays on.
    void DeviceLost(const QString& port);
    // The lost device came back and the port is open again.
    void DeviceBack(const QString& port);
    // The port's device went away, or the operator closed the port.
    void LinkBroken();

private:
    friend class TFrmComTestAccess; // tests that stand in for the link's own work
    // The one way a request goes in: fills slot (1 to ReqSlotCount) with request and marks it
    // pending, when the slot is free. The slot keeps its own count of takings. False, with
    // nothing changed, for a busy slot or a slot out of range.
    bool Submit(int slot, const TReqSlot& request);
    // A pending read moves out of the way of a write, into the free slot to, and keeps the
    // number of the slot it was filled in; false, with nothing changed, when it cannot.
    bool MoveRead(int from, int to);
    // Takes back a request that is still pending (the link has not taken it): the slot is
    // free again and nothing goes out from it.
    void Withdraw(int slot);
    // The replies still to finish, by ticket.
    std::map<uint32_t, QPointer<TLinkReply>> replies_;
    uint32_t lastTicket_ = 0;
    int lastGroup_ = 0; // the write group given last
    TLinkReply* newReply(const TLinkRequest& request);
    TReqSlot slotOf(const TLinkAsk& ask) const;
    TLinkReply* submitAsk(const TLinkAsk& ask, int slot, int group);
    // Why the requests dropped now end: the cause the replies of a dropped group are given.
    struct TDropCause {
        TLinkReply::Error error = TLinkReply::Timeout;
        QString text;
        uint8_t code = 0;
    };
    bool droppingForPort_ = false;
    void finishAccepted(const TLinkRequest& request, const uint16_t* regs, int count);
    void finishDropped(const TLinkRequest& request, const TDropCause& cause);
    TDropCause outstandingCause() const;
    TReqSlot reqSlot_[ReqSlotCount + 1];
    TCommDebug commDebug_;
    TLinkState linkState_;
    uint8_t txBuf_[CommBufSize] = {};
    uint8_t rxBuf_[CommBufSize] = {};
    bool FastLineForRun = false;
    int devAddr_ = 1;
    std::unique_ptr<TCabinetValues> values_[MaxDevAddr + 1];
    std::unique_ptr<TCabinetValues> strayValues_; // a reply's address beyond 15
    bool heard_[MaxDevAddr + 1] = {};
    // Per address: the asking ticks since its last accepted reply (its "Not live" rule).
    TReplySilence silence_[MaxDevAddr + 1];
    void tickSilence();
    int curModule_ = 1;
    TNextRequest next_; // the choice of what to ask next

    void buildNextRequest();
    void fastNext();
    void fastSend();
    void fastTick();
    bool linkRuns() const;
    void deviceLost(const QString& reason);
    void endOutstanding();
    // The request in progress had an exception reply: the cabinet's refusal (refusedSeen_),
    // or a gateway's word that the cabinet did not answer; exceptionSeen_ holds its code.
    bool refusedSeen_ = false;
    uint8_t exceptionSeen_ = 0;
    void exceptionReply(uint8_t code);
    QString silenceReason_;
    void setSilenceReason(const QString& reason);
    void dropGroup(int group, const TDropCause& cause);
    void traceStray();
    void tryReopen();
    void listenToLine();

    int replyWaitTicks() const;

    TComm serial_;
    TTcpTransport tcp_;
    TTransport* Comm1 = &serial_;
    QString lostReason_;
    int openedBaud_ = 0; // the speed of the operator's open, for reopening a lost device
    bool fast_ = false;
    bool linkWanted_ = false; // opened by the operator and not closed since
    bool lost_ = false;
    QString lostName_; // the operator's name of the lost port
    int reopenCountdown_ = 0;
    int lossCount_ = 0;
    int reopenAttempts_ = 0;
    int reopenCount_ = 0;
};

// The one link form of the run, created at start-up.
extern TFrmCom* FrmCom;
