// The link on an in-memory line with a V7111 drive behind it that answers
// each request after a delay the test chooses, counted in scheduler ticks
// (10 ms). The scheduler is driven by hand: nothing here waits for a clock.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/DeviceClass.h"
#include "link/ValueFormat.h"
#include "support/frames.h"
#include "support/link_fixture.h"

namespace kelvara::test {

constexpr uint16_t kState = 0x3000;  // V7111: 3 = stopped
constexpr uint16_t kFault = 0x8000;  // V7111: 0 = no fault

struct FaultyLine : MemoryLink {
  FaultyLine() {
    drive = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("V7111"), QStringLiteral("01")));
    regs = {{kState, 3}, {kFault, 0}, {0x1000, 0x1111}, {0x1001, 0x2222}, {0x2000, 0}, {0x2001, 0}};
    port->onWritten = [this](const uint8_t* d, int n) {
      const std::vector<uint8_t> request(d, d + n);
      requests.push_back(request);
      std::vector<uint8_t> a = answer(request);
      if (a.empty()) return;
      // The test's choice: a delay, or -1 for an answer it delivers itself
      // (through `due` or `at`) or not at all.
      const int delay = delayOf ? delayOf(static_cast<int>(requests.size()) - 1, request) : 2;
      if (delay >= 0) due.emplace_back(now + delay, std::move(a));
    };
  }

  // What the drive answers: the echo of a write (0x06, 0x10), the registers
  // of a read, exception 2 for a register in `refuse`.
  std::vector<uint8_t> answer(const std::vector<uint8_t>& q) {
    if (q.size() < 6) return {};
    const uint16_t reg = static_cast<uint16_t>(q[2] << 8 | q[3]);
    const uint16_t value = static_cast<uint16_t>(q[4] << 8 | q[5]);
    if (refuse.count(reg)) return withCrc({q[0], static_cast<uint8_t>(q[1] | 0x80), 0x02});
    if (q[1] == 0x06) {
      regs[reg] = value;
      return withCrc({q.begin(), q.begin() + 6});
    }
    if (q[1] == 0x10 && q.size() >= 11) {
      regs[reg] = static_cast<uint16_t>(q[7] << 8 | q[8]);
      regs[static_cast<uint16_t>(reg + 1)] = static_cast<uint16_t>(q[9] << 8 | q[10]);
      return withCrc({q.begin(), q.begin() + 6});
    }
    std::vector<uint8_t> a{q[0], 0x03, static_cast<uint8_t>(2 * value)};
    for (uint16_t k = 0; k < value; ++k) {
      const uint16_t v = regs[static_cast<uint16_t>(reg + k)];
      a.push_back(static_cast<uint8_t>(v >> 8));
      a.push_back(static_cast<uint8_t>(v));
    }
    return withCrc(a);
  }

  // Runs the scheduler; answers due at a tick arrive just before it.
  void run(int n, const std::function<void()>& afterTick = {}) {
    for (int i = 0; i < n; ++i) {
      deliverDue();
      link->tick();
      ++now;
      if (afterTick) afterTick();
    }
  }
  void deliverDue() {
    takeDue(actions, [](const std::function<void()>& action) { action(); });
    takeDue(due, [this](const std::vector<uint8_t>& bytes) { port->feed(withNoise(bytes)); });
  }
  // Takes the entries due by now out of `list`, in order, and hands each on.
  template <typename T, typename F>
  void takeDue(std::vector<std::pair<int, T>>& list, const F& handOn) {
    for (size_t k = 0; k < list.size();) {
      if (list[k].first > now) {
        ++k;
        continue;
      }
      const T entry = std::move(list[k].second);
      list.erase(list.begin() + static_cast<long>(k));
      handOn(entry);
    }
  }
  std::vector<uint8_t> withNoise(std::vector<uint8_t> bytes) const {
    bytes.insert(bytes.begin(), noise.begin(), noise.end());
    return bytes;
  }
  // Something the line does at a tick, just before the tick (the port going
  // away, say).
  void at(int tick, std::function<void()> action) { actions.emplace_back(tick, std::move(action)); }

  // The drive's shown state and fault are its own, or not known yet; the
  // first time they are not is kept for the report.
  void expectHealthyValues() {
    const uint16_t state = drive->getvLVal(kState), fault = drive->getvLVal(kFault);
    if ((state == 3 || state == kNoValue) && (fault == 0 || fault == kNoValue)) return;
    if (wrongShows++ == 0)
      firstWrong =
          "state " + std::to_string(state) + ", fault " + std::to_string(fault) + " at tick " + std::to_string(now);
  }

  void pollStateAndFault() {
    comm->QueueCommand(1, 0x03, kState, 1, 89);
    comm->QueueCommand(1, 0x03, kFault, 1, 89);
  }
  int sentTo(uint16_t reg, uint8_t function) const {
    int n = 0;
    for (const auto& q : requests) n += q[1] == function && (q[2] << 8 | q[3]) == reg;
    return n;
  }

  TDeviceClass* drive = nullptr;
  std::map<uint16_t, uint16_t> regs;
  std::set<uint16_t> refuse;  // registers answered with exception 2
  std::function<int(int index, const std::vector<uint8_t>& request)> delayOf;
  std::vector<uint8_t> noise;
  int wrongShows = 0;
  std::string firstWrong;
  std::vector<std::vector<uint8_t>> requests;
  std::vector<std::pair<int, std::vector<uint8_t>>> due;
  std::vector<std::pair<int, std::function<void()>>> actions;
  int now = 0;
};

}  // namespace kelvara::test
