// The tag a bus scan's requests travel with. A request whose caller
// expects refusals (RequestOptions::refusalExpected: a scan asking
// stations it may not know) is that caller's alone: its answer reaches no
// listed drive's values or receive events, and its silence counts no
// timeout. The engine gives it this tag, by which the link knows it.
#pragma once

#include <cstdint>

namespace kelvara {

// One of the command queue's tags (below kFirstCyclicTag), used by nothing else.
inline constexpr uint8_t kProbeTag = 88;

}  // namespace kelvara
