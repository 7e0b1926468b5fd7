#include "sim/SimSerialPort.h"

#include <QTimer>
#include <algorithm>

#include "app/ParamDatabase.h"
#include "link/MessageList.h"
#include "link/NetAddress.h"
#include "link/SerialPortQt.h"
#include "link/TcpPort.h"
#include "sim/DriveLoader.h"

namespace kelvara::sim {

SimSerialPort::SimSerialPort(QString programFolder) : FFolder(std::move(programFolder)) {
  FClock.start();
  FLine = std::make_unique<SimLine>([this] { return nowUs(); });
  // Answers take as long as on a real line at the chosen baud rate.
  FLine->timing.emulate = true;
}

bool SimSerialPort::open(const SerialSettings& settings) {
  if (!FBuilt && FLine->drives().empty()) {
    QString error;
    if (!InstallationDrives(FFolder, FPending, &error)) {
      FPending.clear();
      FError = QStringLiteral("SIM: %1").arg(error);
      return false;
    }
  }
  FBuilt = true;
  FLine->timing.baud = settings.baudRate;
  FLine->timing.bitsPerChar = (settings.parity != Parity::None || settings.stopBits != StopBits::One) ? 11 : 10;
  FError.clear();
  FOpen = true;
  return true;
}

SimLine& SimSerialPort::line() {
  while (!FPending.empty()) buildDrive(FPending.front().station);
  return *FLine;
}

void SimSerialPort::buildDrive(uint8_t station) {
  const auto pending =
      std::find_if(FPending.begin(), FPending.end(), [station](const DriveSetup& d) { return d.station == station; });
  if (pending == FPending.end()) return;
  // A drive is made when it is first asked for, not at open: reading the
  // parameters of every drive at once would hold up the window that opened
  // the port. Drives of one type share its parameters, read once.
  if (!FParams) {
    FDatabase = std::make_unique<ParamDatabase>(FFolder + QStringLiteral("Lst/InverterD.jpg"), FDatabaseMessages);
    FParams = std::make_unique<TypeParams>(*FDatabase);
  }
  FLine->add(MakeDrive(*pending, FParams->of(pending->type), [this] { return nowUs() / 1000; }));
  FPending.erase(pending);
  if (!FPending.empty()) return;
  FParams.reset();
  FDatabase.reset();
}

bool SimSerialPort::write(const uint8_t* data, int count) {
  if (!FOpen) {
    FError = QStringLiteral("port not open");
    return false;
  }
  if (count > 0) buildDrive(data[0]);
  schedule(FLine->receive(data, static_cast<std::size_t>(count)));
  if (FLine->waitingForQuiet())
    at(nowUs() + 1000 * (static_cast<int64_t>(FLine->quietMs()) + 1), [this] { schedule(FLine->lineQuiet()); });
  return true;
}

int64_t SimSerialPort::nowUs() {
  return FScheduler ? FScheduler->nowUs() : FClock.nsecsElapsed() / 1000;
}

void SimSerialPort::at(int64_t atUs, std::function<void()> deliver) {
  if (FScheduler) {
    FScheduler->at(atUs, &FGuard, std::move(deliver));
    return;
  }
  // Event-loop timers count whole milliseconds: never early.
  const int delay = static_cast<int>(std::max<int64_t>(0, (atUs - nowUs() + 999) / 1000));
  QTimer::singleShot(delay, Qt::PreciseTimer, &FGuard, std::move(deliver));
}

void SimSerialPort::schedule(std::vector<Delivery> deliveries) {
  for (Delivery& d : deliveries)
    at(d.atUs, [this, bytes = std::move(d.bytes)] {
      if (FOpen && onDataArrived) onDataArrived(bytes.data(), static_cast<uint16_t>(bytes.size()));
    });
}

std::unique_ptr<SerialPort> CreateSerialPort(const QString& portName, const QString& programFolder) {
  if (portName.compare(QLatin1String(kSimPortName), Qt::CaseInsensitive) == 0)
    return std::make_unique<SimSerialPort>(programFolder);
  if (IsNetPortName(portName)) return std::make_unique<TcpPort>();
  return std::make_unique<SerialPortQt>();
}

}  // namespace kelvara::sim
