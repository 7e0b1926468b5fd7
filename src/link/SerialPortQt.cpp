#include "link/SerialPortQt.h"

#include <QSerialPortInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace kelvara {

SerialPortQt::SerialPortQt() {
  QObject::connect(&FPort, &QSerialPort::readyRead, &FPort, [this] { readAvailable(); });
  QObject::connect(&FPort, &QSerialPort::errorOccurred, &FPort,
                   [this](QSerialPort::SerialPortError e) { handleError(e); });
}

SerialPortQt::~SerialPortQt() {
  // No callbacks into a half-destroyed owner while the port shuts down.
  QObject::disconnect(&FPort, nullptr, &FPort, nullptr);
  FPort.close();
}

bool SerialPortQt::open(const SerialSettings& settings) {
  if (FPort.isOpen()) FPort.close();
  FPort.setPortName(settings.portName);
  if (!FPort.open(QIODevice::ReadWrite)) {
    FError = FPort.errorString();
    return false;
  }
  const QSerialPort::Parity parity = settings.parity == Parity::None  ? QSerialPort::NoParity
                                     : settings.parity == Parity::Odd ? QSerialPort::OddParity
                                                                      : QSerialPort::EvenParity;
  const QSerialPort::StopBits stop = settings.stopBits == StopBits::One   ? QSerialPort::OneStop
                                     : settings.stopBits == StopBits::Two ? QSerialPort::TwoStop
                                                                          : QSerialPort::OneAndHalfStop;
  const bool ok = FPort.setBaudRate(settings.baudRate) && FPort.setDataBits(QSerialPort::Data8) &&
                  FPort.setParity(parity) && FPort.setStopBits(stop) &&
                  FPort.setFlowControl(QSerialPort::NoFlowControl);
  if (!ok) {
    FError = QStringLiteral("%1: unsupported line settings (%2)").arg(settings.portName, FPort.errorString());
    FPort.close();
    return false;
  }
  // Bytes that waited on the line before it was opened (a late answer to
  // another program's request) would be taken for the first answer.
  FPort.clear(QSerialPort::Input);
  FError.clear();
  return true;
}

void SerialPortQt::close() {
  FPort.close();
}

bool SerialPortQt::isOpen() const {
  return FPort.isOpen();
}

bool SerialPortQt::write(const uint8_t* data, int count) {
  if (!FPort.isOpen()) {
    FError = QStringLiteral("port not open");
    return false;
  }
  const qint64 n = FPort.write(reinterpret_cast<const char*>(data), count);
  if (n != count) {
    FError = FPort.errorString();
    return false;
  }
  // Hand the bytes to the driver now rather than at the next turn of the
  // event loop: with fast send that turn is time the line stands idle.
  FPort.flush();
  return true;
}

bool SerialPortQt::writePending() const {
  return FPort.bytesToWrite() > 0;
}

int SerialPortQt::drainInput() {
  if (!FPort.isOpen()) return 0;
  // What Qt read from the system but nobody took yet (a busy event loop
  // lets it wait), then what the system holds that Qt has not read.
  qint64 dropped = FPort.readAll().size();
#ifdef Q_OS_UNIX
  const int fd = static_cast<int>(FPort.handle());
  pollfd p{fd, POLLIN, 0};
  char buf[256];
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    dropped += n;
  }
#else
  FPort.clear(QSerialPort::Input);
#endif
  return static_cast<int>(std::min<qint64>(dropped, 1 << 30));
}

void SerialPortQt::readAvailable() {
  char buf[1024];
  for (;;) {
    const qint64 n = FPort.read(buf, sizeof buf);
    if (n <= 0) break;
    if (onDataArrived) onDataArrived(reinterpret_cast<const uint8_t*>(buf), static_cast<uint16_t>(n));
    if (!FPort.isOpen()) break;  // a handler may close the port
  }
}

void SerialPortQt::handleError(QSerialPort::SerialPortError error) {
  // A vanished device (USB adapter pulled out) reports a resource error, and
  // keeps reporting it while open: close once and tell the owner.
  if (error != QSerialPort::ResourceError || !FPort.isOpen()) return;
  FError = FPort.errorString();
  FPort.close();
  if (onFailure) onFailure(FError);
}

QStringList SerialPortQt::availablePorts() {
  QStringList out;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    QString line = info.systemLocation();
    if (!info.description().isEmpty()) line += QLatin1Char('\t') + info.description();
    out << line;
  }
  return out;
}

}  // namespace kelvara
