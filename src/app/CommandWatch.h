// Requesters that wait for the answers of their own requests without
// blocking: a window queues a request, watches it here, and is called back
// when the link reports how it ended (answered, refused by the drive,
// answered with a bad CRC, lost). The session installs take() as the link's
// OnCommandEnd for the whole run.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/CommLayer.h"
#include "link/DevListClass.h"
#include "link/FrameWords.h"

namespace kelvara {

class CommandWatch {
 public:
  // Returns true when the requester tells the user how the request ended
  // (a refusal then stays out of the banner).
  using Handler = std::function<bool(CommandEnd end, const uint8_t* answer, int length)>;

  // Watches the next end of a queued request to `station` with `function`
  // at `reg`. The command queue holds at most one such request at a time,
  // so the first end that matches is its end. Each watch is called once.
  void watch(uint8_t station, uint8_t function, uint16_t reg, Handler handler);
  // The link's OnCommandEnd: calls and forgets the first matching watch.
  bool take(const CommandItem& item, CommandEnd end, const uint8_t* answer, int length);
  int pending() const { return static_cast<int>(FWatches.size()); }

 private:
  struct Watch {
    uint8_t station;
    uint8_t function;
    uint16_t reg;
    Handler handler;
  };
  std::vector<Watch> FWatches;
};

// The exception code of a refusal frame (station, function | 0x80, code);
// 0 when the frame is none.
uint8_t ExceptionCodeOf(const uint8_t* answer, int length);

}  // namespace kelvara
