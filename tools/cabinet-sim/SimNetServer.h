// The cabinet behind a network endpoint, as a gateway shows it: Modbus TCP (requests framed by
// the transaction header, no CRC) or RTU over TCP (the line's frames with their CRC on a TCP
// stream). Any number of clients may connect; their whole requests join one queue and the
// cabinet answers them one at a time, as one slave on one line would. A client's garbage or
// half frame stays in that client's own buffer and holds up nobody else.
#pragma once

#include "SimAnswer.h"
#include "SimFrameLog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class QTcpSocket;

namespace sim {

class NetServer : public QObject {
    Q_OBJECT
public:
    enum class Framing { ModbusTcp, RtuOverTcp };

    NetServer(Framing framing, FrameLog& log, QObject* parent = nullptr);

    // Port 0 takes any free port. False with a message in error.
    bool listen(const QString& address, int port, QString& error);
    // "ADDRESS:PORT" as it listens now (an IPv6 address in brackets).
    QString endpoint() const;
    void close();

    // The request in the line's form (address, PDU, CRC) in, what the cabinet does out.
    std::function<Answer(const std::vector<uint8_t>& frame)> onRequest;
    // A reply has gone out whole.
    std::function<void(const std::vector<uint8_t>& frame)> onReplied;

private:
    struct Job {
        QPointer<QTcpSocket> client;
        int clientId = 0;
        std::vector<uint8_t> wire;  // as the client sent it
        std::vector<uint8_t> frame; // in the line's form
        uint16_t transaction = 0;
    };

    void acceptClients();
    void enqueue(Job job);
    void serveNext();
    void transmit(const Job& job, const Answer& answer);
    void sendPart(const QPointer<QTcpSocket>& client, const std::vector<uint8_t>& bytes);
    void done();

    Framing framing_;
    FrameLog& log_;
    QTcpServer server_;
    std::deque<Job> queue_;
    bool busy_ = false;
    int nextClientId_ = 1;
};

} // namespace sim
