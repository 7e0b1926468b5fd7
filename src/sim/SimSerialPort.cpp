/*
 * Puts a SimLine behind the SerialPort interface inside the process. open finds the installation's
 * drives for the line and copies the port settings into the line, write hands bytes to the line
 * and schedules each returned Delivery, and deliver passes them to onDataArrived when their time
 * comes. Time comes from the LineScheduler when one is set, otherwise from a QElapsedTimer and
 * event-loop timers.
 */
#include "sim/SimSerialPort.h"

#include <QTimer>
#include <algorithm>

#include "app/LineSettings.h"
#include "app/ParamDatabase.h"
#include "link/MessageList.h"
#include "link/PortFactory.h"
#include "sim/DriveLoader.h"

namespace kelvara::sim {

// Examples: "sim" gives kFirstLine, "SIM12" gives 12, and "SIM012", "SIM0" and "SIMX" give 0. The
// comparison with '9' rejects non-ASCII characters that isDigit accepts.
int SimLineOfPortName(const QString& portName) {
  const QString sim = QLatin1String(kSimPortName);
  if (!portName.startsWith(sim, Qt::CaseInsensitive)) return 0;
  const QString digits = portName.mid(sim.size());
  if (digits.isEmpty()) return kFirstLine;
  if (digits.size() > 3 || digits.front() == QLatin1Char('0')) return 0;
  for (const QChar c : digits)
    if (!c.isDigit() || c.unicode() > '9') return 0;
  return digits.toInt();
}

SimSerialPort::SimSerialPort(QString programFolder, int lineNumber)
    : FFolder(std::move(programFolder)), FLineNumber(lineNumber) {
  FClock.start();
  // The line's clock goes through nowUs, so a scheduler set later times the line as well.
  FLine = std::make_unique<SimLine>([this] { return nowUs(); });
  // Answers take as long as on a real line at the chosen baud rate.
  FLine->timing.emulate = true;
}

bool SimSerialPort::open(const SerialSettings& settings) {
  // The installation is read only here; FBuilt stays false after a failure, so a later open tries
  // again, and drives added to line() beforehand skip the reading.
  if (!FBuilt && FLine->drives().empty()) {
    const QString name = FLineNumber == kFirstLine ? QLatin1String(kSimPortName)
                                                   : QLatin1String(kSimPortName) + QString::number(FLineNumber);
    QString error;
    std::vector<InstallationLine> lines;
    if (!InstallationLines(FFolder, lines, nullptr, &error)) {
      FError = QStringLiteral("%1: %2").arg(name, error);
      return false;
    }
    const auto line =
        std::find_if(lines.begin(), lines.end(), [this](const InstallationLine& l) { return l.number == FLineNumber; });
    if (line == lines.end()) {
      FError = QStringLiteral("%1: the installation has no line %2 (no [Line%2] in Lst/SysSet.dll)")
                   .arg(name)
                   .arg(FLineNumber);
      return false;
    }
    FPending = line->drives;
  }
  FBuilt = true;
  // Drives set up for another setting hear this port's requests as garbage.
  FLine->master.baud = settings.baudRate;
  FLine->master.parity = settings.parity == Parity::None  ? LineSetting::Parity::None
                         : settings.parity == Parity::Odd ? LineSetting::Parity::Odd
                                                          : LineSetting::Parity::Even;
  FLine->timing.baud = settings.baudRate;
  // Parity or a stop-bit setting other than one makes 11 bits per character, lengthening every
  // emulated answer.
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
  // A station that is not pending, whether already made or never listed, leaves the line as it is.
  if (pending == FPending.end()) return;
  // A drive is made when it is first asked for, not at open: reading the
  // parameters of every drive at once would hold up the window that opened
  // the port. Drives of one type share its parameters, read once.
  if (!FParams) {
    FDatabase = std::make_unique<ParamDatabase>(FFolder + QStringLiteral("Lst/InverterD.jpg"), FDatabaseMessages);
    FParams = std::make_unique<TypeParams>(*FDatabase);
  }
  // The drive's clock is the port's, in milliseconds.
  FLine->add(MakeDrive(*pending, FParams->of(pending->type), [this] { return nowUs() / 1000; }));
  FPending.erase(pending);
  // After the last pending drive the type parameters and the database are freed.
  if (!FPending.empty()) return;
  FParams.reset();
  FDatabase.reset();
}

bool SimSerialPort::write(const uint8_t* data, int count) {
  if (!FOpen) {
    FError = QStringLiteral("port not open");
    return false;
  }
  // The first byte is the station address, so the addressed drive exists before its first request
  // reaches the line.
  if (count > 0) buildDrive(data[0]);
  schedule(FLine->receive(data, static_cast<std::size_t>(count)));
  // If the framer holds bytes, the quiet check runs one millisecond after the truncated quiet
  // time: 3.65 ms at 9600 baud gives 4 ms.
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
  for (Delivery& d : deliveries) {
    const uint64_t id = ++FLastDelivery;
    FUndelivered.push_back({id, d.atUs, std::move(d.bytes)});
    // The timer refers to the delivery by id, since close and drainInput may remove it before the
    // timer fires.
    at(FUndelivered.back().atUs, [this, id] { deliver(id); });
  }
}

void SimSerialPort::deliver(uint64_t id) {
  const auto it = std::find_if(FUndelivered.begin(), FUndelivered.end(), [id](const Pending& p) { return p.id == id; });
  if (it == FUndelivered.end()) return;  // drained
  const std::vector<uint8_t> bytes = std::move(it->bytes);
  FUndelivered.erase(it);
  if (FOpen && onDataArrived) onDataArrived(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

int SimSerialPort::drainInput() {
  const int64_t now = nowUs();
  int dropped = 0;
  std::erase_if(FUndelivered, [&](const Pending& p) {
    // Only deliveries whose time has passed are removed; later ones still arrive. The count
    // returned is of bytes, not deliveries.
    if (p.atUs > now) return false;
    dropped += static_cast<int>(p.bytes.size());
    return true;
  });
  return dropped;
}

void RegisterSimPort() {
  RegisterSerialPort(
      QLatin1String(kSimPortName),
      QStringLiteral("demo drives of the installation's line 1 (in-process); SIM2 … SIM16: its other lines, "
                     "nobody answering on a line without drives"),
      [](const QString& portName, const QString& programFolder) -> std::unique_ptr<SerialPort> {
        return std::make_unique<SimSerialPort>(programFolder, SimLineOfPortName(portName));
      },
      [](const QString& portName) { return SimLineOfPortName(portName) > 0; });
}

}  // namespace kelvara::sim
