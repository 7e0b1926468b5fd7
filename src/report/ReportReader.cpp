/*
 * Reads each report drive as a chain of asynchronous steps. startDrive sets up a device object and
 * loads its parameter list, readNextBlock reads the settings block by block, and
 * readIdentification reads the identifying registers one at a time. readFault then follows the
 * fault read plan, and finishDrive hands the drive out and moves to the next one. Each step
 * submits one request and continues from that request's callback, so at most one request is
 * outstanding and FRequest holds it for cancel(). After a port failure, the remaining steps and
 * drives take the port error as their problem without sending anything.
 */
#include "report/ReportReader.h"

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "device/FaultRecords.h"
#include "device/Identification.h"
#include "link/Texts.h"
#include "link/ValueFormat.h"
#include "paramedit/DriveSettings.h"
#include "paramedit/ParamValue.h"

namespace kelvara {

// Passes the drive's vL to the overload that takes it.
std::vector<TValRec> IdentificationParams(const TDeviceClass& drive) {
  return IdentificationParams(drive.vL);
}

namespace {

// What the link says of a failed read, in the report's language where it
// has words for it.
QString failureOf(const LinkResult& r) {
  // Prefers the link's `said` text and falls back to its error text when `said` is empty.
  return r.said.isEmpty() ? r.error : r.said;
}

}  // namespace

// FAlive starts as a live shared flag, and every callback holds only a weak_ptr to it.
ReportReader::ReportReader(RequestEngine& engine, CommLayer& comm, ParamDatabase& database, int readLength,
                           RequestOptions options, bool english)
    : FEngine(engine),
      FComm(comm),
      FDatabase(database),
      FReadLength(readLength),
      FOptions(options),
      FEnglish(english),
      FAlive(std::make_shared<bool>(true)) {}

// Callbacks test whether their weak_ptr has expired, and it expires when FAlive is destroyed with
// the reader.
ReportReader::~ReportReader() {
  cancel();
  *FAlive = false;
}

void ReportReader::start(std::vector<ReportTarget> targets, std::function<void(const ReportProgress&)> progress,
                         std::function<void()> done) {
  // Any earlier reading is stopped before the state is reset for the new targets.
  cancel();
  FTargets = std::move(targets);
  FDrives.clear();
  FIndex = 0;
  // A port failure from an earlier run must not carry into this one.
  FPortFailed = false;
  FProgress = std::move(progress);
  FDone = std::move(done);
  FRunning = true;
  startDrive();
}

void ReportReader::cancel() {
  // Zero means no request is outstanding, so only a nonzero id is handed to the engine.
  if (FRequest) FEngine.cancel(FRequest);
  FRequest = 0;
  // A pending callback sees FRunning false and returns, so no further step runs and done is not
  // called.
  FRunning = false;
}

// Takes a snapshot for the progress callback. The station is that of the current target, or 0 past
// the end. The settings counts are filled only while a SettingsRead exists, which includes the
// fault stage of a drive whose settings were read.
void ReportReader::tell() {
  if (!FProgress) return;
  ReportProgress p;
  p.drive = static_cast<int>(FIndex);
  p.drives = static_cast<int>(FTargets.size());
  p.station = FIndex < FTargets.size() ? FTargets[FIndex].station : 0;
  p.faults = FFaultStage;
  if (FReading) {
    p.read = FReading->read();
    p.total = FReading->total();
  }
  FProgress(p);
}

void ReportReader::startDrive() {
  // Past the last target, the per-drive readers are released and done is called once.
  if (FIndex >= FTargets.size()) {
    FRunning = false;
    FReading.reset();
    FPlan.reset();
    if (FDone) FDone();
    return;
  }
  const ReportTarget& t = FTargets[FIndex];
  ReportDrive d;
  d.station = t.station;
  d.name = t.name;
  d.type = t.type;
  // The entry is appended before any request, so FDrives.back() is the entry that every later step
  // of this drive fills.
  FDrives.push_back(d);
  FFaultStage = false;
  FReading.reset();
  // A fresh device object for each drive, with the station as two hex digits: station 10 gives
  // "0A".
  FDrive = std::make_unique<TDeviceClass>(FComm, t.name, QString::asprintf("%02X", t.station));
  FDrive->setsType(t.type);
  // After a port failure no request is sent; the settings and fault parts both carry the port
  // error and the drive finishes at once.
  if (FPortFailed) {
    FDrives.back().settingsProblem = FPortError;
    FDrives.back().faultsProblem = FPortError;
    finishDrive();
    return;
  }
  // With the database not connected, its last error becomes the settings problem.
  if (!FDatabase.ISConnect()) {
    FDrives.back().settingsProblem = FDatabase.lastError();
  } else {
    FDatabase.LoadParamList(*FDrive);
    if (FDrive->vL.empty())
      FDrives.back().settingsProblem = FEnglish ? QStringLiteral("no parameters of type %1 in the database").arg(t.type)
                                                : QStringLiteral("参数数据库中没有类型 %1 的参数").arg(t.type);
  }
  // A settings problem skips the settings and identification reads and goes straight to the fault
  // stage.
  if (!FDrives.back().settingsProblem.isEmpty()) {
    startFaults();
    return;
  }
  // FReadLength is passed to SettingsRead, whose next() yields the blocks to request.
  FReading = std::make_unique<SettingsRead>(*FDrive, FReadLength);
  tell();
  readNextBlock();
}

void ReportReader::readNextBlock() {
  // After a port failure no further block is asked for, and the settings loop ends as if done, so
  // the counts show how far it got.
  const std::optional<ReadBlock> b = FPortFailed ? std::nullopt : FReading->next();
  if (!b) {
    ReportDrive& d = FDrives.back();
    d.settingsTotal = FReading->total();
    d.settingsRead = FReading->read();
    // Each setting is compared with its default. One with no value read goes to unread by its
    // code, and one that differs goes to differing with value and default as text; a value of 500
    // with a default of 500 is left out.
    for (const TValRec* e : DriveSettingList(*FDrive)) {
      const std::optional<uint32_t> v = SettingValue(*FDrive, *e);
      if (!v) {
        d.unread << e->FNo;
        continue;
      }
      const uint32_t def = SettingDefault(*FDrive, *e);
      if (*v != def)
        d.differing.push_back({e->FNo, e->nam, ParamValueText(*v, e->dot), ParamValueText(def, e->dot), e->uni});
    }
    startIdentification();
    return;
  }
  // Copied so that the callback owns the block it describes.
  const ReadBlock block = *b;
  const uint8_t station = FDrive->DevID();
  std::weak_ptr<bool> alive = FAlive;
  FRequest = FEngine.submit(LinkRequest::read(station, block.reg, static_cast<uint16_t>(block.count)), FOptions,
                            [this, alive, block, station](const LinkResult& r) {
                              if (alive.expired() || !FRunning) return;
                              FRequest = 0;
                              // take() receives every answer, failed ones included, before the
                              // outcome is checked.
                              FReading->take(block, r);
                              if (!r.ok()) {
                                // Only a port failure stops later requests; other failures are
                                // reported and the next block still follows.
                                if (r.outcome == LinkOutcome::PortFailed) {
                                  FPortFailed = true;
                                  FPortError = r.error;
                                }
                                if (onFailure) onFailure(station, block.reg, failureOf(r));
                              }
                              tell();
                              readNextBlock();
                            });
}

void ReportReader::startIdentification() {
  FIdentification = IdentificationParams(*FDrive);
  FIdentIndex = 0;
  readIdentification();
}

void ReportReader::readIdentification() {
  // Ends when every identification register is done or the port has failed. With the port failed
  // and registers left over, the identification part gets the port error.
  if (FIdentIndex >= FIdentification.size() || FPortFailed) {
    if (FPortFailed && FIdentIndex < FIdentification.size()) FDrives.back().identificationProblem = FPortError;
    startFaults();
    return;
  }
  const TValRec e = FIdentification[FIdentIndex];
  const uint8_t station = FDrive->DevID();
  // Codes for which Is32BitCode holds take two registers, others one.
  const uint16_t count = Is32BitCode(e.dot) ? 2 : 1;
  std::weak_ptr<bool> alive = FAlive;
  FRequest = FEngine.submit(
      LinkRequest::read(station, e.a, count), FOptions, [this, alive, e, count, station](const LinkResult& r) {
        if (alive.expired() || !FRunning) return;
        FRequest = 0;
        ReportDrive& d = FDrives.back();
        // A success that returns fewer words than asked for is handled as a failure.
        if (r.ok() && r.words.size() >= count) {
          // The second word is the high half: words 0x0001 and 0x0002 give 0x00020001.
          const uint32_t raw = count == 2 ? static_cast<uint32_t>(r.words[1]) << 16 | r.words[0] : r.words[0];
          d.identification.push_back({e.FNo, e.nam, ParamValueText(raw, e.dot), {}, e.uni});
        } else {
          if (r.outcome == LinkOutcome::PortFailed) {
            FPortFailed = true;
            FPortError = r.error;
          }
          if (onFailure) onFailure(station, e.a, failureOf(r));
          const QString what =
              (FEnglish ? QStringLiteral("%1 not read: ") : QStringLiteral("%1 未读到：")).arg(e.FNo) + failureOf(r);
          // Failures accumulate, joined by "; ", so every unread register is listed.
          d.identificationProblem =
              d.identificationProblem.isEmpty() ? what : d.identificationProblem + QStringLiteral("; ") + what;
        }
        // The next register follows whatever the outcome; a port failure is caught at the top of
        // readIdentification.
        ++FIdentIndex;
        readIdentification();
      });
}

void ReportReader::startFaults() {
  // Makes the progress report fault reading instead of settings.
  FFaultStage = true;
  ReportDrive& d = FDrives.back();
  // Their record block is read by the fault log, but what it holds is not
  // known: shown as records it would name other values as faults.
  if (const QString unread = FaultRecordsUnread(*FDrive, FEnglish); !unread.isEmpty()) {
    // faultsRead is set although no record is read, and the reason goes in as the problem.
    d.faultsRead = true;
    d.faultsProblem = unread;
    finishDrive();
    return;
  }
  if (FPortFailed) {
    d.faultsProblem = FPortError;
    finishDrive();
    return;
  }
  // A new plan for each drive: start() gives the first read, and each answer's step gives the
  // next.
  FPlan = std::make_unique<FaultReadPlan>();
  FFaultPosition = 0;
  tell();
  readFault(FPlan->start(*FDrive));
}

void ReportReader::readFault(const FaultRead& read) {
  const uint8_t station = FDrive->DevID();
  std::weak_ptr<bool> alive = FAlive;
  FRequest = FEngine.submit(
      LinkRequest::read(station, read.reg, read.count), FOptions, [this, alive, read, station](const LinkResult& r) {
        if (alive.expired() || !FRunning) return;
        FRequest = 0;
        ReportDrive& d = FDrives.back();
        // Any failed fault read ends the drive's fault part with its reason, unlike settings
        // blocks, where reading goes on.
        if (!r.ok()) {
          if (r.outcome == LinkOutcome::PortFailed) {
            FPortFailed = true;
            FPortError = r.error;
          }
          if (onFailure) onFailure(station, read.reg, failureOf(r));
          d.faultsProblem =
              (FEnglish ? QStringLiteral("fault records not read: ") : QStringLiteral("故障记录未读到：")) +
              failureOf(r);
          finishDrive();
          return;
        }
        const FaultReadPlan::Step step = FPlan->take(read.reg, r.words.data(), static_cast<int>(r.words.size()));
        // An answer the plan does not accept ends the fault reading.
        if (step.ignored) {
          d.faultsProblem = FEnglish ? QStringLiteral("fault records not read: the answer was not the one asked for")
                                     : QStringLiteral("故障记录未读到：应答不是所请求的");
          finishDrive();
          return;
        }
        // Each record becomes one tab-separated line split into cells, numbered from 1 through
        // FFaultPosition.
        if (step.record)
          d.faults.push_back(
              FaultRecordLine(*FDrive, ++FFaultPosition, *step.record, FEnglish).split(QLatin1Char('\t')));
        // Another read is needed, so the chain continues with it.
        if (step.next) {
          readFault(*step.next);
          return;
        }
        d.faultsRead = true;
        finishDrive();
      });
}

void ReportReader::finishDrive() {
  // onDriveRead may cancel or destroy the reader; the weak_ptr taken before the call shows whether
  // it still exists.
  if (onDriveRead) {
    const std::weak_ptr<bool> alive = FAlive;
    onDriveRead(FDrives.back());
    if (alive.expired() || !FRunning) return;  // the handler cancelled or ended the reading
  }
  ++FIndex;
  startDrive();
}

}  // namespace kelvara
