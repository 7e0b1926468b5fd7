#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "device/Maintenance.h"
#include "link/CommLayer.h"
#include "support/sim_fixture.h"

using namespace kelvara;
using namespace kelvara::sim;
using kelvara::test::SimFixture;

namespace {

class Drive : public SimFixture {};

double hz(std::optional<uint16_t> v) {
  return v ? *v / 100.0 : -1;
}

}  // namespace

TEST_F(Drive, DefaultsComeFromTheParameterDatabase) {
  VirtualDrive& d = drive("V7111");
  EXPECT_EQ(read(d, 0xF002), 2);     // command source: serial link
  EXPECT_EQ(read(d, 0xF00C), 5000);  // 50.00 Hz maximum
  EXPECT_EQ(read(d, 0xF011), 100);   // 10.0 s acceleration
  EXPECT_EQ(read(d, 0x3000), 3);     // stopped
  EXPECT_EQ(read(d, 0x1F00), 0);     // the password is write-only and reads as 0
  EXPECT_EQ(read(d, 0x8000), 0);
  VirtualDrive& borrowed = drive("K8111DJX", 2);  // no rows of its own: the pump family's
  EXPECT_EQ(borrowed.family(), Family::PumpK);
  EXPECT_EQ(read(borrowed, 102), 2);
}

TEST_F(Drive, RunRampsAtTheAccelerationTimeAndStops) {
  VirtualDrive& d = drive("V7111");
  ASSERT_EQ(write(d, 0xF011, 20), 0);     // 2.0 s from 0 to 50 Hz
  ASSERT_EQ(write(d, 0xF012, 10), 0);     // 1.0 s back
  ASSERT_EQ(write(d, 0x1000, 10000), 0);  // 100 % of the maximum
  ASSERT_EQ(write(d, 0x2000, 1), 0);      // run forward
  wait(d, 1000);
  EXPECT_NEAR(hz(read(d, 0x7000)), 25.0, 0.6);
  EXPECT_EQ(read(d, 0x3000), 1);
  wait(d, 1500);
  EXPECT_NEAR(hz(read(d, 0x7000)), 50.0, 0.01);
  EXPECT_NEAR(*read(d, 0x7003), 380, 1);   // rated voltage at rated frequency
  EXPECT_NEAR(*read(d, 0x7007), 1440, 2);  // rated speed
  EXPECT_GT(*read(d, 0x7004), 500);        // amperes in 0.01 A
  EXPECT_GT(*read(d, 0x7005), 0);

  // A running drive refuses stop-write parameters.
  EXPECT_EQ(write(d, 0xF00C, 6000), 3);

  ASSERT_EQ(write(d, 0x2000, 6), 0);  // stop with the ramp
  wait(d, 500);
  EXPECT_NEAR(hz(read(d, 0x7000)), 25.0, 0.6);
  wait(d, 600);
  EXPECT_EQ(read(d, 0x7000), 0);
  EXPECT_EQ(read(d, 0x3000), 3);
  EXPECT_EQ(read(d, 0x7004), 0);
  EXPECT_EQ(write(d, 0xF00C, 6000), 0);
}

TEST_F(Drive, ReverseJogAndCoast) {
  VirtualDrive& d = drive("V7111");
  write(d, 0xF011, 0);  // no ramp
  write(d, 0x2000, 2);
  wait(d, 100);
  EXPECT_EQ(read(d, 0x3000), 2);
  EXPECT_LT(static_cast<int16_t>(*read(d, 0x7006)), 0);  // torque against the forward direction
  write(d, 0x2000, 5);                                   // coast: at once
  EXPECT_EQ(read(d, 0x7000), 0);
  write(d, 0x2000, 3);  // jog forward at the jog frequency
  wait(d, 100);
  EXPECT_GT(*read(d, 0x7000), 0);
  EXPECT_LT(*read(d, 0x7000), 2500);
}

TEST_F(Drive, CommandsAreIgnoredUnlessTheLinkCommands) {
  VirtualDrive& d = drive("V7111");
  write(d, 0xF002, 0);  // keypad
  EXPECT_EQ(write(d, 0x2000, 1), 0);
  wait(d, 500);
  EXPECT_EQ(read(d, 0x7000), 0);
  EXPECT_EQ(write(d, 0x2000, 9), 3);  // not a command of this family
}

TEST_F(Drive, ExceptionAnswers) {
  VirtualDrive& d = drive("V7111");
  EXPECT_EQ(write(d, 0x4000, 1), 2);  // no such register
  EXPECT_EQ(write(d, 0x7000, 1), 2);  // monitoring values are read-only
  EXPECT_EQ(write(d, 0x3000, 1), 2);
  EXPECT_EQ(write(d, 0xF011, 65001), 3);  // above 6500.0 s
  EXPECT_EQ(write(d, 0x1000, 10001), 3);  // above 100.00 %
  const auto big = ask(d, {1, 0x03, 0x70, 0x00, 0x00, 31});
  ASSERT_EQ(big.size(), 5u);
  EXPECT_EQ(big[1], 0x83);
  EXPECT_EQ(big[2], 3);
  // Signed limits: torque compensation -200.0 .. 200.0 %.
  EXPECT_EQ(write(d, 0xF30D, static_cast<uint16_t>(-1500)), 0);
  EXPECT_EQ(write(d, 0xF30D, static_cast<uint16_t>(-2001)), 3);
}

TEST_F(Drive, FaultsTripAreRecordedAndReset) {
  VirtualDrive& d = drive("V7111");
  write(d, 0xF011, 0);
  write(d, 0x2000, 1);
  wait(d, 200);
  d.trip(14);
  EXPECT_EQ(read(d, 0x8000), 14);
  EXPECT_EQ(read(d, 0x3000), 8);
  EXPECT_EQ(read(d, 0x7000), 0);
  EXPECT_EQ(read(d, 0xF910), 14);     // latest fault type
  EXPECT_EQ(read(d, 0xF911), 2500);   // running at 25 Hz when it tripped
  EXPECT_EQ(write(d, 0x2000, 1), 0);  // run is ignored while faulted
  wait(d, 200);
  EXPECT_EQ(read(d, 0x7000), 0);
  write(d, 0x2000, 7);  // fault reset
  EXPECT_EQ(read(d, 0x8000), 0);
  EXPECT_EQ(read(d, 0x3000), 3);
  d.trip(9);
  EXPECT_EQ(read(d, 0xF910), 9);
  EXPECT_EQ(read(d, 0xF90F), 14);  // the earlier one moved down
  EXPECT_EQ(read(d, 0xF91B), 2500);
  write(d, 0x2000, 7);
  write(d, 0x1F01, 2);  // clear the records
  EXPECT_EQ(read(d, 0xF910), 0);
  EXPECT_EQ(read(d, 0xF90F), 0);
  EXPECT_EQ(read(d, 0x1F01), 0);
}

TEST_F(Drive, FactoryResetKeepsTheMotor) {
  VirtualDrive& d = drive("V7111");
  write(d, 0xF011, 55);
  write(d, 0xF201, 75);
  write(d, 0x1F00, 1234);  // password first, as the program sends it
  write(d, 0x1F01, 1);
  EXPECT_EQ(read(d, 0xF011), 100);
  EXPECT_EQ(read(d, 0xF201), 75);
  EXPECT_EQ(read(d, 0x1F01), 0);
}

TEST_F(Drive, SelfLearningRunsOnTheNextRunCommand) {
  VirtualDrive& d = drive("V7111");
  const uint16_t stator = *read(d, 0xF206);
  ASSERT_EQ(write(d, 0xF225, 1), 0);
  EXPECT_EQ(read(d, 0xF225), 1);
  write(d, 0x2000, 1);
  EXPECT_TRUE(d.running());
  wait(d, 1000);
  EXPECT_EQ(read(d, 0x7000), 0);  // static learning does not turn the motor
  wait(d, 1500);
  EXPECT_EQ(read(d, 0xF225), 0);
  EXPECT_FALSE(d.running());
  EXPECT_NE(read(d, 0xF206), std::optional<uint16_t>());
  EXPECT_NEAR(*read(d, 0xF206), stator, stator * 0.04);
}

TEST_F(Drive, PumpFamily) {
  VirtualDrive& p = drive("MV411X", 2);
  EXPECT_EQ(read(p, 28), 1);  // stopped
  write(p, 106, 0);
  ASSERT_EQ(write(p, 0x2001, 4000), 0);  // 40.00 Hz over the link (P101 = 5)
  EXPECT_EQ(write(p, 0x2001, 5001), 3);  // above the maximum
  ASSERT_EQ(write(p, 0x2000, 10), 0);
  wait(p, 200);
  EXPECT_EQ(read(p, 2), 4000);
  EXPECT_EQ(read(p, 1), 4000);
  EXPECT_EQ(read(p, 28), 2);
  wait(p, 5000);
  EXPECT_GT(*read(p, 13), 0);  // the supply pressure builds up
  write(p, 0x2000, 6);         // reverse
  wait(p, 200);
  EXPECT_EQ(read(p, 28), 3);
  write(p, 107, 0);
  write(p, 0x2000, 1);  // stop
  wait(p, 100);
  EXPECT_EQ(read(p, 2), 0);
  write(p, 101, 0);  // digital set point P100 (50.00 Hz)
  write(p, 0x2000, 10);
  wait(p, 100);
  EXPECT_EQ(read(p, 2), 5000);
  p.trip(24);
  EXPECT_EQ(read(p, 27), 24);
  EXPECT_EQ(read(p, 28), 8);
  EXPECT_EQ(read(p, 800), 24);
  EXPECT_EQ(read(p, 801), 5000);
  write(p, 0x2000, 16);
  EXPECT_EQ(read(p, 27), 0);
  write(p, 106, 33);
  write(p, 117, 8);  // factory values
  EXPECT_EQ(read(p, 106), 100);
  EXPECT_EQ(read(p, 101), 5);
  EXPECT_EQ(read(p, 117), 0);
  EXPECT_EQ(write(p, 0x2000, 3), 3);  // pump drives do not jog
}

TEST_F(Drive, CompressorCycle) {
  VirtualDrive& c = drive("RW911X", 3);
  EXPECT_EQ(read(c, 10), 11);  // ready
  write(c, 304, 1);            // 1 s start delay
  write(c, 306, 1);            // 1 s stop delay
  write(c, 106, 10);           // 1.0 s ramps
  write(c, 107, 10);
  write(c, 0x2000, 10);
  wait(c, 500);
  EXPECT_EQ(read(c, 10), 0);  // start delay
  wait(c, 1000);
  EXPECT_EQ(read(c, 10), 1);  // loaded, still ramping up
  wait(c, 2000);
  EXPECT_EQ(read(c, 10), 2);
  EXPECT_GT(*read(c, 2), 4000);
  // Loaded, the pressure climbs to the unload pressure and the drive unloads.
  wait(c, 60000);
  const uint16_t s = *read(c, 10);
  EXPECT_TRUE(s == 2 || s == 3) << s;
  EXPECT_GE(*read(c, 13), 1);  // load count
  write(c, 0x2000, 1);
  wait(c, 300);
  EXPECT_EQ(read(c, 10), 10);  // stop delay
  wait(c, 3000);
  EXPECT_EQ(read(c, 10), 11);
  EXPECT_EQ(read(c, 2), 0);
  c.trip(26);
  EXPECT_EQ(read(c, 14), 26);
  EXPECT_EQ(read(c, 10), 9);  // shown as a fault
  EXPECT_EQ(read(c, 800), 26);
}

TEST_F(Drive, BroadcastWritesAreAppliedSilently) {
  VirtualDrive& d = drive("V7111", 5);
  const auto f = test::withCrc({0, 0x06, 0xF0, 0x11, 0x00, 0x21});
  EXPECT_TRUE(d.handle(f.data(), f.size()).empty());
  EXPECT_EQ(read(d, 0xF011), 0x21);
}

// ---------------------------------------------------------------- what the maintenance windows use

namespace {

// The registers the fault log, the factory reset and self-learning read, per
// type: each read must be answered as a drive answers it.
TEST_F(Drive, RegistersOfTheMaintenanceWindowsAnswer) {
  const struct {
    const char* type;
    uint16_t reg, count;
  } reads[] = {
      {"V7111", 0xF90E, 11},                                                // codes and the latest record
      {"V7111", 0xF91B, 8},   {"V7111", 0xF925, 8},  {"V7111", 0xF200, 6},  // nameplate
      {"V7111", 0xF225, 1},                                                 // learning command
      {"V7111X", 0xF90E, 11}, {"V7111X", 0xF200, 6}, {"MV411X", 10, 9},  // the record block of the three-digit drives
      {"MV411X", 117, 1},     {"MV411X", 200, 6},    {"RW911X", 10, 9},    {"RW911X", 117, 1}, {"K8111DJX", 10, 9},
  };
  for (const auto& c : reads) {
    VirtualDrive& d = drive(c.type);
    const auto a = ask(
        d, {1, 0x03, static_cast<uint8_t>(c.reg >> 8), static_cast<uint8_t>(c.reg), 0, static_cast<uint8_t>(c.count)});
    EXPECT_EQ(a.size(), 5u + 2 * c.count) << c.type << " " << std::hex << c.reg;
  }
  // The nameplate holds the shipped motor.
  VirtualDrive& d = drive("V7111");
  const std::pair<uint16_t, uint16_t> nameplate[] = {{0xF201, 55}, {0xF202, 380}, {0xF203, 1160}, {0xF205, 1440}};
  for (auto [reg, value] : nameplate) EXPECT_EQ(read(d, reg), value) << std::hex << reg;
}

TEST_F(Drive, FaultRecordsKeepTheMomentOfEachTrip) {
  VirtualDrive& d = drive("V7111");
  write(d, 0xF011, 0);  // no ramp: the set point at once
  struct Moment {
    uint16_t hz, current, bus, state;
    double powerOnMin, runMin;
  };
  std::vector<Moment> moments;
  const uint16_t codes[] = {14, 9, 2, 5};
  const uint16_t setPoints[] = {10000, 5000, 2000, 8000};  // 0.01 % of 50 Hz
  double powerOn = 0, run = 0;
  for (int i = 0; i < 4; ++i) {
    write(d, 0x1000, setPoints[i]);
    write(d, 0x2000, i == 2 ? 2 : 1);  // the third one runs in reverse
    wait(d, 65000);
    powerOn += 65;
    run += 65;
    moments.push_back({*read(d, 0x7000), *read(d, 0x7004), *read(d, 0x7002), *read(d, 0x3000), powerOn / 60, run / 60});
    d.trip(codes[i]);
    write(d, 0x2000, 7);  // reset
    wait(d, 1000);
    powerOn += 1;
  }
  // The codes oldest first; the last three trips with their moments.
  EXPECT_EQ(read(d, 0xF90E), 9);
  EXPECT_EQ(read(d, 0xF90F), 2);
  EXPECT_EQ(read(d, 0xF910), 5);
  const struct {
    uint16_t block;
    int moment;
  } records[] = {{0xF911, 3}, {0xF91B, 2}, {0xF925, 1}};
  for (const auto& r : records) {
    const Moment& m = moments[static_cast<size_t>(r.moment)];
    const auto at = [&](int k) { return *read(d, static_cast<uint16_t>(r.block + k)); };
    EXPECT_EQ(at(0), m.hz) << std::hex << r.block;                    // 0.01 Hz
    EXPECT_NEAR(at(1), m.current / 10.0, m.current * 0.002 + 1);      // 0.1 A, from 0.01 A
    EXPECT_NEAR(at(2), m.bus, 30);                                    // 0.1 V, the bus ripples
    EXPECT_EQ(at(5), m.state) << std::hex << r.block;                 // running, not the fault
    EXPECT_NEAR(at(6), m.powerOnMin, 1.0) << std::hex << r.block;     // minutes
    EXPECT_NEAR(at(7) / 10.0, m.runMin, 0.1) << std::hex << r.block;  // 0.1 min
  }
  EXPECT_EQ(moments[2].state, 2);  // reverse
  EXPECT_GT(moments[3].hz, 0);
}

// The writes the factory-reset window sends, as the program makes them.
TEST_F(Drive, FactoryResetAsTheProgramSendsIt) {
  const struct {
    const char* type;
    ResetKind kind;
    uint16_t setting, settingValue;  // changed, back to its default by a restore
    uint16_t motor, motorValue;      // changed, kept
    uint16_t record;                 // the latest fault code, cleared by a clear
    uint16_t keptOnClear;            // next to the records, never cleared (0: none)
  } cases[] = {
      {"V7111", ResetKind::RestoreParameters, 0xF011, 55, 0xF201, 75, 0xF910, 0},
      {"V7111", ResetKind::ClearRecords, 0xF011, 55, 0xF201, 75, 0xF910, 0},
      {"MV411X", ResetKind::RestoreParameters, 106, 33, 201, 80, 800, 809},
      {"MV411X", ResetKind::ClearRecords, 106, 33, 201, 80, 800, 809},
      {"RW911X", ResetKind::RestoreParameters, 106, 33, 201, 200, 800, 808},
      {"RW911X", ResetKind::ClearRecords, 106, 33, 201, 200, 800, 808},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.kind == ResetKind::ClearRecords ? " clear" : " restore"));
    VirtualDrive& d = drive(c.type);
    const uint16_t defaultValue = *read(d, c.setting);
    ASSERT_EQ(write(d, c.setting, c.settingValue), 0);
    ASSERT_EQ(write(d, c.motor, c.motorValue), 0);
    if (c.keptOnClear) d.set(c.keptOnClear, 220);
    d.trip(14);
    d.resetFault();
    ASSERT_EQ(read(d, c.record), 14);

    CommLayer comm;
    TDeviceClass program(comm, QStringLiteral("D"), QStringLiteral("01"));
    program.setsType(QString::fromLatin1(c.type));
    const auto writes = FactoryResetWrites(program, c.kind, QStringLiteral("0"));
    ASSERT_FALSE(writes.empty());
    for (const RegisterWrite& w : writes) EXPECT_EQ(write(d, w.reg, w.value), 0) << std::hex << w.reg;

    const bool restore = c.kind == ResetKind::RestoreParameters;
    EXPECT_EQ(read(d, c.setting), restore ? defaultValue : c.settingValue);
    EXPECT_EQ(read(d, c.motor), c.motorValue);
    EXPECT_EQ(read(d, c.record), restore ? 14 : 0);
    if (c.keptOnClear) {
      EXPECT_EQ(read(d, c.keptOnClear), 220);
    }
    EXPECT_EQ(read(d, writes.back().reg), 0);  // the code is carried out, not kept
  }
}

TEST_F(Drive, RestoreBringsTheSetPointLimitBackWithTheMaximum) {
  VirtualDrive& d = drive("V7111");
  ASSERT_EQ(write(d, 0xF00C, 6000), 0);  // 60.00 Hz maximum
  ASSERT_EQ(write(d, 0x000A, 5500), 0);
  ASSERT_EQ(write(d, 0x1F01, 1), 0);
  EXPECT_EQ(read(d, 0xF00C), 5000);
  EXPECT_EQ(write(d, 0x000A, 5500), 3);  // above the restored maximum
  EXPECT_EQ(write(d, 0x000A, 5000), 0);
}

TEST_F(Drive, PasswordBeforeTheInitialisation) {
  VirtualDrive& d = drive("V7111");
  d.setPassword(1234);
  write(d, 0xF011, 55);
  const struct {
    uint16_t reg, value;
    int exception;
  } steps[] = {
      {0x1F01, 1, 3},                     // no password entered
      {0x1F00, 4321, 3},                  // a wrong one
      {0x1F01, 1, 3},                     // still locked
      {0x1F01, 0, 0},                     // "no operation" is always taken
      {0x1F00, 1234, 0}, {0x1F01, 1, 0},  // restored
      {0x1F01, 2, 3},                     // the entry served one initialisation
      {0x1F00, 1234, 0}, {0x1F00, 1, 3},  // a wrong entry locks again
      {0x1F01, 2, 3},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(write(d, s.reg, s.value), s.exception) << std::hex << s.reg << "=" << std::dec << s.value;
    if (s.reg == 0x1F01 && s.value == 1 && s.exception == 0) {
      EXPECT_EQ(read(d, 0xF011), 100);
    }
  }
  // Without a password any entry is taken.
  VirtualDrive& open = drive("V7111", 2);
  EXPECT_EQ(write(open, 0x1F00, 4321), 0);
  EXPECT_EQ(write(open, 0x1F01, 2), 0);
}

TEST_F(Drive, LearningIsArmedUntilRunTripOrRestore) {
  const struct {
    const char* what;
    uint16_t code;
    bool turns;
  } modes[] = {{"static", 1, false}, {"rotating", 2, true}};
  for (const auto& m : modes) {
    VirtualDrive& d = drive("V7111");
    ASSERT_EQ(write(d, 0xF225, m.code), 0) << m.what;
    EXPECT_EQ(write(d, 0xF225, 3), 3) << m.what;  // not a learning code
    write(d, 0x2000, 1);
    wait(d, 1000);
    EXPECT_TRUE(d.running()) << m.what;
    EXPECT_EQ(*read(d, 0x7000) > 0, m.turns) << m.what;
    EXPECT_EQ(write(d, 0xF225, 0), 3) << m.what;  // stop-write while learning
    wait(d, 12000);                               // learnt, and ramped down
    EXPECT_FALSE(d.running()) << m.what;
    EXPECT_EQ(read(d, 0xF225), 0) << m.what;
    write(d, 0x2000, 1);  // the next run is a run
    wait(d, 500);
    EXPECT_EQ(read(d, 0x3000), 1) << m.what;
  }
  // A trip or a factory reset disarms it, and the register says so.
  VirtualDrive& tripped = drive("V7111");
  write(tripped, 0xF225, 2);
  tripped.trip(19);
  EXPECT_EQ(read(tripped, 0xF225), 0);
  VirtualDrive& restored = drive("V7111");
  write(restored, 0xF225, 1);
  write(restored, 0x1F01, 1);
  EXPECT_EQ(read(restored, 0xF225), 0);
  write(restored, 0x2000, 1);
  wait(restored, 3000);
  EXPECT_EQ(read(restored, 0x3000), 1);  // running, not learning
}

}  // namespace

// A generic drive of an imported table: run, stop, jog and reset are its
// own values at its own command register (any other value is refused), the
// frequency ramps to the set point in its own register and decimals, its
// state and fault show in its own registers with its own state values.
TEST_F(Drive, AGenericDriveAnswersAsItsTableSays) {
  GenericSetup g;
  g.commandRegister = 0x2100;
  g.run = 1;
  g.stop = 5;
  g.coastStop = 6;
  g.jogForward = 9;
  g.reset = 7;
  g.frequencyRegister = 0x2101;
  g.frequencyDecimals = 1;
  g.runningFrequencyRegister = 0x3002;
  g.stateRegister = 0x3000;
  g.faultRegister = 0x3001;
  g.stoppedState = 0;
  g.runningState = 1;
  g.faultState = 4;
  g.maxHz = 60.0;
  VirtualDrive d(1, g, {}, [this] { return now; });
  EXPECT_EQ(d.family(), Family::Generic);
  EXPECT_EQ(read(d, 0x3000), 0);
  EXPECT_EQ(write(d, 0x2100, 2), 3) << "a value its table does not give";
  EXPECT_EQ(write(d, 0x2000, 1), 2) << "the built-in control register is not its own";

  ASSERT_EQ(write(d, 0x2101, 300), 0);  // 30.0 Hz
  ASSERT_EQ(write(d, 0x2100, 1), 0);
  wait(d, 300);
  EXPECT_EQ(read(d, 0x3000), 1);
  const uint16_t ramping = read(d, 0x3002).value_or(0);
  EXPECT_GT(ramping, 0);
  EXPECT_LT(ramping, 300);
  wait(d, 10000);
  EXPECT_EQ(read(d, 0x3002), 300) << "at the set point, in tenths";

  d.trip(14);
  EXPECT_EQ(read(d, 0x3001), 14);
  EXPECT_EQ(read(d, 0x3000), 4);
  EXPECT_EQ(read(d, 0x3002), 0);
  ASSERT_EQ(write(d, 0x2100, 7), 0);
  EXPECT_EQ(read(d, 0x3001), 0);
  EXPECT_EQ(read(d, 0x3000), 0);

  ASSERT_EQ(write(d, 0x2100, 9), 0);  // jog
  wait(d, 300);
  EXPECT_EQ(read(d, 0x3000), 1);
  ASSERT_EQ(write(d, 0x2100, 6), 0);  // coast
  EXPECT_EQ(read(d, 0x3002), 0);
  EXPECT_EQ(read(d, 0x3000), 0);
}
