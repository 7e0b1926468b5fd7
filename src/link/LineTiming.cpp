/*
 * Gives the time one character takes on a serial line at its settings.
 */
#include "link/LineTiming.h"

#include <algorithm>

namespace kelvara {

double CharMs(const SerialSettings& s) {
  const double bits = 9.0 + (s.parity != Parity::None ? 1.0 : 0.0) +
                      (s.stopBits == StopBits::Two          ? 2.0
                       : s.stopBits == StopBits::OneAndHalf ? 1.5
                                                            : 1.0);
  // Ten bits at 9600 baud give 10*1000/9600 ≈ 1.04 ms. A baud rate below 1 counts as 1.
  return bits * 1000.0 / std::max(1, s.baudRate);
}

}  // namespace kelvara
