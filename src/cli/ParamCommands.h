// kelvara-cli's commands on parameters by code — get, set, backup, restore
// and diff: the definitions of the parameter database, the values through
// the link, read, shown and written as the parameter windows read, show and
// write them, and the files of the parameter list and batch modification.
#pragma once

#include <QTextStream>

#include "cli/CliArgs.h"

namespace kelvara {
class ParamDatabase;
}  // namespace kelvara

namespace kelvara::cli {

class CliLink;
class CliJournal;

// Runs a parameter command on an open link; the exit code. Every setting is
// read in blocks of the installation's read length (Lst/SysSet.dll, SYS
// MaxLen, 1-30).
// Writes go into `journal` (when given), with the values read before them.
int RunParamCommand(const CliRequest& request, CliLink& cli, ParamDatabase& db, QTextStream& out, QTextStream& err,
                    CliJournal* journal = nullptr);

bool IsParamCommand(Command c);

}  // namespace kelvara::cli
