// Registers of the maintenance commands (factory reset, motor self-learning)
// and the control word: Maintenance builds its writes with them, and
// DriveTraits names them as command registers, which never go out twice.
#pragma once

#include <cstdint>

namespace kelvara::maintenance_registers {

constexpr uint16_t kControlWord = 0x2000;
constexpr uint16_t kReadyFaultReset = 0x0D01;
// Factory reset of the families: one code in register 117.
constexpr uint16_t kFamilyResetRegister = 0x0075;
// The others: the password parameter (PP.00), then the code.
constexpr uint16_t kPasswordRegister = 0x1F00;
constexpr uint16_t kResetCodeRegister = 0x1F01;
// Self-learning: the 38th register of the motor group.
constexpr uint16_t kLearningOffset = 37;
constexpr uint16_t kGSeriesBase = 0xF100;
constexpr uint16_t kBase = 0xF200;

}  // namespace kelvara::maintenance_registers
