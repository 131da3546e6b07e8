#include "cli/uSignalWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// What the handler and the watch in force share: the handler may only note the signal and
// write a byte (the self-pipe wakes the event loop), so the signal is kept where a handler may
// write it, and everything else sits in one record the watch sets up and restores.
volatile std::sig_atomic_t caughtSignal = 0;

struct TWatchState {
    TSignalWatch* active = nullptr;
#ifndef Q_OS_WIN
    int wakePipe[2] = {-1, -1};
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    struct sigaction previousHup {};
    struct sigaction previousPipe {};
#else
    void (*previousInt)(int) = nullptr;
    void (*previousTerm)(int) = nullptr;
#endif
};
TWatchState watchState;

#ifndef Q_OS_WIN
void onSignal(int signal)
{
    const int saved = errno;
    if (caughtSignal == 0) caughtSignal = signal;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(watchState.wakePipe[1], &byte, 1);
    errno = saved;
}
#else
void onSignal(int signal)
{
    if (caughtSignal == 0) caughtSignal = signal;
}
#endif

} // namespace

TSignalWatch::TSignalWatch(QObject* parent) : QObject(parent)
{
    caughtSignal = 0;
    watchState.active = this;
#ifndef Q_OS_WIN
    if (::pipe(watchState.wakePipe) == 0) {
        for (int fd : watchState.wakePipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        notifier_ = new QSocketNotifier(watchState.wakePipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TSignalWatch::onWake);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &watchState.previousInt);
    ::sigaction(SIGTERM, &action, &watchState.previousTerm);
    ::sigaction(SIGHUP, &action, &watchState.previousHup);
    // A reader that goes away (a closed pipe, a FIFO's reader ended) fails the write with
    // "Broken pipe" and the run ends with its message, instead of the program dying silently.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &watchState.previousPipe);
#else
    watchState.previousInt = std::signal(SIGINT, onSignal);
    watchState.previousTerm = std::signal(SIGTERM, onSignal);
#endif
}

TSignalWatch::~TSignalWatch()
{
#ifndef Q_OS_WIN
    ::sigaction(SIGINT, &watchState.previousInt, nullptr);
    ::sigaction(SIGTERM, &watchState.previousTerm, nullptr);
    ::sigaction(SIGHUP, &watchState.previousHup, nullptr);
    ::sigaction(SIGPIPE, &watchState.previousPipe, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : watchState.wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
#else
    std::signal(SIGINT, watchState.previousInt);
    std::signal(SIGTERM, watchState.previousTerm);
#endif
    if (watchState.active == this) watchState.active = nullptr;
}

int TSignalWatch::Signal() const { return caughtSignal; }

int TSignalWatch::Caught() { return watchState.active ? int(caughtSignal) : 0; }

TSignalWatch* TSignalWatch::Active() { return watchState.active; }

QString TSignalWatch::Name(int signal)
{
#ifdef SIGHUP
    if (signal == SIGHUP) return QStringLiteral("hung up");
#endif
    return signal == SIGINT ? QStringLiteral("interrupted") : QStringLiteral("terminated");
}

void TSignalWatch::onWake()
{
#ifndef Q_OS_WIN
    char bytes[16];
    while (::read(watchState.wakePipe[0], bytes, sizeof bytes) > 0) {
    }
#endif
    if (caughtSignal != 0) Q_EMIT Interrupted(caughtSignal);
}
