// The MBAP header of Modbus TCP: transaction identifier, protocol 0, the
// length of what follows, the unit identifier (the station), then the PDU.
// Shared by the link's TCP port and the virtual drives' TCP server. Plain
// C++ without Qt.
#pragma once

#include <cstdint>

namespace kelvara {

constexpr int kMbapHeader = 7;  // transaction(2) protocol(2) length(2) unit(1)
// The longest PDU Modbus allows (a read of 125 registers: 253 bytes).
constexpr int kMaxMbapPdu = 253;

struct MbapUnit {
  uint16_t transaction = 0;
  uint8_t unit = 0;
  const uint8_t* pdu = nullptr;
  int pduLength = 0;
};

// Writes header, unit and PDU into `out`; returns the length, or 0 when
// the PDU is empty, too long or does not fit in `room`.
int MbapEncode(uint16_t transaction, uint8_t unit, const uint8_t* pdu, int pduLength, uint8_t* out, int room);

// The first frame among `count` received bytes: its whole length when it
// is complete (and `unit` filled), 0 while bytes are missing, -1 when the
// bytes cannot be a Modbus TCP frame (protocol not 0, a length outside
// 2..254): the stream has lost its step and nothing behind can be trusted.
int MbapFrame(const uint8_t* bytes, int count, MbapUnit* unit = nullptr);

}  // namespace kelvara
