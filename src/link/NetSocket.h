// The sockets under the TCP and UDP ports, made by the network module
// kelvara-net (Qt Network) when the first network port is opened, so that
// a program on serial lines maps no network library. QtCore only. A
// socket is aimed at one host; its callbacks come on the thread that made
// it, from its event loop.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace kelvara {

class NetSocket {
 public:
  enum class Kind { Tcp, Udp };
  enum class State { Closed, Connecting, Connected };

  virtual ~NetSocket() = default;

  // TCP: starts connecting (the host looked up first when it is a name).
  // UDP: binds and aims the socket at the host.
  virtual void connectToHost(const QString& host, uint16_t port) = 0;
  virtual void abort() = 0;
  virtual State state() const = 0;
  virtual QString errorString() const = 0;
  // What was written whole, sent at once (TCP: without Nagle's delay);
  // false when the socket did not take it all.
  virtual bool write(const char* data, int count) = 0;
  virtual bool writePending() const = 0;
  // TCP: what has come, in order, as much as fits. UDP: one datagram a call
  // (empty when none waits).
  virtual QByteArray read(int most) = 0;
  virtual bool hasPending() const = 0;
  // Drops what came and was not read, also what the system holds and Qt
  // has not read yet; returns the bytes dropped.
  virtual int drain() = 0;

  std::function<void()> onConnected;
  std::function<void()> onReadyRead;
  std::function<void()> onDisconnected;
  std::function<void()> onError;  // errorString() says what
};

// A socket of that kind, or null with `error` saying why the network module
// could not be used (missing, broken or of another version), in English as
// the ports' other errors are (PortErrorWords translates it).
std::unique_ptr<NetSocket> MakeNetSocket(NetSocket::Kind kind, QString* error);

// The network module's face: it exports one C function, kNetModuleEntry,
// that answers the table below when the caller's version is its own.
constexpr int kNetModuleVersion = 1;

struct NetModule {
  int version = kNetModuleVersion;
  NetSocket* (*makeSocket)(NetSocket::Kind kind) = nullptr;
};

constexpr const char* kNetModuleEntry = "kelvara_net_module";
using NetModuleEntry = const NetModule* (*)(int callerVersion);

}  // namespace kelvara
