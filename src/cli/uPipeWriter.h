// Lines to a pipe or a FIFO without ever blocking the event loop: a reader that stops reading
// fills the pipe, and a blocked write would stop the signal watch with it. The descriptor is
// switched to non-blocking writes; what the pipe does not take at once waits in a bounded queue
// that is written as the reader makes room. Lines that do not fit the queue are counted, never
// passed off as written.
#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>

class QSocketNotifier;

class TPipeWriter {
public:
    // The queue holds at most maxQueued bytes of lines the pipe has not taken.
    explicit TPipeWriter(int fd, qint64 maxQueued = 256 * 1024);
    // Gives the descriptor its own flags back (standard output is shared with the shell).
    ~TPipeWriter();
    TPipeWriter(const TPipeWriter&) = delete;
    TPipeWriter& operator=(const TPipeWriter&) = delete;

    // True for a descriptor that is a pipe or a FIFO.
    static bool IsPipe(int fd);

    // Queues one whole line (dropped and counted when the queue is full) and writes what the
    // pipe takes now. False, with Error, when the pipe refuses (its reader is gone).
    bool Write(const QByteArray& line);
    // Writes the queue, waiting at most ms for the reader to make room; true when it is empty.
    bool Flush(int ms);
    // Lines not written whole: dropped for a full queue, or still queued.
    qint64 Unwritten() const { return dropped_ + qint64(queue_.size()); }
    QString Error() const { return reason_; }

private:
    bool drain();
    int fd_;
    int oldFlags_ = -1;
    qint64 maxQueued_;
    std::deque<QByteArray> queue_;
    qint64 queuedBytes_ = 0;
    qint64 frontDone_ = 0; // bytes of the first queued line already in the pipe
    qint64 dropped_ = 0;
    QString reason_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
