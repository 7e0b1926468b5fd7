// kelvara-cli status: every listed drive of the installation's lines read
// at once, one line per thread (each its own port and link), the drives of
// a line one after the other. Only reads go out.
#pragma once

#include <QString>
#include <QTextStream>
#include <atomic>
#include <vector>

#include "app/DeviceTypes.h"
#include "app/LineSettings.h"
#include "cli/CliArgs.h"
#include "device/DeviceListFile.h"

namespace kelvara::cli {

// One drive as status prints it.
struct StatusRecord {
  int line = 1;
  int station = 0;
  QString name;
  bool answered = false;  // false: `state` says what went wrong, the rest is empty
  QString state, frequency, fault;
};
// The record as one tab-separated line (no line break).
QString StatusRecordText(const StatusRecord& record);

// What one line needs for its reads, worked out before its thread starts:
// its port setting, its drives and, per drive type, the registers the
// installation polls and the format its panel shows the running value in.
struct StatusDrive {
  DeviceListEntry entry;
  QString type;
  std::vector<TypeCommand> reads;  // function 0x03 only: nothing else goes out
  uint16_t frequencyFormat = 2;
};
struct StatusLine {
  LineSettings line;
  CliRequest request;  // port, baud, parity, stop bits, period, language
  std::vector<StatusDrive> drives;
};

// The lines to read (all, or line `only` when not 0) from the settings file
// and device list in `lstFolder`. Usage problems (a line that does not
// exist) make it false with `usage` set; what cannot be read from the
// installation goes to `problems` (one line each) and makes `complete` false.
struct StatusPlan {
  std::vector<StatusLine> lines;
  QStringList problems;
  bool complete = true;
  bool english = false;
};
bool PlanStatus(const CliRequest& request, const QString& lstFolder, StatusPlan& plan, QString* usage);
// "no drive is listed" (on line `line`, when not 0): a plan without lines.
QString NoDriveListedText(int line, bool english);

// Runs the rounds: one, or with request.watch one a second until `stop`
// turns true. Prints each round's records in line and list order as one
// block (blocks apart by an empty line); the round's clock goes to `err`.
// The exit status is the last whole round's: 1 when a drive did not answer
// or a line could not be opened.
int RunStatus(const CliRequest& request, const QString& lstFolder, QTextStream& out, QTextStream& err,
              const std::atomic<bool>* stop = nullptr);

}  // namespace kelvara::cli
