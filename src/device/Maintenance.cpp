#include "device/Maintenance.h"

#include <algorithm>

#include "device/DeviceClass.h"
#include "device/MaintenanceRegisters.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

using namespace maintenance_registers;
constexpr uint16_t kFamilyRestoreCode = 8;
constexpr uint16_t kFamilyClearCode = 9;
constexpr uint16_t kRestoreCode = 1;
constexpr uint16_t kClearCode = 2;

constexpr uint16_t kNameplateRegisters = 5;

}  // namespace

bool FactoryResetOffered(const TDeviceClass& device) {
  return !device.traits().noFactoryReset;
}

std::vector<RegisterWrite> FactoryResetWrites(const TDeviceClass& device, ResetKind kind, const QString& password,
                                              QString* refusal) {
  const bool restore = kind == ResetKind::RestoreParameters;
  if (device.traits().factoryResetFamily)
    return {{kFamilyResetRegister, restore ? kFamilyRestoreCode : kFamilyClearCode}};
  // The password register holds 16 bits: a longer number would reach the
  // drive as another password, so it is refused like any other bad entry.
  bool ok = IsDigitsText(password);
  const uint value = ok ? password.toUInt(&ok) : 0;
  if (!ok || value > 0xFFFF) {
    if (refusal) *refusal = QStringLiteral("类型或录入密码有误");
    return {};
  }
  return {{kPasswordRegister, static_cast<uint16_t>(value)}, {kResetCodeRegister, restore ? kRestoreCode : kClearCode}};
}

uint16_t LearningBase(const TDeviceClass& device) {
  const auto named = std::find_if(device.vL.begin(), device.vL.end(),
                                  [](const TValRec& r) { return r.nam == QStringLiteral("额定功率"); });
  // The motor type sits before the rated power; the learning command 37
  // registers after it must still be a register.
  if (named != device.vL.end() && named->a >= 1 && named->a - 1 + kLearningOffset <= 0xFFFF)
    return static_cast<uint16_t>(named->a - 1);
  return device.traits().gSeries ? kGSeriesBase : kBase;
}

uint16_t LearningRegister(uint16_t base) {
  return static_cast<uint16_t>(base + kLearningOffset);
}

uint16_t LearningCode(const TDeviceClass& device, LearningMode mode) {
  if (mode == LearningMode::None) return 0;
  const uint16_t code = mode == LearningMode::Static ? 1 : 2;
  return device.traits().gSeries ? static_cast<uint16_t>(code + 10) : code;
}

NameplateRead NameplateReadFor(const TDeviceClass& device, uint16_t base, int maxLen) {
  // The read length of the value list: consecutive known registers from
  // the base, at most maxLen; nothing when the base is not known.
  const auto& vL = device.vL;
  auto it = std::lower_bound(vL.begin(), vL.end(), base, [](const TValRec& r, uint16_t a) { return r.a < a; });
  if (it == vL.end() || it->a != base || maxLen <= 0) return {base, 0};
  int count = 0;
  uint32_t prev = base;
  for (; it != vL.end() && count < maxLen && it->a <= prev + 1; ++it) {
    prev = it->a;
    ++count;
  }
  return {base, static_cast<uint16_t>(count)};
}

QString NameplateCode(uint16_t reg) {
  for (const auto& [base, group] : {std::pair<uint16_t, int>{kGSeriesBase, 1}, {kBase, 2}})
    if (reg > base && reg <= base + kNameplateRegisters)
      return QStringLiteral("P%1.%2").arg(group).arg(reg - base, 2, 10, QLatin1Char('0'));
  return {};
}

}  // namespace kelvara
