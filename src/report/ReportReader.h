// Reads what the report needs from the drives, and nothing else: each
// drive's settings in blocks of the installation's read length (as
// read-all and kelvara-cli backup do) and its fault records (as the fault
// log does), one request after another through the link's request
// engine. It never blocks: the window watches its progress, kelvara-cli
// waits for it in an event loop. Only reads go out.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/DeviceClass.h"
#include "link/RequestEngine.h"
#include "report/Report.h"

namespace kelvara {

class CommLayer;
class ParamDatabase;
class TDeviceClass;
class SettingsRead;
class FaultReadPlan;
struct FaultRead;

struct ReportTarget {
  uint8_t station = 0;
  QString name;
  QString type;
};

// The parameters of a drive's type that identify it (Identification.h).
std::vector<TValRec> IdentificationParams(const TDeviceClass& drive);

struct ReportProgress {
  int drive = 0;  // from 0
  int drives = 0;
  uint8_t station = 0;
  bool faults = false;  // reading fault records (else settings)
  int read = 0;         // settings read so far
  int total = 0;
};

class ReportReader {
 public:
  ReportReader(RequestEngine& engine, CommLayer& comm, ParamDatabase& database, int readLength, RequestOptions options,
               bool english);
  ~ReportReader();
  ReportReader(const ReportReader&) = delete;
  ReportReader& operator=(const ReportReader&) = delete;

  // Reads the drives one after another; `progress` after each block,
  // `done` once at the end (not after cancel()). The drives' parts come out
  // in drives() in the order given.
  void start(std::vector<ReportTarget> targets, std::function<void(const ReportProgress&)> progress,
             std::function<void()> done);
  void cancel();
  bool running() const { return FRunning; }
  std::vector<ReportDrive>& drives() { return FDrives; }
  // Each drive once it is read (before the next is asked for), in the order
  // given: its part can be built and drawn while the next is read.
  std::function<void(const ReportDrive& drive)> onDriveRead;
  // A block that failed: the drive's station, the first register, the reason.
  std::function<void(uint8_t station, uint16_t reg, const QString& error)> onFailure;

 private:
  void startDrive();
  void readNextBlock();
  void startIdentification();
  void readIdentification();
  void startFaults();
  void readFault(const FaultRead& read);
  void finishDrive();
  void tell();

  RequestEngine& FEngine;
  CommLayer& FComm;
  ParamDatabase& FDatabase;
  int FReadLength;
  RequestOptions FOptions;
  bool FEnglish;
  std::vector<ReportTarget> FTargets;
  std::vector<ReportDrive> FDrives;
  size_t FIndex = 0;
  std::unique_ptr<TDeviceClass> FDrive;
  std::unique_ptr<SettingsRead> FReading;
  std::unique_ptr<FaultReadPlan> FPlan;
  std::vector<TValRec> FIdentification;  // the registers that identify the drive
  size_t FIdentIndex = 0;
  int FFaultPosition = 0;
  bool FFaultStage = false;
  bool FRunning = false;
  bool FPortFailed = false;
  QString FPortError;
  uint32_t FRequest = 0;
  std::function<void(const ReportProgress&)> FProgress;
  std::function<void()> FDone;
  std::shared_ptr<bool> FAlive;  // callbacks after destruction do nothing
};

}  // namespace kelvara
