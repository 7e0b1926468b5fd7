// The time bytes take on a serial line at its settings: what tells an
// answer that came sooner than the line could carry it, and how long a
// line must rest between frames.
#pragma once

#include "link/SerialPort.h"

namespace kelvara {

// One character on the wire, in ms: start, 8 data bits, parity, stop bits.
double CharMs(const SerialSettings& s);

}  // namespace kelvara
