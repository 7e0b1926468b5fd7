#include "sim/TcpHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "link/Crc16.h"
#include "link/Mbap.h"
#include "sim/PtyHost.h"

namespace kelvara::sim {

namespace {

// The length of the RTU answer of `unit` starting at `b`, read from its own
// bytes: 0 when it cannot be one or is cut short.
int rtuAnswerLength(const uint8_t* b, std::size_t avail, uint8_t unit) {
  // Exception answers are 5 bytes; function 0x03 carries its byte count in b[2], so {unit, 0x03,
  // 4, …} gives 5 + 4 = 9 bytes. Other functions are not recognised.
  if (avail < 5 || b[0] != unit) return 0;
  const uint8_t function = b[1];
  std::size_t n = 0;
  if (function & 0x80)
    n = 5;
  else if (function == 0x03)
    n = 5u + b[2];
  else if (function == 0x06 || function == 0x10)
    n = 8;
  else
    return 0;
  return n <= avail ? static_cast<int>(n) : 0;
}

}  // namespace

TcpHost::~TcpHost() {
  for (const auto& c : FClients) ::close(c->fd);
  if (FListen >= 0) ::close(FListen);
}

bool TcpHost::listen(uint16_t port, std::string* error) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // getsockname reads back the bound port, so a requested port 0 yields the one the system chose.
  if (FListen < 0 || ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 8) != 0 ||
      ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  FPort = ntohs(a.sin_port);
  return true;
}

std::string TcpHost::portName() const {
  return std::string(FMode == Mode::ModbusTcp ? "tcp://" : "rtu+tcp://") + "127.0.0.1:" + std::to_string(FPort);
}

void TcpHost::accept() {
  const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Clients beyond kMaxClients are accepted only to be closed at once.
  if (static_cast<int>(FClients.size()) >= kMaxClients) {
    ::close(fd);
    return;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto c = std::make_unique<Client>();
  c->fd = fd;
  c->id = FNextId++;
  FClients.push_back(std::move(c));
}

TcpHost::Client* TcpHost::client(int id) {
  for (const auto& c : FClients)
    if (c->id == id) return c.get();
  return nullptr;
}

void TcpHost::drop(int id) {
  for (auto it = FClients.begin(); it != FClients.end(); ++it)
    if ((*it)->id == id) {
      ::close((*it)->fd);
      FClients.erase(it);
      break;
    }
  // What was on its way to this client, or waiting for it, is nobody's now.
  std::erase_if(FWaiting, [id](const Request& r) { return r.client == id; });
  std::erase_if(FPending, [id](const Answer& a) { return a.client == id; });
}

void TcpHost::send(int id, const std::vector<uint8_t>& bytes) {
  Client* c = client(id);
  std::size_t done = 0;
  while (c && done < bytes.size()) {
    // send may write only part; the loop continues from where it stopped. MSG_NOSIGNAL turns a
    // closed peer into an error that drops the client instead of raising SIGPIPE.
    const ssize_t n = ::send(c->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      drop(id);
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

std::vector<uint8_t> TcpHost::RtuRequest(uint8_t unit, const uint8_t* pdu, int pduLength) {
  std::vector<uint8_t> rtu(static_cast<std::size_t>(pduLength) + 3);
  rtu[0] = unit;
  std::copy(pdu, pdu + pduLength, rtu.begin() + 1);
  // The CRC covers unit and PDU and goes low byte first: a 5-byte PDU gives an 8-byte frame.
  const uint16_t crc = Crc16(rtu.data(), static_cast<std::size_t>(pduLength) + 1);
  rtu[rtu.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
  rtu[rtu.size() - 1] = static_cast<uint8_t>(crc >> 8);
  return rtu;
}

std::vector<Delivery> TcpHost::MbapAnswer(uint16_t transaction, uint8_t unit, const std::vector<Delivery>& rtu) {
  std::vector<uint8_t> bytes;
  for (const Delivery& d : rtu) bytes.insert(bytes.end(), d.bytes.begin(), d.bytes.end());
  // The pieces are joined and scanned byte by byte, so leading noise is skipped; the first answer
  // of the unit with a correct CRC is used, and none found leaves the client without an answer.
  for (std::size_t o = 0; o < bytes.size(); ++o) {
    const int n = rtuAnswerLength(bytes.data() + o, bytes.size() - o, unit);
    if (n == 0) continue;
    const uint16_t crc = Crc16(bytes.data() + o, static_cast<std::size_t>(n - 2));
    if (bytes[o + n - 2] != (crc & 0xFF) || bytes[o + n - 1] != (crc >> 8)) continue;
    // The MBAP PDU leaves out the unit byte and the two CRC bytes: a 9-byte RTU answer gives a
    // 6-byte PDU.
    std::vector<uint8_t> frame(static_cast<std::size_t>(kMbapHeader + n - 3));
    MbapEncode(transaction, unit, bytes.data() + o + 1, n - 3, frame.data(), static_cast<int>(frame.size()));
    // One delivery sends the whole frame at its time; two or more send the two halves at the first
    // and last delivery times.
    const int64_t at = rtu.back().atUs;
    if (rtu.size() < 2) return {{at, std::move(frame)}};
    // An answer that reached the gateway in pieces leaves it in pieces.
    const auto half = static_cast<std::ptrdiff_t>(frame.size() / 2);
    return {{rtu.front().atUs, std::vector<uint8_t>(frame.begin(), frame.begin() + half)},
            {at, std::vector<uint8_t>(frame.begin() + half, frame.end())}};
  }
  return {};
}

void TcpHost::received(Client& c, const uint8_t* data, std::size_t count) {
  const int id = c.id;
  if (FMode == Mode::RtuOverTcp) {
    // RTU mode has no transaction, so 0 is stored; bytes the framer keeps set a quiet deadline
    // that serve checks.
    c.framer.feed(data, count, [&](const uint8_t* f, std::size_t n) {
      FWaiting.push_back({id, 0, std::vector<uint8_t>(f, f + n)});
    });
    c.quietAt = c.framer.empty() ? -1 : MonotonicUs() + std::llround(1000.0 * FLine.quietMs());
    return;
  }
  c.in.insert(c.in.end(), data, data + count);
  for (;;) {
    MbapUnit u;
    // MbapFrame gives a frame length, 0 for too few bytes or a negative value for bytes that are
    // no MBAP frame; several frames in one read are taken in turn.
    const int n = MbapFrame(c.in.data(), static_cast<int>(c.in.size()), &u);
    if (n == 0) return;
    if (n < 0) {
      // Not Modbus TCP: a server closes such a connection.
      drop(id);
      return;
    }
    FWaiting.push_back({id, u.transaction, RtuRequest(u.unit, u.pdu, u.pduLength)});
    c.in.erase(c.in.begin(), c.in.begin() + n);
  }
}

void TcpHost::nextRequest(int64_t now) {
  // Only one request is on the line at a time; the others wait in FWaiting in arrival order across
  // all clients.
  while (!FWaiting.empty() && now >= FLineBusyUntil) {
    const Request r = std::move(FWaiting.front());
    FWaiting.pop_front();
    std::vector<Delivery> answer = FLine.receive(r.rtu.data(), r.rtu.size());
    // The request is whole: one the line could not cut is whole too.
    if (FLine.waitingForQuiet())
      for (Delivery& d : FLine.lineQuiet()) answer.push_back(std::move(d));
    if (FMode == Mode::ModbusTcp) answer = MbapAnswer(r.transaction, r.rtu[0], answer);
    // The line stays busy until the latest delivery of this answer, or only until now when nobody
    // answered, so the next request can follow at once.
    FLineBusyUntil = now;
    for (Delivery& d : answer) {
      FLineBusyUntil = std::max(FLineBusyUntil, d.atUs);
      FPending.push_back({r.client, std::move(d)});
    }
    // The stable sort keeps answers with equal times in the order they were queued.
    std::stable_sort(FPending.begin(), FPending.end(),
                     [](const Answer& a, const Answer& b) { return a.delivery.atUs < b.delivery.atUs; });
  }
}

std::string TcpHost::control(const std::string& line) {
  // kick closes every client connection but keeps listening.
  if (line == "kick") {
    if (FClients.empty()) return "error: no client";
    while (!FClients.empty()) drop(FClients.front()->id);
    return "ok";
  }
  return FLine.control(line);
}

void TcpHost::serve(const volatile std::sig_atomic_t& stop, int controlIn, int controlOut) {
  uint8_t buf[1024];
  std::string controlLine;
  std::vector<pollfd> fds;
  std::vector<int> ids;
  while (!stop) {
    int64_t now = MonotonicUs();
    // Due answers go out first, earliest first, since FPending is sorted by time.
    while (!FPending.empty() && FPending.front().delivery.atUs <= now) {
      const Answer a = std::move(FPending.front());
      FPending.erase(FPending.begin());
      send(a.client, a.delivery.bytes);
    }
    for (const auto& c : FClients)
      if (c->quietAt >= 0 && now >= c->quietAt) {
        const int id = c->id;
        c->quietAt = -1;
        c->framer.silence([&](const uint8_t* f, std::size_t n) {
          FWaiting.push_back({id, 0, std::vector<uint8_t>(f, f + n)});
        });
      }
    nextRequest(now);
    // The wait is at most 100 ms and ends earlier at the next answer, at the line becoming free
    // for a waiting request, or at a quiet deadline.
    int64_t waitUs = 100000;
    if (!FPending.empty()) waitUs = std::min<int64_t>(waitUs, FPending.front().delivery.atUs - now);
    if (!FWaiting.empty()) waitUs = std::min<int64_t>(waitUs, FLineBusyUntil - now);
    for (const auto& c : FClients)
      if (c->quietAt >= 0) waitUs = std::min<int64_t>(waitUs, c->quietAt - now);
    waitUs = std::max<int64_t>(0, waitUs);
    const bool readControl = ControlReadable(controlIn);
    fds.clear();
    ids.clear();
    // fds holds the listener at 0, the control input at 1 when readable, then the clients in the
    // order of ids.
    fds.push_back({FListen, POLLIN, 0});
    if (readControl) fds.push_back({controlIn, POLLIN, 0});
    for (const auto& c : FClients) {
      fds.push_back({c->fd, POLLIN, 0});
      ids.push_back(c->id);
    }
    const timespec wait{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
    const int r = ::ppoll(fds.data(), fds.size(), &wait, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (r == 0) continue;
    const std::size_t first = readControl ? 2 : 1;
    // A client dropped earlier in this pass is no longer found by its id and is skipped.
    for (std::size_t i = first; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Client* c = client(ids[i - first]);
      if (!c) continue;
      const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
      // A read of 0 bytes is an orderly close; errors other than EINTR and EAGAIN drop the client
      // too.
      if (n > 0)
        received(*c, buf, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        drop(c->id);
    }
    if (fds[0].revents & POLLIN) accept();
    if (readControl && (fds[1].revents & (POLLIN | POLLHUP)))
      ReadControl(controlIn, controlOut, controlLine, [this](const std::string& l) { return control(l); });
  }
}

}  // namespace kelvara::sim
