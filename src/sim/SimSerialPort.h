// The demo drives inside the program: a serial port named "SIM" whose far
// end is a SimLine, so the program and kelvara-cli talk to virtual drives
// without a second process. The same drives as kelvara-drivesim serves.
// "SIM" is the installation's line 1; "SIM2" … "SIM16" (any case) are its
// further lines, each with the drives the device list puts on it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <memory>

#include "app/ParamDatabase.h"
#include "link/MessageList.h"
#include "link/SerialPort.h"
#include "sim/DriveLoader.h"
#include "sim/SimLine.h"

namespace kelvara::sim {

inline constexpr char kSimPortName[] = "SIM";

// The installation's line a port name stands for: 1 for "SIM" (or "SIM1"),
// N for "SIMN" (any case, no leading zero); 0 when the name is no SIM
// port. A number beyond the installation's lines is still claimed, so that
// opening it says so instead of trying a serial port of that name.
int SimLineOfPortName(const QString& portName);

// The time of the in-process line: when its answers arrive and how far the
// drives have run. Real time unless a test steps simulated time instead.
class LineScheduler {
 public:
  virtual ~LineScheduler() = default;
  // Microseconds, monotonic.
  virtual int64_t nowUs() = 0;
  // Runs `deliver` once the time has reached `atUs`, unless `guard` is gone
  // by then.
  virtual void at(int64_t atUs, QObject* guard, std::function<void()> deliver) = 0;
};

class SimSerialPort : public SerialPort {
 public:
  // The drives of line `lineNumber` of the installation in `programFolder`
  // are found on the first open (unless drives were added to line()
  // before) and made at the first request. A line the settings have but
  // the device list puts no drive on opens, and nobody answers on it; a
  // line the settings lack does not open.
  explicit SimSerialPort(QString programFolder, int lineNumber = 1);
  int lineNumber() const { return FLineNumber; }

  bool open(const SerialSettings& settings) override;
  // Bytes still on their way are gone with the line: a port opened again
  // (at another baud rate) must not hand them on.
  void close() override {
    FOpen = false;
    FUndelivered.clear();
  }
  bool isOpen() const override { return FOpen; }
  bool write(const uint8_t* data, int count) override;
  bool writePending() const override { return false; }
  QString errorString() const override { return FError; }
  // Drops the deliveries whose time has come but whose turn in the event
  // loop has not: bytes that reached the port before the request leaving.
  int drainInput() override;
  // Answers take as long as on a real line at the settings opened with.
  bool carriesLineTime() const override { return true; }

  // Each drive of the installation is made at the first request to its
  // station (all of them at the first look at the line), not at open.
  SimLine& line();

  // Times the line by `scheduler` from now on (not owned; nullptr: real
  // time). Its clock must not be behind the one it replaces.
  void setScheduler(LineScheduler* scheduler) { FScheduler = scheduler; }
  LineScheduler* scheduler() const { return FScheduler; }
  int64_t nowUs();

 private:
  void schedule(std::vector<Delivery> deliveries);
  void at(int64_t atUs, std::function<void()> deliver);
  void deliver(uint64_t id);
  void buildDrive(uint8_t station);

  QString FFolder;
  int FLineNumber = 1;
  QElapsedTimer FClock;
  LineScheduler* FScheduler = nullptr;
  std::unique_ptr<SimLine> FLine;
  QObject FGuard;  // cancels pending deliveries with the port
  struct Pending {
    uint64_t id;
    int64_t atUs;
    std::vector<uint8_t> bytes;
  };
  std::deque<Pending> FUndelivered;  // scheduled, in the order they were
  uint64_t FLastDelivery = 0;
  bool FOpen = false;
  bool FBuilt = false;
  std::vector<DriveSetup> FPending;  // the installation's drives not made yet
  MessageList FDatabaseMessages;
  std::unique_ptr<ParamDatabase> FDatabase;  // open while drives are still to be made
  std::unique_ptr<TypeParams> FParams;
  QString FError;
};

// Registers "SIM", "SIM2" … , the in-process demo lines of the
// installation, with the link's port factory (CreateSerialPort,
// link/PortFactory.h). The programs call it at start.
void RegisterSimPort();

}  // namespace kelvara::sim
