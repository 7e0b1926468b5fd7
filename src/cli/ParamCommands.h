// kelvara-cli's commands on parameters by code — get, set, backup, restore
// and diff: the definitions of the parameter database, the values through
// the link, read, shown and written as the parameter windows read, show and
// write them, and the files of the parameter list and batch modification.
#pragma once

#include <QTextStream>

#include "cli/CliArgs.h"

namespace kelvara {
class CommLayer;
class ParamDatabase;
class TDevList;
}  // namespace kelvara

namespace kelvara::cli {

// Runs a parameter command on an open link; the exit code.
int RunParamCommand(const CliRequest& request, CommLayer& comm, TDevList& link, ParamDatabase& db, QTextStream& out,
                    QTextStream& err);

bool IsParamCommand(Command c);

}  // namespace kelvara::cli
