// The network module's entry (kelvara-net): the TCP and UDP ports' sockets
// on Qt Network, loaded when the first network port is made.
#include <sys/socket.h>

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtGlobal>

#include "link/NetSocket.h"

namespace {

using kelvara::NetSocket;

// What the TCP and UDP sockets share: the state, errors, writes and the
// callbacks of Qt's socket.
template <class Socket>
class QtSocket : public NetSocket {
 public:
  QtSocket() {
    QObject::connect(&FSocket, &QAbstractSocket::connected, &FSocket, [this] {
      connected();
      if (onConnected) onConnected();
    });
    QObject::connect(&FSocket, &QAbstractSocket::readyRead, &FSocket, [this] {
      if (onReadyRead) onReadyRead();
    });
    QObject::connect(&FSocket, &QAbstractSocket::disconnected, &FSocket, [this] {
      if (onDisconnected) onDisconnected();
    });
    QObject::connect(&FSocket, &QAbstractSocket::errorOccurred, &FSocket, [this](QAbstractSocket::SocketError) {
      if (onError) onError();
    });
  }
  ~QtSocket() override {
    // No callbacks into a half-destroyed owner while the socket shuts down.
    QObject::disconnect(&FSocket, nullptr, nullptr, nullptr);
    FSocket.abort();
  }

  void connectToHost(const QString& host, uint16_t port) override { FSocket.connectToHost(host, port); }
  void abort() override { FSocket.abort(); }
  State state() const override {
    switch (FSocket.state()) {
      case QAbstractSocket::HostLookupState:
      case QAbstractSocket::ConnectingState: return State::Connecting;
      case QAbstractSocket::ConnectedState: return State::Connected;
      default: return State::Closed;
    }
  }
  QString errorString() const override { return FSocket.errorString(); }
  bool write(const char* data, int count) override {
    if (FSocket.write(data, count) != count) return false;
    FSocket.flush();
    return true;
  }
  bool writePending() const override { return FSocket.bytesToWrite() > 0; }

 protected:
  virtual void connected() {}
  Socket FSocket;
};

class TcpSocket : public QtSocket<QTcpSocket> {
 public:
  QByteArray read(int most) override { return FSocket.read(most); }
  bool hasPending() const override { return FSocket.bytesAvailable() > 0; }
  int drain() override {
    if (FSocket.state() != QAbstractSocket::ConnectedState) return 0;
    // What Qt has read and nobody took, and what the system holds that Qt
    // has not read yet.
    int dropped = static_cast<int>(FSocket.readAll().size());
    char buf[512];
    for (;;) {
      const ssize_t n = ::recv(static_cast<int>(FSocket.socketDescriptor()), buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      dropped += static_cast<int>(n);
    }
    return dropped;
  }

 private:
  // Requests are small and each waits for its answer: Nagle's delay would
  // hold every one of them back.
  void connected() override { FSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1); }
};

class UdpSocket : public QtSocket<QUdpSocket> {
 public:
  QByteArray read(int) override {
    return FSocket.hasPendingDatagrams() ? FSocket.receiveDatagram().data() : QByteArray();
  }
  bool hasPending() const override { return FSocket.hasPendingDatagrams(); }
  int drain() override {
    int dropped = 0;
    while (FSocket.hasPendingDatagrams()) dropped += static_cast<int>(FSocket.receiveDatagram().data().size());
    return dropped;
  }
};

NetSocket* makeSocket(NetSocket::Kind kind) {
  if (kind == NetSocket::Kind::Udp) return new UdpSocket;
  return new TcpSocket;
}

}  // namespace

extern "C" Q_DECL_EXPORT const kelvara::NetModule* kelvara_net_module(int callerVersion) {
  static const kelvara::NetModule module{kelvara::kNetModuleVersion, makeSocket};
  return callerVersion == kelvara::kNetModuleVersion ? &module : nullptr;
}
