// A drive's fault records: the reads that fetch them one after another, the
// sequence over the scheduler with other answers in between, the fault
// log's grid and the command-line line of a record.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "device/DeviceClass.h"
#include "device/FaultRecords.h"
#include "support/frames.h"
#include "support/link_fixture.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

// A drive's fault registers: the codes oldest first, and record word k of
// each block holding its register, so a record shows which block it came from.
std::map<uint16_t, uint16_t> faultRegisters(uint16_t third, uint16_t second, uint16_t latest) {
  std::map<uint16_t, uint16_t> regs;
  for (uint16_t r = FaultRegs::Codes; r <= FaultRegs::Last; ++r) regs[r] = r;
  regs[FaultRegs::Codes] = third;
  regs[FaultRegs::Codes + 1] = second;
  regs[FaultRegs::Codes + 2] = latest;
  return regs;
}

std::vector<uint16_t> wordsAt(const std::map<uint16_t, uint16_t>& regs, uint16_t reg, int count) {
  std::vector<uint16_t> w;
  for (int k = 0; k < count; ++k) {
    const auto it = regs.find(static_cast<uint16_t>(reg + k));
    w.push_back(it == regs.end() ? 0 : it->second);
  }
  return w;
}

struct Walk {
  std::vector<uint16_t> reads;       // registers asked for, in order
  std::vector<uint16_t> codes;       // codes of the records, in order
  std::vector<uint16_t> firstWords;  // word 0 of each record: which block it came from
  bool ended = false;
};

// Follows the plan as the drive answers, as far as it asks.
Walk walk(FaultReadPlan& plan, const TDeviceClass& device, const std::map<uint16_t, uint16_t>& regs) {
  Walk w;
  std::optional<FaultRead> read = plan.start(device);
  while (read && w.reads.size() < 10) {
    w.reads.push_back(read->reg);
    const std::vector<uint16_t> words = wordsAt(regs, read->reg, read->count);
    const FaultReadPlan::Step s = plan.take(read->reg, words.data(), read->count);
    EXPECT_FALSE(s.ignored);
    if (s.record) {
      w.codes.push_back(s.record->code);
      w.firstWords.push_back(s.record->words[0]);
    }
    EXPECT_NE(s.ends, s.next.has_value());  // an answer either ends it or asks further
    w.ended = s.ends;
    read = s.next;
  }
  return w;
}

class Plan : public ::testing::Test {
 protected:
  CommLayer comm;
  TDeviceClass v7111{comm, QStringLiteral("D"), QStringLiteral("01")};
  FaultReadPlan plan;
};

}  // namespace

TEST_F(Plan, ReadsAsManyRecordsAsTheDriveNames) {
  using R = std::vector<uint16_t>;
  const struct {
    const char* what;
    uint16_t third, second, latest;
    R reads, codes, firstWords;
  } cases[] = {
      {"no fault", 0, 0, 0, {0xF90E}, {}, {}},
      {"one", 0, 0, 14, {0xF90E}, {14}, {0xF911}},
      {"two", 0, 9, 14, {0xF90E, 0xF91B}, {14, 9}, {0xF911, 0xF91B}},
      {"three", 2, 9, 14, {0xF90E, 0xF91B, 0xF925}, {14, 9, 2}, {0xF911, 0xF91B, 0xF925}},
      // The code is the low byte of its register.
      {"high bytes", 0x0302, 0x0109, 0xFF0E, {0xF90E, 0xF91B, 0xF925}, {14, 9, 2}, {0xF911, 0xF91B, 0xF925}},
      {"latest 0 ends it", 2, 9, 0x0100, {0xF90E}, {}, {}},
      {"second 0 ends it", 2, 0, 14, {0xF90E}, {14}, {0xF911}},
  };
  for (const auto& c : cases) {
    const Walk w = walk(plan, v7111, faultRegisters(c.third, c.second, c.latest));
    EXPECT_EQ(w.reads, c.reads) << c.what;
    EXPECT_EQ(w.codes, c.codes) << c.what;
    EXPECT_EQ(w.firstWords, c.firstWords) << c.what;
    EXPECT_TRUE(w.ended) << c.what;
    EXPECT_FALSE(plan.awaiting()) << c.what;
  }
}

TEST_F(Plan, FirstReadByFamily) {
  const struct {
    const char* type;
    uint16_t reg, count;
  } cases[] = {
      {"V7111", 0xF90E, 11}, {"V7111X", 0xF90E, 11}, {"K8111DJX", 0xF90E, 11}, {"G6111X", 0xF90E, 11},
      {"MV411X", 10, 9},     {"RW911X", 10, 9},      {"K8111X", 10, 9},
  };
  for (const auto& c : cases) {
    TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
    d.setsType(QString::fromLatin1(c.type));
    const FaultRead r = FaultReadPlan::First(d);
    EXPECT_EQ(r.reg, c.reg) << c.type;
    EXPECT_EQ(r.count, c.count) << c.type;
  }
}

TEST_F(Plan, ThreeDigitDrivesEndAtTheirAnswerWithoutARecord) {
  TDeviceClass pump(comm, QStringLiteral("P"), QStringLiteral("02"));
  pump.setsType(QStringLiteral("MV411X"));
  const FaultRead first = plan.start(pump);
  const std::vector<uint16_t> words{24, 5000, 120, 5370, 30, 35, 0, 0, 3};
  const FaultReadPlan::Step s = plan.take(first.reg, words.data(), first.count);
  EXPECT_FALSE(s.ignored);
  EXPECT_TRUE(s.ends);
  EXPECT_FALSE(s.record);
  EXPECT_FALSE(s.next);
}

TEST_F(Plan, AnswersForOtherReadsChangeNothing) {
  const auto regs = faultRegisters(2, 9, 14);
  const std::vector<uint16_t> codes = wordsAt(regs, 0xF90E, 11);
  const std::vector<uint16_t> block = wordsAt(regs, 0xF91B, 8);
  const auto ignored = [&](uint16_t reg, const std::vector<uint16_t>& w, int count) {
    const FaultReadPlan::Step s = plan.take(reg, w.data(), count);
    return s.ignored && !s.record && !s.next && !s.ends;
  };
  EXPECT_TRUE(ignored(0xF90E, codes, 11));  // not started
  plan.start(v7111);
  EXPECT_TRUE(ignored(0xF91B, block, 8));  // a record before the codes
  EXPECT_TRUE(ignored(0xF90E, codes, 3));  // the codes without the record
  EXPECT_TRUE(ignored(10, codes, 9));      // the other family's block
  EXPECT_EQ(plan.take(0xF90E, codes.data(), 11).next->reg, 0xF91B);
  EXPECT_TRUE(ignored(0xF925, block, 8));   // the third before the second
  EXPECT_TRUE(ignored(0xF90E, codes, 11));  // the codes again
  EXPECT_EQ(plan.take(0xF91B, block.data(), 8).record->code, 9);

  // Starting over forgets the codes and the read it waited for.
  plan.start(v7111);
  EXPECT_EQ(plan.codes(), (std::array<uint16_t, 3>{}));
  EXPECT_TRUE(ignored(0xF925, block, 8));
}

TEST(FaultRecord, NineWordsWithTheCodeLast) {
  FaultRecord r;
  r.code = 14;
  r.words = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(r.fault(), (std::array<uint16_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 14}));
}

// ---------------------------------------------------------------- the sequence over the link

namespace {

// Two drives on an in-memory line; the test answers every frame the link
// writes from the registers of the station it is for.
class Sequence : public kelvara::test::LinkFixture {
 protected:
  Sequence() {
    one = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("One"), QStringLiteral("01")));
    two = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("Two"), QStringLiteral("02")));
    regs[1] = faultRegisters(2, 9, 14);
    regs[2] = faultRegisters(5, 6, 7);  // another drive with faults at the same registers
    regs[1][0x7000] = 2500;
    link->OnReceiveEvent = [this](TDeviceClass* d, uint16_t) {
      if (seq.onAnswer(d, *comm, link->answer())) ++ends;
    };
    passStartupPeriod();
  }

  std::vector<uint8_t> answerTo(const std::vector<uint8_t>& f) {
    auto& map = regs[f[0]];
    const uint16_t reg = static_cast<uint16_t>(f[2] << 8 | f[3]);
    if (f[1] == 0x06) return withCrc({f.begin(), f.begin() + 6});
    const int count = f[4] << 8 | f[5];
    std::vector<uint8_t> a{f[0], 0x03, static_cast<uint8_t>(2 * count)};
    for (uint16_t w : wordsAt(map, reg, count)) {
      a.push_back(static_cast<uint8_t>(w >> 8));
      a.push_back(static_cast<uint8_t>(w));
    }
    return withCrc(a);
  }
  // Runs the line for `periods` send periods, every request answered.
  void serve(int periods) {
    for (int t = 0; t < periods * 8; ++t) {
      const size_t before = port->written.size();
      link->tick();
      if (port->written.size() > before) {
        asked.push_back(port->written.back());
        port->feed(answerTo(port->written.back()));
      }
    }
  }
  std::vector<uint8_t> codesOfTheList() const {
    std::vector<uint8_t> codes;
    for (int i = 0; i < comm->messages.Count(); ++i) codes.push_back(comm->messages.GetMessage(i)->bFault);
    return codes;
  }

  TDeviceClass* one = nullptr;
  TDeviceClass* two = nullptr;
  std::map<uint8_t, std::map<uint16_t, uint16_t>> regs;
  FaultReadSequence seq;
  int ends = 0;
  std::vector<std::vector<uint8_t>> asked;
};

}  // namespace

TEST_F(Sequence, ThreeRecordsWhileOtherAnswersComeBetween) {
  comm->messages.AddMessage(QStringLiteral("timeout"), MessageSource::Timeout, 0, kShowLine);
  ASSERT_TRUE(seq.start(*one, *comm, false));
  EXPECT_EQ(comm->messages.Count(), 0);  // the log shows what is read now
  // Requests of other windows, queued behind the first read: the other
  // drive's record at the register the sequence waits for next, a write
  // there, another register of the same drive.
  ASSERT_TRUE(comm->QueueCommand(2, 0x03, 0xF91B, 8, 0));
  ASSERT_TRUE(comm->QueueCommand(1, 0x06, 0xF91B, 1, 0));
  ASSERT_TRUE(comm->QueueCommand(1, 0x03, 0x7000, 1, 0));
  ASSERT_TRUE(comm->QueueCommand(2, 0x03, 0xF925, 8, 0));
  serve(10);

  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(seq.active());
  EXPECT_EQ(seq.recordsAdded(), 3);
  EXPECT_FALSE(seq.cutShort());
  EXPECT_EQ(codesOfTheList(), (std::vector<uint8_t>{14, 9, 2}));  // latest first
  const TMess* latest = comm->messages.GetMessage(0);
  EXPECT_EQ(latest->sName, QStringLiteral("模块过热"));
  EXPECT_EQ(latest->w_Val[0], 0xF911);
  EXPECT_EQ(latest->bType, kShowDriveFault);
  EXPECT_EQ(comm->messages.GetMessage(1)->sName, QStringLiteral("欠压"));
  EXPECT_EQ(comm->messages.GetMessage(1)->w_Val[7], 0xF91B + 7);
  EXPECT_EQ(comm->messages.GetMessage(2)->w_Val[0], 0xF925);
  EXPECT_EQ(asked.size(), 7u);  // nothing asked twice, nothing more
  EXPECT_TRUE(comm->queuedCommands().empty());
}

TEST_F(Sequence, EnglishNamesAndDrivesWithoutRecords) {
  regs[1] = faultRegisters(0, 0, 14);
  ASSERT_TRUE(seq.start(*one, *comm, true));
  serve(3);
  EXPECT_EQ(ends, 1);
  ASSERT_EQ(comm->messages.Count(), 1);
  EXPECT_EQ(comm->messages.GetMessage(0)->sName, QStringLiteral("Module overheating"));

  regs[1] = faultRegisters(0, 0, 0);
  ASSERT_TRUE(seq.start(*one, *comm, true));
  serve(3);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(comm->messages.Count(), 0);

  // A three-digit drive: its block is read, nothing is added.
  two->setsType(QStringLiteral("MV411X"));
  for (uint16_t r = 10; r < 19; ++r) regs[2][r] = 24;
  ASSERT_TRUE(seq.start(*two, *comm, true));
  serve(3);
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(seq.recordsAdded(), 0);
  EXPECT_EQ(comm->messages.Count(), 0);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(test::hexOf(asked.back()).substr(0, 17), "02 03 00 0A 00 09");
}

TEST_F(Sequence, StartingAgainWhileRunningStartsOver) {
  ASSERT_TRUE(seq.start(*one, *comm, false));
  ASSERT_TRUE(seq.start(*one, *comm, false));  // before the first read went out: that read serves
  EXPECT_EQ(comm->queuedCommands().size(), 1u);
  serve(1);  // the codes and the latest record
  ASSERT_EQ(seq.recordsAdded(), 1);
  ASSERT_EQ(comm->queuedCommands().size(), 1u);  // the second record's read waits

  ASSERT_TRUE(seq.start(*one, *comm, false));  // the earlier second record now answers nothing
  EXPECT_EQ(comm->messages.Count(), 0);
  serve(10);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(codesOfTheList(), (std::vector<uint8_t>{14, 9, 2}));
}

TEST_F(Sequence, AFullQueueIsToldNotHidden) {
  // Nothing can be queued: the start says so, and nothing waits for an answer.
  for (uint16_t r = 0; r < CommLayer::kCommandQueueLimit; ++r) ASSERT_TRUE(comm->QueueCommand(2, 0x03, r, 1, 0));
  comm->messages.AddMessage(QStringLiteral("timeout"), MessageSource::Timeout, 0, kShowLine);
  EXPECT_FALSE(seq.start(*one, *comm, false));
  EXPECT_FALSE(seq.active());
  EXPECT_EQ(comm->messages.Count(), 0);
  test::LinkInternals::commandQueue(*comm).clear();

  // The queue fills up before the next record's read: the sequence ends
  // with what it has and says that a record is missing.
  ASSERT_TRUE(seq.start(*one, *comm, false));
  link->OnReceiveMainEvent = [this](TDeviceClass*, uint16_t) {
    for (uint16_t r = 0; comm->queuedCommands().size() < CommLayer::kCommandQueueLimit; ++r)
      comm->QueueCommand(2, 0x03, r, 1, 0);
  };
  serve(1);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(seq.cutShort());
  EXPECT_EQ(seq.recordsAdded(), 1);
}

// A drive still tripped keeps its fault in the list (and so in the banner)
// through every clearing; the records read meanwhile name their drive, use
// the same name for the code, and do not take the live fault's place.
TEST_F(Sequence, ALiveFaultComesBackAfterEveryClearing) {
  LiveFaults live(comm->messages);
  comm->faultNames = [](const TDeviceClass&, int code, bool) -> std::optional<QString> {
    if (code == 14) return QStringLiteral("功率模块过热");
    return std::nullopt;
  };
  one->setFault(14);
  live.report(*one, false);
  const QString info = QStringLiteral("One: 功率模块过热 (故障码 14)");
  const auto liveShown = [&] {
    for (int i = 0; i < comm->messages.Count(); ++i)
      if (const TMess* m = comm->messages.GetMessage(i); m->sInfo == info && m->ISShow && m->bFault == 14) return true;
    return false;
  };
  ASSERT_TRUE(liveShown());
  struct Clearing {
    const char* name;
    std::function<void()> clear;
  };
  const Clearing clearings[] = {
      {"clear all faults", [&] { comm->messages.ClearMessages(); }},
      {"read the fault records",
       [&] {
         ASSERT_TRUE(seq.start(*one, *comm, false));
         serve(10);
       }},
      {"a full list",
       [&] {
         for (int i = 0; i < MessageList::kMaxEntries; ++i)
           comm->messages.AddMessage(QString::number(i), MessageSource::Timeout, 0, kShowLine);
       }},
  };
  for (const Clearing& c : clearings) {
    SCOPED_TRACE(c.name);
    c.clear();
    EXPECT_TRUE(liveShown());
  }
  // The records: latest first behind the live fault, each named by its drive.
  seq.start(*one, *comm, false);
  serve(10);
  ASSERT_EQ(codesOfTheList(), (std::vector<uint8_t>{14, 14, 9, 2}));
  const TMess& record = *comm->messages.GetMessage(1);
  EXPECT_TRUE(record.sInfo.isEmpty());
  EXPECT_EQ(record.sName, QStringLiteral("功率模块过热"));  // the live fault's name
  EXPECT_EQ(MessageText(record, 0, false), QStringLiteral("故障记录：One（站号 1），功率模块过热（故障码 14）"));
  EXPECT_EQ(MessageText(record, 0, true),
            QStringLiteral("Fault record: One (station 1), 功率模块过热 (fault code 14)"));
  EXPECT_TRUE(liveShown());

  // Over: it leaves the banner, and no clearing brings it back.
  one->setFault(0);
  live.report(*one, false);
  EXPECT_FALSE(liveShown());
  comm->messages.ClearMessages();
  EXPECT_EQ(comm->messages.Count(), 0);
  comm->faultNames = nullptr;
}

// ---------------------------------------------------------------- the grid

namespace {

class Grid : public ::testing::Test {
 protected:
  Grid() {
    comm.messages.clock = [] { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)); };
    device.setsType(QStringLiteral("V7111"));
  }
  CommLayer comm;
  TDeviceClass device{comm, QStringLiteral("D"), QStringLiteral("01")};
};

}  // namespace

TEST_F(Grid, FaultRowsHaveFourteenCellsMessagesEight) {
  EXPECT_TRUE(FaultLogRows(comm.messages, false).empty());
  ASSERT_TRUE(device.AddFaultArr({2500, 34, 5370, 1, 2, 1, 125, 125, 14}, false));
  comm.messages.AddMessage(QStringLiteral("comm Connected fail"), MessageSource::Port, 0, kShowError);
  ASSERT_TRUE(device.AddFaultArr({0, 0, 0, 0, 0, 0, 0, 0, 0x0109}, true));
  const auto rows = FaultLogRows(comm.messages, false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (QStringList{"1", "模块过热", "故障记录：D（站号 1），模块过热（故障码 14）", "fault code=14",
                                  "03-07 09:05:01", "True", "101", "03-07 09:05:01", "25.00", "3.4", "537.0", "1",
                                  "125", "12.5"}));
  EXPECT_EQ(rows[1], (QStringList{"2", "spcomm", "comm Connected fail", "comm Connected fail", "03-07 09:05:01", "True",
                                  "20", "03-07 09:05:01"}));
  EXPECT_EQ(rows[2].size(), FaultCol::kFaultColumns);
  EXPECT_EQ(rows[2][FaultCol::Info], QStringLiteral("fault code=9"));  // the low byte
  EXPECT_EQ(rows[2][FaultCol::RunHz], QStringLiteral("0.00"));
}

TEST_F(Grid, HeadersInBothLanguages) {
  const QStringList zh = FaultLogHeaders(false), en = FaultLogHeaders(true);
  ASSERT_EQ(zh.size(), FaultCol::kFaultColumns);
  ASSERT_EQ(en.size(), FaultCol::kFaultColumns);
  EXPECT_EQ(zh[FaultCol::No], QStringLiteral("序号"));
  EXPECT_EQ(zh[FaultCol::RunTime], QStringLiteral("运行时间M"));
  EXPECT_EQ(en[FaultCol::Info], QStringLiteral("fault inf"));
  EXPECT_EQ(zh[FaultCol::Words], QStringLiteral("说明"));
  EXPECT_EQ(en[FaultCol::BusVoltage], QStringLiteral("Valtage"));
}

// A problem of the link: its words, counted, beside the raw frame; the
// source name stays.
TEST_F(Grid, LinkProblemsInWordsBesideTheirFrames) {
  for (int i = 0; i < 3; ++i)
    comm.messages.Report({LinkProblem::Lost, 1, QStringLiteral("outTimePro"),
                          QStringLiteral("01 03 70 00 00 0C 5F 0F "), QStringLiteral("no answer from station 1"),
                          kShowLine});
  const auto rows = FaultLogRows(comm.messages, true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][FaultCol::Name], QStringLiteral("outTimePro"));
  EXPECT_EQ(rows[0][FaultCol::Words], QStringLiteral("no answer from station 1 ×3 in the last minute"));
  EXPECT_EQ(rows[0][FaultCol::Info], QStringLiteral("01 03 70 00 00 0C 5F 0F "));
}

TEST_F(Grid, ToggleFlipsTheEntryOfTheRow) {
  comm.messages.AddMessage(QStringLiteral("a"), MessageSource::Port, 0, kShowLine);
  comm.messages.AddMessage(QStringLiteral("b"), MessageSource::Noise, 0, kShowLine);
  EXPECT_EQ(ToggleFaultLogEntry(comm.messages, 2), QStringLiteral("False"));
  EXPECT_FALSE(comm.messages.GetMessage(1)->ISShow);
  EXPECT_TRUE(comm.messages.GetMessage(0)->ISShow);
  EXPECT_EQ(FaultLogRows(comm.messages, true)[1][FaultCol::Shown], QStringLiteral("False"));
  EXPECT_EQ(ToggleFaultLogEntry(comm.messages, 2), QStringLiteral("True"));
  // The header row and rows past the list name no entry.
  for (int row : {0, 3, -1}) EXPECT_EQ(ToggleFaultLogEntry(comm.messages, row), QString()) << row;
  EXPECT_TRUE(comm.messages.GetMessage(0)->ISShow);
  EXPECT_TRUE(comm.messages.GetMessage(1)->ISShow);
}

TEST_F(Grid, CommandLineRecordLine) {
  FaultRecord r;
  r.code = 16;
  r.words = {5000, 123, 5402, 0, 0, 2, 61, 305};
  EXPECT_EQ(FaultRecordLine(device, 1, r, false), QStringLiteral("1\t16\t通讯故障\t50.00\t12.3\t540.2\t2\t61\t30.5"));
  EXPECT_EQ(FaultRecordLine(device, 3, r, true),
            QStringLiteral("3\t16\tCommunication Failure\t50.00\t12.3\t540.2\t2\t61\t30.5"));
  device.setsType(QStringLiteral("MV411X"));  // the name of the drive's own table
  EXPECT_EQ(FaultRecordLine(device, 2, r, true).section(QLatin1Char('\t'), 2, 2),
            QStringLiteral("Communication abnormalit"));
}
