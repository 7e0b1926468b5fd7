// What a write's end becomes in the journal: only writes; the drive named;
// the parameter named from the value list or its type's definitions; the
// value before as the value list shows it, or as last written when no read
// came since; refusals and lost answers told for what they are.
#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "journal/JournalRecorder.h"
#include "link/CommLayer.h"
#include "link/RequestEngine.h"
#include "link/ValueFormat.h"

using namespace kelvara;

namespace {

class Recorder : public ::testing::Test {
 protected:
  Recorder() : drive(comm, QStringLiteral("Pump A"), QStringLiteral("01")) {
    drive.setsType(QStringLiteral("V7111"));
    // P0.08 (two decimals, Hz), read as 50.00; P7.16 a 32-bit value, read;
    // P0.09 defined but never read.
    add(0xF008, "P0.08", "预置频率", "Hz", 2, 5000);
    add(0xF009, "P0.09", "运行方向", "", 0, kNoValue);
    add(0xF710, "P7.16", "累计时间", "h", 50, 0xE240);
    add(0xF711, "", "", "", 0, 0x0001);
    recorder.setDefinitions([this](const QString& type) {
      ++definitionsAsked;
      EXPECT_EQ(type, QStringLiteral("V7111"));
      return std::vector<ParamName>{
          {0x000A, QStringLiteral("P0.10"), QStringLiteral("数字频率"), QStringLiteral("Hz"), 2}};
    });
  }
  void add(uint16_t reg, const char* code, const char* name, const char* unit, uint8_t dot, uint16_t value) {
    TValRec e;
    e.a = reg;
    e.v = value;
    e.FNo = QString::fromUtf8(code);
    e.nam = QString::fromUtf8(name);
    e.uni = QString::fromUtf8(unit);
    e.dot = dot;
    drive.vL.push_back(e);
  }
  // The link's report of the end of `item`; a refusal carries its code.
  static std::optional<EndedWrite> ended(const CommandItem& item, CommandEnd how, uint8_t exception = 0) {
    LinkAnswer answer;
    answer.request = RequestOf(item, InFlight::Command);
    answer.refused = how == CommandEnd::Refused;
    answer.exception = exception;
    return EndedWriteOf(RequestEnd{answer.request, how, &answer, {}}, true);
  }
  JournalEntry end(const CommandItem& item, CommandEnd how = CommandEnd::Answered, uint8_t exception = 0) {
    const std::optional<EndedWrite> w = ended(item, how, exception);
    EXPECT_TRUE(w.has_value());
    return recorder.entry(*w, &drive, JournalSource::Window, QStringLiteral("single parameter editor"));
  }

  CommLayer comm;
  TDeviceClass drive;
  JournalRecorder recorder;
  int definitionsAsked = 0;
};

}  // namespace

TEST_F(Recorder, ReadsAreNoWrites) {
  EXPECT_FALSE(ended(CommandItem::Single(1, 0x03, 0xF008, 1, 0), CommandEnd::Answered));
  // A failing line ends no request: no write is told as ended by it.
  EXPECT_FALSE(ended(CommandItem::Single(1, 0x06, 0xF008, 1, 0), CommandEnd::LineFailed));
  EXPECT_FALSE(EndedWriteOf(LinkRequest::read(1, 0xF008, 1), LinkResult{}, true));
}

TEST_F(Recorder, WriteNamedAndValuedAsTheParameterShowsIt) {
  const JournalEntry e = end(CommandItem::Single(1, 0x06, 0xF008, 1250, 0));
  EXPECT_EQ(e.station, 1);
  EXPECT_EQ(e.driveName, QStringLiteral("Pump A"));
  EXPECT_EQ(e.driveType, QStringLiteral("V7111"));
  EXPECT_EQ(e.code, QStringLiteral("P0.08"));
  EXPECT_EQ(e.name, QStringLiteral("预置频率"));
  EXPECT_EQ(e.unit, QStringLiteral("Hz"));
  ASSERT_TRUE(e.before.has_value());
  EXPECT_EQ(e.beforeText, QStringLiteral("50.00"));
  EXPECT_EQ(e.afterText, QStringLiteral("12.50"));
  EXPECT_EQ(e.outcome, JournalOutcome::Confirmed);
  EXPECT_EQ(e.source, JournalSource::Window);
  EXPECT_EQ(e.origin, QStringLiteral("single parameter editor"));
  EXPECT_EQ(definitionsAsked, 0);
}

TEST_F(Recorder, ThirtyTwoBitValueFromBothWords) {
  const JournalEntry e = end(CommandItem::Write32(1, 0xF710, 123456, 0));
  EXPECT_EQ(e.function, 0x10);
  EXPECT_EQ(e.beforeText, QStringLiteral("123456"));  // 0x0001E240
  EXPECT_EQ(e.after, 123456u);
  // A single word written into it is that word, not the parameter's value.
  const JournalEntry word = end(CommandItem::Single(1, 0x06, 0xF710, 7, 0));
  EXPECT_EQ(word.afterText, QStringLiteral("7"));
  EXPECT_FALSE(word.before.has_value());
}

// The value list changes with reads only: a second write without a read
// between has the first one's value before it; once a read shows another
// value, that is the value before.
TEST_F(Recorder, ValueBeforeIsTheLastConfirmedWriteUntilAReadShowsAnother) {
  EXPECT_EQ(end(CommandItem::Single(1, 0x06, 0xF008, 1250, 0)).beforeText, QStringLiteral("50.00"));
  EXPECT_EQ(end(CommandItem::Single(1, 0x06, 0xF008, 1300, 0)).beforeText, QStringLiteral("12.50"));
  drive.updateVL(0xF008, 2000, 1);
  EXPECT_EQ(end(CommandItem::Single(1, 0x06, 0xF008, 1400, 0)).beforeText, QStringLiteral("20.00"));
  // A write that may not have been carried out leaves the value unknown.
  const JournalEntry lost = end(CommandItem::Single(1, 0x06, 0xF008, 1500, 0), CommandEnd::Lost);
  EXPECT_EQ(lost.outcome, JournalOutcome::Unconfirmed);
  EXPECT_TRUE(lost.detail.contains(QStringLiteral("no answer")));
  EXPECT_EQ(end(CommandItem::Single(1, 0x06, 0xF008, 1600, 0)).beforeText, QStringLiteral("20.00"));
}

TEST_F(Recorder, RefusalsAndBrokenAnswersAreToldForWhatTheyAre) {
  const JournalEntry refused = end(CommandItem::Single(1, 0x06, 0xF008, 60000, 0), CommandEnd::Refused, 3);
  EXPECT_EQ(refused.outcome, JournalOutcome::Refused);
  EXPECT_EQ(refused.detail, QStringLiteral("exception 3 (illegal data value)"));
  // A refused write changed nothing: the next one still starts from 50.00.
  EXPECT_EQ(end(CommandItem::Single(1, 0x06, 0xF008, 100, 0)).beforeText, QStringLiteral("50.00"));
  const JournalEntry crc = end(CommandItem::Single(1, 0x06, 0xF009, 1, 0), CommandEnd::BadCrc);
  EXPECT_EQ(crc.outcome, JournalOutcome::Unconfirmed);
  EXPECT_FALSE(crc.before.has_value());  // never read
}

// A register the value list does not hold (a panel's drive, whose
// parameters were never loaded) is named from its type's definitions,
// asked for once; the control word by what it is.
TEST_F(Recorder, RegistersOutsideTheValueListAreNamedByTheirType) {
  const JournalEntry a = end(CommandItem::Single(1, 0x06, 0x000A, 2500, 0));
  EXPECT_EQ(a.code, QStringLiteral("P0.10"));
  EXPECT_EQ(a.afterText, QStringLiteral("25.00"));
  EXPECT_FALSE(a.before.has_value());
  end(CommandItem::Single(1, 0x06, 0x000A, 2600, 0));
  EXPECT_EQ(definitionsAsked, 1);
  const JournalEntry run = end(CommandItem::Single(1, 0x06, TDeviceClass::kControlRegister, 1, 2));
  EXPECT_TRUE(run.code.isEmpty());
  EXPECT_EQ(run.name, QStringLiteral("control word"));
  EXPECT_EQ(run.afterText, QStringLiteral("1 (run forward)"));
  EXPECT_EQ(RegisterText(run.reg), QStringLiteral("0x2000"));
}

// A generic drive's writes to its own command register are commands, named
// from its table; another value of that register is a bare number.
TEST(RecorderOfGenericDrives, ControlWritesAreNamedFromTheTable) {
  auto g = std::make_shared<GenericDrive>();
  g->commandRegister = 0x2100;
  g->run = 1;
  g->stop = 3;
  DriveTraits::SetImportedTypes({{QStringLiteral("ZX200"), {QStringLiteral("V7111"), g}}});
  CommLayer comm;
  TDeviceClass pump(comm, QStringLiteral("Pump Z"), QStringLiteral("04"));
  pump.setsType(QStringLiteral("ZX200"));
  const struct {
    uint16_t value;
    bool english;
    const char* after;
  } cases[] = {{1, true, "1 (run)"}, {3, true, "3 (stop)"}, {3, false, "3（停止）"}, {9, true, "9"}};
  for (const auto& c : cases) {
    JournalRecorder recorder(c.english);
    const CommandItem item = CommandItem::Single(4, 0x06, 0x2100, c.value, 2);
    const SentRequest sent = RequestOf(item, InFlight::Command);
    const std::optional<EndedWrite> w = EndedWriteOf(RequestEnd{sent, CommandEnd::Answered, nullptr, {}}, c.english);
    ASSERT_TRUE(w);
    const JournalEntry e = recorder.entry(*w, &pump, JournalSource::Window, QString());
    EXPECT_EQ(e.name, c.english ? QStringLiteral("control word") : QStringLiteral("控制命令"));
    EXPECT_EQ(e.afterText, QString::fromUtf8(c.after));
  }
  DriveTraits::SetImportedTypes({});
}

// kelvara-cli's requests: a write that never went out is no entry; one
// that went out and got no answer is, not confirmed.
TEST_F(Recorder, EngineRequestsAsTheyEnded) {
  LinkResult answered;
  answered.outcome = LinkOutcome::Answered;
  answered.tries = 1;
  const auto a = EndedWriteOf(LinkRequest::write32(2, 0xF710, 70000), answered, true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->function, 0x10);
  EXPECT_EQ(a->value, 70000u);
  EXPECT_EQ(a->outcome, JournalOutcome::Confirmed);

  LinkResult gone;
  gone.outcome = LinkOutcome::PortFailed;
  gone.tries = 0;
  EXPECT_FALSE(EndedWriteOf(LinkRequest::write(2, 0xF008, 1), gone, true));
  LinkResult lost;
  lost.outcome = LinkOutcome::Timeout;
  lost.tries = 2;
  lost.error = QStringLiteral("timeout: no answer from station 2 within 80 ms");
  const auto l = EndedWriteOf(LinkRequest::write(2, 0xF008, 1), lost, true);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->outcome, JournalOutcome::Unconfirmed);
  EXPECT_TRUE(l->detail.startsWith(lost.error));
}

TEST(JournalValues, WrittenNoValueMarkerIsShownAsTheNumberItIs) {
  EXPECT_EQ(JournalValueText(kNoValue, 0), QStringLiteral("17779"));
  EXPECT_EQ(JournalValueText(kNoValue, 2), QStringLiteral("177.79"));
  EXPECT_EQ(JournalValueText(kNoValue, 70), QStringLiteral("H.4573"));
  EXPECT_EQ(JournalValueText(1250, 2), QStringLiteral("12.50"));
}
