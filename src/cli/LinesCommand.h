// kelvara-cli lines: the installation's lines as the program polls them.
#pragma once

#include <QString>
#include <QTextStream>

namespace kelvara::cli {

// One line a record, tab-separated: number, name, port, baud rate (empty
// for a network port), parity (none, odd, even), stop bits, send period ms,
// read-interval timeout ms, fast send (1/0) and the number of the device
// list's drives on it. A section ignored as no line and a drive on a line
// the installation does not have are said on `err`; they do not fail the
// command. Exit 1 when the settings file (or the device list, when there
// is one) cannot be read: told on `err` in the installation's language.
int ListLines(const QString& lstFolder, QTextStream& out, QTextStream& err);

}  // namespace kelvara::cli
