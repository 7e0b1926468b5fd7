#include "cli/FaultsCommand.h"

#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "device/DeviceClass.h"
#include "device/FaultRecords.h"

namespace kelvara::cli {

int RunFaultsCommand(const CliRequest& request, CliLink& cli, QTextStream& out, QTextStream& err) {
  TDeviceClass drive(cli.comm(), QStringLiteral("cli"), QString::asprintf("%02X", request.station));
  drive.setsType(request.typeKey);
  // Their record block is read by the fault log, but what it holds is not
  // known: printing it as records would show other values as faults.
  if (drive.traits().threeDigitCodes) {
    err << "kelvara-cli: the fault records of type " << request.typeKey << " cannot be decoded" << Qt::endl;
    return kExitUsage;
  }
  FaultReadPlan plan;
  std::optional<FaultRead> read = plan.start(drive);
  int position = 0;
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
    if (step.record) out << FaultRecordLine(drive, ++position, *step.record, request.english) << Qt::endl;
    read = step.next;
  }
  return kExitOk;
}

}  // namespace kelvara::cli
