// Drive maintenance apart from its windows: the writes of a factory reset
// (by drive family, with the password check) and the registers, codes and
// parameter codes of motor self-learning.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "link/CommLayer.h"

namespace kelvara {

class TDeviceClass;

enum class ResetKind { RestoreParameters, ClearRecords };

// Whether the panel offers the factory reset for this drive.
bool FactoryResetOffered(const TDeviceClass& device);
// The writes (function 0x06, in this order) of a factory reset; empty with
// `refusal` set to the message the user sees when the password is needed
// and is not digits.
std::vector<RegisterWrite> FactoryResetWrites(const TDeviceClass& device, ResetKind kind, const QString& password,
                                              QString* refusal = nullptr);

enum class LearningMode { None = 0, Static = 1, Rotating = 2 };

// Register of the motor-type parameter; the five nameplate registers follow.
uint16_t LearningBase(const TDeviceClass& device);
// The learning command register and the code for a mode.
uint16_t LearningRegister(uint16_t base);
uint16_t LearningCode(const TDeviceClass& device, LearningMode mode);
// The nameplate read: registers from the base, the device's read length
// limited by maxLen; count 0 when nothing is to be read.
struct NameplateRead {
  uint16_t reg = 0;
  uint16_t count = 0;
};
NameplateRead NameplateReadFor(const TDeviceClass& device, uint16_t base, int maxLen);
// Parameter code of a nameplate register for the single editor ("P2.01");
// empty for registers it does not name.
QString NameplateCode(uint16_t reg);

}  // namespace kelvara
