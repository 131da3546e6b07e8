// What the metrics serve, filled from the link: the background poll asks one cabinet a cycle,
// the cabinets of the list in turn (a silent one less and less often, see TPollSchedule); at the end of each
// cycle the values the link stored for that cabinet, and the blocks it answered, become that cabinet's entry
// of the snapshot. A scrape copies the snapshot and never calls the link.
#pragma once

#include "cli/uMetricsSnapshot.h"
#include "cli/uPollSchedule.h"
#include "comm/uLinkConnections.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TFrmCom;
struct TLinkRequest;

class TMetricsPoll {
public:
    // Where the poll tells, one line each, a cabinet that falls silent or is lost, one that
    // answers again, and a line lost or reopened (the command: standard error, the journal under
    // systemd).
    using TLogLine = std::function<void(const QString&)>;

    // Follows com from now on and moves its poll over addresses (1..15, each once) in turn.
    // endpoint names the line in the log lines (the port or network endpoint as given).
    TMetricsPoll(TFrmCom* com, const std::vector<int>& addresses, const QString& endpoint = QString(),
                 TLogLine log = nullptr);
    TMetricsPoll(const TMetricsPoll&) = delete;
    TMetricsPoll& operator=(const TMetricsPoll&) = delete;

    // What the last cycle of each address stored, and the link's counters now.
    TMetricsSnapshot Snapshot() const;
    // Poll cycles finished, of every address together.
    int CyclesEnded() const { return cyclesEnded_; }

private:
    struct TFollowed {
        TMetricsCabinet shown;       // as the last finished cycle left it
        TMetricsBlocks everRead;     // the poll blocks the cabinet has ever answered
        bool answeredThisCycle = false;
        QString silenceThisCycle; // why a request of this cycle went unanswered, when told
        std::optional<int64_t> lastReplyMs;
        uint64_t requests = 0, errors = 0;
        std::vector<TMetricsModule> modules; // every module block ever read, by number
        std::optional<QString> type, version;
        std::optional<int> rating;
        bool identified = false; // both identification objects came since it last answered
        int identAskCountdown = 0; // cycles of this address before the identification is asked again
        int nextModule = 1;
        // What the log last told of it: nothing yet, answering, or not (since when, in cycles).
        enum class TTold { Nothing, Answering, Silent } told = TTold::Nothing;
        int silentCycles = 0;
        // The requests of this cycle that ended without an accepted reply, by why.
        int unansweredThisCycle = 0, refusedThisCycle = 0;
    };

    void requestBuilt(const TLinkRequest& request);
    void frameSent();
    void requestDropped(const TLinkRequest& request);
    void replyAccepted(const TLinkRequest& request);
    void cycleEnded(int address);
    void deviceLost();
    void deviceBack();
    void tellCycle(int address, TFollowed& f);
    void tell(const QString& line) const;
    TFollowed* find(int address);

    TFrmCom* com_;
    std::vector<int> addresses_;
    std::vector<TFollowed> followed_; // in the order of addresses_
    TPollSchedule schedule_;
    bool cycleStarting_ = true;        // the next poll request begins a cycle
    int sendingTo_ = 0;                // the address of the request built last
    int cyclesEnded_ = 0;
    TMetricsLink counters_;
    QString endpoint_;
    TLogLine log_;
    TLinkConnections links_;
};
