// zyrtool --port PORT [--address LIST] --serve-metrics [HOST:]PORT: polls the cabinets of the list
// in turn, one poll cycle each, and serves what the last cycle of each stored for Prometheus,
// with no window, until Ctrl-C or SIGTERM.
#pragma once

#include "cli/uCmdLine.h"

int RunMetricsCommand(const TCmdLine& options);
