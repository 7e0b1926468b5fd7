/*
 * Sends Modbus UDP through a datagram NetSocket aimed at one host, following the same pattern as
 * TcpPort but with no timer and no connection wait. open() returns at once, giving false if the
 * socket reports an error while it is being aimed. readAvailable() passes a datagram on only when
 * it is exactly one MBAP frame, and reports any other datagram through onDropped. fail() uses
 * FLive and FInOpen as TcpPort does, so a failure is reported once and never from inside open().
 */
#include "link/UdpPort.h"

#include "link/Mbap.h"
#include "link/NetSocket.h"

namespace kelvara {

struct UdpPort::Socket {
  std::unique_ptr<NetSocket> socket;  // null when the network module cannot be used
  QString missing;                    // why
};

UdpPort::UdpPort() : FSocket(std::make_unique<Socket>()) {
  FSocket->socket = MakeNetSocket(NetSocket::Kind::Udp, &FSocket->missing);
  NetSocket* socket = FSocket->socket.get();
  if (!socket) return;
  socket->onReadyRead = [this] { readAvailable(); };
  socket->onError = [this, socket] {
    fail(QStringLiteral("%1: %2").arg(NetPortName(FAddress), socket->errorString()));
  };
}

UdpPort::~UdpPort() {
  // The callbacks are cleared before close(), so nothing from the abort reaches an owner that is
  // being destroyed.
  if (NetSocket* socket = FSocket->socket.get()) socket->onReadyRead = socket->onError = nullptr;
  close();
}

bool UdpPort::open(const SerialSettings& settings) {
  close();
  if (!ParseNetAddress(settings.portName, FAddress, &FError)) return false;
  if (FAddress.framing != NetFraming::ModbusUdp) {
    FError = QStringLiteral("%1: not a udp:// name").arg(settings.portName.trimmed());
    return false;
  }
  if (!FSocket->socket) {
    FError = QStringLiteral("%1: %2").arg(NetPortName(FAddress), FSocket->missing);
    return false;
  }
  FError.clear();
  // FLive is set first, so an error reported during connectToHost clears it through fail(). The
  // return value then reflects that, with FInOpen having held back onFailure.
  FLive = true;
  FInOpen = true;
  // Aimed at one host: only its datagrams come in, and the system tells
  // when nothing listens there.
  FSocket->socket->connectToHost(FAddress.host, FAddress.port);
  FInOpen = false;
  return FLive;
}

void UdpPort::close() {
  // FLive is cleared before the abort, so the socket's signals from it are not taken for a
  // failure.
  FLive = false;
  if (FSocket->socket) FSocket->socket->abort();
}

bool UdpPort::isOpen() const {
  return FSocket->socket && FSocket->socket->state() == NetSocket::State::Connected;
}

bool UdpPort::write(const uint8_t* data, int count) {
  if (!isOpen()) {
    FError = QStringLiteral("%1: not open").arg(NetPortName(FAddress));
    return false;
  }
  // An empty write sends no datagram and counts as success.
  if (count < 1) return true;
  if (!FSocket->socket->write(reinterpret_cast<const char*>(data), count)) {
    FError = FSocket->socket->errorString();
    return false;
  }
  return true;
}

void UdpPort::readAvailable() {
  NetSocket& socket = *FSocket->socket;
  // isOpen() is checked before each datagram, because a handler called below may close the port.
  while (isOpen() && socket.hasPending()) {
    const QByteArray d = socket.read(0);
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
  return isOpen() ? FSocket->socket->drain() : 0;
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
