/*
 * Connects to a Modbus TCP or RTU-over-TCP address without blocking, through a NetSocket made by
 * MakeNetSocket and hidden behind the Socket struct. open() parses the name, checks it matches the
 * framing fixed at construction, starts connecting and arms a single-shot timer. The socket's
 * callbacks send received bytes to readAvailable() and send errors, disconnections and the timeout
 * to fail(). FLive makes sure a failure is reported only once, and FInOpen keeps a failure raised
 * inside open() out of onFailure. RegisterNetworkPorts() ties the tcp:, rtu+tcp: and udp: name
 * prefixes to factories that build these ports.
 */
#include "link/TcpPort.h"

#include <QTimer>

#include "link/NetSocket.h"
#include "link/PortFactory.h"
#include "link/UdpPort.h"

namespace kelvara {

struct TcpPort::Socket {
  std::unique_ptr<NetSocket> socket;  // null when the network module cannot be used
  QString missing;                    // why
  QTimer connectTimer;
};

TcpPort::TcpPort(NetFraming framing) : FSocket(std::make_unique<Socket>()), FFraming(framing) {
  FSocket->socket = MakeNetSocket(NetSocket::Kind::Tcp, &FSocket->missing);
  NetSocket* socket = FSocket->socket.get();
  QTimer* timer = &FSocket->connectTimer;
  timer->setSingleShot(true);
  // The timer is its own context object, so this connection goes away with the timer. A connection
  // that stood before the timeout leaves the state Connecting, so the check does nothing then.
  // kConnectTimeoutMs / 1000 is integer division: 3000 gives "3 s".
  QObject::connect(timer, &QTimer::timeout, timer, [this] {
    if (opening())
      fail(QStringLiteral("%1: no connection within %2 s").arg(NetPortName(FAddress)).arg(kConnectTimeoutMs / 1000));
  });
  // Without a socket no callbacks are set, and open() refuses with the reason stored in missing.
  if (!socket) return;
  // Stopping the timer here keeps a connection that stood from later being failed as a timeout.
  socket->onConnected = [timer] { timer->stop(); };
  socket->onReadyRead = [this] { readAvailable(); };
  // An error and the disconnection that follows both reach fail(), which acts only on the first.
  socket->onError = [this, socket] {
    fail(QStringLiteral("%1: %2").arg(NetPortName(FAddress), socket->errorString()));
  };
  socket->onDisconnected = [this] { fail(QStringLiteral("%1: the connection was closed").arg(NetPortName(FAddress))); };
}

TcpPort::~TcpPort() {
  // No callbacks into a half-destroyed owner while the socket shuts down.
  QObject::disconnect(&FSocket->connectTimer, nullptr, nullptr, nullptr);
  if (NetSocket* socket = FSocket->socket.get())
    socket->onConnected = socket->onReadyRead = socket->onError = socket->onDisconnected = nullptr;
  close();
}

bool TcpPort::open(const SerialSettings& settings) {
  // close() clears FLive before it aborts, so signals from the old connection's abort find FLive
  // false and are ignored.
  close();
  if (!ParseNetAddress(settings.portName, FAddress, &FError)) return false;
  if (FAddress.framing != FFraming) {
    // The link took this port's framing when the port was made.
    FError = QStringLiteral("%1: not a name of this port's kind (%2)")
                 .arg(settings.portName.trimmed(),
                      FFraming == NetFraming::RtuOverTcp ? QStringLiteral("rtu+tcp://") : QStringLiteral("tcp://"));
    return false;
  }
  if (!FSocket->socket) {
    FError = QStringLiteral("%1: %2").arg(NetPortName(FAddress), FSocket->missing);
    return false;
  }
  FError.clear();
  // FLive is set before connectToHost so an error reported inside that call reaches fail().
  // FInOpen makes that fail() skip onFailure, and the false return below carries the reason
  // instead.
  FLive = true;
  FInOpen = true;
  FSocket->socket->connectToHost(FAddress.host, FAddress.port);
  FInOpen = false;
  if (!FLive) return false;  // failed at once; errorString() says why
  // The timer starts only after a connection that did not fail at once.
  FSocket->connectTimer.start(kConnectTimeoutMs);
  return true;
}

void TcpPort::close() {
  // A close the owner asked for is no failure: the socket's signals of it
  // are not told.
  FLive = false;
  FSocket->connectTimer.stop();
  if (FSocket->socket) FSocket->socket->abort();
}

bool TcpPort::isOpen() const {
  // While connecting this is false, so write() refuses until the connection stands.
  return FSocket->socket && FSocket->socket->state() == NetSocket::State::Connected;
}

bool TcpPort::opening() const {
  return FSocket->socket && FSocket->socket->state() == NetSocket::State::Connecting;
}

bool TcpPort::write(const uint8_t* data, int count) {
  if (!isOpen()) {
    FError = QStringLiteral("%1: not connected").arg(NetPortName(FAddress));
    return false;
  }
  // A zero or negative count sends nothing and counts as success.
  if (count < 1) return true;
  if (!FSocket->socket->write(reinterpret_cast<const char*>(data), count)) {
    FError = FSocket->socket->errorString();
    return false;
  }
  return true;
}

bool TcpPort::writePending() const {
  return FSocket->socket && FSocket->socket->writePending();
}

void TcpPort::readAvailable() {
  for (;;) {
    // At most 1024 bytes per pass, so the size always fits the uint16_t handed to onDataArrived.
    const QByteArray got = FSocket->socket->read(1024);
    if (got.isEmpty()) break;
    if (onDataArrived)
      onDataArrived(reinterpret_cast<const uint8_t*>(got.constData()), static_cast<uint16_t>(got.size()));
    if (!isOpen()) break;  // a handler may close the port
  }
}

int TcpPort::drainInput() {
  return isOpen() ? FSocket->socket->drain() : 0;
}

std::unique_ptr<Framing> TcpPort::makeFraming() const {
  if (FFraming == NetFraming::RtuOverTcp) return std::make_unique<RtuFraming>();
  return std::make_unique<MbapFraming>();
}

void TcpPort::fail(const QString& reason) {
  // A broken connection reports an error and then its disconnection: told once.
  if (!FLive) return;
  // Closing first clears FLive, so a re-entrant second report returns at the top.
  close();
  FError = reason;
  if (onFailure && !FInOpen) onFailure(reason);
}

void RegisterNetworkPorts() {
  // The name and the second string given to each factory are ignored; only the prefix chooses the
  // port type.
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
