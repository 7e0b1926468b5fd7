// kelvara-cli faults: a drive's fault records, read as the fault log reads
// them (the codes and the latest record, then each further record the drive
// names), one line per record.
#pragma once

#include <QTextStream>

#include "cli/CliArgs.h"

namespace kelvara::cli {

class CliLink;

// Runs `faults` on an open link; the exit code. No line and 0 when the
// drive has no fault.
int RunFaultsCommand(const CliRequest& request, CliLink& cli, QTextStream& out, QTextStream& err);

}  // namespace kelvara::cli
