// The bus scan against virtual drives on a stepped line: what it finds at
// which setting, what it proposes, that it only reads, that it gives the
// line back, and that it stops when told.
#include <gtest/gtest.h>

#include "app/BusScan.h"
#include "app/DeviceManagement.h"
#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/RequestEngine.h"
#include "sim/DriveLoader.h"
#include "support/frames.h"
#include "support/stepped_line.h"

using namespace kelvara;
using sim::LineSetting;

namespace {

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
    };
    scan = std::make_unique<BusScan>(*line.comm, *line.link, engine, TypeProfiles(settings, types));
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
  // 22 characters (request, answer, two gaps) plus the turnaround, up to the tick.
  for (const Case& c : {Case{{9600, Parity::None}, 15, 40}, Case{{9600, Parity::Even}, 15, 50},
                        Case{{19200, Parity::Even}, 15, 30}, Case{{115200, Parity::None}, 15, 20},
                        Case{{2400, Parity::None}, 15, 110}, Case{{115200, Parity::None}, 0, 10}}) {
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
    for (auto [r, n] : ok) out.push_back({r, n, true, 0});
    for (auto [r, n] : no) out.push_back({r, n, false, 2});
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

TEST_F(BusScanTest, FindsTheStationsTheirSettingAndFamily) {
  threeDrives();
  openAndWatch();
  ASSERT_TRUE(runScan(autoOptions()));
  EXPECT_EQ(ended.end, ScanEnd::Finished);
  const auto& found = scan->found();
  ASSERT_EQ(found.size(), 3u);
  const std::vector<std::pair<int, const char*>> expected{{3, "V7111"}, {17, "MV411X"}, {200, "RW911X"}};
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].station, expected[i].first);
    EXPECT_EQ(found[i].typeName, QLatin1String(expected[i].second)) << found[i].answeredText().toStdString();
    EXPECT_EQ(ScanSettingText(found[i].setting), QStringLiteral("19200 even"));
  }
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
  line.comm->cyclicQueue.push_back(CommandItem::Single(17, 0x03, 0x0000, 1, 0x59));
  line.comm->cyclicQueue.push_back(CommandItem::Single(17, 0x03, 0x0001, 11, 0x59));
  ScanOptions o;
  o.settings = {{19200, Parity::Even}};
  ASSERT_TRUE(runScan(o));
  ASSERT_EQ(scan->found().size(), 3u);
  // The polling's reads (tag 0x59, station 17) never went out meanwhile:
  // each request of the scan reads one register or an identification block.
  int probes = 0;
  for (const auto& f : sent) probes += f[4] == 0 && f[5] == 1 && f[2] == 0 && f[3] == 0;
  EXPECT_EQ(probes, 247 + 3);  // every station, and each found one's first identification read
  EXPECT_EQ(line.comm->cyclicQueue.size(), 2u);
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
    line.comm->commandQueue.clear();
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
  line.comm->commandQueue.clear();
  line.link->setTimeEnable(true);
  EXPECT_TRUE(line.comm->cyclicQueue.empty());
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
  line.comm->cyclicQueue.clear();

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
  for (const CommandItem& i : line.comm->cyclicQueue) {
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
