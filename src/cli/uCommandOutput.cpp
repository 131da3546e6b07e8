/*
 * Carries out the headless commands' shared output rules. Messages go to standard error with the
 * tool's prefix, and "-" sends a result to standard output. Any other name goes through
 * TFileWriter with a seam that waits for a FIFO's reader until a signal arrives, and a failed
 * write maps to the caught signal's exit status or to 1. Standard descriptors closed at start are
 * reopened on the null device.
 */
#include "cli/uCommandOutput.h"

#include "cli/uSignalWatch.h"
#include "model/uFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool isStandardOutput(const QString& file) { return file == QLatin1String("-"); }
} // namespace

void Say(const QString& text)
{
    std::fprintf(stderr, "zyrtool: %s\n", qPrintable(text));
    std::fflush(stderr);
}

int Fail(int status, const QString& text)
{
    Say(text);
    return status;
}

bool OutputWritable(const QString& file)
{
    QString error;
    if (isStandardOutput(file) || CheckOutputPath(file, &error)) return true;
    Say(error);
    return false;
}

bool WriteOutput(const QString& file, const QByteArray& bytes, QString* error)
{
    if (isStandardOutput(file)) return WriteStandardOutput(bytes, error);
    return TFileWriter::WriteWhole(file, bytes, error, CommandWriteSeam());
}

TWriteSeam CommandWriteSeam()
{
    TWriteSeam seam;
    seam.ReaderWait = [](const QString& path, qint64 waitedMs) {
        if (waitedMs == 0) Say(QStringLiteral("waiting for a program to read %1").arg(path));
        // Returning true keeps waiting; a caught signal ends the wait, and OutputFailed then turns
        // that signal into the exit status.
        return TSignalWatch::Caught() == 0;
    };
    return seam;
}

int OutputFailed(const QString& error)
{
    Say(error);
    if (const int signal = TSignalWatch::Caught()) return TSignalWatch::ExitStatus(signal);
    return 1;
}

TClosedStreams OpenClosedStandardStreams()
{
    TClosedStreams closed;
    bool* flags[3] = {&closed.in, &closed.out, &closed.err};
    for (int fd = 0; fd <= 2; ++fd) {
        // fcntl failing with EBADF is the sign of a closed descriptor; an open one, or any other
        // failure, is left alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[fd] = true;
        // The lowest free number is this one, as the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // When open returns a different number, dup2 moves the null device onto fd and the extra
        // descriptor is closed.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return closed;
}
