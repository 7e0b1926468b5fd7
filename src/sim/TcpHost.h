// Serves a SimLine over TCP, as a drive with an Ethernet port or a
// serial-to-Ethernet gateway would: Modbus TCP (MBAP frames, the unit
// identifier naming the station) or RTU frames passed through as they are.
// Several clients may be connected; their requests take turns on the one
// line, each answered on its own connection once the one before has had
// its answer. Control lines are read and answered as by PtyHost, plus
// "kick", which breaks every client's connection.
//
// On Modbus TCP the host stands where a gateway stands, between the socket
// and the line: the line's faults reach the client as a gateway passes them
// on. A lost or late answer is lost or late, an answer in pieces arrives in
// pieces, an answer with a broken CRC is not passed on (the client times
// out) and noise before an answer is filtered out.
#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/ModbusSlave.h"
#include "sim/SimLine.h"

namespace kelvara::sim {

class TcpHost {
 public:
  enum class Mode { ModbusTcp, RtuOverTcp };

  TcpHost(SimLine& line, Mode mode) : FLine(line), FMode(mode) {}
  ~TcpHost();
  TcpHost(const TcpHost&) = delete;
  TcpHost& operator=(const TcpHost&) = delete;

  // Most clients connected at once; more are turned away.
  static constexpr int kMaxClients = 8;

  // Listens on 127.0.0.1:`port` (0: a free port the system picks); false
  // with `error` set on failure.
  bool listen(uint16_t port, std::string* error = nullptr);
  uint16_t port() const { return FPort; }
  // The name a client opens: tcp://127.0.0.1:PORT or rtu+tcp://127.0.0.1:PORT.
  std::string portName() const;

  // Serves until `stop` becomes non-zero (see PtyHost::serve).
  void serve(const volatile std::sig_atomic_t& stop, int controlIn = -1, int controlOut = -1);

  // The answers a Modbus TCP request gets, from what the line delivered
  // for it (one request's answer, possibly in pieces, with noise or a
  // broken CRC): one MBAP frame, or nothing.
  static std::vector<Delivery> MbapAnswer(uint16_t transaction, uint8_t unit, const std::vector<Delivery>& rtu);
  // A Modbus TCP request's unit and PDU as a gateway puts them on the line:
  // an RTU frame with its CRC.
  static std::vector<uint8_t> RtuRequest(uint8_t unit, const uint8_t* pdu, int pduLength);

 private:
  struct Client {
    int fd = -1;
    int id = 0;
    std::vector<uint8_t> in;  // Modbus TCP bytes not yet a whole frame
    RequestFramer framer;     // RTU over TCP: the client's bytes cut into requests
    int64_t quietAt = -1;     // RTU over TCP: when a request of unknown length is whole
  };
  // A request waiting for its turn on the line.
  struct Request {
    int client = 0;
    uint16_t transaction = 0;
    std::vector<uint8_t> rtu;  // as it goes on the line, CRC included
  };
  struct Answer {
    int client = 0;
    Delivery delivery;
  };

  void accept();
  void drop(int id);
  Client* client(int id);
  void received(Client& c, const uint8_t* data, std::size_t count);
  // Puts the next waiting request on the line once the one before has had
  // its answer (or its time to get one).
  void nextRequest(int64_t now);
  void send(int id, const std::vector<uint8_t>& bytes);
  std::string control(const std::string& line);

  SimLine& FLine;
  Mode FMode;
  int FListen = -1;
  uint16_t FPort = 0;
  int FNextId = 1;
  std::vector<std::unique_ptr<Client>> FClients;
  std::deque<Request> FWaiting;
  std::vector<Answer> FPending;  // in time order
  int64_t FLineBusyUntil = 0;    // the request on the line has had its answer by then
};

}  // namespace kelvara::sim
