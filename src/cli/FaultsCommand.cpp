#include "cli/FaultsCommand.h"

#include "cli/Exchange.h"
#include "device/DeviceClass.h"
#include "device/FaultRecords.h"

namespace kelvara::cli {

int RunFaultsCommand(const CliRequest& request, CommLayer& comm, TDevList& link, QTextStream& out, QTextStream& err) {
  TDeviceClass drive(comm, QStringLiteral("cli"), QString::asprintf("%02X", request.station));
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
    CliRequest q = request;
    q.command = Command::Read;
    q.reg = read->reg;
    q.count = read->count;
    std::vector<uint8_t> frame;
    Exchange e(q, comm, link, out, err);
    e.Capture = &frame;
    e.Prefix = QStringLiteral("reading fault records at %1: ").arg(regText(read->reg));
    if (const int rc = e.run(); rc != kExitOk) return rc;
    std::vector<uint16_t> words(read->count);
    if (frame.size() < static_cast<size_t>(3 + 2 * read->count)) {
      err << "kelvara-cli: short answer for " << regText(read->reg) << Qt::endl;
      return kExitCommFailure;
    }
    for (size_t k = 0; k < words.size(); ++k)
      words[k] = static_cast<uint16_t>(frame[3 + 2 * k] << 8 | frame[4 + 2 * k]);
    const FaultReadPlan::Step step = plan.take(read->reg, words.data(), read->count);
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
