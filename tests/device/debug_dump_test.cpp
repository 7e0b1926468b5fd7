// The lines of the device debug dump.
#include <gtest/gtest.h>

#include <QTime>

#include "device/DebugDump.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"

using namespace kelvara;

namespace {

// The device has type V7111, station "05" and a name holding a literal %1. entry() builds one
// value-list record.
class DebugDump : public ::testing::Test {
 protected:
  DebugDump() { device.setsType(QStringLiteral("V7111")); }
  static TValRec entry(uint16_t a, uint16_t v, const char* fno, const char* name) {
    TValRec r;
    r.a = a;
    r.v = v;
    r.FNo = QString::fromUtf8(fno);
    r.nam = QString::fromUtf8(name);
    return r;
  }
  CommLayer comm;
  TDeviceClass device{comm, QStringLiteral("Pump %1"), QStringLiteral("05")};
};

}  // namespace

TEST_F(DebugDump, ValueList) {
  // An empty value list gives only the header: station "05" prints as 5, with count 0.
  EXPECT_EQ(ValueListLines(device), QStringList{QStringLiteral("设备类型:V7111  站号:5  参数 0")});

  TValRec max = entry(0xF00C, 5000, "P0.12", "最大频率");
  max.dot = 2;
  max.Pro = 9;
  max.s = 42;
  device.vL = {entry(0x000A, 17779, "", "%1 set point"), max};
  // Addresses print as lowercase hex without padding (0x000A → "a"), and the %1 in a name stays as
  // written.
  EXPECT_EQ(
      ValueListLines(device),
      (QStringList{QStringLiteral("设备类型:V7111  站号:5  参数 2"),
                   QStringLiteral("FNo:  Addr:a  Value 17779  dot 0  Propert 0  SysCount 0  Name:%1 set point"),
                   QStringLiteral("FNo:P0.12  Addr:f00c  Value 5000  dot 2  Propert 9  SysCount 42  Name:最大频率")}));
}

TEST_F(DebugDump, MainVariables) {
  device.setDID(3);
  device.setFault(14);
  device.setLastReceive(812);
  device.isStateChange(-1, 1, 2500);
  EXPECT_EQ(MainVariableLines(device),
            (QStringList{QStringLiteral("Inveter DevName=Pump %1,Type=V7111,DevID=5"),
                         QStringLiteral("Fault=14,RunHz=2500,State=1"), QStringLiteral("LastReceive=812,DID=3")}));
}

TEST_F(DebugDump, CyclicQueue) {
  EXPECT_TRUE(CyclicQueueLines(comm).isEmpty());
  comm.QueueCommand(5, 0x03, 0x7000, 2, 89);
  comm.QueueCommand(5, 0x03, 0x3000, 1, 103);
  comm.QueueCommand(5, 0x06, 0x2000, 1, 0);  // a one-shot command is not listed
  // Each cyclic line is station, function, register and count as hex bytes, then the last argument
  // as a byte: 89 → 59, 103 → 67.
  EXPECT_EQ(CyclicQueueLines(comm),
            (QStringList{QStringLiteral("05 03 70 00 00 02 59 "), QStringLiteral("05 03 30 00 00 01 67 ")}));
}

TEST_F(DebugDump, DuplicateCleanUpAndTitle) {
  device.vL = {entry(1, 1, "", ""), entry(2, 2, "", ""), entry(2, 3, "P0.02", ""), entry(3, 3, "", ""),
               entry(3, 4, "", "")};
  // Addresses 1, 2, 2, 3, 3 hold two duplicates, so the count is 2, and a second run finds none.
  const int first = device.deleteDuplicate();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(DeleteDuplicateText(first, QTime(14, 5, 9)), QStringLiteral("2 deleteDuplicate 14:05:09"));
  EXPECT_EQ(DeleteDuplicateText(device.deleteDuplicate(), QTime(0, 0, 0)),
            QStringLiteral("0 deleteDuplicate 00:00:00"));

  // The last argument picks English; the type text is printed as passed.
  EXPECT_EQ(DebugDumpTitle(device, QStringLiteral("通用变频器"), false),
            QStringLiteral("Pump %1 类型:通用变频器  地址=5"));
  EXPECT_EQ(DebugDumpTitle(device, QStringLiteral("V7111"), true),
            QStringLiteral("Pump %1 device type:V7111  Address=5"));
}
