/*
 * Serves Modbus UDP on the loopback address and feeds the shared line one request at a time. Each
 * datagram that holds exactly one MBAP frame is rebuilt as an RTU request and queued. nextRequest
 * puts the next queued request on the line once the previous answer's last delivery time has
 * passed. It filters the line's deliveries through TcpHost::MbapAnswer, joins them into one
 * datagram, and files it in a time-ordered pending list. serve loops: it sends every due datagram,
 * starts queued requests, then polls the socket and the control input until the next due moment.
 */
#include "sim/UdpHost.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/Mbap.h"
#include "sim/PtyHost.h"
#include "sim/TcpHost.h"

namespace kelvara::sim {

UdpHost::~UdpHost() {
  if (FSocket >= 0) ::close(FSocket);
}

// With `port` 0 the system chooses the port, so getsockname reads back the port actually bound,
// and that is what FPort keeps.
bool UdpHost::listen(uint16_t port, std::string* error) {
  FSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // A failed socket() short-circuits before bind, so errno in the message comes from whichever
  // call failed first.
  if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (error) *error = "cannot bind 127.0.0.1:" + std::to_string(port) + " (UDP): " + std::strerror(errno);
    return false;
  }
  FPort = ntohs(a.sin_port);
  return true;
}

std::string UdpHost::portName() const {
  return "udp://127.0.0.1:" + std::to_string(FPort);
}

void UdpHost::received(const sockaddr_in& from, const uint8_t* data, std::size_t count) {
  MbapUnit u;
  // The frame must span the whole datagram; a short, malformed or over-long datagram gets no
  // answer at all.
  if (MbapFrame(data, static_cast<int>(count), &u) != static_cast<int>(count)) return;
  // The transaction number is kept to be echoed in the answer; unit and PDU become an RTU frame
  // with its CRC, as they would on a serial line.
  FWaiting.push_back({from, u.transaction, TcpHost::RtuRequest(u.unit, u.pdu, u.pduLength)});
}

void UdpHost::nextRequest(int64_t now) {
  // Can start several requests in one call: when an answer is lost, FLineBusyUntil stays at `now`,
  // so the next waiting request goes on the line at once.
  while (!FWaiting.empty() && now >= FLineBusyUntil) {
    const Request r = std::move(FWaiting.front());
    FWaiting.pop_front();
    std::vector<Delivery> answer = FLine.receive(r.rtu.data(), r.rtu.size());
    // If the line still waits for a quiet gap to close the request frame, the gap is ended here so
    // the whole answer is known now.
    if (FLine.waitingForQuiet())
      for (Delivery& d : FLine.lineQuiet()) answer.push_back(std::move(d));
    FLineBusyUntil = now;
    // The line stays busy until the answer's last piece is due. Example: pieces at now+3000 and
    // now+9000 keep the next request back until now+9000.
    for (const Delivery& d : answer) FLineBusyUntil = std::max(FLineBusyUntil, d.atUs);
    // The first byte of the RTU request is the unit, which the answer frame carries back.
    const std::vector<Delivery> frame = TcpHost::MbapAnswer(r.transaction, r.rtu[0], answer);
    // No MBAP frame means a lost or CRC-broken answer; nothing is sent and the client times out.
    if (frame.empty()) continue;
    // One datagram, sent when its last piece would have arrived.
    Answer a{r.from, frame.back().atUs, {}};
    for (const Delivery& d : frame) a.datagram.insert(a.datagram.end(), d.bytes.begin(), d.bytes.end());
    FPending.push_back(std::move(a));
    // stable_sort keeps answers due at the same moment in the order they were made.
    std::stable_sort(FPending.begin(), FPending.end(),
                     [](const Answer& x, const Answer& y) { return x.atUs < y.atUs; });
  }
}

void UdpHost::serve(const volatile std::sig_atomic_t& stop, int controlIn, int controlOut) {
  uint8_t buf[1024];
  std::string controlLine;
  while (!stop) {
    const int64_t now = MonotonicUs();
    // Every answer whose time has come leaves now, earliest first.
    while (!FPending.empty() && FPending.front().atUs <= now) {
      const Answer a = std::move(FPending.front());
      FPending.erase(FPending.begin());
      ::sendto(FSocket, a.datagram.data(), a.datagram.size(), 0, reinterpret_cast<const sockaddr*>(&a.to), sizeof a.to);
    }
    nextRequest(now);
    // The 100 ms cap bounds each wait, so a change of `stop` is seen within about that long.
    int64_t waitUs = 100000;
    if (!FPending.empty()) waitUs = std::min<int64_t>(waitUs, FPending.front().atUs - now);
    // Waiting requests need a wake-up when the line frees; either value may be zero or negative
    // when something is already due.
    if (!FWaiting.empty()) waitUs = std::min<int64_t>(waitUs, FLineBusyUntil - now);
    pollfd fds[2];
    const int r = WaitForInput(fds, FSocket, controlIn, waitUs);
    if (r < 0) {
      // An interrupted wait loops back so `stop` is checked again.
      if (errno == EINTR) continue;
      return;
    }
    if (r == 0) continue;
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      // A datagram longer than buf arrives cut to its first 1024 bytes.
      const ssize_t n = ::recvfrom(FSocket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) received(from, buf, static_cast<std::size_t>(n));
    }
    if (fds[1].revents & (POLLIN | POLLHUP))
      ReadControl(controlIn, controlOut, controlLine, [this](const std::string& l) { return FLine.control(l); });
  }
}

}  // namespace kelvara::sim
