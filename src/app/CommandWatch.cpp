/*
 * Matches each ended command against one-shot watches by station, function and register. take()
 * removes the first match before calling its handler and returns the handler's verdict.
 * ExceptionCodeOf reads the code byte of a refusal frame.
 */
#include "app/CommandWatch.h"

#include <algorithm>

namespace kelvara {

void CommandWatch::watch(uint8_t station, uint8_t function, uint16_t reg, Handler handler) {
  FWatches.push_back({station, function, reg, std::move(handler)});
}

bool CommandWatch::take(const CommandItem& item, CommandEnd end, const uint8_t* answer, int length) {
  const auto it = std::find_if(FWatches.begin(), FWatches.end(), [&](const Watch& w) {
    return w.station == item.station() && w.function == item.function() && w.reg == item.reg();
  });
  if (it == FWatches.end()) return false;
  // Forgotten before the call: the handler may watch the same request again.
  const Handler handler = std::move(it->handler);
  FWatches.erase(it);
  // An empty handler still uses up its watch and yields false.
  return handler && handler(end, answer, length);
}

uint8_t ExceptionCodeOf(const uint8_t* answer, int length) {
  if (!answer || length < 3 || !(answer[1] & 0x80)) return 0;
  return answer[2];
}

}  // namespace kelvara
