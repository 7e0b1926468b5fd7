// kelvara-cli publish: the installation's lines polled as the window polls
// them, and their drives' values, states and faults published to an MQTT
// broker until stopped.
#pragma once

#include <QString>
#include <QTextStream>
#include <atomic>

#include "cli/CliArgs.h"

namespace kelvara::cli {

// Runs until `stop` is set (SIGINT, SIGTERM), then says "offline" and
// returns kExitOk; kExitCommFailure when the broker URL, the topic or the
// installation cannot be used. Progress and problems on `err`.
int RunPublish(const CliRequest& request, const QString& programFolder, QTextStream& err,
               const std::atomic<bool>* stop);

}  // namespace kelvara::cli
