// Runs one kelvara-cli request over the link: the same queues, scheduler and
// dispatch the program uses, on a port the caller provides.
#pragma once

#include <QTextStream>
#include <memory>

#include "cli/CliArgs.h"
#include "cli/JournalCommands.h"
#include "link/SerialPort.h"

namespace kelvara {
class CommLayer;
}

namespace kelvara::cli {

enum ExitCode { kExitOk = 0, kExitCommFailure = 1, kExitUsage = 2 };

// Needs a running Qt application object (the link's timer runs in its event
// loop). Prints the answer on `out` and failures as one line on `err`.
// The writes it makes go into the journal; `drawPdf` draws report's PDF.
// Opens the request's port on `comm` (waiting for a network connection);
// false with one line on `err` naming the port and why, in the request's
// language.
bool OpenCliPort(CommLayer& comm, const CliRequest& request, QTextStream& err);

int RunRequest(const CliRequest& request, std::unique_ptr<SerialPort> port, QTextStream& out, QTextStream& err,
               const PdfDrawer& drawPdf = {});

// Lists the drives of the device list file in LSTFOLDER (default: the program
// folder's Lst): station, name, type index and enabled flag, tab-separated.
int ListDevices(const CliRequest& request, QTextStream& out, QTextStream& err);

// Lists the parameter definitions of a device type from the program folder's
// database: code, register, name, default, unit and write property.
int ListParams(const CliRequest& request, QTextStream& out, QTextStream& err);

}  // namespace kelvara::cli
