// The feed: a read answer becomes samples of the monitored values whose
// registers it holds, of the drive and line that answered; faults, states
// and journal entries become events.
#include <gtest/gtest.h>

#include <optional>

#include "device/DeviceClass.h"
#include "history/HistoryRecorder.h"
#include "journal/Journal.h"
#include "link/DevListClass.h"
#include "link/MemorySerialPort.h"
#include "support/frames.h"
#include "support/link_fixture.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

constexpr int64_t kNow = 1765700000000;

MonitorValue value(uint16_t reg, uint16_t format, int decimals, const char* en) {
  MonitorValue v;
  v.reg = reg;
  v.format = format;
  v.decimals = decimals;
  v.nameEn = QString::fromLatin1(en);
  v.nameZh = v.nameEn;
  return v;
}

// A type with three monitored values, one of them signed, not side by side.
std::vector<MonitorValue> monitored(const QString&) {
  return {value(0x7000, 2, 2, "frequency"), value(0x7001, 1, 1, "voltage"), value(0x7004, 91, 1, "torque")};
}

LinkAnswer readAnswer(uint8_t station, uint16_t reg, std::vector<uint16_t> words, int asked = -1) {
  LinkAnswer a;
  a.station = station;
  a.function = 0x03;
  a.reg = reg;
  a.words = std::move(words);
  a.request.station = station;
  a.request.function = 0x03;
  a.request.reg = reg;
  a.request.value = static_cast<uint16_t>(asked < 0 ? a.words.size() : asked);
  return a;
}

std::string samplesText(const HistoryBatch& b) {
  std::string s;
  for (const HistorySample& x : b.samples)
    s += std::to_string(x.line) + "/" + std::to_string(x.station) + ":" + QString::number(x.reg, 16).toStdString() +
         "=" + std::to_string(x.raw) + " ";
  return s;
}

class Feed : public ::testing::Test {
 protected:
  HistoryRecorder recorder{monitored, [this] { return now; }};
  CommLayer comm;
  TDeviceClass drive{comm, QStringLiteral("Pump 3"), QStringLiteral("03")};
  int64_t now = kNow;
};

TEST_F(Feed, OnlyRegistersInsideTheAnswer) {
  struct Case {
    const char* what;
    LinkAnswer answer;
    std::string samples;
  };
  LinkAnswer write = readAnswer(3, 0x7000, {});
  write.function = 0x06;
  LinkAnswer refused = readAnswer(3, 0x7000, {1});
  refused.refused = true;
  LinkAnswer doubtful = readAnswer(3, 0x7000, {5000, 380});
  doubtful.doubt = AnswerDoubt::TooSoon;
  const Case cases[] = {
      {"all of them", readAnswer(3, 0x7000, {5000, 380, 1, 2, 0xFFF6}), "1/3:7000=5000 1/3:7001=380 1/3:7004=-10 "},
      {"part of them", readAnswer(3, 0x7001, {381, 7}), "1/3:7001=381 "},
      {"from before the first", readAnswer(3, 0x6FFF, {9, 4999, 382}), "1/3:7000=4999 1/3:7001=382 "},
      {"between them", readAnswer(3, 0x7002, {1, 2}), ""},
      {"fewer words than asked", readAnswer(3, 0x7000, {5000, 380}, 5), ""},
      {"another station's", readAnswer(4, 0x7000, {5000}), ""},
      {"a write's echo", write, ""},
      {"a refusal", refused, ""},
      {"one the link doubts", doubtful, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.take(1, drive, c.answer);
    const HistoryBatch b = recorder.takeBatch();
    EXPECT_EQ(samplesText(b), c.samples);
    for (const HistorySample& s : b.samples) EXPECT_EQ(s.ms, kNow);
  }
}

// A series' meaning goes with its first sample only, and again when the
// drive is renamed.
TEST_F(Feed, SeriesAreSentWhenNew) {
  recorder.take(1, drive, readAnswer(3, 0x7000, {1, 2}));
  HistoryBatch b = recorder.takeBatch();
  ASSERT_EQ(b.series.size(), 2u);
  EXPECT_EQ(b.series[0].driveName, QStringLiteral("Pump 3"));
  EXPECT_EQ(b.series[0].decimals, 2);
  recorder.take(1, drive, readAnswer(3, 0x7000, {1, 2}));
  EXPECT_TRUE(recorder.takeBatch().series.empty());
  drive.setDevName(QStringLiteral("Pump 3b"));
  recorder.take(1, drive, readAnswer(3, 0x7000, {1}));
  b = recorder.takeBatch();
  ASSERT_EQ(b.series.size(), 1u);
  EXPECT_EQ(b.series[0].driveName, QStringLiteral("Pump 3b"));
}

// Two lines, each with a station 1: each answer is kept under its own
// line, through the links' own watch.
TEST(FeedLines, SameStationOnTwoLines) {
  int64_t now = kNow;
  HistoryRecorder recorder(monitored, [&] { return now; });
  test::MemoryLink lines[2];
  for (test::MemoryLink& l : lines) {
    l.link->AddDevice(std::make_unique<TDeviceClass>(*l.comm, QStringLiteral("V7111"), QStringLiteral("01")));
    l.ticks(8);
  }
  recorder.attach(*lines[0].link, 1);
  recorder.attach(*lines[1].link, 2);
  recorder.attach(*lines[1].link, 2);  // once is enough
  const auto answer = [&](int index, uint16_t first, uint16_t second) {
    test::MemoryLink& l = lines[index];
    l.comm->QueueCommand(1, 0x03, 0x7000, 2, 0);
    l.ticks(8);
    l.port->feed(withCrc({0x01, 0x03, 0x04, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
                          static_cast<uint8_t>(second >> 8), static_cast<uint8_t>(second)}));
    l.ticks(8);
  };
  answer(1, 4000, 220);
  now += 1500;
  answer(0, 5000, 380);
  const HistoryBatch b = recorder.takeBatch();
  EXPECT_EQ(samplesText(b), "2/1:7000=4000 2/1:7001=220 1/1:7000=5000 1/1:7001=380 ");
  ASSERT_EQ(b.samples.size(), 4u);
  EXPECT_EQ(b.samples[0].ms, kNow);
  EXPECT_EQ(b.samples[2].ms, kNow + 1500);
  recorder.detach(*lines[1].link);
  answer(1, 4001, 221);
  EXPECT_TRUE(recorder.takeBatch().samples.empty());
}

// Faults with their names in both languages, their end, and state changes,
// each once, as the link decided them.
TEST_F(Feed, FaultsAndStatesBecomeEvents) {
  const auto answer = [&](uint16_t reg, uint16_t word) {
    const LinkAnswer a = readAnswer(3, reg, {word});
    drive.RecePro(a);
    const DriveStateChange change = drive.decideState(reg);
    recorder.take(1, drive, a);
    if (change.any()) recorder.takeState(1, drive, change);
    now += 1000;
  };
  answer(0x3000, 3);
  answer(0x3000, 3);
  answer(0x8000, 14);
  answer(0x8000, 14);
  answer(0x3000, 8);
  answer(0x8000, 0);
  const std::vector<HistoryEvent> events = recorder.takeBatch().events;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, HistoryEventKind::State);
  TDeviceClass stopped(comm, QStringLiteral("Pump 3"), QStringLiteral("03"));
  stopped.setState(3);
  EXPECT_EQ(events[0].text(true), stopped.getState(true));
  EXPECT_EQ(events[0].text(false), stopped.getState(false));
  EXPECT_EQ(events[1].kind, HistoryEventKind::Fault);
  EXPECT_EQ(events[1].ms, kNow + 2000);
  EXPECT_EQ(events[1].code, 14);
  EXPECT_EQ(events[1].textZh, drive.FaultName(14, false));
  EXPECT_EQ(events[1].textEn, drive.FaultName(14, true));
  EXPECT_NE(events[1].textZh, events[1].textEn);
  EXPECT_EQ(events[2].kind, HistoryEventKind::State);
  EXPECT_EQ(events[2].code, 8);
  EXPECT_EQ(events[3].kind, HistoryEventKind::FaultCleared);
  EXPECT_EQ(events[3].code, 14);
  EXPECT_TRUE(events[3].textEn.contains(drive.FaultName(14, true)));
}

// On the real link: a trip decided before the history looked is its first
// event, and what follows comes from the link's one decision.
TEST(FeedOnTheLink, TakesUpWhatTheLinkDecidedBeforeAndFollowsIt) {
  test::MemoryLink line;
  TDeviceClass* drive =
      line.link->AddDevice(std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("Pump 3"), QStringLiteral("03")));
  const auto read = [&](uint16_t reg, uint16_t value) {
    line.ticks(10);
    line.comm->QueueCommand(3, 0x03, reg, 1, 0);
    line.ticks(1);  // it leaves; its answer comes within the period
    line.port->feed(withCrc({0x03, 0x03, 0x02, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}));
  };
  read(0x8000, 14);
  ASSERT_EQ(drive->Fault(), 14);
  int64_t now = kNow;
  HistoryRecorder recorder{monitored, [&] { return now; }};
  recorder.attach(*line.link, 1);
  std::vector<HistoryEvent> events = recorder.takeBatch().events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HistoryEventKind::Fault);
  EXPECT_EQ(events[0].code, 14);
  now += 1000;
  read(0x8000, 14);  // the same trip: nothing new
  read(0x8000, 0);
  events = recorder.takeBatch().events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HistoryEventKind::FaultCleared);
  EXPECT_EQ(events[0].ms, kNow + 1000);
}

TEST_F(Feed, JournalEntriesBecomeEvents) {
  JournalEntry e;
  e.time = QDateTime::fromMSecsSinceEpoch(kNow + 5);
  e.station = 3;
  e.reg = 0x0008;
  e.code = QStringLiteral("P0.08");
  e.name = QStringLiteral("Frequency");
  e.unit = QStringLiteral("Hz");
  e.beforeText = QStringLiteral("50.00");
  e.afterText = QStringLiteral("45.00");
  e.outcome = JournalOutcome::Refused;
  recorder.takeJournal(2, e);
  const std::vector<HistoryEvent> events = recorder.takeBatch().events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HistoryEventKind::Journal);
  EXPECT_EQ(events[0].ms, kNow + 5);
  EXPECT_EQ(events[0].line, 2);
  EXPECT_EQ(events[0].station, 3);
  EXPECT_EQ(events[0].textEn, QStringLiteral("write P0.08 Frequency: 50.00 → 45.00 Hz (refused)"));
  EXPECT_EQ(events[0].textZh, QStringLiteral("写入 P0.08 Frequency：50.00 → 45.00 Hz（被拒绝）"));
}

// On the link: a drive that stops answering and answers again is two
// events, told when the link decides it (the panels' "No communication"),
// in both languages; being heard the first time is none. A doubtful answer
// is no sample and no event.
TEST(FeedOnTheLink, NoCommunicationAndBackAreEvents) {
  test::MemoryLink line;
  TDeviceClass* drive =
      line.link->AddDevice(std::make_unique<TDeviceClass>(*line.comm, QStringLiteral("Pump 3"), QStringLiteral("03")));
  int64_t now = kNow;
  HistoryRecorder recorder{monitored, [&] { return now; }};
  recorder.attach(*line.link, 1);
  line.ticks(8);
  const auto commEvents = [&](const HistoryBatch& b) {
    std::vector<HistoryEvent> out;
    for (const HistoryEvent& e : b.events)
      if (e.kind == HistoryEventKind::NoComm || e.kind == HistoryEventKind::CommBack) out.push_back(e);
    return out;
  };
  const auto read = [&](bool answered) {
    line.comm->QueueCommand(3, 0x03, 0x7000, 1, 0);
    line.ticks(1);
    if (answered) line.port->feed(withCrc({0x03, 0x03, 0x02, 0x13, 0x88}));
    line.ticks(20);  // past the period and any settling
    now += 210;
  };
  read(true);
  EXPECT_TRUE(commEvents(recorder.takeBatch()).empty()) << "first heard";
  for (int k = 0; k < 25; ++k) read(false);
  ASSERT_TRUE(drive->communicationLost());
  std::vector<HistoryEvent> events = commEvents(recorder.takeBatch());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HistoryEventKind::NoComm);
  EXPECT_EQ(events[0].station, 3);
  EXPECT_EQ(events[0].textEn, QStringLiteral("no communication"));
  EXPECT_EQ(events[0].textZh, QStringLiteral("通讯中断"));
  for (int k = 0; k < 5; ++k) read(false);
  EXPECT_TRUE(commEvents(recorder.takeBatch()).empty()) << "told once";
  // The same register read again: its answer brings its own value.
  read(true);
  const HistoryBatch back = recorder.takeBatch();
  events = commEvents(back);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HistoryEventKind::CommBack);
  EXPECT_EQ(events[0].textEn, QStringLiteral("communication back"));
  EXPECT_EQ(events[0].textZh, QStringLiteral("通讯恢复"));
  EXPECT_EQ(back.samples.size(), 1u);
}

// A list that goes before the recorder ends its watch: the recorder never
// touches it again, and a list made later at the same address is a new one
// that it watches when asked.
TEST(FeedLines, AListRebuiltAtTheSameAddressIsWatchedAnew) {
  int64_t now = kNow;
  HistoryRecorder recorder(monitored, [&] { return now; });
  auto port = std::make_unique<MemorySerialPort>();
  MemorySerialPort* p = port.get();
  CommLayer comm(std::move(port));
  p->open({});
  std::optional<TDevList> list;
  const auto answerOnce = [&] {
    list->setSendMs(80);
    for (int i = 0; i < 8; ++i) list->tick();
    comm.QueueCommand(1, 0x03, 0x7000, 1, 0);
    for (int i = 0; i < 8; ++i) list->tick();
    p->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x07}));
  };
  list.emplace(comm);
  list->AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("V7111"), QStringLiteral("01")));
  const TDevList* first = &*list;
  recorder.attach(*list, 1);
  list.reset();
  list.emplace(comm);
  ASSERT_EQ(&*list, first);
  list->AddDevice(std::make_unique<TDeviceClass>(comm, QStringLiteral("V7111"), QStringLiteral("01")));
  EXPECT_FALSE(recorder.watches(*list));
  recorder.attach(*list, 1);
  answerOnce();
  EXPECT_EQ(samplesText(recorder.takeBatch()), "1/1:7000=7 ");
  list.reset();
  recorder.detachAll();  // nothing left to unwatch
}

}  // namespace
