// kelvara-cli scan: the drives on a line whose stations and setting are not
// known, one line each on standard output ("17 19200 even MV411X"), the
// settings tried and the stations found on standard error; --add writes the
// found drives into the device list file as the window's scan does.
#pragma once

#include <QTextStream>

#include "cli/CliArgs.h"

namespace kelvara::cli {

class CliLink;

// Runs `scan` on an open link; 0 when a station was found (and, with --add,
// the device list written), 1 when none was or something failed.
int RunScanCommand(const CliRequest& request, CliLink& cli, QTextStream& out, QTextStream& err);

}  // namespace kelvara::cli
