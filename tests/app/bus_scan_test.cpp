// The bus scan against virtual drives on a stepped line: what it finds at
// which setting, what it proposes, that it only reads, that it gives the
// line back, and that it stops when told.
#include <gtest/gtest.h>

#include <iostream>

#include "app/BusScan.h"
#include "app/DeviceManagement.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "link/RequestEngine.h"
#include "sim/DriveLoader.h"
#include "sim/VirtualDrive.h"
#include "support/frames.h"
#include "support/link_internals.h"
#include "support/stepped_line.h"

using namespace kelvara;
using sim::LineSetting;

namespace {

// A plain Modbus device, no drive: every register it has holds 100 + its
// address, whatever is asked of it.
class PlainDevice : public sim::VirtualDrive {
 public:
  PlainDevice(uint8_t station, std::function<int64_t()> clock)
      : VirtualDrive(station, sim::Family::General, {}, std::move(clock)) {
    for (uint32_t base : {0x0000u, 0x1000u, 0x3000u, 0x7000u, 0x8000u})
      for (uint32_t r = base; r < base + 40; ++r)
        define(static_cast<uint16_t>(r), {static_cast<uint16_t>(100 + r), false});
  }

 protected:
  void refresh() override {}
};

// The shipped installation's device types and polling lists.
IniFile shippedSettings() {
  IniFile ini(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll"));
  ini.load();
  return ini;
}

struct Ended {
  bool done = false;
  ScanEnd end = ScanEnd::Finished;
  QString error;
};

class BusScanTest : public ::testing::Test {
 protected:
  BusScanTest() : settings(shippedSettings()), types(ReadDeviceTypes(settings, *line.comm)) {}

  // A virtual drive with its type's parameters, as the simulator makes it.
  void addDrive(uint8_t station, const char* type) {
    line.port->line().add(sim::MakeDrive({station, QString::fromLatin1(type)}, params.of(QString::fromLatin1(type)),
                                         [this] { return line.nowMs(); }));
  }
  // Drives at stations 3, 17 and 200 at 19200 baud, even parity.
  void threeDrives() {
    addDrive(3, "V7111");
    addDrive(17, "MV411X");
    addDrive(200, "RW911X");
    line.port->line().served = LineSetting{19200, LineSetting::Parity::Even};
  }
  void openAndWatch() {
    ASSERT_TRUE(line.open());
    line.link->OnSendEvent = [this](const std::array<uint8_t, 256>& b) {
      const bool scanning = scan && scan->running();
      (scanning ? sent : sentOutside).emplace_back(b.begin(), b.begin() + b[CommLayer::kSendLength]);
      if (scanning) sentAt.push_back(line.nowMs());
    };
    scan = std::make_unique<BusScan>(*line.comm, *line.link, engine, TypeProfiles(settings, types, &db));
    scan->onFinished = [this](ScanEnd e, const QString& error) { ended = {true, e, error}; };
  }
  static ScanOptions autoOptions() {
    ScanOptions o;
    o.settings = ScanOrder(ScanBaudRates(), {Parity::None, Parity::Even, Parity::Odd});
    return o;
  }
  bool runScan(const ScanOptions& o, int64_t maxMs = 600000) {
    QString error;
    EXPECT_TRUE(scan->start(o, &error)) << error.toStdString();
    return line.until([this] { return ended.done; }, maxMs);
  }

  test::SteppedLine line;
  MessageList dbMessages;
  ParamDatabase db{QStringLiteral(KELVARA_SHIPPED_DB), dbMessages};
  sim::TypeParams params{db};
  IniFile settings;
  DeviceTypeList types;
  RequestEngine engine{*line.link};
  std::unique_ptr<BusScan> scan;
  std::vector<std::vector<uint8_t>> sent;         // while the scan ran
  std::vector<int64_t> sentAt;                    // when each of them left
  std::vector<std::vector<uint8_t>> sentOutside;  // before and after
  Ended ended;
};

}  // namespace

TEST(ScanSettings, MostLikelyFirst) {
  const auto order = ScanOrder(ScanBaudRates(), {Parity::None, Parity::Even, Parity::Odd});
  ASSERT_EQ(order.size(), 21u);
  const std::vector<QString> head{QStringLiteral("9600 none"), QStringLiteral("19200 none"),
                                  QStringLiteral("9600 even"), QStringLiteral("38400 none"),
                                  QStringLiteral("19200 even")};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(ScanSettingText(order[i]), head[i]) << i;
  EXPECT_EQ(order.back().parity, Parity::Odd);
  // Repeated entries are tried once.
  EXPECT_EQ(ScanOrder({9600, 9600}, {Parity::Even, Parity::Even}).size(), 1u);
}

TEST(ScanSettings, ProbePeriodCoversTheAnswer) {
  struct Case {
    ScanSetting setting;
    double turnaround;
    uint16_t period;
  };
  // 22 characters (request, answer, two gaps) plus the turnaround, up to
  // the millisecond: the link ends a period at its deadline, not at a tick.
  for (const Case& c : {Case{{9600, Parity::None}, 15, 38}, Case{{9600, Parity::Even}, 15, 41},
                        Case{{19200, Parity::Even}, 15, 28}, Case{{115200, Parity::None}, 15, 17},
                        Case{{2400, Parity::None}, 15, 107}, Case{{115200, Parity::None}, 0, 2}}) {
    EXPECT_EQ(ProbePeriodMs(c.setting, c.turnaround), c.period) << ScanSettingText(c.setting).toStdString();
    EXPECT_GE(ProbePeriodMs(c.setting, c.turnaround), ProbeMinimumMs(c.setting, c.turnaround));
  }
  // A longer answer gets a longer period.
  EXPECT_GT(ProbePeriodMs({9600, Parity::None}, 15, 33), ProbePeriodMs({9600, Parity::None}, 15));
}

TEST(ScanSettings, ParityWords) {
  for (Parity p : {Parity::None, Parity::Odd, Parity::Even}) EXPECT_EQ(ParityOfWord(ParityWord(p)), p);
  EXPECT_EQ(ParityOfWord(QStringLiteral("EVEN")), Parity::Even);
  EXPECT_FALSE(ParityOfWord(QStringLiteral("mark")).has_value());
}

TEST(ScanTypes, ProposesTheTypeWhoseReadsAllAnswered) {
  const IniFile ini = shippedSettings();
  CommLayer comm;
  const auto profiles = TypeProfiles(ini, ReadDeviceTypes(ini, comm));
  ASSERT_FALSE(profiles.empty());
  const auto reads = [](std::vector<std::pair<uint16_t, uint16_t>> ok, std::vector<std::pair<uint16_t, uint16_t>> no) {
    std::vector<ProbeRead> out;
    for (auto [r, n] : ok) out.push_back({r, n, true, 0, {}});
    for (auto [r, n] : no) out.push_back({r, n, false, 2, {}});
    return out;
  };
  struct Case {
    const char* what;
    std::vector<ProbeRead> reads;
    const char* type;  // nullptr: unknown
  };
  const std::vector<Case> cases{
      {"general drive", reads({{0x7000, 12}, {0x3000, 1}, {0x8000, 1}}, {{0, 1}, {1, 11}, {0x13, 10}, {1, 14}}),
       "V7111"},
      // A pump drive answers the compressor's reads too; its own list is longer.
      {"pump drive", reads({{0, 1}, {1, 11}, {0x13, 10}, {1, 14}}, {{0x7000, 12}, {0x3000, 1}, {0x8000, 1}}), "MV411X"},
      {"compressor", reads({{0, 1}, {1, 14}, {1, 11}}, {{0x13, 10}, {0x7000, 12}}), "RW911X"},
      {"answers one read only", reads({{0x7000, 12}}, {{0x3000, 1}, {0x8000, 1}, {0, 1}}), nullptr},
      {"answers nothing", reads({}, {{0x7000, 12}, {0, 1}}), nullptr},
  };
  for (const Case& c : cases) {
    const auto t = ProposeType(profiles, c.reads);
    if (!c.type)
      EXPECT_FALSE(t.has_value()) << c.what;
    else
      EXPECT_EQ(t ? t->typeName : QString(), QLatin1String(c.type)) << c.what;
  }
}

TEST(ScanTypes, ProposesOnlyWhatIsPlausibleForTheType) {
  const IniFile ini = shippedSettings();
  CommLayer comm;
  const auto profiles = TypeProfiles(ini, ReadDeviceTypes(ini, comm));
  // Every read of every type answered, with `value(reg)` in each register.
  const auto answers = [&](const std::function<uint16_t(uint16_t)>& value) {
    std::vector<ProbeRead> out;
    for (const TypeProfile& t : profiles)
      for (auto [reg, n] : t.reads) {
        ProbeRead r{reg, n, true, 0, {}};
        for (uint16_t k = 0; k < n; ++k) r.words.push_back(value(static_cast<uint16_t>(reg + k)));
        out.push_back(r);
      }
    return out;
  };
  struct Case {
    const char* what;
    std::function<uint16_t(uint16_t)> value;
    const char* type;  // nullptr: unknown
  };
  const std::vector<Case> cases{
      // A pump drive stopped (state 1 in 28, no fault in 27): the longest
      // plausible list wins.
      {"pump drive", [](uint16_t r) -> uint16_t { return r == 28 ? 1 : 0; }, "MV411X"},
      // Registers holding 100 + address: no state or fault any family has.
      {"plain Modbus device", [](uint16_t r) { return static_cast<uint16_t>(100 + r); }, nullptr},
      // A fault code outside every family's table.
      {"fault 127", [](uint16_t r) -> uint16_t { return r == 27 || r == 14 || r == 0x8000 ? 127 : 1; }, nullptr},
      // A running value beyond 600 Hz.
      {"running at 700 Hz", [](uint16_t r) -> uint16_t { return r == 2 || r == 0x7000 ? 61000 : 1; }, nullptr},
  };
  for (const Case& c : cases) {
    FoundStation doubt;
    const auto t = ProposeType(profiles, answers(c.value), &doubt);
    if (!c.type) {
      EXPECT_FALSE(t.has_value()) << c.what << ": " << (t ? t->typeName.toStdString() : "");
      EXPECT_FALSE(doubt.doubtText(true).isEmpty()) << c.what;
      EXPECT_TRUE(doubt.doubtText(false).startsWith(QStringLiteral("读数不像"))) << c.what;
    } else {
      EXPECT_EQ(t ? t->typeName : QString(), QLatin1String(c.type)) << c.what;
    }
  }
}

// An imported generic type is proposed by its own polling and states: a
// state its table does not name makes it implausible.
TEST(ScanTypes, AGenericTypeIsProposedByItsOwnStates) {
  IniFile ini = shippedSettings();
  ini.writeString(QStringLiteral("DevType"), QStringLiteral("ZX200 泵控制器"), QStringLiteral("ZX200"));
  ini.writeString(QStringLiteral("ZX200"), QStringLiteral("01033100"), QStringLiteral("000359"));
  auto g = std::make_shared<GenericDrive>();
  g->stateRegister = 0x3100;
  g->faultRegister = 0x3101;
  g->runningFrequencyRegister = 0x3102;
  g->states = {{5, QStringLiteral("待机"), QStringLiteral("Standby"), false},
               {6, QStringLiteral("供水中"), QStringLiteral("Supplying"), true}};
  DriveTraits::SetImportedTypes({{QStringLiteral("ZX200"), {QStringLiteral("V7111"), g}}});
  CommLayer comm;
  const auto profiles = TypeProfiles(ini, ReadDeviceTypes(ini, comm));
  // Its state, a fault code no built-in table has, and its running frequency.
  const auto answer = [](uint16_t state) { return std::vector<ProbeRead>{{0x3100, 3, true, 0, {state, 99, 2500}}}; };
  const auto proposed = ProposeType(profiles, answer(6));
  EXPECT_EQ(proposed ? proposed->typeName : QString(), QStringLiteral("ZX200"));
  FoundStation doubt;
  EXPECT_FALSE(ProposeType(profiles, answer(2), &doubt).has_value()) << "a general drive's state, not its own";
  EXPECT_EQ(doubt.doubtType, QStringLiteral("ZX200"));
  EXPECT_EQ(doubt.doubtReg, 0x3100);
  DriveTraits::SetImportedTypes({});
}

TEST(ScanSettings, ParityInTheChosenLanguage) {
  struct Case {
    ScanSetting s;
    const char* zh;
    const char* en;
  };
  for (const Case& c : {Case{{19200, Parity::Even}, "19200 偶校验", "19200 even"},
                        Case{{9600, Parity::None}, "9600 无校验", "9600 none"},
                        Case{{38400, Parity::Odd}, "38400 奇校验", "38400 odd"}}) {
    EXPECT_EQ(ScanSettingText(c.s, false), QString::fromUtf8(c.zh));
    EXPECT_EQ(ScanSettingText(c.s, true), QString::fromUtf8(c.en));
  }
}

TEST_F(BusScanTest, FindsTheStationsTheirSettingAndFamily) {
  threeDrives();
  openAndWatch();
  ASSERT_TRUE(runScan(autoOptions()));
  EXPECT_EQ(ended.end, ScanEnd::Finished);
  const auto& found = scan->found();
  ASSERT_EQ(found.size(), 3u);
  struct Expected {
    int station;
    const char* type;
    const char* identity;  // the start of what identifies it, its software version first
  };
  const std::vector<Expected> expected{
      {3, "V7111", "软件版本 "}, {17, "MV411X", "Software version "}, {200, "RW911X", "Software version "}};
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].station, expected[i].station);
    EXPECT_EQ(found[i].typeName, QLatin1String(expected[i].type)) << found[i].answeredText().toStdString();
    EXPECT_EQ(ScanSettingText(found[i].setting), QStringLiteral("19200 even"));
    EXPECT_TRUE(found[i].identificationText().startsWith(QString::fromUtf8(expected[i].identity)))
        << found[i].identificationText().toStdString();
  }
  EXPECT_TRUE(found[1].identificationText().contains(QStringLiteral("Drive rated power")))
      << found[1].identificationText().toStdString();
  // Under a minute of line time, though four settings came first.
  EXPECT_LT(line.nowMs(), 60000);
  // Nothing but reads went out.
  ASSERT_FALSE(sent.empty());
  for (const auto& f : sent) EXPECT_EQ(f[1], 0x03) << test::hexOf(f);
}

TEST_F(BusScanTest, PausesThePollingAndGivesTheLineBack) {
  threeDrives();
  openAndWatch();
  line.comm->serialSettings.parity = Parity::None;
  line.link->setSendMs(80);
  line.link->setFaseSend(true);
  test::LinkInternals::cyclicQueue(*line.comm).push_back(CommandItem::Single(17, 0x03, 0x0000, 1, 0x59));
  test::LinkInternals::cyclicQueue(*line.comm).push_back(CommandItem::Single(17, 0x03, 0x0001, 11, 0x59));
  ScanOptions o;
  o.settings = {{19200, Parity::Even}};
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 3u);
  // The polling's reads (tag 0x59, station 17) never went out meanwhile:
  // each request of the scan reads one register or an identification block.
  int probes = 0;
  for (const auto& f : sent) probes += f[4] == 0 && f[5] == 1 && f[2] == 0 && f[3] == 0;
  EXPECT_EQ(probes, 247 + 3);  // every station, and each found one's first identification read
  EXPECT_EQ(line.comm->cyclicItems().size(), 2u);
  EXPECT_EQ(line.link->SendMs(), 80);
  EXPECT_TRUE(line.link->FaseSend());
  EXPECT_EQ(line.comm->serialSettings.baudRate, 9600);
  EXPECT_EQ(line.comm->serialSettings.parity, Parity::None);
  EXPECT_EQ(line.port->line().master.baud, 9600);  // the port was reopened as it was
  // Polling resumes: the station-17 reads go out again (and are garbage to
  // drives at 19200 even; the line is as the user had it).
  line.step(500);
  ASSERT_FALSE(sentOutside.empty());
  EXPECT_EQ(sentOutside.front()[0], 17);
}

TEST_F(BusScanTest, SilenceAndRefusalsStayOutOfTheMessageList) {
  threeDrives();
  openAndWatch();
  ScanOptions o;
  o.settings = {{19200, Parity::Even}};
  o.from = 1;
  o.to = 20;
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 2u);  // and refused the reads of the other types
  for (int i = 0; i < line.comm->messages.Count(); ++i)
    ADD_FAILURE() << line.comm->messages.GetMessage(i)->sName.toStdString() << ": "
                  << line.comm->messages.GetMessage(i)->sInfo.toStdString();
}

TEST_F(BusScanTest, ExplicitSettingsAreAllScanned) {
  threeDrives();
  openAndWatch();
  ScanOptions o;
  o.settings = {{19200, Parity::Even}, {9600, Parity::None}};
  o.stopAtFirstFound = false;
  o.from = 1;
  o.to = 20;
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 2u);  // 3 and 17 at 19200 even; nobody at 9600
  // Both settings were probed: stations 1..20 twice.
  int probes = 0;
  for (const auto& f : sent) probes += f[2] == 0 && f[3] == 0 && f[5] == 1;
  EXPECT_EQ(probes, 2 * 20 + 2);
}

// A silent station takes its probe's period to the millisecond, wherever
// the link's ticks fall; after a station that answers, the next probe
// leaves as soon as the answer is in.
TEST_F(BusScanTest, EachProbeWaitsItsPeriodExactly) {
  line.port->line().add(std::make_unique<PlainDevice>(5, [this] { return line.nowMs(); }));
  line.port->line().served = LineSetting{115200, LineSetting::Parity::None};
  openAndWatch();
  ScanOptions o;
  o.settings = {{115200, Parity::None}};
  o.from = 1;
  o.to = 12;
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 1u);
  const int period = ProbePeriodMs(o.settings.front(), o.turnaroundMs);
  ASSERT_EQ(period % TDevList::kTickMs, 7) << "a period off the tick shows the rounding";
  // Each station's first read of register 0 is its probe (a type's
  // identification may read register 0 again).
  std::vector<std::pair<int, int64_t>> probes;  // station, when it left
  for (size_t i = 0; i < sent.size(); ++i)
    if (sent[i][2] == 0 && sent[i][3] == 0 && sent[i][5] == 1 &&
        std::none_of(probes.begin(), probes.end(), [&](const auto& p) { return p.first == sent[i][0]; }))
      probes.emplace_back(sent[i][0], sentAt[i]);
  ASSERT_EQ(probes.size(), 12u);
  // The first probe of a setting waits a period more for the line to fall
  // quiet; the others follow at once.
  for (size_t k = 2; k < probes.size(); ++k) {
    const int64_t gap = probes[k].second - probes[k - 1].second;
    if (probes[k - 1].first == 5)
      EXPECT_LT(gap, period) << "after the answer of station 5";
    else
      EXPECT_EQ(gap, period) << "after silent station " << probes[k - 1].first;
  }
}

TEST_F(BusScanTest, NothingAtTheWrongSetting) {
  threeDrives();
  openAndWatch();
  ScanOptions o;
  o.settings = {{19200, Parity::None}, {9600, Parity::Even}};
  ASSERT_TRUE(runScan(o));
  EXPECT_EQ(ended.end, ScanEnd::Finished);
  EXPECT_TRUE(scan->found().empty());
}

TEST_F(BusScanTest, AnExceptionAnswerProvesAStation) {
  addDrive(9, "V7111");
  openAndWatch();
  ScanOptions o;
  o.settings = {{9600, Parity::None}};
  o.probeReg = 0x0100;  // a register the drive does not have: it refuses the probe
  o.from = 5;
  o.to = 12;
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 1u);
  EXPECT_EQ(scan->found()[0].station, 9);
  EXPECT_EQ(scan->found()[0].typeName, QStringLiteral("V7111"));
}

TEST_F(BusScanTest, UnknownDeviceIsListedWithWhatItAnswered) {
  // A general drive, to a scan that knows only the pump and compressor
  // types: it refuses their reads.
  addDrive(5, "V7111");
  openAndWatch();
  ScanOptions o;
  o.settings = {{9600, Parity::None}};
  o.from = 4;
  o.to = 6;
  // Only the pump and compressor types are known to this scan.
  auto profiles = TypeProfiles(settings, types);
  profiles.erase(std::remove_if(profiles.begin(), profiles.end(),
                                [](const TypeProfile& t) { return t.typeName.startsWith(QLatin1String("V7111")); }),
                 profiles.end());
  scan = std::make_unique<BusScan>(*line.comm, *line.link, engine, profiles);
  scan->onFinished = [this](ScanEnd e, const QString& error) { ended = {true, e, error}; };
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 1u);
  const FoundStation& f = scan->found()[0];
  EXPECT_FALSE(f.known());
  EXPECT_TRUE(f.typeName.isEmpty());
  EXPECT_TRUE(f.answeredText().contains(QStringLiteral(":ex2"))) << f.answeredText().toStdString();
}

TEST_F(BusScanTest, StopsAtOnceAndGivesTheLineBack) {
  threeDrives();
  openAndWatch();
  line.link->setSendMs(80);
  ASSERT_TRUE(scan->start(autoOptions()));
  line.step(3000);
  ASSERT_TRUE(scan->running());
  scan->stop();
  EXPECT_FALSE(scan->running());
  EXPECT_TRUE(ended.done);
  EXPECT_EQ(ended.end, ScanEnd::Stopped);
  EXPECT_EQ(line.link->SendMs(), 80);
  EXPECT_EQ(engine.pending(), 0);
  // Nothing goes out after the stop: the line had no polling.
  line.step(2000);
  EXPECT_TRUE(sentOutside.empty());
}

TEST_F(BusScanTest, ReportsProgress) {
  threeDrives();
  openAndWatch();
  std::vector<ScanProgress> seen;
  scan->onProgress = [&](const ScanProgress& p) { seen.push_back(p); };
  ScanOptions o;
  o.settings = {{9600, Parity::None}, {19200, Parity::Even}};
  o.from = 1;
  o.to = 20;
  ASSERT_TRUE(runScan(o));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().settingIndex, 0);
  EXPECT_EQ(seen.front().station, 1);
  EXPECT_EQ(seen.front().stationsTotal, 20);
  EXPECT_EQ(seen.back().settingIndex, 1);
  EXPECT_EQ(seen.back().settingCount, 2);
  EXPECT_EQ(seen.back().found, 2);
}

TEST_F(BusScanTest, RefusesToStartOnABusyLineOrABadRange) {
  threeDrives();
  openAndWatch();
  struct Case {
    const char* what;
    int from, to;
    bool settings;
    bool busy;
    bool paused = false;
  };
  for (const Case& c : {Case{"no setting", 1, 247, false, false}, Case{"station 0", 0, 10, true, false},
                        Case{"station 248", 1, 248, true, false}, Case{"reversed", 20, 10, true, false},
                        Case{"a request of the program's waits", 1, 247, true, true},
                        Case{"the line is paused", 1, 247, true, false, true}}) {
    test::LinkInternals::commandQueue(*line.comm).clear();
    if (c.busy) line.comm->QueueCommand(3, 0x06, 0x2000, 1, 2);
    line.link->setTimeEnable(!c.paused);
    ScanOptions o;
    o.from = c.from;
    o.to = c.to;
    if (c.settings) o.settings = {{9600, Parity::None}};
    QString error;
    EXPECT_FALSE(scan->start(o, &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
    EXPECT_FALSE(scan->running()) << c.what;
  }
  test::LinkInternals::commandQueue(*line.comm).clear();
  line.link->setTimeEnable(true);
  EXPECT_TRUE(line.comm->cyclicItems().empty());
}

TEST_F(BusScanTest, ALinkWithoutAPortEndsTheScan) {
  CommLayer none;
  TDevList noLink(none);
  RequestEngine noEngine(noLink);
  BusScan noScan(none, noLink, noEngine, {});
  Ended e;
  noScan.onFinished = [&](ScanEnd end, const QString& error) { e = {true, end, error}; };
  ScanOptions o;
  o.settings = {{9600, Parity::None}};
  ASSERT_TRUE(noScan.start(o));
  EXPECT_FALSE(e.done);  // never from inside start()
  line.until([&] { return e.done; }, 1000);
  EXPECT_EQ(e.end, ScanEnd::PortFailed);
  EXPECT_FALSE(e.error.isEmpty());
  EXPECT_FALSE(noScan.running());
}

TEST_F(BusScanTest, AddsTheFoundDrivesOnceWithProposedNames) {
  threeDrives();
  openAndWatch();
  ScanOptions o;
  o.settings = {{19200, Parity::Even}};
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 3u);
  // Station 17 is already in the list; a drive named as 3's proposal is too.
  TDevList& devices = *line.link;
  DeviceFields existing;
  existing.name = QStringLiteral("Pump");
  existing.station = QStringLiteral("17");
  devices.AddDevice(NewDevice(*line.comm, existing, types, TypeBoxItems(types), 1));
  existing.name = QStringLiteral("V7111 3");
  existing.station = QStringLiteral("4");
  devices.AddDevice(NewDevice(*line.comm, existing, types, TypeBoxItems(types), 2));
  test::LinkInternals::cyclicQueue(*line.comm).clear();

  const AddOutcome out = AddFoundDrives(scan->found(), devices, *line.comm, settings, types, true);
  ASSERT_EQ(out.added.size(), 2u);
  EXPECT_EQ(out.skipped, std::vector<int>{17});
  EXPECT_TRUE(out.errors.isEmpty());
  EXPECT_EQ(out.added[0]->DevName(), QStringLiteral("V7111 3-2"));
  EXPECT_EQ(out.added[0]->DevID(), 3);
  EXPECT_EQ(out.added[0]->sType(), QStringLiteral("V7111"));
  EXPECT_EQ(out.added[1]->DevName(), QStringLiteral("RW911X 200"));
  EXPECT_EQ(out.added[1]->sType(), QStringLiteral("RW911X"));
  EXPECT_TRUE(devices.SaveData());
  // Both are polled: their type's reads are in the cyclic queue.
  bool polls3 = false, polls200 = false;
  for (const CommandItem& i : line.comm->cyclicItems()) {
    polls3 |= i.station() == 3;
    polls200 |= i.station() == 200;
  }
  EXPECT_TRUE(polls3);
  EXPECT_TRUE(polls200);
  // A second add finds them all in the list.
  const AddOutcome again = AddFoundDrives(scan->found(), devices, *line.comm, settings, types, true);
  EXPECT_TRUE(again.added.empty());
  EXPECT_EQ(again.skipped.size(), 3u);
}

// A plain Modbus device answers at station 9, where the list has a V7111:
// it is listed as unknown, with why, and flagged; the listed drive's values,
// state and fault, the message list and the timeout counter stay as they were.
// A device whose polled registers all read 0 looks like a stopped drive
// with no fault to every type; that it has none of their version and
// rating registers says it is no drive of any.
TEST_F(BusScanTest, ADeviceWithoutTheTypesVersionRegistersIsUnknown) {
  class Zeros : public sim::VirtualDrive {
   public:
    Zeros(uint8_t station, std::function<int64_t()> clock)
        : VirtualDrive(station, sim::Family::General, {}, std::move(clock)) {
      for (uint32_t base : {0x0000u, 0x1000u, 0x3000u, 0x7000u, 0x8000u})
        for (uint32_t r = base; r < base + 40; ++r) define(static_cast<uint16_t>(r), {0, false});
    }

   protected:
    void refresh() override {}
  };
  line.port->line().add(std::make_unique<Zeros>(9, [this] { return line.nowMs(); }));
  openAndWatch();
  ScanOptions o;
  o.settings = {{9600, Parity::None}};
  o.from = 8;
  o.to = 10;
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 1u);
  const FoundStation& f = scan->found()[0];
  EXPECT_FALSE(f.known()) << f.typeName.toStdString();
  EXPECT_TRUE(f.identificationText().isEmpty());
  EXPECT_TRUE(f.doubtText(true).contains(QStringLiteral("refuses 0x"))) << f.doubtText(true).toStdString();
  EXPECT_TRUE(f.doubtText(false).contains(QStringLiteral("拒绝读 0x"))) << f.doubtText(false).toStdString();
  // Without the database's identification registers, the same answers pass
  // for a drive: this is what the version reads add.
  EXPECT_TRUE(ProposeType(TypeProfiles(settings, types), f.reads).has_value());
}

TEST_F(BusScanTest, APlainDeviceBesideAListedDriveTouchesNothing) {
  line.port->line().add(std::make_unique<PlainDevice>(9, [this] { return line.nowMs(); }));
  openAndWatch();
  DeviceFields listed;
  listed.name = QStringLiteral("1号变频器 V7111");
  listed.station = QStringLiteral("9");
  listed.typeIndex = 0;
  TDeviceClass* drive = line.link->AddDevice(NewDevice(*line.comm, listed, types, TypeBoxItems(types), 1));
  ASSERT_EQ(drive->sType(), QStringLiteral("V7111"));
  const auto values = drive->vL;
  const auto lastReceive = drive->LastReceive();
  int receiveEvents = 0;
  line.link->OnReceiveMainEvent = [&](TDeviceClass*, uint16_t) { ++receiveEvents; };
  const auto timeouts = line.comm->counters().timeout;
  ScanOptions o;
  o.settings = {{9600, Parity::None}};
  o.from = 5;
  o.to = 12;
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 1u);
  const FoundStation& f = scan->found()[0];
  EXPECT_EQ(f.station, 9);
  EXPECT_FALSE(f.known()) << f.typeName.toStdString();
  EXPECT_TRUE(f.doubtText(true).contains(QStringLiteral("answers unlike"))) << f.doubtText(true).toStdString();
  EXPECT_EQ(ListedAsOther(f, *line.link, TypeProfiles(settings, types)), QStringLiteral("V7111"));
  // The answers were the scan's alone.
  EXPECT_EQ(receiveEvents, 0);
  ASSERT_EQ(drive->vL.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(drive->vL[i].v, values[i].v) << i;
    EXPECT_EQ(drive->vL[i].s, values[i].s) << i;
  }
  EXPECT_EQ(drive->Fault(), 0);
  EXPECT_EQ(drive->LastReceive(), lastReceive);
  for (int i = 0; i < line.comm->messages.Count(); ++i)
    ADD_FAILURE() << line.comm->messages.GetMessage(i)->sName.toStdString();
  // Silent stations are what a scan expects: no timeouts counted.
  EXPECT_EQ(line.comm->counters().timeout, timeouts);
  // A real drive of the listed type answering there is not flagged.
  FoundStation same = f;
  same.typeIndex = 0;
  same.typeName = QStringLiteral("V7111");
  EXPECT_TRUE(ListedAsOther(same, *line.link, TypeProfiles(settings, types)).isEmpty());
}

// Answers that come late: every station is found at its own setting and
// type, or the scan says it heard it only late. Never another setting.
TEST_F(BusScanTest, LateAnswersAreFoundOrSaidNeverAtAnotherSetting) {
  addDrive(1, "V7111");
  addDrive(2, "MV411X");
  addDrive(3, "RW911X");
  line.port->line().served = LineSetting{9600, LineSetting::Parity::None};
  const std::vector<std::pair<int, const char*>> expected{{1, "V7111"}, {2, "MV411X"}, {3, "RW911X"}};
  for (int lateMs : {40, 120, 330}) {
    SCOPED_TRACE(lateMs);
    line.port->line().faults.lateMs = lateMs;
    openAndWatch();
    ScanOptions o;
    // Both settings whole: the late answers of the 9600 pass reach the
    // port while it is at 19200, where the drives hear only garbage.
    o.settings = ScanOrder({9600, 19200}, {Parity::None});
    o.stopAtFirstFound = false;
    o.from = 1;
    o.to = 5;
    ended = {};
    ASSERT_TRUE(runScan(o));
    EXPECT_EQ(ended.end, ScanEnd::Finished);
    const auto& found = scan->found();
    for (const FoundStation& f : found) {
      EXPECT_EQ(ScanSettingText(f.setting), QStringLiteral("9600 none")) << f.station;
      const auto it = std::find_if(expected.begin(), expected.end(), [&](auto& e) { return e.first == f.station; });
      ASSERT_NE(it, expected.end()) << f.station;
      if (f.known()) {
        EXPECT_EQ(f.typeName, QLatin1String(it->second)) << f.station;
      }
    }
    for (const FoundStation& f : found)
      std::cerr << "found " << f.station << ' ' << f.typeName.toStdString() << ' ' << f.responseMs
                << "ms late=" << f.late << '\n';
    std::cerr << ScanLateText(scan->late(), true, true).toStdString() << '\n';
    // What was not found is said, with the time the late bytes came.
    ASSERT_TRUE(scan->late().any());
    EXPECT_GE(scan->late().latestMs, lateMs);
    EXPECT_GT(scan->late().suggestedTurnaroundMs(), lateMs);
    for (const auto& [station, type] : expected) {
      const bool isFound = std::any_of(found.begin(), found.end(), [&](auto& f) { return f.station == station; });
      const bool said = std::count(scan->late().unheard.begin(), scan->late().unheard.end(), station) > 0;
      EXPECT_TRUE(isFound || said) << station;
    }
    const QString words = ScanLateText(scan->late(), true, true);
    EXPECT_TRUE(words.contains(QStringLiteral("--turnaround-ms"))) << words.toStdString();
    EXPECT_TRUE(ScanLateText(scan->late(), false, false).contains(QStringLiteral("应答允许时间")));
    // Widened waits find these drives: the scan learnt from the line.
    if (lateMs <= 120) {
      EXPECT_EQ(found.size(), 3u);
      for (const FoundStation& f : found) EXPECT_TRUE(f.known()) << f.station << f.answeredText().toStdString();
      // Each found station's response time covers the lateness.
      for (const FoundStation& f : found) EXPECT_GE(f.responseMs, lateMs) << f.station;
    }
    line.step(2000);  // the last late answers land before the next round
  }
}

TEST_F(BusScanTest, SaysHowManySettingsWereNotTried) {
  threeDrives();
  openAndWatch();
  ScanOptions o = autoOptions();
  o.from = 1;
  o.to = 20;
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 2u);
  // 19200 even is the fifth of 21.
  EXPECT_EQ(scan->settingsNotTried(), 16);
  EXPECT_FALSE(scan->late().any());
  EXPECT_TRUE(ScanLateText(scan->late(), true, true).isEmpty());
}
