// kelvara-cli history: the kept values and events of a time range, one
// record a line, oldest first.
#pragma once

#include <QString>
#include <QTextStream>
#include <cstdint>

#include "cli/CliArgs.h"

namespace kelvara::cli {

// A time as typed: "2024-05-01 13:30[:15]" or a bare date (local time; a
// bare date ends its day when `end`), ISO 8601 with "T" and a zone
// ("2024-05-01T13:30:15Z"), "now", or before now: "-10s", "-30m", "-24h",
// "-7d". False when it is none of these.
bool ParseHistoryTime(const QString& text, int64_t nowMs, bool end, int64_t& ms);
// A step: "500ms", "10s", "5m", "1h", "1d", or seconds alone. False when
// it is none of these or not above 0.
bool ParseHistoryStep(const QString& text, int64_t& ms);

// The records of the history in `folder` (Data/history/) that --from and
// --to take in, narrowed by --line, --station, --value: one a line (tab
// between the fields), or with --csv a header and CSV rows. Exit 0 with
// records, 1 when the range holds none (or there is no history), 2 for a
// time or a step that cannot be read.
int RunHistoryCommand(const CliRequest& r, const QString& folder, bool english, int64_t nowMs, QTextStream& out,
                      QTextStream& err);

}  // namespace kelvara::cli
