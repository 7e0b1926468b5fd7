#include "link/TcpPort.h"

#include <sys/socket.h>

#include <QTcpSocket>
#include <QTimer>

#include "link/PortFactory.h"
#include "link/UdpPort.h"

namespace kelvara {

struct TcpPort::Socket {
  QTcpSocket socket;
  QTimer connectTimer;
};

TcpPort::TcpPort(NetFraming framing) : FSocket(std::make_unique<Socket>()), FFraming(framing) {
  QTcpSocket* socket = &FSocket->socket;
  QTimer* timer = &FSocket->connectTimer;
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, socket, [this] {
    if (opening())
      fail(QStringLiteral("%1: no connection within %2 s").arg(NetPortName(FAddress)).arg(kConnectTimeoutMs / 1000));
  });
  QObject::connect(socket, &QTcpSocket::connected, socket, [socket, timer] {
    timer->stop();
    // Requests are small and each waits for its answer: Nagle's delay would
    // hold every one of them back.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  });
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { readAvailable(); });
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError) {
    fail(QStringLiteral("%1: %2").arg(NetPortName(FAddress), socket->errorString()));
  });
  QObject::connect(socket, &QTcpSocket::disconnected, socket,
                   [this] { fail(QStringLiteral("%1: the connection was closed").arg(NetPortName(FAddress))); });
}

TcpPort::~TcpPort() {
  // No callbacks into a half-destroyed owner while the socket shuts down.
  QObject::disconnect(&FSocket->socket, nullptr, nullptr, nullptr);
  QObject::disconnect(&FSocket->connectTimer, nullptr, nullptr, nullptr);
  close();
}

bool TcpPort::open(const SerialSettings& settings) {
  close();
  if (!ParseNetAddress(settings.portName, FAddress, &FError)) return false;
  if (FAddress.framing != FFraming) {
    // The link took this port's framing when the port was made.
    FError = QStringLiteral("%1: not a name of this port's kind (%2)")
                 .arg(settings.portName.trimmed(),
                      FFraming == NetFraming::RtuOverTcp ? QStringLiteral("rtu+tcp://") : QStringLiteral("tcp://"));
    return false;
  }
  FError.clear();
  FLive = true;
  FInOpen = true;
  FSocket->socket.connectToHost(FAddress.host, FAddress.port);
  FInOpen = false;
  if (!FLive) return false;  // failed at once; errorString() says why
  FSocket->connectTimer.start(kConnectTimeoutMs);
  return true;
}

void TcpPort::close() {
  // A close the owner asked for is no failure: the socket's signals of it
  // are not told.
  FLive = false;
  FSocket->connectTimer.stop();
  FSocket->socket.abort();
}

bool TcpPort::isOpen() const {
  return FSocket->socket.state() == QAbstractSocket::ConnectedState;
}

bool TcpPort::opening() const {
  const auto s = FSocket->socket.state();
  return s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState;
}

bool TcpPort::write(const uint8_t* data, int count) {
  if (!isOpen()) {
    FError = QStringLiteral("%1: not connected").arg(NetPortName(FAddress));
    return false;
  }
  if (count < 1) return true;
  QTcpSocket& socket = FSocket->socket;
  if (socket.write(reinterpret_cast<const char*>(data), count) != count) {
    FError = socket.errorString();
    return false;
  }
  socket.flush();
  return true;
}

bool TcpPort::writePending() const {
  return FSocket->socket.bytesToWrite() > 0;
}

void TcpPort::readAvailable() {
  char buf[1024];
  for (;;) {
    const qint64 n = FSocket->socket.read(buf, sizeof buf);
    if (n <= 0) break;
    if (onDataArrived) onDataArrived(reinterpret_cast<const uint8_t*>(buf), static_cast<uint16_t>(n));
    if (!isOpen()) break;  // a handler may close the port
  }
}

int TcpPort::drainInput() {
  if (!isOpen()) return 0;
  // What Qt has read and nobody took, and what the system holds that Qt
  // has not read yet.
  QTcpSocket& socket = FSocket->socket;
  int dropped = static_cast<int>(socket.readAll().size());
  char buf[512];
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(socket.socketDescriptor()), buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    dropped += static_cast<int>(n);
  }
  return dropped;
}

std::unique_ptr<Framing> TcpPort::makeFraming() const {
  if (FFraming == NetFraming::RtuOverTcp) return std::make_unique<RtuFraming>();
  return std::make_unique<MbapFraming>();
}

void TcpPort::fail(const QString& reason) {
  // A broken connection reports an error and then its disconnection: told once.
  if (!FLive) return;
  close();
  FError = reason;
  if (onFailure && !FInOpen) onFailure(reason);
}

void RegisterNetworkPorts() {
  RegisterSerialPort(QStringLiteral("tcp:"), QStringLiteral("Modbus TCP: tcp://HOST[:PORT]"),
                     [](const QString&, const QString&) -> std::unique_ptr<SerialPort> {
                       return std::make_unique<TcpPort>(NetFraming::ModbusTcp);
                     });
  RegisterSerialPort(QStringLiteral("rtu+tcp:"), QStringLiteral("RTU through a gateway: rtu+tcp://HOST:PORT"),
                     [](const QString&, const QString&) -> std::unique_ptr<SerialPort> {
                       return std::make_unique<TcpPort>(NetFraming::RtuOverTcp);
                     });
  RegisterSerialPort(
      QStringLiteral("udp:"), QStringLiteral("Modbus UDP: udp://HOST[:PORT]"),
      [](const QString&, const QString&) -> std::unique_ptr<SerialPort> { return std::make_unique<UdpPort>(); });
}

}  // namespace kelvara
