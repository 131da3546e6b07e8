// The serving process's own figures, as Prometheus's client libraries export them under
// process_*: read from /proc/self on Linux; elsewhere there is nothing to read.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

struct TProcessMetrics {
    double CpuSeconds = 0; // user and system time
    double ResidentBytes = 0;
    double VirtualBytes = 0;
    double StartTimeSeconds = 0; // since 1970
    int OpenFds = 0;
    std::optional<double> MaxFds; // the soft limit; absent when unlimited
};

// Reads /proc/self now; absent when it cannot be read.
std::optional<TProcessMetrics> ReadProcessMetrics();

// The figures from the texts of /proc/self/stat, /proc/self/limits and the "btime" line of
// /proc/stat, with the clock ticks per second and the page size; absent when stat cannot be
// parsed. Open descriptors are the caller's to count.
std::optional<TProcessMetrics> ParseProcessMetrics(const QByteArray& stat, const QByteArray& limits,
                                                   const QByteArray& systemStat, long ticksPerSecond,
                                                   long pageSize);
