// What a factory reset came to, in words for the technician, once the drive
// has answered (or not) every write of it: accepted, refused and why, or
// unknown because an answer was lost or damaged.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "device/Maintenance.h"
#include "link/DevListClass.h"

namespace kelvara {

// How one write of the reset ended; `exception` is the drive's code when
// it refused.
struct WriteEnd {
  uint16_t reg = 0;
  CommandEnd end = CommandEnd::Lost;
  uint8_t exception = 0;
};

struct ResetVerdict {
  bool accepted = false;
  QString text;
};

// `ends` in the order the writes went out; `withPassword`: the first write
// is the drive's password (PP.00), the second the reset code.
ResetVerdict FactoryResetVerdict(const std::vector<WriteEnd>& ends, ResetKind kind, bool withPassword, bool english);

}  // namespace kelvara
