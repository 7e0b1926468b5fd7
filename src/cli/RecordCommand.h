// kelvara-cli record: the oscilloscope without a window. Up to four
// parameters of a drive are read round after round on the link's request
// engine, each round taken into the oscilloscope's recorder as one sample
// with the time its answers were in, and written from the recorder as CSV
// lines: to standard output as they come, or to a file that appears whole
// when the recording ends.
#pragma once

#include <QTextStream>

#include "cli/CliArgs.h"

namespace kelvara {
class TDeviceClass;
}  // namespace kelvara

namespace kelvara::cli {

class CliLink;

// `drive` holds the parameter definitions of the request's type. Returns
// the exit code: 0 when every read was answered, 1 when one was lost or the
// file could not be written, 2 for a code the type does not know.
int RunRecord(const CliRequest& request, CliLink& cli, TDeviceClass& drive, QTextStream& out, QTextStream& err);

}  // namespace kelvara::cli
