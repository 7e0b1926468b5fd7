#include "link/TcpPort.h"

#include <sys/socket.h>

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "link/Crc16.h"
#include "link/Mbap.h"
#include "link/PortFactory.h"

namespace kelvara {

struct TcpPort::Socket {
  QTcpSocket socket;
  QTimer connectTimer;
};

TcpPort::TcpPort() : FSocket(std::make_unique<Socket>()) {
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
  FIn.clear();
  FAwaiting = false;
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
  if (FAddress.framing == NetFraming::ModbusTcp) {
    // The frame as the link made it: station, PDU and (for every queued
    // request, and a hand frame typed with it) the CRC, which Modbus TCP
    // leaves to TCP.
    int pduLength = count - 1;
    if (count >= 4) {
      const uint16_t crc = Crc16(data, static_cast<std::size_t>(count - 2));
      if (data[count - 2] == (crc & 0xFF) && data[count - 1] == (crc >> 8)) pduLength = count - 3;
    }
    uint8_t frame[kMbapHeader + kMaxMbapPdu];
    const auto transaction = static_cast<uint16_t>(FTransaction + 1);
    const int n = MbapEncode(transaction, data[0], data + 1, pduLength, frame, sizeof frame);
    if (n == 0) {
      FError = QStringLiteral("a request of %1 bytes does not fit a Modbus TCP frame").arg(count);
      return false;
    }
    if (socket.write(reinterpret_cast<const char*>(frame), n) != n) {
      FError = socket.errorString();
      return false;
    }
    FTransaction = transaction;
    FAwaiting = true;
    FWrittenWire.assign(frame, frame + n);
  } else if (socket.write(reinterpret_cast<const char*>(data), count) != count) {
    FError = socket.errorString();
    return false;
  } else {
    FWrittenWire.clear();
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
    const auto* bytes = reinterpret_cast<const uint8_t*>(buf);
    if (FAddress.framing == NetFraming::RtuOverTcp) {
      if (onDataArrived) onDataArrived(bytes, static_cast<uint16_t>(n));
    } else {
      FIn.insert(FIn.end(), bytes, bytes + n);
      takeMbap();
    }
    if (!isOpen()) break;  // a handler may close the port
  }
}

namespace {

// A PDU whole by its own shape: an exception, a read answer with as many
// bytes as it counts, a write's echo. Other functions pass as they are.
bool wholeAnswerPdu(const uint8_t* pdu, int n) {
  if (n < 2) return false;
  const uint8_t f = pdu[0];
  if (f & 0x80) return n == 2;
  if (f == 0x03) return n == 2 + pdu[1];
  if (f == 0x06 || f == 0x10) return n == 5;
  return true;
}

}  // namespace

void TcpPort::takeMbap() {
  for (;;) {
    MbapUnit u;
    const int n = MbapFrame(FIn.data(), static_cast<int>(FIn.size()), &u);
    if (n == 0) return;
    if (n < 0) {
      // The stream is out of step: no later frame boundary can be trusted.
      FNoise += static_cast<uint32_t>(FIn.size());
      const std::vector<uint8_t> dropped = std::move(FIn);
      FIn.clear();
      if (onDropped) onDropped(Dropped::NoFrame, dropped.data(), static_cast<int>(dropped.size()));
      return;
    }
    const std::vector<uint8_t> frame(FIn.begin(), FIn.begin() + n);
    FIn.erase(FIn.begin(), FIn.begin() + n);
    if (!FAwaiting || u.transaction != FTransaction) {
      ++FStale;
      if (onDropped)
        onDropped(Dropped::LateAnswer, frame.data(), n);
      else
        FStaleBytes += n;
      if (!isOpen()) return;
      continue;
    }
    const uint8_t* pdu = frame.data() + kMbapHeader;
    if (!wholeAnswerPdu(pdu, u.pduLength)) {
      // The request may still be answered in full; this is no answer.
      FNoise += static_cast<uint32_t>(n);
      if (onDropped) onDropped(Dropped::ShortFrame, frame.data(), n);
      if (!isOpen()) return;
      continue;
    }
    FAwaiting = false;
    FAnswerWire = frame;
    uint8_t rtu[1 + kMaxMbapPdu + 2];
    rtu[0] = u.unit;
    std::copy(pdu, pdu + u.pduLength, rtu + 1);
    const uint16_t crc = Crc16(rtu, 1 + static_cast<std::size_t>(u.pduLength));
    rtu[1 + u.pduLength] = static_cast<uint8_t>(crc & 0xFF);
    rtu[2 + u.pduLength] = static_cast<uint8_t>(crc >> 8);
    if (onDataArrived) onDataArrived(rtu, static_cast<uint16_t>(u.pduLength + 3));
    if (!isOpen()) return;
  }
}

int TcpPort::drainInput() {
  if (!isOpen()) return 0;
  // A frame not yet whole, what Qt has read and nobody took, what the
  // system holds that Qt has not read yet, and the late answers dropped.
  int dropped = static_cast<int>(FIn.size()) + FStaleBytes;
  FIn.clear();
  FStaleBytes = 0;
  QTcpSocket& socket = FSocket->socket;
  dropped += static_cast<int>(socket.readAll().size());
  char buf[512];
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(socket.socketDescriptor()), buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    dropped += static_cast<int>(n);
  }
  return dropped;
}

void TcpPort::fail(const QString& reason) {
  // A broken connection reports an error and then its disconnection: told once.
  if (!FLive) return;
  close();
  FError = reason;
  if (onFailure && !FInOpen) onFailure(reason);
}

void RegisterNetworkPorts() {
  const auto make = [](const QString&, const QString&) -> std::unique_ptr<SerialPort> {
    return std::make_unique<TcpPort>();
  };
  RegisterSerialPort(QStringLiteral("tcp:"), QStringLiteral("Modbus TCP: tcp://HOST[:PORT]"), make);
  RegisterSerialPort(QStringLiteral("rtu+tcp:"), QStringLiteral("RTU through a gateway: rtu+tcp://HOST:PORT"), make);
}

}  // namespace kelvara
