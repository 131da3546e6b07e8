#include "cli/uMetricsPoll.h"

#include "comm/uFrmCom.h"
#include "comm/uLinkRequest.h"
#include "model/uModbusException.h"
#include "model/uRegisters.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Cycles of an address before an unanswered identification is asked again.
constexpr int IdentRetryCycles = 10;
constexpr int IdentTypeObject = 1;
constexpr int IdentVersionObject = 2;

bool isModuleBlock(int32_t startReg)
{
    return startReg >= RegModuleFirst && startReg <= RegModuleLast &&
           (startReg - RegModuleFirst) % ModuleBlockStride == 0;
}

} // namespace

TMetricsPoll::TMetricsPoll(TFrmCom* com, const std::vector<int>& addresses, const QString& endpoint,
                           TLogLine log)
    : com_(com), addresses_(addresses), schedule_(addresses), endpoint_(endpoint), log_(std::move(log))
{
    followed_.resize(addresses_.size());
    for (size_t i = 0; i < addresses_.size(); ++i) followed_[i].shown.Address = addresses_[i];
    links_ << QObject::connect(com_, &TFrmCom::RequestBuilt,
                               [this](const TLinkRequest& r) { requestBuilt(r); })
           << QObject::connect(com_, &TFrmCom::FrameSent, [this] { frameSent(); })
           << QObject::connect(com_, &TFrmCom::ReplyAccepted,
                               [this](const TLinkRequest& r, const uint16_t*, int) { replyAccepted(r); })
           << QObject::connect(com_, &TFrmCom::RequestDropped,
                               [this](const TLinkRequest& r) { requestDropped(r); })
           << QObject::connect(com_, &TFrmCom::DeviceBack, [this] { deviceBack(); })
           << QObject::connect(com_, &TFrmCom::DeviceLost, [this](const QString&) { deviceLost(); })
           << QObject::connect(com_, &TFrmCom::PollCycleEnded, [this](int address) { cycleEnded(address); });
}

TMetricsPoll::TFollowed* TMetricsPoll::find(int address)
{
    for (size_t i = 0; i < addresses_.size(); ++i)
        if (addresses_[i] == address) return &followed_[i];
    return nullptr;
}

// The first poll request after a cycle's end tells which cabinet the new cycle asks. The link
// takes a new address at a cycle's start, so the one set now is asked by the cycle after this
// one; the module is read later in this same cycle.
void TMetricsPoll::requestBuilt(const TLinkRequest& request)
{
    sendingTo_ = request.addr;
    if (request.slot != 0 || !cycleStarting_) return;
    cycleStarting_ = false;
    const int address = request.addr;
    com_->SetDevAddr(schedule_.After(address));
    TFollowed* f = find(address);
    if (!f) return;
    com_->SetCurModule(f->nextModule);
    // The identification goes to the cabinet this cycle asks, between its poll steps, once it
    // has answered a cycle: a silent cabinet would only cost the line its timeouts.
    if (f->shown.Up && !f->identified && f->identAskCountdown <= 0) {
        f->identAskCountdown = IdentRetryCycles;
        for (int object : {IdentTypeObject, IdentVersionObject})
            DeleteWhenFinished(com_->ReadObject(address, QStringLiteral("metrics"), object));
    }
}

// A frame goes to the address of the request built last (a retry sends the same again).
void TMetricsPoll::frameSent()
{
    ++counters_.Requests;
    if (TFollowed* f = find(sendingTo_)) ++f->requests;
}

void TMetricsPoll::requestDropped(const TLinkRequest& request)
{
    ++counters_.Errors;
    TFollowed* f = find(request.addr);
    if (!f) return;
    ++f->errors;
    if (request.refused)
        ++f->refusedThisCycle;
    else
        ++f->unansweredThisCycle;
    // A gateway that says why the cabinet behind it is silent: the reason is kept for the
    // cycle's verdict.
    if (IsGatewayException(request.exception)) f->silenceThisCycle = ModbusExceptionText(request.exception);
}

void TMetricsPoll::tell(const QString& line) const
{
    if (log_) log_(line);
}

// One line when a cabinet changes between answering and not: the first silent cycle of one
// that answered (lost) or that never did (silent), and the first answered cycle after.
void TMetricsPoll::tellCycle(int address, TFollowed& f)
{
    using TTold = TFollowed::TTold;
    const QString cabinet = QStringLiteral("cabinet %1 on %2").arg(QString::number(address), endpoint_);
    if (f.answeredThisCycle) {
        if (f.told == TTold::Silent)
            tell(QStringLiteral("%1 is back: it answers again after %2 unanswered poll cycles")
                     .arg(cabinet, QString::number(f.silentCycles)));
        f.told = TTold::Answering;
        f.silentCycles = 0;
    } else {
        ++f.silentCycles;
        if (f.told != TTold::Silent) {
            QStringList why;
            if (f.unansweredThisCycle > 0)
                why << QStringLiteral("no reply to %1 requests").arg(f.unansweredThisCycle);
            if (f.refusedThisCycle > 0)
                why << QStringLiteral("%1 requests refused with an exception").arg(f.refusedThisCycle);
            if (!f.silenceThisCycle.isEmpty()) why << f.silenceThisCycle;
            if (why.isEmpty()) why << QStringLiteral("no request answered");
            tell(QStringLiteral("%1 is %2: %3; it is asked less often until it answers")
                     .arg(cabinet,
                          f.told == TTold::Answering ? QStringLiteral("lost") : QStringLiteral("silent"),
                          why.join(QStringLiteral(", "))));
        }
        f.told = TTold::Silent;
    }
    f.unansweredThisCycle = 0;
    f.refusedThisCycle = 0;
}

void TMetricsPoll::replyAccepted(const TLinkRequest& request)
{
    ++counters_.Replies;
    TFollowed* f = find(request.addr);
    if (!f) return;
    f->answeredThisCycle = true;
    f->lastReplyMs = QDateTime::currentMSecsSinceEpoch();
    if (request.func == FuncIdentification) {
        const TCabinetValues& v = com_->Values(request.addr);
        if (request.startReg == IdentTypeObject) {
            f->type = v.TypeText().trimmed();
            f->rating = v.Rating();
        } else if (request.startReg == IdentVersionObject) {
            f->version = v.VersionText().trimmed();
        }
        f->identified = f->type && f->version;
        return;
    }
    if (request.slot != 0) return;
    if (request.func == 4 && request.startReg == RegSystemFirst) f->everRead.Values = true;
    if (request.func == 4 && request.startReg == RegSystemTail) f->everRead.Status = true;
    if (request.func == 3 && request.startReg == RegParaFirst) f->everRead.Parameters = true;
    if (request.func == 4 && isModuleBlock(request.startReg)) {
        const int number = (request.startReg - RegModuleFirst) / ModuleBlockStride + 1;
        TMetricsCabinet holder;
        holder.Modules = std::move(f->modules);
        AddMetricsModule(holder, number, com_->Values(request.addr).ModuleData[number]);
        f->modules = std::move(holder.Modules);
        // The next cycle of this cabinet reads its next module, up to the number it is set for.
        const TUpsData& record = com_->Values(request.addr).UpsData;
        const int present = f->everRead.Parameters ? std::clamp<int>(record.Para40003, 1, ModuleCount) : 1;
        f->nextModule = number >= present ? 1 : number + 1;
    }
}

void TMetricsPoll::cycleEnded(int address)
{
    cycleStarting_ = true;
    ++cyclesEnded_;
    TFollowed* f = find(address);
    if (!f) return;
    schedule_.CycleEnded(address, f->answeredThisCycle);
    tellCycle(address, *f);
    TMetricsCabinet c = MetricsCabinet(address, com_->Values(address).UpsData, f->everRead);
    c.Up = f->answeredThisCycle;
    if (!c.Up) c.DownReason = f->silenceThisCycle;
    c.LastReplyMs = f->lastReplyMs;
    c.LastPollMs = QDateTime::currentMSecsSinceEpoch();
    c.Type = f->type;
    c.Rating = f->rating;
    c.Version = f->version;
    c.Modules = f->modules;
    f->shown = std::move(c);
    // A cabinet that comes back may be another one: its identification is asked again.
    if (!f->answeredThisCycle) {
        f->identified = false;
        f->identAskCountdown = 0;
    } else if (f->identAskCountdown > 0) {
        --f->identAskCountdown;
    }
    f->answeredThisCycle = false;
    f->silenceThisCycle.clear();
}

// No cycle ends while the device is away: every cabinet on it is down until one answers again.
void TMetricsPoll::deviceLost()
{
    const QString reason = com_->LostReason();
    tell(QStringLiteral("the line %1 is lost%2; every cabinet on it is down until it is reopened")
             .arg(endpoint_, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
    for (TFollowed& f : followed_) {
        f.shown.Up = false;
        f.shown.DownReason.clear();
        f.answeredThisCycle = false;
        f.silenceThisCycle.clear();
        f.identified = false;
        f.identAskCountdown = 0;
        // The loss of the line was told; each cabinet is told again from its next cycle.
        f.told = TFollowed::TTold::Nothing;
        f.silentCycles = 0;
        f.unansweredThisCycle = 0;
        f.refusedThisCycle = 0;
    }
}

// Back from a loss nothing is known of any cabinet: each is asked in its turn again.
void TMetricsPoll::deviceBack()
{
    ++counters_.Reopens;
    schedule_.Reset();
    tell(QStringLiteral("the line %1 is reopened; its cabinets are asked again").arg(endpoint_));
}

TMetricsSnapshot TMetricsPoll::Snapshot() const
{
    TMetricsSnapshot s;
    for (const TFollowed& f : followed_) {
        s.Cabinets.push_back(f.shown);
        // The counters run between cycles too.
        s.Cabinets.back().Requests = f.requests;
        s.Cabinets.back().Errors = f.errors;
    }
    std::sort(s.Cabinets.begin(), s.Cabinets.end(),
              [](const TMetricsCabinet& a, const TMetricsCabinet& b) { return a.Address < b.Address; });
    s.Link = counters_;
    return s;
}
