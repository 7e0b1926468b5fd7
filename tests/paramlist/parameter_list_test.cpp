// The parameter list without its window: what it lists and how, what
// read-all asks for next, which rows an answer fills, and the export marks.
#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"
#include "paramlist/ParameterList.h"
#include "support/frames.h"
#include "support/link_fixture.h"

using namespace kelvara;

namespace {

class ParamList : public ::testing::Test {
 protected:
  TValRec& add(uint16_t a, const char* code, uint16_t pro = 0, uint16_t v = kNoValue, uint16_t def = 0,
               uint8_t dot = 0) {
    TValRec e;
    e.a = a;
    e.v = v;
    e.FNo = QString::fromLatin1(code);
    e.nam = QStringLiteral("n%1").arg(a);
    e.Pro = pro;
    e.def = def;
    e.dot = dot;
    e.uni = QStringLiteral("Hz");
    e.max = QStringLiteral("50.00");
    e.min = QStringLiteral("0.00");
    dev.vL.push_back(e);
    return dev.vL.back();
  }
  // Twelve parameters at 0x0000..0x000B, none read.
  void twelve() {
    for (uint16_t a = 0; a < 12; ++a) add(a, "P0.00");
  }
  // What the link does with an answer: the values go into the value list.
  void answer(uint16_t reg, std::initializer_list<uint16_t> values) {
    uint16_t a = reg;
    for (uint16_t v : values) dev.updateVL(a++, v, 1);
  }
  QStringList column(int c) const {
    QStringList out;
    for (int r = 1; r < list.grid.rowCount(); ++r) out << list.grid.cell(r, c);
    return out;
  }
  CommLayer comm;
  TDeviceClass dev{comm, QStringLiteral("V"), QStringLiteral("01")};
  ParameterList list;
  ExportBoxes boxes;
};

}  // namespace

TEST_F(ParamList, ListsParametersWithACodeInRegisterOrder) {
  add(0x0001, "P0.01", 1, 20, 20, 2);
  add(0x0002, "", 0);        // no code: not listed
  add(0x0003, "P0.03", 16);  // write-only
  add(0x0004, "D0.00", 32);  // monitoring value
  add(0x0005, "P0.05", 9, kNoValue, 3);
  add(0x0006, "P0.06", 5, 4, 4);
  add(0x0007, "P0.07", 2);
  add(0x0008, "P0.08", 12);
  ASSERT_TRUE(list.fill(dev, false, boxes));
  EXPECT_EQ(list.total, 5);
  EXPECT_EQ(list.grid.rowCount(), 6);
  EXPECT_EQ(list.grid.rows[0], ParamListHeaders(false));
  EXPECT_EQ(column(ParamCol::No), (QStringList{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(column(ParamCol::Code), (QStringList{"P0.01", "P0.05", "P0.06", "P0.07", "P0.08"}));
  EXPECT_EQ(column(ParamCol::Address), (QStringList{"1", "5", "6", "7", "8"}));
  EXPECT_EQ(column(ParamCol::Value), (QStringList{"0.20", "-.-", "4", "-.-", "-.-"}));
  EXPECT_EQ(column(ParamCol::Default), (QStringList{"0.20", "3", "4", "0", "0"}));
  EXPECT_EQ(column(ParamCol::Dot), (QStringList{"2", "0", "0", "0", "0"}));
  EXPECT_EQ(column(ParamCol::Property), (QStringList{"停止写", "停止写", "停止写", "可读写", "可读写"}));
  EXPECT_EQ(column(ParamCol::Class), (QStringList{"", "机型确定", "学习参数", "出厂校正", "学习参数"}));
  // Answered rows are marked at once; the others wait for their value.
  EXPECT_EQ(column(ParamCol::Export), (QStringList{"×", "", "×", "", ""}));
  EXPECT_EQ(list.grid.cell(1, ParamCol::Name), QStringLiteral("n1"));
  EXPECT_EQ(list.grid.cell(1, ParamCol::Unit), QStringLiteral("Hz"));
  EXPECT_EQ(list.grid.cell(1, ParamCol::Max), QStringLiteral("50.00"));
  EXPECT_EQ(list.grid.cell(1, ParamCol::Min), QStringLiteral("0.00"));
  // Model dependent 8..15, study 4..7, factory corrected 2..3.
  EXPECT_EQ(list.counts.model, 2);
  EXPECT_EQ(list.counts.study, 1);
  EXPECT_EQ(list.counts.factory, 1);
  EXPECT_EQ(list.readCount(), 2);

  list.fill(dev, true, boxes);
  EXPECT_EQ(list.grid.rows[0], ParamListHeaders(true));
  EXPECT_EQ(list.grid.cell(2, ParamCol::Class), QStringLiteral("model dependent"));
  EXPECT_EQ(list.grid.cell(2, ParamCol::Property), QStringLiteral("stopWrite"));
}

TEST_F(ParamList, NothingToListLeavesOneEmptyRow) {
  add(0x0001, "P0.01", 8);
  list.fill(dev, false, boxes);
  dev.vL.clear();
  add(0x7000, "D0.00", 32);
  EXPECT_FALSE(list.fill(dev, false, boxes));
  EXPECT_EQ(list.grid.rowCount(), 2);
  EXPECT_EQ(list.grid.rows[1], QStringList(ParamCol::Count, QString()));
  EXPECT_EQ(list.counts.model, 1);  // as they were
  EXPECT_EQ(list.total, 1);
}

TEST_F(ParamList, TwelveParametersAreOneRequestAndFillEveryRow) {
  twelve();
  list.fill(dev, false, boxes);
  const auto block = NextReadBlock(dev, 12);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->reg, 0x0000);
  EXPECT_EQ(block->count, 12);
  EXPECT_EQ(ReadBlockText(*block, QTime(9, 5, 7)), QStringLiteral("09:05:07 Cmd_Addr 0000 Len 12"));

  answer(0x0000, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
  const auto rows = list.takeResponse(dev, 0x0000, 12, boxes);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, std::make_pair(1, 12));
  EXPECT_EQ(column(ParamCol::Value),
            (QStringList{"10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21"}));
  EXPECT_EQ(list.readCount(), 12);
  EXPECT_FALSE(NextReadBlock(dev, 12));  // read-all stops by itself
}

TEST_F(ParamList, ReadAllAsksForTheFirstUnansweredParameter) {
  add(0xF000, "P0.00", 0, 5);     // read
  add(0xF001, "P0.01", 16);       // write-only: not asked for
  add(0xF002, "P0.02", 0).s = 9;  // timed out or refused once: not asked again
  add(0xF003, "P0.03", 0);        // the first to ask for
  add(0xF004, "", 0);             // consecutive: in the same block
  add(0xF006, "P0.06", 0);        // after a gap: the next block
  EXPECT_EQ(FirstUnreadIndex(dev), 3);
  auto block = NextReadBlock(dev, 12);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->reg, 0xF003);
  EXPECT_EQ(block->count, 2);
  answer(0xF003, {1, 2});
  EXPECT_EQ(NextReadBlock(dev, 12)->reg, 0xF006);
  answer(0xF006, {1});
  EXPECT_EQ(FirstUnreadIndex(dev), kNotFound);
  EXPECT_FALSE(NextReadBlock(dev, 12));
}

TEST_F(ParamList, TwentyConsecutiveParametersAreTwoBlocks) {
  for (uint16_t a = 0x100; a < 0x114; ++a) add(a, "P1.00");
  auto block = NextReadBlock(dev, 12);
  EXPECT_EQ(block->reg, 0x100);
  EXPECT_EQ(block->count, 12);
  answer(0x100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  block = NextReadBlock(dev, 12);
  EXPECT_EQ(block->reg, 0x10C);
  EXPECT_EQ(block->count, 8);
}

TEST_F(ParamList, AnAnswerFillsOnlyTheRowsOfItsRegisters) {
  add(0xF000, "", 0);  // read-all asks from here, but it is not listed
  add(0xF001, "P0.01", 0);
  add(0xF002, "P0.02", 16);  // write-only, not listed
  add(0xF003, "P0.03", 0);
  add(0xF004, "P0.04", 0, 77);  // beyond the block: its row keeps its text
  list.fill(dev, false, boxes);
  list.grid.setCell(3, ParamCol::Value, QStringLiteral("-.-"));
  answer(0xF000, {1, 2, 3, 4});
  EXPECT_EQ(list.rowsForResponse(0xF000, 4), std::make_pair(1, 2));
  list.takeResponse(dev, 0xF000, 4, boxes);
  EXPECT_EQ(column(ParamCol::Value), (QStringList{"2", "4", "-.-"}));
  // A block no row lies in.
  EXPECT_FALSE(list.rowsForResponse(0xE000, 12));
  EXPECT_FALSE(list.rowsForResponse(0xF005, 3));
}

TEST_F(ParamList, AnsweredRegistersWithoutValueStayUnread) {
  twelve();
  list.fill(dev, false, boxes);
  answer(0x0000, {5, 6});
  list.takeResponse(dev, 0x0000, 4, boxes);  // 2 and 3 still have no value
  EXPECT_EQ(column(ParamCol::Value).mid(0, 5), (QStringList{"5", "6", "-.-", "-.-", "-.-"}));
  EXPECT_EQ(list.readCount(), 2);
}

TEST_F(ParamList, DeletedAndClearedRowsTakeNoAnswer) {
  twelve();
  list.fill(dev, false, boxes);
  DeleteGridRow(list.grid, 3);  // register 2
  answer(0x0000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  list.takeResponse(dev, 0x0000, 12, boxes);
  EXPECT_EQ(list.grid.rowCount(), 12);
  EXPECT_EQ(column(ParamCol::Value), (QStringList{"0", "1", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
  EXPECT_EQ(list.readCount(), 11);

  ClearGridRows(list.grid);
  EXPECT_FALSE(list.rowsForResponse(0x0000, 12));
  EXPECT_FALSE(list.takeResponse(dev, 0x0000, 12, boxes));
  EXPECT_EQ(list.readCount(), 0);
}

TEST_F(ParamList, RefreshingCountsEachAnsweredRowOnce) {
  twelve();
  answer(0x0000, {1, 2, 3});
  list.fill(dev, false, boxes);
  EXPECT_EQ(list.readCount(), 3);
  list.fill(dev, false, boxes);
  list.takeResponse(dev, 0x0000, 3, boxes);
  EXPECT_EQ(list.readCount(), 3);  // never more than the rows with a value
}

TEST_F(ParamList, ThirtyTwoBitValuesNeedTheirHighWord) {
  add(0x0010, "P7.13", 0, 0x5678, 0x86A0, 52);  // low word
  add(0x0011, "", 0, kNoValue, 0x0001);         // high word: not listed itself
  list.fill(dev, false, boxes);
  // Without the high word the low word alone would be a wrong number.
  EXPECT_EQ(list.grid.cell(1, ParamCol::Value), QStringLiteral("-.-"));
  // The default's high word is the next register's default: 100000.
  EXPECT_EQ(list.grid.cell(1, ParamCol::Default), QStringLiteral("1000.00"));
  answer(0x0010, {0x5678, 1});
  list.takeResponse(dev, 0x0010, 2, boxes);
  EXPECT_EQ(list.grid.cell(1, ParamCol::Value), QStringLiteral("876.72"));

  // The last entry of the list has no high word at all.
  dev.vL.pop_back();
  EXPECT_EQ(ParamValueText(dev, 0, UnreadText()), QStringLiteral("-.-"));
}

TEST(ExportMarks, FollowClassValueAndBoxes) {
  struct Case {
    const char* category;
    bool equal;  // value equals default
    ExportBoxes boxes;
    const char* current;
    const char* mark;
  };
  const ExportBoxes all{true, true, true, true};
  const ExportBoxes everything{false, true, true, true};  // also values at their default
  const ExportBoxes noPower{true, true, true, false};
  const ExportBoxes noFactory{false, true, false, true};
  const ExportBoxes noStudy{true, false, true, true};
  const Case cases[] = {
      {"", true, all, "", "×"},
      {"", false, all, "", "√"},
      {"", true, everything, "×", "√"},
      {"机型确定", false, noPower, "", "×"},
      {"机型确定", true, noPower, "√", "×"},
      {"model dependent", false, all, "", "√"},
      {"model dependent", true, all, "", "×"},
      {"model dependent", true, everything, "", "√"},
      {"出厂校正", false, noFactory, "", "×"},
      {"factory corrected", true, all, "", "×"},
      {"factory corrected", true, everything, "", "√"},
      {"学习参数", false, noStudy, "", "×"},
      {"study param", false, all, "", "√"},
      {"监视参数", false, all, "√", "√"},  // not a class the marking knows: unchanged
      {"monitor paramet", true, all, "", ""},
  };
  for (const Case& c : cases) {
    const QString value = QStringLiteral("5");
    const QString def = c.equal ? value : QStringLiteral("0");
    EXPECT_EQ(ExportMark(QString::fromUtf8(c.category), value, def, c.boxes, QString::fromUtf8(c.current)),
              QString::fromUtf8(c.mark))
        << c.category << " equal=" << c.equal;
  }
}

TEST_F(ParamList, ExportBoxesRemarkEveryAnsweredRow) {
  add(1, "P0.01", 0, 5, 5);  // at its default
  add(2, "P0.02", 0, 6, 5);  // changed
  add(3, "P0.03", 8, 5, 5);  // model dependent, at its default
  add(4, "P0.04", 0);        // not read yet
  list.fill(dev, false, boxes);
  EXPECT_EQ(column(ParamCol::Export), (QStringList{"×", "√", "×", ""}));
  boxes.notAll = false;
  list.markAnswered(boxes);
  EXPECT_EQ(column(ParamCol::Export), (QStringList{"√", "√", "√", ""}));
  boxes.power = false;
  list.markAnswered(boxes);
  EXPECT_EQ(column(ParamCol::Export), (QStringList{"√", "√", "×", ""}));
  // The mark's double click.
  list.toggleExport(1);
  list.toggleExport(4);
  EXPECT_EQ(column(ParamCol::Export), (QStringList{"×", "√", "×", "√"}));
  list.toggleExport(1);
  EXPECT_EQ(list.grid.cell(1, ParamCol::Export), QStringLiteral("√"));
}

TEST(RedRows, AnsweredValuesOtherThanANumericDefault) {
  struct Case {
    const char *value, *def;
    bool red;
  };
  const Case cases[] = {
      {"5", "0", true},         {"5", "5", false},          {"-.-", "0", false},
      {"50.00", "50.0", true},  {"H.0010", "H.0001", true},  // "H." codes compare too
      {"0011 ", "0001 ", true}, {"1", "PP", false},          // a default with letters beyond H
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsRedRow(QString::fromLatin1(c.value), QString::fromLatin1(c.def)), c.red) << c.value << " " << c.def;
}

TEST_F(ParamList, EmptyRowsAreNeverRed) {
  add(1, "P0.01", 0, 6, 5);
  list.fill(dev, false, boxes);
  EXPECT_TRUE(list.isRedRow(1));
  ClearGridRows(list.grid);
  EXPECT_FALSE(list.isRedRow(1));
}

// ---------------------------------------------------------------- read-all pacing

namespace {

// Read-all of drive 1 on an in-memory line whose drives answer every read
// two ticks after it went out; stations 2..5 are polled cyclically. The
// scheduler is stepped by hand and the clock is the ticks (10 ms each).
struct ReadAllLine : kelvara::test::MemoryLink {
  explicit ReadAllLine(bool fastSend, int parameters) : readAll(*comm) {
    link->setFaseSend(fastSend);
    drive = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("V"), QStringLiteral("01")));
    for (int k = 0; k < parameters; ++k) {
      TValRec e;
      e.a = static_cast<uint16_t>(0xF000 + k);
      e.FNo = QStringLiteral("P%1").arg(k);
      drive->vL.push_back(e);
    }
    for (uint8_t station = 2; station <= 5; ++station) {
      link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("O"),
                                                     QStringLiteral("%1").arg(station, 2, 10, QLatin1Char('0'))));
      comm->QueueCommand(station, 0x03, 0x7000, 2, 89);
      comm->QueueCommand(station, 0x03, 0x3000, 1, 89);
    }
    port->onWritten = [this](const uint8_t* d, int) {
      requests.push_back({now, d[0]});
      if (d[0] == 1 && lose-- > 0) return;  // read-all's block gets no answer
      std::vector<uint8_t> a{d[0], 0x03, static_cast<uint8_t>(2 * d[5])};
      for (int k = 0; k < d[5]; ++k) a.insert(a.end(), {0x00, 0x07});
      due.emplace_back(now + 2, kelvara::test::withCrc(a));
    };
    link->OnReceiveEvent = [this](TDeviceClass*, uint16_t) {
      readAll.answered(*drive, link->answer(), 12, link->FaseSend(), now * 10);
    };
    run(8);  // the start-up period
    timer = true;
  }
  void run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      for (size_t k = 0; k < due.size();)
        if (due[k].first <= now) {
          const auto bytes = due[k].second;
          due.erase(due.begin() + static_cast<long>(k));
          port->feed(bytes);
        } else {
          ++k;
        }
      if (timer && now % 20 == 0) readAll.tick(*drive, 12, now * 10);  // the window's 200 ms timer
      link->tick();
      ++now;
    }
  }
  // Ticks until every parameter has its value; -1 when not within `limit`.
  int readAllTicks(int limit) {
    const int start = now;
    while (now - start < limit) {
      run(1);
      if (FirstUnreadIndex(*drive) == kNotFound) return now - start;
    }
    return -1;
  }

  ReadAll readAll;
  TDeviceClass* drive = nullptr;
  int now = 0;
  bool timer = false;
  int lose = 0;                                   // read-all's next blocks that get no answer
  std::vector<std::pair<int, uint8_t>> requests;  // tick, station
  std::vector<std::pair<int, std::vector<uint8_t>>> due;
};

}  // namespace

TEST(ReadAllPacing, WithoutFastSendOneBlockATick) {
  ReadAllLine l(false, 120);  // ten blocks of 12
  const int ticks = l.readAllTicks(1000);
  ASSERT_GT(ticks, 0);
  EXPECT_GE(ticks, 9 * 20);  // the tenth block waits for the tenth tick
}

// With fast send the next block follows each answer at once; the polling of
// the other drives still comes round every CyclicTurnMs, and no request
// goes out twice.
TEST(ReadAllPacing, FastSendFollowsTheAnswerAndStillServesThePolling) {
  ReadAllLine l(true, 600);    // fifty blocks
  l.run(20 - l.now % 20 - 1);  // up to the timer's first tick
  const size_t before = l.requests.size();
  const int start = l.now;
  const int ticks = l.readAllTicks(2000);
  ASSERT_GT(ticks, 0);
  EXPECT_LT(ticks, 50 * 4);  // an exchange takes two ticks; one block a tick would take 50 x 20
  int blocks = 0, lastPoll = start, longestGap = 0, polls = 0;
  for (size_t i = before; i < l.requests.size(); ++i) {
    if (l.requests[i].second == 1) {
      ++blocks;
      continue;
    }
    ++polls;
    longestGap = std::max(longestGap, l.requests[i].first - lastPoll);
    lastPoll = l.requests[i].first;
  }
  EXPECT_EQ(blocks, 50) << "a block went out twice, or was left out";
  const int turnTicks = ReadAll::CyclicTurnMs(8) / 10;
  EXPECT_GE(polls, ticks / turnTicks - 1);
  EXPECT_LE(longestGap, turnTicks + 4) << "the other drives waited too long";
  // The polling takes little of the line: most exchanges are read-all's.
  EXPECT_LE(polls * 5, blocks);
}

// A block that gets no answer does not hold read-all up until the next
// tick: the next answer on the line lets the next block go.
TEST(ReadAllPacing, ALostBlockDoesNotWaitForTheTick) {
  ReadAllLine l(true, 120);
  l.run(20 - l.now % 20);
  l.run(1);         // the tick: the first block goes
  l.timer = false;  // from here on only answers move read-all on
  l.lose = 1;
  l.run(200);
  int blocks = 0;
  for (const auto& [tick, station] : l.requests) blocks += station == 1;
  EXPECT_EQ(FirstUnreadIndex(*l.drive), kNotFound) << "read-all stopped at the lost block";
  // Ten blocks, the lost one asked again (its registers were never
  // answered), and the block after it once more: its first answer may have
  // been the lost one's late answer, so it was set aside. Nothing more: one
  // answer set aside settles the loss.
  EXPECT_EQ(blocks, 12);
  EXPECT_EQ(l.comm->counters().timeout, 1);
}

TEST(ReadAllPacing, CyclicTurnKeepsEveryDrivesRoundShort) {
  EXPECT_EQ(ReadAll::CyclicTurnMs(8), 312);
  EXPECT_EQ(ReadAll::CyclicTurnMs(1), 1000);   // one poll: once a second is plenty
  EXPECT_EQ(ReadAll::CyclicTurnMs(100), 100);  // many: not more often than this
  EXPECT_EQ(ReadAll::CyclicTurnMs(0), 1000);
}
