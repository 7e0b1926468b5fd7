/*
 * Exercises the drive record of TDeviceClass and its value list vL, a vector of TValRec kept in
 * register-address order, which it searches and edits through two cursors (vInd and Ind). Lookups
 * leave these cursors for the next call to start from. The fixture builds one device on its own
 * CommLayer, and each test begins with fresh state. Cursor values carry from one call to the next
 * within a test, so the order of the checks matters. Timeouts are measured against the link's
 * second counter, which the tests set through test::LinkInternals.
 */
#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"
#include "support/link_internals.h"

using namespace kelvara;

namespace {

// The initializer of dev reads comm, and members are built in declaration order, so comm must stay
// declared above dev.
class ValueList : public ::testing::Test {
 protected:
  // Builds a record holding only the fields a case names; the value defaults to kNoValue, the code
  // is empty and dot and Pro are 0.
  TValRec entry(uint16_t a, uint16_t v = kNoValue, const char* fno = "", uint8_t dot = 0, uint16_t pro = 0) {
    TValRec r;
    r.a = a;
    r.v = v;
    r.FNo = QString::fromUtf8(fno);
    r.dot = dot;
    r.Pro = pro;
    return r;
  }
  // Entries are pushed in the order given, without sorting, and each gets the value address + 1
  // (11 holds 12), so a returned value shows which entry was hit.
  void fill(std::initializer_list<uint16_t> addresses) {
    dev.vL.clear();
    for (uint16_t a : addresses) dev.vL.push_back(entry(a, static_cast<uint16_t>(a + 1)));
  }
  // The addresses in their current order, used to check where inserts and deletes left the list.
  std::vector<uint16_t> addresses() const {
    std::vector<uint16_t> out;
    for (const auto& r : dev.vL) out.push_back(r.a);
    return out;
  }
  CommLayer comm;
  TDeviceClass dev{comm, QStringLiteral("Pump"), QStringLiteral("01")};
};

}  // namespace

TEST(DeviceRecord, CreatedFromHexText) {
  CommLayer comm;
  // The first 120 digits fill the 60 record bytes, and the FFFF after them lies past the record,
  // so byte 60 reads back as 0.
  const QString full = QStringLiteral("05") + QString(118, QLatin1Char('0')) + QStringLiteral("FFFF");  // 122 digits
  TDeviceClass a(comm, QStringLiteral("A"), full);
  EXPECT_EQ(a.DevID(), 5);
  EXPECT_EQ(a.RightToWord(28), 5000);  // word 28 was 0
  EXPECT_EQ(a.GetToByte(60), 0);       // only 60 bytes are taken

  TDeviceClass b(comm, QStringLiteral("B"), QStringLiteral("0300000081"));
  EXPECT_EQ(b.DevID(), 3);
  EXPECT_EQ(b.GetToByte(4), 0x81);
  EXPECT_EQ(b.GetToByte(59), 0);
  EXPECT_EQ(b.sType(), QStringLiteral("V7111"));
  EXPECT_EQ(b.State(), 9);

  // 56 zeros cover bytes 0 to 27, and "0800" puts 0x08 in byte 28 and 0x00 in byte 29, so the
  // little-endian word 28 is 8, which the constructor turns into 5000; a 9 is kept.
  QString keep = QString(56, QLatin1Char('0')) + QStringLiteral("0800");  // word 28 = 8 is replaced
  EXPECT_EQ(TDeviceClass(comm, {}, keep).RightToWord(28), 5000);
  keep = QString(56, QLatin1Char('0')) + QStringLiteral("0900");  // 9 stays
  EXPECT_EQ(TDeviceClass(comm, {}, keep).RightToWord(28), 9);
}

TEST(DeviceRecord, Accessors) {
  CommLayer comm;
  TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
  EXPECT_TRUE(d.SetDataWord(40, 0x1234));
  EXPECT_EQ(d.GetToByte(40), 0x34);  // little-endian
  EXPECT_EQ(d.RightToWord(40), 0x1234);
  EXPECT_EQ(d.LeftToWord(40), 0x3412);
  EXPECT_TRUE(d.SetDataInt(44, 0xA1B2C3D4));
  EXPECT_EQ(d.GetToInt(44), 0xA1B2C3D4u);
  // The record ends at byte 59: a byte write there succeeds, but a word at 59 would need byte 60
  // and an int at 60 starts past the end, so both are refused.
  EXPECT_FALSE(d.SetDataByte(60, 1));
  EXPECT_FALSE(d.SetDataWord(59, 1));
  EXPECT_FALSE(d.SetDataInt(60, 1));
  EXPECT_TRUE(d.SetDataByte(59, 7));

  // setDevID writes byte 0 and DevID reads it back, so each writes the value the other reads.
  d.setDevID(9);
  EXPECT_EQ(d.GetToByte(0), 9);
  d.SetDataByte(0, 4);
  EXPECT_EQ(d.DevID(), 4);  // the station and byte 0 never disagree
}

// A hit sets vInd to the index it found, so a lookup of the next register can start there; an
// out-of-range cursor (999) still falls back to the binary search.
TEST_F(ValueList, LookupUsesCursorThenBinarySearch) {
  EXPECT_EQ(dev.getAddrInd(5), kNotFound);  // empty list
  fill({0x1000, 0x1002, 0x1008, 0x2000, 0xF000});
  EXPECT_EQ(dev.getAddrInd(0x2000), 3);
  EXPECT_EQ(dev.vInd, 3);
  EXPECT_EQ(dev.getAddrInd(0x1000), 0);
  EXPECT_EQ(dev.getAddrInd(0xF000), 4);
  EXPECT_EQ(dev.getAddrInd(0x1001), kNotFound);
  EXPECT_EQ(dev.vInd, 4);  // a miss leaves the cursor
  dev.vInd = 999;          // any cursor value is safe
  EXPECT_EQ(dev.getAddrInd(0x1002), 1);
}

// Returns the first index whose address is at or above the one asked for; for example, 0x1005
// lands on 0x1008 at index 2, and anything past the last address returns kNotFound.
TEST_F(ValueList, FirstAtOrAbove) {
  EXPECT_EQ(dev.getAddrFirst(0x1005), kNotFound);
  fill({0x1000, 0x1002, 0x1008});
  struct Case {
    uint16_t addr;
    int index;
  };
  const Case cases[] = {{0x1005, 2}, {0x0FFF, 0}, {0x1000, 0}, {0x1001, 1}, {0x1008, 2}, {0x1009, kNotFound}};
  for (const Case& c : cases) EXPECT_EQ(dev.getAddrFirst(c.addr), c.index) << std::hex << c.addr;
}

// A hit moves vInd to the entry after it: 11 at index 1 leaves 2, and 12 at the last index wraps
// the cursor to 0.
TEST_F(ValueList, ValueLookupMovesCursorOn) {
  fill({10, 11, 12});
  EXPECT_EQ(dev.getvLVal(11), 12);
  EXPECT_EQ(dev.vInd, 2);
  EXPECT_EQ(dev.getvLVal(12), 13);
  EXPECT_EQ(dev.vInd, 0);  // wrapped after the last entry
  EXPECT_EQ(dev.getvLVal(99), kNoValue);
}

// Returns false when the address already exists, after storing the value and time stamp there;
// returns true when the address is new and inserted at its sorted place, with Pro 32 and no code,
// including at either end of the address range.
TEST_F(ValueList, UpdateStoresOrInsertsSorted) {
  fill({10, 11, 20});
  EXPECT_FALSE(dev.updateVL(10, 500, 7));
  EXPECT_EQ(dev.vL[0].v, 500);
  EXPECT_EQ(dev.vL[0].s, 7);
  EXPECT_EQ(dev.vInd, 1);  // ready for register 11
  EXPECT_TRUE(dev.updateVL(15, 42, 8));
  EXPECT_EQ(addresses(), (std::vector<uint16_t>{10, 11, 15, 20}));
  const TValRec& added = dev.vL[2];
  EXPECT_EQ(added.v, 42);
  EXPECT_EQ(added.Pro, 32);  // a read-only monitoring value
  EXPECT_TRUE(added.FNo.isEmpty());
  EXPECT_TRUE(dev.updateVL(1, 1, 1));
  EXPECT_TRUE(dev.updateVL(0xFFFF, 1, 1));
  EXPECT_EQ(addresses(), (std::vector<uint16_t>{1, 10, 11, 15, 20, 0xFFFF}));
}

// The first argument names the field to compare, and the match is exact text; a hit is stored in
// Ind and tried first on the next search, so a duplicate code can return either entry.
TEST_F(ValueList, FindByCodeOrName) {
  dev.vL = {entry(1, 0, "P0.01"), entry(2, 0, "P0.02"), entry(3, 0, "P0.02")};
  dev.vL[2].nam = QStringLiteral("加速时间");
  EXPECT_EQ(dev.findVL(QStringLiteral("FNo"), QStringLiteral("P0.02")), 1);
  EXPECT_EQ(dev.Ind, 1);
  EXPECT_EQ(dev.findVL(QStringLiteral("nam"), QStringLiteral("加速时间")), 2);
  EXPECT_EQ(dev.findVL(QStringLiteral("FNo"), QStringLiteral("p0.02")), kNotFound);  // case matters
  EXPECT_EQ(dev.findVL(QStringLiteral("Des"), QStringLiteral("P0.02")), kNotFound);
  dev.Ind = 2;  // the remembered entry is tried first
  EXPECT_EQ(dev.findVL(QStringLiteral("FNo"), QStringLiteral("P0.02")), 2);
}

TEST_F(ValueList, DeleteByAddress) {
  fill({1, 2, 3});
  EXPECT_TRUE(dev.deletVLByInd(2));
  EXPECT_FALSE(dev.deletVLByInd(2));
  EXPECT_EQ(addresses(), (std::vector<uint16_t>{1, 3}));
}

// Sorts the list, then compares each entry with the one before it and returns how many entries it
// removed.
TEST_F(ValueList, DeleteDuplicatePairRules) {
  // The earlier of two equal addresses without a value goes when codes match.
  dev.vL = {entry(5, 1, "P0.05"), entry(7, kNoValue, "P0.07"), entry(7, 70, "P0.07")};
  EXPECT_EQ(dev.deleteDuplicate(), 1);
  ASSERT_EQ(dev.vL.size(), 2u);
  EXPECT_EQ(dev.vL[1].v, 70);

  // Codes match and the earlier one has a value: the later one goes.
  dev.vL = {entry(5), entry(7, 1, "P0.07"), entry(7, 2, "P0.07")};
  EXPECT_EQ(dev.deleteDuplicate(), 1);
  EXPECT_EQ(dev.vL[1].v, 1);

  // A definition (with a code) and a value read before it was loaded (no
  // code): the definition stays and takes over the value and time stamp.
  dev.vL = {entry(5), entry(7, 33, ""), entry(7, kNoValue, "P0.07")};
  dev.vL[1].s = 9;
  EXPECT_EQ(dev.deleteDuplicate(), 1);
  EXPECT_EQ(dev.vL[1].FNo, QStringLiteral("P0.07"));
  EXPECT_EQ(dev.vL[1].v, 33);
  EXPECT_EQ(dev.vL[1].s, 9);

  dev.vL = {entry(5), entry(7, kNoValue, "P0.07"), entry(7, 44, "")};
  dev.vL[2].s = 3;
  EXPECT_EQ(dev.deleteDuplicate(), 1);
  EXPECT_EQ(dev.vL[1].FNo, QStringLiteral("P0.07"));
  EXPECT_EQ(dev.vL[1].v, 44);
  EXPECT_EQ(dev.vL[1].s, 3);

  // Three equal addresses collapse pair by pair; the first pair is never looked at.
  dev.vL = {entry(1, 1, "A"), entry(1, 2, "B"), entry(4, 5, ""), entry(4, kNoValue, "X"), entry(4, 9, "X")};
  EXPECT_EQ(dev.deleteDuplicate(), 2);
  EXPECT_EQ(addresses(), (std::vector<uint16_t>{1, 1, 4}));
  EXPECT_EQ(dev.vL[2].FNo, QStringLiteral("X"));
  EXPECT_EQ(dev.vL[2].v, 5);  // the read value wins over the definition's

  // Unsorted input is sorted first.
  dev.vL = {entry(9), entry(3), entry(3), entry(1)};
  EXPECT_EQ(dev.deleteDuplicate(), 1);
  EXPECT_EQ(addresses(), (std::vector<uint16_t>{1, 3, 9}));
  EXPECT_EQ(dev.deleteDuplicate(), 0);
}

// dot selects the format: 2 shows 1234 as 12.34, and 91 reads 0xFFF6 as signed −10 shown as −1.0.
// With 52, the next entry supplies the high word, so 1·65536 + 0x5678 gives 87672, shown as
// 876.72.
TEST_F(ValueList, DisplayText) {
  dev.vL = {entry(1, 1234, "", 2),  entry(2, kNoValue, "", 0), entry(3, 0x5678, "", 52), entry(4, 1, "", 0),
            entry(5, 7, "", 0, 32), entry(6, 0xFFF6, "", 91),  entry(7, 0x10, "", 60),   entry(8, 5, "", 54)};
  dev.vL[4].def = 99;
  dev.vL[0].def = 500;
  EXPECT_EQ(dev.getValStr(0, QStringLiteral("?"), false), QStringLiteral("12.34"));
  EXPECT_EQ(dev.getValStr(0, QStringLiteral("?"), true), QStringLiteral("5.00"));
  EXPECT_EQ(dev.getValStr(1, QStringLiteral("?"), false), QStringLiteral("?"));
  EXPECT_EQ(dev.getValStr(2, QStringLiteral("?"), false), QStringLiteral("876.72"));  // high word from the next entry
  EXPECT_EQ(dev.getValStr(4, QStringLiteral("-"), true), QStringLiteral("-"));        // read-only: no default
  EXPECT_EQ(dev.getValStr(4, QStringLiteral("-"), false), QStringLiteral("7"));
  EXPECT_EQ(dev.getValStr(5, QStringLiteral("?"), false), QStringLiteral("-1.0"));
  EXPECT_EQ(dev.getValStr(6, QStringLiteral("?"), false), QStringLiteral("0.0"));
  EXPECT_EQ(dev.getValStr(7, QStringLiteral("?"), false), QStringLiteral("?"));  // no next entry for the high word
  EXPECT_EQ(dev.getValStr(8, QStringLiteral("?"), false), QString());
  EXPECT_EQ(dev.getValStr(-1, QStringLiteral("?"), false), QString());
}

// Counts consecutive addresses from the start register, up to the maximum given; Ind is left on
// the first entry and vInd on the one after the last entry counted. A start with no entry gives 0.
TEST_F(ValueList, SendLengthCoversConsecutiveRegisters) {
  fill({100, 101, 102, 105});
  EXPECT_EQ(dev.getSendLen(12, 100), 3);
  EXPECT_EQ(dev.Ind, 0);
  EXPECT_EQ(dev.vInd, 3);  // where the next read starts
  EXPECT_EQ(dev.getSendLen(12, 105), 1);
  EXPECT_EQ(dev.getSendLen(12, 104), 0);

  dev.vL.clear();
  for (uint16_t a = 0xF000; a < 0xF014; ++a) dev.vL.push_back(entry(a));
  EXPECT_EQ(dev.getSendLen(12, 0xF000), 12);
  EXPECT_EQ(dev.vInd, 12);
  EXPECT_EQ(dev.vL[dev.vInd].a, 0xF00C);

  fill({6, 7, 7, 8});  // equal addresses count as well
  EXPECT_EQ(dev.getSendLen(12, 6), 4);
}

// ISOutTime is true only when the elapsed seconds exceed the limit: 100 − 90 = 10, so a limit of 9
// trips and a limit of 10 does not.
TEST_F(ValueList, OutTimeWrapsWithTheSecondCounter) {
  test::LinkInternals::counters(comm).second = 100;
  dev.setLastReceive(90);
  EXPECT_TRUE(dev.ISOutTime(9));
  EXPECT_FALSE(dev.ISOutTime(10));
  test::LinkInternals::counters(comm).second = 5;
  dev.setLastReceive(0xFFF0);
  EXPECT_FALSE(dev.ISOutTime(20));  // 0xFFFF - 0xFFF0 + 5 = 20
  EXPECT_TRUE(dev.ISOutTime(19));
}
