/*
 * Reads a drive's fault records over the CLI link by following a FaultReadPlan: each read's words
 * go to plan.take, which may yield a record line and names the next read. A pass's lines are
 * printed only when cli.confirm accepts the mark taken before that pass; otherwise the whole pass
 * is repeated, up to three passes.
 */
#include "cli/FaultsCommand.h"

#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "device/DeviceClass.h"
#include "device/FaultRecords.h"

namespace kelvara::cli {

int RunFaultsCommand(const CliRequest& request, CliLink& cli, QTextStream& out, QTextStream& err) {
  TDeviceClass drive(cli.comm(), QStringLiteral("cli"), QString::asprintf("%02X", request.station));
  drive.setsType(request.typeKey);
  // A non-empty text from FaultRecordsUnread ends the command as a usage error before any read is
  // sent.
  if (const QString unread = FaultRecordsUnread(drive, request.english); !unread.isEmpty()) {
    err << "kelvara-cli: " << unread << Qt::endl;
    return kExitUsage;
  }
  // The records are printed once no late answer can have taken a read's
  // place; else they are read again.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    // The mark is taken anew before each pass, so confirm judges only that pass's exchanges.
    const CliLink::Mark mark = cli.mark();
    FaultReadPlan plan;
    std::optional<FaultRead> read = plan.start(drive);
    QStringList lines;
    while (read) {
      const LinkResult res = cli.run(LinkRequest::read(request.station, read->reg, read->count));
      if (!res.ok()) {
        err << "kelvara-cli: reading fault records at " << regText(read->reg) << ": " << res.error << Qt::endl;
        return kExitCommFailure;
      }
      const FaultReadPlan::Step step = plan.take(read->reg, res.words.data(), read->count);
      if (step.ignored) {
        err << "kelvara-cli: the answer at " << regText(read->reg) << " was not the one asked for" << Qt::endl;
        return kExitCommFailure;
      }
      if (step.record)
        lines << FaultRecordLine(drive, static_cast<int>(lines.size()) + 1, *step.record, request.english);
      read = step.next;
    }
    if (cli.confirm(mark)) {
      for (const QString& line : lines) out << line << '\n';
      out.flush();
      return kExitOk;
    }
    // After the third unconfirmed pass nothing is printed and the exit is a communication failure.
    if (attempt == kAttempts) {
      err << "kelvara-cli: " << LateAnswersWords(cli) << ": no record shown" << Qt::endl;
      return kExitCommFailure;
    }
    err << "kelvara-cli: " << LateAnswersWords(cli) << ": reading again" << Qt::endl;
  }
}

}  // namespace kelvara::cli
