// What the metrics serve, filled from the link: the background poll asks one cabinet a cycle,
// the cabinets of the list in turn; at the end of each cycle the values the link stored for that
// cabinet, and the blocks it answered, become that cabinet's entry of the snapshot. A scrape
// copies the snapshot and never calls the link.
#pragma once

#include "cli/uMetricsSnapshot.h"
#include "comm/uLinkConnections.h"

#include <cstdint>
#include <vector>

class TFrmCom;
struct TLinkRequest;

class TMetricsPoll {
public:
    // Follows com from now on and moves its poll over addresses (1..15, each once) in turn.
    TMetricsPoll(TFrmCom* com, const std::vector<int>& addresses);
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
        std::vector<TMetricsModule> modules; // every module block ever read, by number
        std::optional<QString> type, version;
        std::optional<int> rating;
        bool identified = false; // both identification objects came since it last answered
        int identAskCountdown = 0; // cycles of this address before the identification is asked again
        int nextModule = 1;
    };

    void requestBuilt(const TLinkRequest& request);
    void replyAccepted(const TLinkRequest& request);
    void requestDropped(const TLinkRequest& request);
    void cycleEnded(int address);
    void deviceLost();
    TFollowed* find(int address);
    int after(int address) const;

    TFrmCom* com_;
    std::vector<int> addresses_;
    std::vector<TFollowed> followed_; // in the order of addresses_
    bool cycleStarting_ = true;        // the next poll request begins a cycle
    int cyclesEnded_ = 0;
    TMetricsLink counters_;
    TLinkConnections links_;
};
