// The serial line of the virtual drives: cuts the master's bytes into
// requests, lets every drive answer, and adds what a real line does to the
// answers: the time the bytes take at the baud rate, and (on request) lost,
// corrupted, late, split or noisy answers. Plain C++ without Qt; the hosts
// (a pseudo-terminal process or the in-process port) deliver the answers at
// the times given.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/VirtualDrive.h"

namespace kelvara::sim {

struct LineTiming {
  bool emulate = false;  // answers take as long as on a real line
  int baud = 9600;
  int bitsPerChar = 10;       // start + 8 data + stop; 11 with parity or two stop bits
  double turnaroundMs = 1.0;  // from the end of the request's quiet time to the answer's first bit
  double charMs() const { return 1000.0 * bitsPerChar / std::max(1, baud); }
};

// The character format of one end of the line: what the drives were set
// up for, or what the master's port was opened with.
struct LineSetting {
  enum class Parity : uint8_t { None, Odd, Even };
  int baud = 9600;
  Parity parity = Parity::None;
  bool operator==(const LineSetting& o) const { return baud == o.baud && parity == o.parity; }
  bool operator!=(const LineSetting& o) const { return !(*this == o); }
};

// What a receiver set to `to` makes of bytes sent at `from`: the bytes
// themselves at the same setting; otherwise garbage, as a UART sampling at
// the wrong rate or framing sees it. Deterministic; a faster sender leaves
// fewer characters, a slower one more (one at least), and the result is
// never a frame with a correct CRC.
std::vector<uint8_t> Garble(const uint8_t* data, std::size_t count, const LineSetting& from, const LineSetting& to);

struct LineFaults {
  double drop = 0;      // fraction of answers lost
  double badCrc = 0;    // fraction of answers with a broken CRC
  int lateMs = 0;       // extra delay of every answer
  int repeatMs = 0;     // every answer comes again this much later (a gateway that repeats); 0: once
  bool split = false;   // answers arrive in pieces
  int garbage = 0;      // noise bytes before every answer
  bool silent = false;  // nobody answers (cable pulled)
};

// The most noise bytes an answer can be given: more would not fit the
// master's receive buffer beside the answer anyway.
constexpr int kMaxGarbage = 64;

struct Delivery {
  int64_t atUs = 0;  // on the line's clock, in microseconds
  std::vector<uint8_t> bytes;
};

class SimLine {
 public:
  // Microseconds, monotonic: the line keeps its timing to the microsecond
  // (a character at 115200 baud takes 87 us).
  using MicroClock = std::function<int64_t()>;
  explicit SimLine(MicroClock clock);

  VirtualDrive* add(std::unique_ptr<VirtualDrive> drive);
  VirtualDrive* drive(uint8_t station) const;
  const std::vector<std::unique_ptr<VirtualDrive>>& drives() const { return FDrives; }

  // Bytes from the master; returns the answers and when they arrive.
  std::vector<Delivery> receive(const uint8_t* data, std::size_t count);
  // Whether bytes of an unknown request wait for the line to fall quiet,
  // and how long that quiet must be (3.5 characters).
  bool waitingForQuiet() const { return !FFramer.empty(); }
  double quietMs() const;
  std::vector<Delivery> lineQuiet();

  // One line of the control channel, e.g. "trip 1 14", "silent on",
  // "drop 0.2", "status"; returns the reply.
  std::string control(const std::string& line);

  LineTiming timing;
  LineFaults faults;
  // The setting every drive of the line was given. Unset: the drives take
  // whatever the master sends. Set: a request sent at another baud rate or
  // parity reaches them as garbage, and nobody answers it.
  std::optional<LineSetting> served;
  // The setting the master's port was opened with, as its host last saw it.
  LineSetting master;
  // Every request frame that reached the drives, as they got it: what tests
  // count to know what really went out on the line.
  std::function<void(const uint8_t* frame, std::size_t count)> onRequest;

  // Fastest possible exchange of a request and its answer on this line, in
  // milliseconds: both frames and the 3.5-character gaps after them.
  double idealExchangeMs(std::size_t requestBytes, std::size_t answerBytes) const;

 private:
  void answer(const uint8_t* frame, std::size_t count, std::vector<Delivery>& out);
  double random();  // 0 .. 1

  MicroClock FClock;
  std::vector<std::unique_ptr<VirtualDrive>> FDrives;
  RequestFramer FFramer;
  int64_t FLineFreeAt = 0;  // end of the quiet time after the last answer, in us
  uint32_t FRandom = 0x2545F491u;
};

}  // namespace kelvara::sim
