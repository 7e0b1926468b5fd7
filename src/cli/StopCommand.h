// kelvara-cli stop: a drive's stop (PORT STATION [TYPE], or --line N
// STATION), or every listed drive of the installation (--all, or --all
// --line N), each line on a thread of its own so that every line's stops
// leave at once. The stop is the link's, as the window's Stop button gives
// it (TDevList::queueStop): each drive's family stop value (a generic
// drive's table value), first on the line, sent again until the drive
// echoes it. Each stop is journaled as it leaves and completed with its
// outcome.
#pragma once

#include <QString>
#include <QTextStream>

#include "cli/CliArgs.h"

namespace kelvara::cli {

// One drive's stop as stop prints it.
struct StopRecord {
  int line = 0;  // 0: a port that is no line of the installation
  int station = 0;
  QString name;
  bool echoed = false;  // the drive echoed its stop
  QString said;         // "stopped" / "已停止", or why not
};
// The record as one tab-separated line: line, station, name, result.
QString StopRecordText(const StopRecord& record);

// Prints one record a line, in line and list order; the stops that were
// not echoed are named again on `err`. Exit 0 when every drive echoed its
// stop, 1 when one did not (or a drive the installation lists could not
// be reached), 2 for bad usage (a drive whose type is not known: its stop
// value depends on it).
int RunStop(const CliRequest& request, const QString& lstFolder, QTextStream& out, QTextStream& err);

}  // namespace kelvara::cli
