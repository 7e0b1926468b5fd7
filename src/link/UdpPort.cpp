#include "link/UdpPort.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "link/Mbap.h"

namespace kelvara {

struct UdpPort::Socket {
  QUdpSocket socket;
};

UdpPort::UdpPort() : FSocket(std::make_unique<Socket>()) {
  QUdpSocket* socket = &FSocket->socket;
  QObject::connect(socket, &QUdpSocket::readyRead, socket, [this] { readAvailable(); });
  QObject::connect(socket, &QUdpSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError) {
    fail(QStringLiteral("%1: %2").arg(NetPortName(FAddress), socket->errorString()));
  });
}

UdpPort::~UdpPort() {
  QObject::disconnect(&FSocket->socket, nullptr, nullptr, nullptr);
  close();
}

bool UdpPort::open(const SerialSettings& settings) {
  close();
  if (!ParseNetAddress(settings.portName, FAddress, &FError)) return false;
  if (FAddress.framing != NetFraming::ModbusUdp) {
    FError = QStringLiteral("%1: not a udp:// name").arg(settings.portName.trimmed());
    return false;
  }
  FError.clear();
  FLive = true;
  FInOpen = true;
  // Aimed at one host: only its datagrams come in, and the system tells
  // when nothing listens there.
  FSocket->socket.connectToHost(FAddress.host, FAddress.port);
  FInOpen = false;
  return FLive;
}

void UdpPort::close() {
  FLive = false;
  FSocket->socket.abort();
}

bool UdpPort::isOpen() const {
  return FSocket->socket.state() == QAbstractSocket::ConnectedState;
}

bool UdpPort::write(const uint8_t* data, int count) {
  if (!isOpen()) {
    FError = QStringLiteral("%1: not open").arg(NetPortName(FAddress));
    return false;
  }
  if (count < 1) return true;
  if (FSocket->socket.write(reinterpret_cast<const char*>(data), count) != count) {
    FError = FSocket->socket.errorString();
    return false;
  }
  return true;
}

void UdpPort::readAvailable() {
  QUdpSocket& socket = FSocket->socket;
  while (isOpen() && socket.hasPendingDatagrams()) {
    const QByteArray d = socket.receiveDatagram().data();
    if (d.isEmpty()) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(d.constData());
    const int n = static_cast<int>(d.size());
    // A datagram is one frame: one that is not, whole, is dropped as it
    // came rather than joined to the next.
    if (MbapFrame(bytes, n) != n) {
      if (onDropped) onDropped(Dropped::NoFrame, bytes, n);
      continue;
    }
    if (onDataArrived) onDataArrived(bytes, static_cast<uint16_t>(n));
  }
}

int UdpPort::drainInput() {
  if (!isOpen()) return 0;
  int dropped = 0;
  QUdpSocket& socket = FSocket->socket;
  while (socket.hasPendingDatagrams()) dropped += static_cast<int>(socket.receiveDatagram().data().size());
  return dropped;
}

std::unique_ptr<Framing> UdpPort::makeFraming() const {
  return std::make_unique<MbapFraming>();
}

void UdpPort::fail(const QString& reason) {
  if (!FLive) return;
  close();
  FError = reason;
  if (onFailure && !FInOpen) onFailure(reason);
}

}  // namespace kelvara
