// Fault names per model family (GetFaultStr) and fault records turned into
// permanent message-list entries (AddFaultArr).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceClass.h"
#include "device/FaultRecords.h"
#include "link/CommLayer.h"

using namespace kelvara;

namespace {

struct Name {
  const char* zh;
  const char* en;
};

constexpr Name kNoFault{"无故障", "No fault"};
constexpr Name kReserve{"保留", "Reserve"};
constexpr Name kNoName{"", ""};

// The name of each code in the four fault tables: the full table, the pump
// table (MV411X and relatives), the compressor table (RW911X) and the short
// pump table (K8111DJX).
struct Row {
  int code;
  Name full, pump, compressor, pumpK;
};

const Row kRows[] = {
    {0, kNoFault, kNoFault, kNoFault, kNoName},
    {1, kReserve, kReserve, kReserve, kNoName},
    {2,
     {"加速过电流", "Accelerated overcurrent"},
     {"加速过电流", "Accelerated overcurrent"},
     {"加速过电流", "Accelerated overcurrent"},
     {"加速过电流", "Accelerated overcurrent"}},
    {9, {"欠压", "Undervoltage"}, {"欠压", "Undervoltage"}, {"欠压", "Undervoltage"}, {"欠压", "Undervoltage"}},
    {11,
     {"电机过载", "Motor overload"},
     {"电机过载", "Motor overload"},
     {"电机过载", "Motor overload"},
     {"电机过载", "Motor overload"}},
    {12,
     {"输入缺相", "Enter the absence of phase"},
     {"输入缺相", "Enter the absence of phase"},
     {"输入缺相", "Enter the absence of phase"},
     kReserve},
    {13,
     {"输出缺相", "Output the absence of phase"},
     {"输出缺相", "Output the absence of phase"},
     {"输出缺相", "Output the absence of phase"},
     kReserve},
    {14,
     {"模块过热", "Module overheating"},
     {"模块过热", "Module overheating"},
     {"模块过热", "Module overheating"},
     {"模块过热", "Module overheating"}},
    {15,
     {"外部故障", "External fault"},
     {"外部故障", "External fault"},
     {"外部故障", "External fault"},
     {"外部故障", "External fault"}},
    {16,
     {"通讯故障", "Communication Failure"},
     {"通讯异常", "Communication abnormalit"},
     {"通讯异常", "Communication abnormalit"},
     {"通讯异常", "Communication Failure"}},
    {17, {"接触器异常", "Abnormal contactor"}, kReserve, {"接触器异常", "Abnormal contactor"}, kReserve},
    {18,
     {"电流检测异常", "The current detection is abnormal"},
     kReserve,
     {"电流检测故障", "Current detection fault"},
     kReserve},
    {19,
     {"电机自学习异常", "Abnormal self-learning of motor"},
     kReserve,
     {"电击自学习故障", "Electric shock self-learning malfunction"},
     kReserve},
    {20,
     {"编码器/PG卡异常", "Encoder/PG card abnormality"},
     kReserve,
     {"编码器/PG卡故障", "Encoder/PG card malfunction"},
     kReserve},
    {21,
     {"参数读写异常", "Parameter read write exception"},
     kReserve,
     {"参数读写异常", "Parameter read write exception"},
     kReserve},
    {22,
     {"变频器硬件异常", "Inverter hardware abnormality"},
     kReserve,
     {"变频器硬件故障", "Hardware malfunction of frequency converter"},
     kReserve},
    {23,
     {"电机对地短路", "Motor short circuit to ground"},
     kReserve,
     {"电机对地短路故障", "Motor to ground short circuit fault"},
     kReserve},
    {24, kReserve, {"供水压力低", "Low water supply pressure"}, kReserve, {"供水压力低", "Low water supply pressure"}},
    {25, kReserve, kReserve, kReserve, kReserve},
    {26,
     {"运行时间到达", "The running time has arrived"},
     kReserve,
     {"运行时间到达", "The running time has arrived"},
     kReserve},
    {27,
     {"用户自定义故障", "User defined faults"},
     {"供水压力高", "High water supply pressure"},
     kReserve,
     {"供水压力高", "High water supply pressure"}},
    {28,
     {"用户自定义故障2", "User defined fault 2"},
     {"无水警报", "No water alarm"},
     kReserve,
     {"无水报警", "Water-free alarm"}},
    {29,
     {"上电时间到达", "The power on time has arrived"},
     {"上电时间到达", "The power on time has arrived"},
     kReserve,
     {"上电时间到达", "The power on time has arrived"}},
    {30, {"掉载", "Drop load"}, kReserve, kReserve, kReserve},
    {31,
     {"运行时PID反馈丢失", "Loss of PID feedback during runtime"},
     {"运行时PID反馈丢失", "Loss of PID feedback during runtime"},
     kReserve,
     {"运行时PID反馈丢失", "Loss of PID feedback during runtime"}},
    {32, kReserve, kReserve, kReserve, kReserve},
    {40, {"快速限流超时", "Fast current limiting timeout"}, kReserve, kReserve, kReserve},
    {41, {"运行时切换电机", "Switching motors during operation"}, kReserve, kReserve, kReserve},
    {42, {"速度偏差过大", "Excessive speed deviation"}, kReserve, kReserve, kReserve},
    {43, {"电机超速", "Motor overspeed"}, kReserve, kReserve, kReserve},
    {44, kReserve, kReserve, kReserve, kReserve},
    {45, {"电机过温", "Motor overtemperature"}, kReserve, kReserve, kReserve},
    {51, {"初始位置错误", "Initial position error"}, kReserve, kReserve, kReserve},
    {60, kReserve, kReserve, kReserve, kReserve},
    {255, kReserve, kReserve, kReserve, kReserve},
};

class FaultNames : public ::testing::Test {
 protected:
  TDeviceClass& drive(const char* model) {
    drives.push_back(std::make_unique<TDeviceClass>(comm, QStringLiteral("Pump"), QStringLiteral("01")));
    drives.back()->setsType(QString::fromLatin1(model));
    return *drives.back();
  }

  // Checks every row of one table's column for a drive of `model`, in both languages.
  void expectTable(const char* model, Name Row::*table) {
    const TDeviceClass& d = drive(model);
    for (const Row& r : kRows) {
      const Name& want = r.*table;
      EXPECT_EQ(d.GetFaultStr(r.code, false).toStdString(), want.zh) << model << " code " << r.code;
      EXPECT_EQ(d.GetFaultStr(r.code, true).toStdString(), want.en) << model << " code " << r.code;
    }
  }

  CommLayer comm;
  std::vector<std::unique_ptr<TDeviceClass>> drives;
};

TEST_F(FaultNames, FullTable) {
  // MV711X is named explicitly; any model no list knows falls back to it.
  for (const char* model : {"V7111", "MV711X", "ZX900"}) expectTable(model, &Row::full);
}

TEST_F(FaultNames, PumpTable) {
  // "MV411" is no model of its own but occurs inside the list.
  for (const char* model : {"MV411X", "K5111X", "MV411WX", "K8111X", "MV411"}) expectTable(model, &Row::pump);
}

TEST_F(FaultNames, CompressorTable) {
  for (const char* model : {"RW911X", "RW911"}) expectTable(model, &Row::compressor);
}

TEST_F(FaultNames, ShortPumpTable) {
  // No name for 0 and 1: an empty text, not "No fault".
  for (const char* model : {"K8111DJX", "DJX"}) expectTable(model, &Row::pumpK);
}

TEST_F(FaultNames, PumpListIsTestedFirst) {
  // These names occur in the pump list and in later lists (K8111DJX,
  // RW911X, MV711X); the pump table wins.
  for (const char* model : {"K8111", "1X", "11X"}) expectTable(model, &Row::pump);
}

TEST_F(FaultNames, NamesOnlyInALaterListTakeThatListsTable) {
  expectTable("911X", &Row::compressor);
  expectTable("K8111D", &Row::pumpK);
  expectTable("711X", &Row::full);
}

class FaultRecords : public FaultNames {
 protected:
  FaultRecords() {
    comm.messages.clock = [this] { return now; };
  }

  // Words 0..7 of a drive's fault record followed by the fault code.
  static std::array<uint16_t, 9> record(uint16_t code) { return {5000, 123, 5400, 7, 8, 3, 600, 1234, code}; }

  QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
};

TEST_F(FaultRecords, CodeZeroAddsNothing) {
  comm.messages.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm"), 0, 19);
  for (const char* model : {"V7111", "K8111DJX"}) {
    for (bool english : {false, true}) {
      EXPECT_FALSE(drive(model).AddFaultArr(record(0), english)) << model;
      EXPECT_EQ(comm.messages.Count(), 1) << model;
    }
  }
}

TEST_F(FaultRecords, RecordBecomesAPermanentEntry) {
  ASSERT_TRUE(drive("V7111").AddFaultArr(record(16), true));
  ASSERT_EQ(comm.messages.Count(), 1);
  const TMess* m = comm.messages.GetMessage(0);
  EXPECT_EQ(m->sName.toStdString(), "Communication Failure");
  EXPECT_TRUE(m->sInfo.isEmpty());  // an empty info is what marks a drive fault
  EXPECT_EQ(m->bFault, 16);
  EXPECT_EQ(m->w_Val, (std::array<uint16_t, 8>{5000, 123, 5400, 7, 8, 3, 600, 1234}));
  EXPECT_EQ(m->bType, 101);
  EXPECT_TRUE(m->ISShow);
  EXPECT_EQ(m->dTime, now);
  EXPECT_EQ(m->eTime, now);
}

TEST_F(FaultRecords, NameComesFromTheDrivesTableInTheChosenLanguage) {
  struct Case {
    const char* model;
    uint16_t code;
    bool english;
    const char* name;
  };
  const Case cases[] = {
      {"MV411X", 28, false, "无水警报"},
      {"MV411X", 28, true, "No water alarm"},
      {"K8111DJX", 28, true, "Water-free alarm"},
      {"RW911X", 18, false, "电流检测故障"},
      {"V7111", 40, false, "快速限流超时"},
      // A code the table has no name for is still recorded, said as unknown.
      {"K8111DJX", 1, true, "unknown fault 1"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(drive(c.model).AddFaultArr(record(c.code), c.english)) << c.model << " " << c.code;
    const TMess* m = comm.messages.GetMessage(comm.messages.Count() - 1);
    EXPECT_EQ(m->sName.toStdString(), c.name) << c.model << " " << c.code;
    EXPECT_EQ(m->bFault, c.code) << c.model << " " << c.code;
  }
  EXPECT_EQ(comm.messages.Count(), 6);
}

TEST_F(FaultRecords, CodeKeepsOnlyItsLowByte) {
  struct Case {
    uint16_t code;
    uint8_t fault;
  };
  // The whole word names the fault (so 0x0110 is no communication fault, and
  // no table knows it) and decides whether there is one at all (0x0100 is).
  for (const Case& c : {Case{0x0110, 0x10}, Case{0x0100, 0x00}, Case{0xFF02, 0x02}}) {
    ASSERT_TRUE(drive("V7111").AddFaultArr(record(c.code), true)) << c.code;
    const TMess* m = comm.messages.GetMessage(comm.messages.Count() - 1);
    EXPECT_EQ(m->bFault, c.fault) << c.code;
    EXPECT_EQ(m->sName, QStringLiteral("unknown fault %1").arg(c.code));
  }
}

TEST_F(FaultRecords, FullListStillTakesFaultRecords) {
  for (int i = 0; i < MessageList::kMaxEntries; ++i)
    comm.messages.AddMessage(QString::number(i), QStringLiteral("x"), 0, 1);
  ASSERT_EQ(comm.messages.Count(), MessageList::kMaxEntries);
  TDeviceClass& d = drive("V7111");
  ASSERT_TRUE(d.AddFaultArr(record(9), true));
  ASSERT_TRUE(d.AddFaultArr(record(10), true));
  ASSERT_EQ(comm.messages.Count(), MessageList::kMaxEntries + 2);
  EXPECT_EQ(comm.messages.GetMessage(0)->sInfo.toStdString(), "0");
  EXPECT_EQ(comm.messages.GetMessage(MessageList::kMaxEntries)->sName.toStdString(), "Undervoltage");
  EXPECT_EQ(comm.messages.GetMessage(MessageList::kMaxEntries + 1)->sName.toStdString(), "Inverter overload");
}

TEST_F(FaultRecords, SameRecordTwiceIsTwoEntries) {
  TDeviceClass& d = drive("V7111");
  const QDateTime first = now;
  ASSERT_TRUE(d.AddFaultArr(record(2), false));
  now = now.addSecs(30);
  ASSERT_TRUE(d.AddFaultArr(record(2), false));
  ASSERT_EQ(comm.messages.Count(), 2);
  // The first entry is not refreshed, unlike a repeated message.
  EXPECT_EQ(comm.messages.GetMessage(0)->eTime, first);
  EXPECT_EQ(comm.messages.GetMessage(1)->dTime, now);
  EXPECT_EQ(comm.messages.GetMessage(1)->eTime, now);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(comm.messages.GetMessage(i)->sName.toStdString(), "加速过电流");
}

}  // namespace

// The one name a code has wherever it is shown: the installation's name
// when it has one, else the built-in table's, else said as unknown (never
// a database's "not Find").
TEST(FaultName, OneNameAndUnknownCodesSaidAsSuch) {
  CommLayer comm;
  TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
  d.setsType(QStringLiteral("V7111"));
  struct Case {
    int code;
    bool english;
    bool installationNames;
    const char* name;
  };
  const Case cases[] = {
      {14, false, false, "模块过热"},          {14, true, false, "Module overheating"},
      {14, false, true, "功率模块过热"},       {127, false, false, "未知故障 127"},
      {127, true, false, "unknown fault 127"}, {127, false, true, "未知故障 127"},
      {60, true, false, "unknown fault 60"},   {0, false, false, "无故障"},
  };
  for (const Case& c : cases) {
    if (c.installationNames)
      comm.faultNames = [](const TDeviceClass&, int code, bool) -> std::optional<QString> {
        if (code == 14) return QStringLiteral(" 功率模块过热 ");
        return std::nullopt;
      };
    else
      comm.faultNames = nullptr;
    EXPECT_EQ(d.FaultName(c.code, c.english), QString::fromUtf8(c.name)) << c.code;
    if (c.code == 0) continue;
    // A record read from the drive and kelvara-cli's line say the same.
    ASSERT_TRUE(d.AddFaultArr({0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint16_t>(c.code)}, c.english));
    EXPECT_EQ(comm.messages.GetMessage(comm.messages.Count() - 1)->sName, QString::fromUtf8(c.name));
    EXPECT_EQ(FaultRecordLine(d, 1, FaultRecord{static_cast<uint16_t>(c.code), {}}, c.english).section('\t', 2, 2),
              QString::fromUtf8(c.name));
  }
}
