// The link's queues, buffers and counters as the scheduler sees them, for
// tests that stand in for it: sending a queued request by taking it out,
// setting the second counter, placing received bytes.
#pragma once

#include "link/CommLayer.h"

namespace kelvara::test {

struct LinkInternals {
  static std::deque<CommandItem>& commandQueue(CommLayer& c) { return c.commandQueue; }
  static std::vector<CommandItem>& cyclicQueue(CommLayer& c) { return c.cyclicQueue; }
  static int32_t& cyclicCursor(CommLayer& c) { return c.cyclicCursor; }
  static std::array<uint8_t, 256>& sendBuf(CommLayer& c) { return c.sendBuf; }
  static std::array<uint8_t, 256>& recvBuf(CommLayer& c) { return c.recvBuf; }
  static LinkCounters& counters(CommLayer& c) { return c.FCounters; }
};

}  // namespace kelvara::test
