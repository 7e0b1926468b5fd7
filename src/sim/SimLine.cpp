/*
 * Carries the master's bytes to the virtual drives and turns their answers into timed deliveries.
 * receive and lineQuiet feed one RequestFramer, and each frame it yields goes to answer, which
 * lets every drive respond and then applies the faults and, when timing is emulated, the line
 * time. FLineFreeAt carries the end of the last answer's quiet gap from one request to the next.
 * control changes faults, timing and drive state between calls.
 */
#include "sim/SimLine.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "link/Crc16.h"

namespace kelvara::sim {

SimLine::SimLine(MicroClock clock) : FClock(std::move(clock)) {}

VirtualDrive* SimLine::add(std::unique_ptr<VirtualDrive> drive) {
  FDrives.push_back(std::move(drive));
  return FDrives.back().get();
}

VirtualDrive* SimLine::drive(uint8_t station) const {
  for (const auto& d : FDrives)
    if (d->station() == station) return d.get();
  return nullptr;
}

// Three shift-and-xor steps on the state, then its last five decimal digits as a fraction: a state
// of 123456789 gives 0.56789. Results stay below 1, so a drop or badcrc fraction of 1 always hits.
double SimLine::random() {
  FRandom ^= FRandom << 13;
  FRandom ^= FRandom >> 17;
  FRandom ^= FRandom << 5;
  return (FRandom % 100000) / 100000.0;
}

// At 9600 baud and 10 bits this is 3.5 × 1.042 = 3.65 ms; at 19200 baud the 1.82 ms are raised to
// the 2 ms floor.
double SimLine::quietMs() const {
  return std::max(2.0, 3.5 * timing.charMs());
}

double SimLine::idealExchangeMs(std::size_t requestBytes, std::size_t answerBytes) const {
  return (static_cast<double>(requestBytes + answerBytes) + 7.0) * timing.charMs();
}

// Example: 8 bytes sent at 19200 to a receiver at 9600 give ratio 0.5 and 4 output bytes, taken
// from source bytes 0, 2, 4 and 6; a different parity at equal baud keeps the length but still
// scrambles each byte.
std::vector<uint8_t> Garble(const uint8_t* data, std::size_t count, const LineSetting& from, const LineSetting& to) {
  if (from == to) return std::vector<uint8_t>(data, data + count);
  // Characters the receiver frames in the time the sender's bytes take.
  const double ratio = static_cast<double>(std::max(1, to.baud)) / std::max(1, from.baud);
  const std::size_t n = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(count * ratio)));
  std::vector<uint8_t> out(n);
  uint32_t mix = 0x9E3779B9u ^ static_cast<uint32_t>(from.baud * 31 + to.baud) ^
                 (static_cast<uint32_t>(from.parity) << 4) ^ static_cast<uint32_t>(to.parity);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = count ? data[(i * count) / n] : 0;
    mix = mix * 1103515245u + 12345u + b;
    // A start bit sampled in the middle of another character: mostly the
    // high bits of what passed, shifted.
    out[i] = static_cast<uint8_t>((b >> (1 + i % 3)) ^ (mix >> 24) ^ 0x80);
  }
  // Never a valid frame by chance: a wrong setting must not look right.
  if (n >= 4) {
    const uint16_t crc = Crc16(out.data(), n - 2);
    if (out[n - 2] == static_cast<uint8_t>(crc & 0xFF) && out[n - 1] == static_cast<uint8_t>(crc >> 8))
      out[n - 1] ^= 0x01;
  }
  return out;
}

std::vector<Delivery> SimLine::receive(const uint8_t* data, std::size_t count) {
  std::vector<Delivery> out;
  const auto onFrame = [&](const uint8_t* f, std::size_t n) { answer(f, n, out); };
  if (served && *served != master) {
    const std::vector<uint8_t> seen = Garble(data, count, master, *served);
    FFramer.feed(seen.data(), seen.size(), onFrame);
  } else {
    FFramer.feed(data, count, onFrame);
  }
  return out;
}

// Called after quietMs without new bytes: the framer gives up what it held back, and any frame it
// yields is answered as in receive.
std::vector<Delivery> SimLine::lineQuiet() {
  std::vector<Delivery> out;
  FFramer.silence([&](const uint8_t* f, std::size_t n) { answer(f, n, out); });
  return out;
}

void SimLine::answer(const uint8_t* frame, std::size_t count, std::vector<Delivery>& out) {
  // onRequest sees each frame before any drive or fault, so tests count requests even when nobody
  // answers.
  if (onRequest) onRequest(frame, count);
  const int64_t now = FClock();
  for (const auto& d : FDrives) {
    // handle runs even on a silent line, so a write still changes the drive; an empty answer means
    // the drive does not reply.
    std::vector<uint8_t> a = d->handle(frame, count);
    if (a.empty() || faults.silent) continue;
    // A random number is drawn only for a fault above zero, so enabling one fault shifts the draws
    // the others see.
    if (faults.drop > 0 && random() < faults.drop) continue;
    if (faults.badCrc > 0 && random() < faults.badCrc) a.back() ^= 0x5A;
    if (faults.garbage > 0) {
      std::vector<uint8_t> noisy;
      // The noise comes from the current random state without advancing it and goes in front of
      // the answer, so it adds to the answer's line time.
      for (int i = 0; i < faults.garbage; ++i) noisy.push_back(static_cast<uint8_t>(0x80 | (FRandom >> (i % 24))));
      a.insert(a.begin(), noisy.begin(), noisy.end());
    }
    // The answer is complete once the request has been received, the line
    // was quiet for 3.5 characters, the drive turned round and its own
    // bytes have passed. A request cannot start before the line has been
    // quiet for 3.5 characters after the previous answer.
    const double charUs = 1000.0 * timing.charMs();
    double us = 1000.0 * faults.lateMs;
    int64_t start = now;
    if (timing.emulate) {
      start = std::max(now, FLineFreeAt);
      // At 9600 baud, 10 bits and 1 ms turnaround, an 8-byte request with a 7-byte answer lands (8
      // + 3.5 + 7) × 1041.7 + 1000 ≈ 20271 us after start.
      us += (static_cast<double>(count) + 3.5 + static_cast<double>(a.size())) * charUs + 1000.0 * timing.turnaroundMs;
    }
    const int64_t at = start + std::llround(us);
    // The next answer starts no earlier than this one plus its 3.5-character gap; without
    // emulation only lateMs delays an answer.
    if (timing.emulate) FLineFreeAt = at + std::llround(3.5 * charUs);
    // Split takes precedence over repeat, and an answer of 3 bytes or fewer is never split.
    if (faults.split && a.size() > 3) {
      // Two pieces with a gap between them, as a slow USB adapter delivers.
      const std::size_t half = a.size() / 2;
      out.push_back({at, std::vector<uint8_t>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(half))});
      out.push_back({at + 5000, std::vector<uint8_t>(a.begin() + static_cast<std::ptrdiff_t>(half), a.end())});
    } else {
      out.push_back({at, a});
      if (faults.repeatMs > 0) out.push_back({at + 1000 * int64_t{faults.repeatMs}, std::move(a)});
    }
  }
}

std::string SimLine::control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  const auto onOff = [&](bool& flag) {
    std::string v;
    in >> v;
    flag = v == "on" || v == "1";
    return std::string("ok");
  };
  if (cmd == "trip" || cmd == "reset") {
    int station = -1, code = 0;
    if (!(in >> station)) station = -1;
    if (cmd == "trip" && !(in >> code)) code = 0;
    VirtualDrive* d = station >= 0 && station <= 255 ? drive(static_cast<uint8_t>(station)) : nullptr;
    if (!d) return "error: no drive at that station";
    if (cmd == "trip") {
      if (code <= 0 || code > 0xFFFF) return "error: fault code 1..65535 expected";
      d->trip(static_cast<uint16_t>(code));
    } else {
      d->resetFault();
    }
    return "ok";
  }
  if (cmd == "silent") return onOff(faults.silent);
  if (cmd == "split") return onOff(faults.split);
  if (cmd == "timing") return onOff(timing.emulate);
  if (cmd == "drop" || cmd == "badcrc") {
    double v = -1;
    if (!(in >> v)) v = -1;
    if (!(v >= 0 && v <= 1)) return "error: a fraction 0..1 expected";
    (cmd == "drop" ? faults.drop : faults.badCrc) = v;
    return "ok";
  }
  if (cmd == "late" || cmd == "garbage" || cmd == "baud" || cmd == "repeat") {
    int v = -1;
    if (!(in >> v)) v = -1;
    if (v < 0 || (cmd == "baud" && v < 50)) return "error: a number expected";
    if (cmd == "garbage" && v > kMaxGarbage)
      return "error: 0.." + std::to_string(kMaxGarbage) + " noise bytes expected";
    if (cmd == "late")
      faults.lateMs = v;
    else if (cmd == "repeat")
      faults.repeatMs = v;
    else if (cmd == "garbage")
      faults.garbage = v;
    else
      timing.baud = v;
    // When served is set the drives follow the new rate, so a master still at another rate is
    // heard as garbage; master itself is unchanged.
    if (cmd == "baud" && served) served->baud = v;
    return "ok";
  }
  if (cmd == "clear") {
    // Only the faults are reset; timing and served keep their values.
    faults = LineFaults();
    return "ok";
  }
  if (cmd == "status") {
    std::string s;
    for (const auto& d : FDrives) s += d->describe() + "\n";
    return s.empty() ? "no drives" : s.substr(0, s.size() - 1);
  }
  return "error: unknown command (trip, reset, silent, drop, badcrc, late, repeat, split, garbage, timing, baud, "
         "clear, status)";
}

}  // namespace kelvara::sim
