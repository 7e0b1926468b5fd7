#include "link/SerialPortQt.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <termios.h>
#endif

namespace kelvara {

namespace {

#ifdef Q_OS_UNIX
// Linux's pseudo-terminals carry bytes, not characters: the kernel clears
// the parity-enable bit of every setting it is given, and QSerialPort, which
// reads its settings back, takes that for a refusal. Unix98 terminals have
// the major numbers 136..143.
bool isPseudoTerminal(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned major = static_cast<unsigned>(st.st_rdev >> 8) & 0xFFFu;
  return major >= 136 && major <= 143;
}

// Parity on a pseudo-terminal as libmodbus asks for it: parity checking of
// input on (INPCK) and odd or even (PARODD); both off without parity. Both
// bits survive, so the far end (a simulator reading the settings on its
// side) sees the parity chosen.
bool setPseudoTerminalParity(int fd, Parity parity) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  const tcflag_t cflags = PARENB | PARODD;
  t.c_cflag &= ~cflags;
  t.c_iflag &= ~static_cast<tcflag_t>(INPCK | PARMRK);
  if (parity != Parity::None) {
    t.c_cflag |= PARENB | (parity == Parity::Odd ? PARODD : 0);
    t.c_iflag |= INPCK;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR);
  }
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}
#endif

}  // namespace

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
  FHolder.reset();
  // A pseudo-terminal (a simulator, a relay) hands bytes on at once.
  const QString device = QFileInfo(settings.portName).canonicalFilePath();
  FLineTime = !device.startsWith(QLatin1String("/dev/pts/")) && device != QLatin1String("/dev/ptmx");
  if (!FPort.open(QIODevice::ReadWrite)) {
    FError = FPort.errorString();
    if (FPort.error() == QSerialPort::PermissionError) FHolder = lockHolder(settings.portName);
    return false;
  }
  const QSerialPort::Parity parity = settings.parity == Parity::None  ? QSerialPort::NoParity
                                     : settings.parity == Parity::Odd ? QSerialPort::OddParity
                                                                      : QSerialPort::EvenParity;
  const QSerialPort::StopBits stop = settings.stopBits == StopBits::One   ? QSerialPort::OneStop
                                     : settings.stopBits == StopBits::Two ? QSerialPort::TwoStop
                                                                          : QSerialPort::OneAndHalfStop;
  bool ok = FPort.setBaudRate(settings.baudRate) && FPort.setDataBits(QSerialPort::Data8) && FPort.setStopBits(stop) &&
            FPort.setFlowControl(QSerialPort::NoFlowControl);
  // Parity last: on a pseudo-terminal it is set beside Qt, and a later
  // setter of Qt's must not undo it.
  if (ok) {
    ok = FPort.setParity(parity);
#ifdef Q_OS_UNIX
    // Qt refuses even parity there and takes odd without a trace of it:
    // the terminal gets the marks a far end can read, whatever Qt said.
    const int fd = static_cast<int>(FPort.handle());
    if (isPseudoTerminal(fd)) {
      FPort.clearError();
      ok = setPseudoTerminalParity(fd, settings.parity);
    }
#endif
  }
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

QString SerialPortQt::errorWords(bool english) const {
  if (FHolder) return PortHeldWords(*FHolder, FError, english);
  return SerialPort::errorWords(english);
}

std::optional<PortHolder> SerialPortQt::lockHolder(const QString& portName) {
#ifdef Q_OS_UNIX
  // Where QSerialPort puts its lock file ("LCK.." and the name under /dev,
  // slashes made underscores), in the first of these folders that has it.
  QString location = portName;
  if (!location.startsWith(QLatin1Char('/')) && !location.startsWith(QLatin1String("./")) &&
      !location.startsWith(QLatin1String("../")))
    location.prepend(QLatin1String("/dev/"));
  QString name = location.startsWith(QLatin1String("/dev/")) ? location.mid(5) : location;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  const QStringList folders = {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                               QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                               QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
  for (const QString& folder : folders) {
    const QString file = folder + QStringLiteral("/LCK..") + name;
    if (!QFile::exists(file)) continue;
    QLockFile lock(file);
    PortHolder h;
    QString host, app;
    if (!lock.getLockInfo(&h.pid, &host, &app) || h.pid <= 0) return std::nullopt;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(h.pid));
    if (!comm.open(QIODevice::ReadOnly)) return std::nullopt;  // gone: a stale lock
    h.name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    // The window names itself Kelvara; its tools are kelvara-….
    h.kelvara = h.name.startsWith(QLatin1String("kelvara"), Qt::CaseInsensitive) ||
                app.startsWith(QLatin1String("kelvara"), Qt::CaseInsensitive);
    return h;
  }
#else
  Q_UNUSED(portName);
#endif
  return std::nullopt;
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
