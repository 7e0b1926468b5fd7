// Serves a SimLine over Modbus UDP, as a drive with an Ethernet port that
// speaks it: each datagram holds one MBAP request, and each answer goes
// back to its sender in one datagram. Requests take turns on the one line
// as with TcpHost, and the line's faults reach the client as a gateway
// passes them on (TcpHost::MbapAnswer): a lost answer is lost, a late one
// late, one that came in pieces leaves whole once its last piece is in (a
// datagram is never split), a broken CRC and noise are filtered out.
// Datagrams that are no MBAP frame are dropped, as a server drops them.
// Control lines are read and answered as by PtyHost.
#pragma once

#include <netinet/in.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/SimLine.h"

namespace kelvara::sim {

class UdpHost {
 public:
  explicit UdpHost(SimLine& line) : FLine(line) {}
  ~UdpHost();
  UdpHost(const UdpHost&) = delete;
  UdpHost& operator=(const UdpHost&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port the system picks); false with
  // `error` set on failure.
  bool listen(uint16_t port, std::string* error = nullptr);
  uint16_t port() const { return FPort; }
  // The name a client opens: udp://127.0.0.1:PORT.
  std::string portName() const;

  // Serves until `stop` becomes non-zero (see PtyHost::serve).
  void serve(const volatile std::sig_atomic_t& stop, int controlIn = -1, int controlOut = -1);

 private:
  struct Request {
    sockaddr_in from{};
    uint16_t transaction = 0;
    std::vector<uint8_t> rtu;  // as it goes on the line, CRC included
  };
  struct Answer {
    sockaddr_in to{};
    int64_t atUs = 0;
    std::vector<uint8_t> datagram;
  };

  void received(const sockaddr_in& from, const uint8_t* data, std::size_t count);
  void nextRequest(int64_t now);

  SimLine& FLine;
  int FSocket = -1;
  uint16_t FPort = 0;
  std::deque<Request> FWaiting;
  std::vector<Answer> FPending;  // in time order
  int64_t FLineBusyUntil = 0;
};

}  // namespace kelvara::sim
