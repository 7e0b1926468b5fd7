// The demo drives inside the program: a serial port named "SIM" whose far
// end is a SimLine, so the program and kelvara-cli talk to virtual drives
// without a second process. The same drives as kelvara-drivesim serves.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <memory>

#include "app/ParamDatabase.h"
#include "link/MessageList.h"
#include "link/SerialPort.h"
#include "sim/DriveLoader.h"
#include "sim/SimLine.h"

namespace kelvara::sim {

inline constexpr char kSimPortName[] = "SIM";

class SimSerialPort : public SerialPort {
 public:
  // The drives of the installation in `programFolder` are found on the
  // first open (unless drives were added to line() before) and made at the
  // first request.
  explicit SimSerialPort(QString programFolder);

  bool open(const SerialSettings& settings) override;
  void close() override { FOpen = false; }
  bool isOpen() const override { return FOpen; }
  bool write(const uint8_t* data, int count) override;
  bool writePending() const override { return false; }
  QString errorString() const override { return FError; }

  // Each drive of the installation is made at the first request to its
  // station (all of them at the first look at the line), not at open.
  SimLine& line();

 private:
  void schedule(std::vector<Delivery> deliveries);
  void buildDrive(uint8_t station);

  QString FFolder;
  QElapsedTimer FClock;
  std::unique_ptr<SimLine> FLine;
  QObject FGuard;  // cancels pending deliveries with the port
  bool FOpen = false;
  bool FBuilt = false;
  std::vector<DriveSetup> FPending;  // the installation's drives not made yet
  MessageList FDatabaseMessages;
  std::unique_ptr<ParamDatabase> FDatabase;  // open while drives are still to be made
  std::unique_ptr<TypeParams> FParams;
  QString FError;
};

// A serial port by name: "SIM" is the in-process demo line of the
// installation in `programFolder`, anything else a real port or
// pseudo-terminal.
std::unique_ptr<SerialPort> CreateSerialPort(const QString& portName, const QString& programFolder);

}  // namespace kelvara::sim
