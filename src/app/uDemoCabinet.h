// The simulated cabinet of a demonstration run: cabinet-sim beside the executable, on a
// pseudo-terminal in a private temporary folder, stopped when the run ends. The folder holds a
// file "pid" naming the run that owns it (its pid and its start time), so that a run killed
// outright leaves a folder the next demonstration can tell from a living one's and remove.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TDemoCabinet {
public:
    static constexpr int DemoBaud = 19200;

    ~TDemoCabinet();
    // Starts the simulator and waits until its pseudo-terminal appears (or, over the network,
    // until it says where it listens on the loopback address). On failure returns false with a
    // message and leaves nothing running.
    bool Start(QString& error, const QString& simulator = QString(), bool network = false);
    void Stop();
    // The device to open: the simulator's end of the line; over the network its Modbus TCP
    // endpoint, tcp://127.0.0.1:PORT.
    QString PortPath() const { return portPath_; }
    bool Network() const { return network_; }
    bool Running() const { return process_ && process_->state() != QProcess::NotRunning; }

    // Removes the demonstration folders ("zyr-XXXXXX") in folder whose owning run is gone: only
    // those of this user that hold the "pid" file, whose process is no longer there or is
    // another process under the same pid (its start time differs). Answers the folders removed.
    static QStringList RemoveAbandonedFolders(const QString& folder);
    // "PID STARTTIME": the marker of process pid, empty when it is not running (or the system
    // does not tell a process's start time).
    static QString ProcessMarker(qint64 pid);

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    QString portPath_;
    bool network_ = false;
};
