// The simulated cabinet: the line, the request framer, the slave and the fault injector, put
// together on one event loop.
#pragma once

#include "SimAnswer.h"
#include "SimFaults.h"
#include "SimFrameLog.h"
#include "SimFramer.h"
#include "SimLine.h"
#include "SimNetServer.h"
#include "SimOptions.h"
#include "SimSlave.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <random>

namespace sim {

class Cabinet : public QObject {
    Q_OBJECT
public:
    explicit Cabinet(const Options& options, QObject* parent = nullptr);

    bool start(QString& error);
    void stop();
    // Where a network endpoint listens ("127.0.0.1:PORT"); empty on a line.
    QString endpoint() const;

Q_SIGNALS:
    // --vanish-after-writes: the line is gone; the program ends.
    void vanished();

private:
    // The reply to a request in the line's form, with the faults of this reply applied.
    Answer answer(const std::vector<uint8_t>& frame);
    void onRequest(const std::vector<uint8_t>& frame);
    void countWriteAnswered(const std::vector<uint8_t>& frame, double leftMs);

    Options options_;
    std::mt19937 random_;
    Line line_;
    RequestFramer framer_;
    Slave slave_;
    FaultInjector faults_;
    FrameLog log_;
    std::unique_ptr<NetServer> net_;
    QTimer driftTimer_;
    bool silent_ = false;
    int writesAnswered_ = 0;
    int requestsTaken_ = 0; // requests seen, for --reset-after
    QTimer vanishTimer_;
    QTimer hourTimer_;
};

} // namespace sim
