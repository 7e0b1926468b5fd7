// Built-in fault names per model family, in Chinese and English, and the
// fault records that become permanent message-list entries.
#include <optional>

#include "device/DeviceClass.h"
#include "device/FaultCodes.h"
#include "link/CommLayer.h"

namespace kelvara {

namespace {

// One row of a fault table: the code the drive reports and its name as UTF-8 text in each
// language.
struct FaultEntry {
  int code;
  const char* zh;
  const char* en;
};

// Codes 1..15 are the same in every table (the short pump table uses only
// some of them).
constexpr FaultEntry kCommon[] = {
    {1, "保留", "Reserve"},
    {2, "加速过电流", "Accelerated overcurrent"},
    {3, "减速过电流", "Deceleration overcurrent"},
    {4, "恒速过电流", "Constant speed overcurrent"},
    {5, "加速过电压", "Accelerated overvoltage"},
    {6, "减速过电压", "Deceleration overvoltage"},
    {7, "恒速过电压", "Constant speed overvoltage"},
    {8, "控制电源故障", "Control power failure"},
    {9, "欠压", "Undervoltage"},
    {10, "变频器过载", "Inverter overload"},
    {11, "电机过载", "Motor overload"},
    {12, "输入缺相", "Enter the absence of phase"},
    {13, "输出缺相", "Output the absence of phase"},
    {14, "模块过热", "Module overheating"},
    {15, "外部故障", "External fault"},
};

// Codes 16 and above of the general table, with gaps (24, 25, 32 to 39 and others). An unlisted
// code gives "Reserve" in GetFaultStr and "unknown fault" in FaultName.
constexpr FaultEntry kFull[] = {
    {16, "通讯故障", "Communication Failure"},
    {17, "接触器异常", "Abnormal contactor"},
    {18, "电流检测异常", "The current detection is abnormal"},
    {19, "电机自学习异常", "Abnormal self-learning of motor"},
    {20, "编码器/PG卡异常", "Encoder/PG card abnormality"},
    {21, "参数读写异常", "Parameter read write exception"},
    {22, "变频器硬件异常", "Inverter hardware abnormality"},
    {23, "电机对地短路", "Motor short circuit to ground"},
    {26, "运行时间到达", "The running time has arrived"},
    {27, "用户自定义故障", "User defined faults"},
    {28, "用户自定义故障2", "User defined fault 2"},
    {29, "上电时间到达", "The power on time has arrived"},
    {30, "掉载", "Drop load"},
    {31, "运行时PID反馈丢失", "Loss of PID feedback during runtime"},
    {40, "快速限流超时", "Fast current limiting timeout"},
    {41, "运行时切换电机", "Switching motors during operation"},
    {42, "速度偏差过大", "Excessive speed deviation"},
    {43, "电机超速", "Motor overspeed"},
    {45, "电机过温", "Motor overtemperature"},
    {51, "初始位置错误", "Initial position error"},
};

// The same code means other faults in other families (27 is a user-defined fault here and high
// pressure for the pump). The table therefore has to be chosen from the drive's traits, never from
// the code alone.
constexpr FaultEntry kPump[] = {
    {16, "通讯异常", "Communication abnormalit"},
    {24, "供水压力低", "Low water supply pressure"},
    {27, "供水压力高", "High water supply pressure"},
    {28, "无水警报", "No water alarm"},
    {29, "上电时间到达", "The power on time has arrived"},
    {31, "运行时PID反馈丢失", "Loss of PID feedback during runtime"},
};

constexpr FaultEntry kCompressor[] = {
    {16, "通讯异常", "Communication abnormalit"},
    {17, "接触器异常", "Abnormal contactor"},
    {18, "电流检测故障", "Current detection fault"},
    {19, "电击自学习故障", "Electric shock self-learning malfunction"},
    {20, "编码器/PG卡故障", "Encoder/PG card malfunction"},
    {21, "参数读写异常", "Parameter read write exception"},
    {22, "变频器硬件故障", "Hardware malfunction of frequency converter"},
    {23, "电机对地短路故障", "Motor to ground short circuit fault"},
    {26, "运行时间到达", "The running time has arrived"},
};

constexpr FaultEntry kPumpK[] = {
    {16, "通讯异常", "Communication Failure"},
    {24, "供水压力低", "Low water supply pressure"},
    {27, "供水压力高", "High water supply pressure"},
    {28, "无水报警", "Water-free alarm"},
    {29, "上电时间到达", "The power on time has arrived"},
    {31, "运行时PID反馈丢失", "Loss of PID feedback during runtime"},
};

// Linear search that returns the first row with the code, or null. The template takes the array's
// size so any table can be passed without a count.
template <size_t N>
const FaultEntry* find(const FaultEntry (&table)[N], int code) {
  for (const FaultEntry& f : table)
    if (f.code == code) return &f;
  return nullptr;
}

QString text(const FaultEntry& f, bool english) {
  return QString::fromUtf8(english ? f.en : f.zh);
}

// The tables with their own names for 16 and above, "No fault" below 16 and
// "Reserve" for codes they do not list.
template <size_t N>
QString lookup(const FaultEntry (&own)[N], int code, bool english) {
  // Codes 1 to 15 come from the common table and all others from the family's own table. An
  // unfound code below 16 (0 or negative) reads "No fault", and one above reads "Reserve". For the
  // pump table, 24 gives "Low water supply pressure", 25 gives "Reserve" and 0 gives "No fault".
  if (const FaultEntry* f = (code >= 1 && code <= 15) ? find(kCommon, code) : find(own, code)) return text(*f, english);
  if (code < 16) return english ? QStringLiteral("No fault") : QStringLiteral("无故障");
  return english ? QStringLiteral("Reserve") : QStringLiteral("保留");
}

// The name the family's table lists for the code; none where the table has
// only its placeholder ("Reserve", "No fault").
std::optional<QString> listed(const DriveTraits& traits, int code, bool english) {
  const FaultEntry* f = nullptr;
  // The short pump table takes only 2 to 11, 14 and 15 from the common table. Its 12 and 13 are
  // looked up in kPumpK, where they are missing, so they get no name.
  if (code >= 1 && code <= 15 && !traits.pumpK)
    f = find(kCommon, code);
  else if (traits.pumpStates)
    f = find(kPump, code);
  else if (traits.compressor)
    f = find(kCompressor, code);
  else if (traits.pumpK)
    f = ((code >= 2 && code <= 11) || code == 14 || code == 15) ? find(kCommon, code) : find(kPumpK, code);
  else
    f = find(kFull, code);
  // Code 1 is the tables' "reserved": no name either.
  if (!f || code == 1) return std::nullopt;
  return text(*f, english);
}

}  // namespace

// The last resort of FaultName: the number itself, shown with nothing else to go on.
QString TDeviceClass::UnknownFaultText(int code, bool english) {
  return english ? QStringLiteral("unknown fault %1").arg(code) : QStringLiteral("未知故障 %1").arg(code);
}

QString TDeviceClass::CurrentFaultName(bool english) const {
  // Both 0 and 1024 give an empty string; any other value goes through FaultName.
  return FFault != 0 && FFault != 1024 ? FaultName(FFault, english) : QString();
}

// The names are tried in order: 0 is "No fault", then the installation's own name when the
// callback gives a non-blank one (trimmed), then the family's built-in table. For example, a pump
// drive's code 25 gets no callback name and is not in kPump, so it reads "unknown fault 25".
QString TDeviceClass::FaultName(int code, bool english) const {
  if (code == 0) return english ? QStringLiteral("No fault") : QStringLiteral("无故障");
  if (FComm.faultNames)
    if (const std::optional<QString> own = FComm.faultNames(*this, code, english); own && !own->trimmed().isEmpty())
      return own->trimmed();
  if (const std::optional<QString> name = listed(FTraits, code, english)) return *name;
  return UnknownFaultText(code, english);
}

// Unlike FaultName this never says "unknown", because it falls back to the tables' placeholders.
// The flags are tested in this order, so a pump-state model that is also marked for the full table
// uses the pump table.
QString TDeviceClass::GetFaultStr(int code, bool english) const {
  if (FTraits.pumpStates) return lookup(kPump, code, english);
  if (FTraits.compressor) return lookup(kCompressor, code, english);
  if (FTraits.fullFaultTable) return lookup(kFull, code, english);
  if (FTraits.pumpK) {
    // The short table names only some of the common codes; 0 and 1 have no
    // name at all.
    const bool common = (code >= 2 && code <= 11) || code == 14 || code == 15;
    if (const FaultEntry* f = common ? find(kCommon, code) : find(kPumpK, code)) return text(*f, english);
    // Code 11 is a common code and is found above, so this placeholder covers 12, 13 and unlisted
    // codes from 16 up. Codes 0 and 1, and negative ones, give an empty string.
    if (code >= 11) return english ? QStringLiteral("Reserve") : QStringLiteral("保留");
    return {};
  }
  return lookup(kFull, code, english);
}

// Word 8 is the fault code and words 0 to 7 are the values recorded with it. A zero code adds
// nothing and returns false. Only the code's low byte is kept in bFault (300 is stored as 44),
// while the name comes from the full code.
bool TDeviceClass::AddFaultArr(const std::array<uint16_t, 9>& ar, bool english) {
  const uint16_t code = ar[8];
  if (code == 0) return false;
  TMess m;
  m.sName = FaultName(code, english);
  // Whose record it is: the log names the drive beside the fault.
  m.drive = FDevName;
  m.station = FDevID;
  m.bFault = static_cast<uint8_t>(code & 0xFF);
  std::copy(ar.begin(), ar.begin() + 8, m.w_Val.begin());
  m.bType = kShowDriveFault;
  m.ISShow = true;
  m.dTime = m.eTime = FComm.messages.clock();
  FComm.messages.Append(std::move(m));
  return true;
}

// The short pump table is tested first because it knows only part of the common range: 12 and 13
// are unknown to it. Every other family knows all of 1 to 15, and above that only its own table's
// codes (a compressor's 27 is unknown even though kFull names it).
bool KnownFaultCode(const DriveTraits& t, int code) {
  if (code == 0) return true;
  if (t.pumpK) return ((code >= 2 && code <= 11) || code == 14 || code == 15) ? true : find(kPumpK, code) != nullptr;
  if (code >= 1 && code <= 15) return true;
  if (t.pumpStates) return find(kPump, code) != nullptr;
  if (t.compressor) return find(kCompressor, code) != nullptr;
  return find(kFull, code) != nullptr;
}

}  // namespace kelvara
