/*
 * Writes lines to a pipe without blocking. The constructor makes the descriptor non-blocking and
 * sets up a disabled write notifier. Write queues a line, and drain writes as much as the pipe
 * takes, enabling the notifier only while bytes remain, so that the event loop calls drain again
 * once there is room. After the first hard write failure, reason_ is set and every later Write
 * fails at once. Flush waits with poll until the queue empties or the time runs out.
 */
#include "cli/uPipeWriter.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

TPipeWriter::TPipeWriter(int fd, qint64 maxQueued) : fd_(fd), maxQueued_(maxQueued)
{
    oldFlags_ = ::fcntl(fd_, F_GETFL);
    if (oldFlags_ != -1) ::fcntl(fd_, F_SETFL, oldFlags_ | O_NONBLOCK);
    // Written on as the reader makes room, from the event loop.
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    notifier_->setEnabled(false);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
}

TPipeWriter::~TPipeWriter()
{
    notifier_.reset();
    if (oldFlags_ != -1) ::fcntl(fd_, F_SETFL, oldFlags_);
}

bool TPipeWriter::IsPipe(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool TPipeWriter::Write(const QByteArray& line)
{
    if (!reason_.isEmpty()) return false;
    // A line is dropped whole, never split: with 256 KiB allowed and 250 KiB queued, a 10 KiB line
    // is counted in dropped_.
    if (queuedBytes_ + line.size() > maxQueued_) {
        ++dropped_;
    } else {
        queue_.push_back(line);
        queuedBytes_ += line.size();
    }
    return drain();
}

bool TPipeWriter::drain()
{
    while (!queue_.empty()) {
        const QByteArray& front = queue_.front();
        const ssize_t n = ::write(fd_, front.constData() + frontDone_, size_t(front.size() - frontDone_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A zero-byte write of a non-empty rest is treated as a failure and reported as EIO.
        if (n <= 0) {
            reason_ = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
            notifier_->setEnabled(false);
            return false;
        }
        frontDone_ += n;
        if (frontDone_ == front.size()) {
            queuedBytes_ -= front.size();
            queue_.pop_front();
            frontDone_ = 0;
        }
    }
    notifier_->setEnabled(!queue_.empty());
    return true;
}

bool TPipeWriter::Flush(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!queue_.empty() && reason_.isEmpty()) {
        if (!drain()) return false;
        if (queue_.empty()) break;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready == 0 || (ready < 0 && errno != EINTR)) break;
    }
    return queue_.empty() && reason_.isEmpty();
}
