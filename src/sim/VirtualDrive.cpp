/*
 * Simulates a variable-frequency drive as a Modbus slave whose registers follow one of several
 * families' layouts, or a generic layout built from a table. Roles maps each family's register
 * addresses to their meanings. setUp defines the parameter, monitor and extra registers and
 * records each register's decimal format in FDots, which scaled and put use to convert between
 * engineering values and raw words. Time advances lazily: refresh runs step in 50 ms slices up to
 * the clock, and then publish writes the derived quantities into the monitor registers. Writes
 * pass checkWrite first; written then dispatches control words, learning, factory reset and
 * maximum-frequency changes.
 */
#include "sim/VirtualDrive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace kelvara::sim {

namespace {

enum class Quantity {
  OutHz,
  SetHz,
  BusV,
  OutV,
  Current,
  Power,
  Torque,
  Speed,
  DI,
  DO,
  AI1,
  AI2,
  PidSet,
  PidFeedback,
  Pressure,
  TargetPressure,
  ModuleTemp,
  DischargeTemp,
  RunHours,
  PowerOnHours,
  LoadCount,
  State,
  Fault,
};

// A monitor register and the simulated quantity put into it on every publish.
struct Monitor {
  uint16_t reg;
  Quantity what;
  uint8_t dot;  // used when the type's parameters do not describe the register
};

// Registers the drive serves beyond its type's parameters.
struct Extra {
  uint16_t reg;
  SlaveRegister def;
};

constexpr double kSqrt3 = 1.7320508;

// Maps a format code to its decimal places: codes 0..4 directly, 50..54 and 90..94 by their last
// digit, and anything else to none. Example: 52 gives 2 and 91 gives 1.
int decimalsOf(uint8_t dot) {
  if (dot <= 4) return dot;
  if (dot >= 50 && dot <= 54) return dot - 50;
  if (dot >= 90 && dot <= 94) return dot - 90;
  return 0;
}

}  // namespace

// Which register means what, per family.
struct VirtualDrive::Roles {
  std::vector<uint16_t> commands;  // control values the drive accepts at its control register
  uint16_t controlReg = 0x2000;
  uint16_t commandSource, maxFreq, upperFreq, accel, decel;
  uint16_t ratedPower, ratedVoltage, ratedCurrent, ratedFreq, ratedSpeed;
  uint16_t learn;                  // 0: no self-learning
  uint16_t studyFirst, studyLast;  // values self-learning measures
  uint16_t motorFirst, motorLast;  // kept by a factory reset
  uint16_t factoryReset, restoreCode, clearCode;
  uint16_t jogFreq;
  uint16_t stateReg, faultReg;
  std::vector<Monitor> monitors;
  std::vector<Extra> extras;
  uint16_t password = 0;               // where the password is entered; 0: none asked
  uint16_t recordsFirst, recordsLast;  // fault records, cleared by the clear code
};

// Each family's table is a function-local static built on first use; a Generic drive returns the
// Roles built in its constructor.
const VirtualDrive::Roles& VirtualDrive::roles() const {
  if (FGenericRoles) return *FGenericRoles;
  static const Roles general{
      .commands = {1, 2, 3, 4, 5, 6, 7},
      .commandSource = 0xF002,
      .maxFreq = 0xF00C,
      .upperFreq = 0xF00D,
      .accel = 0xF011,
      .decel = 0xF012,
      .ratedPower = 0xF201,
      .ratedVoltage = 0xF202,
      .ratedCurrent = 0xF203,
      .ratedFreq = 0xF204,
      .ratedSpeed = 0xF205,
      .learn = 0xF225,
      .studyFirst = 0xF206,
      .studyLast = 0xF20A,
      .motorFirst = 0xF200,
      .motorLast = 0xF2FF,
      .factoryReset = 0x1F01,
      .restoreCode = 1,
      .clearCode = 2,
      .jogFreq = 0,
      .stateReg = 0x3000,
      .faultReg = 0x8000,
      .monitors = {{0x7000, Quantity::OutHz, 2},
                   {0x7001, Quantity::SetHz, 2},
                   {0x7002, Quantity::BusV, 1},
                   {0x7003, Quantity::OutV, 0},
                   {0x7004, Quantity::Current, 2},
                   {0x7005, Quantity::Power, 1},
                   {0x7006, Quantity::Torque, 91},
                   {0x7007, Quantity::Speed, 0},
                   {0x7008, Quantity::DI, 5},
                   {0x7009, Quantity::DO, 5},
                   {0x700A, Quantity::AI1, 2},
                   {0x700B, Quantity::AI2, 2},
                   {0x700C, Quantity::PidSet, 1},
                   {0x700D, Quantity::PidFeedback, 1},
                   {0x3000, Quantity::State, 0},
                   {0x8000, Quantity::Fault, 0}},
      .extras = {{0x1000, {5000, true, 0, 10000}},  // communication set point, 0.01 % of the maximum
                 {0x2000, {0, true}},               // control word
                 {0x000A, {5000, true}},            // keypad digital set point
                 {0x3000, {3, false}},
                 {0x8000, {0, false}}},
      .password = 0x1F00,
      .recordsFirst = 0xF90E,
      .recordsLast = 0xF92C,
  };
  static const Roles pump{
      .commands = {10, 6, 1, 16},
      .commandSource = 102,
      .maxFreq = 103,
      .upperFreq = 104,
      .accel = 106,
      .decel = 107,
      .ratedPower = 201,
      .ratedVoltage = 202,
      .ratedCurrent = 203,
      .ratedFreq = 204,
      .ratedSpeed = 205,
      .learn = 0,
      .studyFirst = 0,
      .studyLast = 0,
      .motorFirst = 200,
      .motorLast = 299,
      .factoryReset = 117,
      .restoreCode = 8,
      .clearCode = 9,
      .jogFreq = 115,
      .stateReg = 28,
      .faultReg = 27,
      .monitors = {{0, Quantity::BusV, 0},
                   {1, Quantity::SetHz, 2},
                   {2, Quantity::OutHz, 2},
                   {3, Quantity::Current, 1},
                   {4, Quantity::OutV, 0},
                   {5, Quantity::Power, 1},
                   {6, Quantity::Speed, 0},
                   {7, Quantity::Torque, 91},
                   {8, Quantity::DI, 6},
                   {9, Quantity::DO, 5},
                   {10, Quantity::AI1, 2},
                   {11, Quantity::AI2, 2},
                   {12, Quantity::TargetPressure, 2},
                   {13, Quantity::Pressure, 2},
                   {14, Quantity::ModuleTemp, 0},
                   {15, Quantity::RunHours, 50},
                   {17, Quantity::PowerOnHours, 0},
                   {19, Quantity::PidSet, 1},
                   {20, Quantity::PidFeedback, 1},
                   {27, Quantity::Fault, 0},
                   {28, Quantity::State, 0}},
      .extras = {{0x2000, {0, true}}, {0x2001, {3500, true}}},
      .password = 0,
      .recordsFirst = 800,
      .recordsLast = 808,  // with the fault count
  };
  // Same layout as pump, but the set point at 0x2001 is in 0.1 Hz, so its default of 350 is also
  // 35 Hz.
  static const Roles pumpK = [] {
    Roles r = pump;
    r.extras = {{0x2000, {0, true}}, {0x2001, {350, true}}};  // set point in 0.1 Hz
    return r;
  }();
  static const Roles compressor{
      .commands = {10, 6, 1, 16, 32},
      .commandSource = 102,
      .maxFreq = 103,
      .upperFreq = 104,
      .accel = 106,
      .decel = 107,
      .ratedPower = 201,
      .ratedVoltage = 202,
      .ratedCurrent = 203,
      .ratedFreq = 204,
      .ratedSpeed = 205,
      .learn = 0,
      .studyFirst = 0,
      .studyLast = 0,
      .motorFirst = 200,
      .motorLast = 299,
      .factoryReset = 117,
      .restoreCode = 8,
      .clearCode = 9,
      .jogFreq = 0,
      .stateReg = 10,
      .faultReg = 14,
      .monitors = {{0, Quantity::Pressure, 2},
                   {1, Quantity::DischargeTemp, 90},
                   {2, Quantity::OutHz, 2},
                   {3, Quantity::Current, 1},
                   {4, Quantity::OutV, 0},
                   {5, Quantity::BusV, 0},
                   {6, Quantity::Power, 1},
                   {7, Quantity::Speed, 0},
                   {8, Quantity::RunHours, 50},
                   {10, Quantity::State, 0},
                   {11, Quantity::TargetPressure, 2},
                   {12, Quantity::ModuleTemp, 0},
                   {13, Quantity::LoadCount, 0},
                   {14, Quantity::Fault, 0},
                   {16, Quantity::DI, 6},
                   {17, Quantity::DO, 5}},
      .extras = {{0x2000, {0, true}}},
      .password = 0,
      .recordsFirst = 800,
      .recordsLast = 807,  // 808 on is the drive's rating
  };
  switch (FFamily) {
    case Family::General: return general;
    case Family::Pump: return pump;
    case Family::PumpK: return pumpK;
    case Family::Compressor: return compressor;
    case Family::Generic: break;  // its own, made from its table
  }
  return general;
}

// The random state is seeded from the station address, so drives on different stations produce
// different noise.
VirtualDrive::VirtualDrive(uint8_t station, Family family, const std::vector<ParamSpec>& params, Clock clock)
    : ModbusSlave(station), FFamily(family), FClock(std::move(clock)), FParams(params), FRandom(0x9E3779B9u ^ station) {
  setUp();
}

VirtualDrive::VirtualDrive(uint8_t station, const GenericSetup& generic, const std::vector<ParamSpec>& params,
                           Clock clock)
    : ModbusSlave(station),
      FFamily(Family::Generic),
      FGeneric(generic),
      FClock(std::move(clock)),
      FParams(params),
      FRandom(0x9E3779B9u ^ station) {
  // Registers that are none of its own (0xFFFF) fall back to defaults:
  // 10 s ramps, no learning, no factory reset, no fault records.
  constexpr uint16_t kNone = 0xFFFF;
  // The generic table's command values become the accepted control words, with absent ones left
  // out; every other role is set to 0xFFFF, none, or an empty record range.
  auto r = std::make_unique<Roles>();
  for (const auto& v : {generic.run, generic.reverse, generic.stop, generic.coastStop, generic.jogForward,
                        generic.jogReverse, generic.reset})
    if (v) r->commands.push_back(*v);
  r->controlReg = generic.commandRegister;
  r->commandSource = r->maxFreq = r->upperFreq = r->accel = r->decel = kNone;
  r->ratedPower = r->ratedVoltage = r->ratedCurrent = r->ratedFreq = r->ratedSpeed = kNone;
  r->learn = 0;
  r->studyFirst = r->studyLast = 0;
  r->motorFirst = r->motorLast = kNone;
  r->factoryReset = kNone;
  r->restoreCode = r->clearCode = kNone;
  r->jogFreq = kNone;
  r->stateReg = generic.stateRegister;
  r->faultReg = generic.faultRegister;
  r->monitors = {{generic.runningFrequencyRegister, Quantity::OutHz, static_cast<uint8_t>(generic.frequencyDecimals)},
                 {generic.stateRegister, Quantity::State, 0},
                 {generic.faultRegister, Quantity::Fault, 0}};
  r->extras = {{generic.commandRegister, {0, true}}, {generic.frequencyRegister, {0, true}}};
  // With recordsFirst above recordsLast, the record-clearing loop in factoryReset runs zero times.
  r->recordsFirst = 1;
  r->recordsLast = 0;
  // FGenericRoles must be set before setUp, because setUp calls roles().
  FGenericRoles = std::move(r);
  setUp();
  // The set point is typed in its own decimals, whatever the table's
  // format says of the register.
  FDots[generic.frequencyRegister] = static_cast<uint8_t>(generic.frequencyDecimals);
}

VirtualDrive::~VirtualDrive() = default;

// Defines registers in order: parameters, high words of wide values, family extras, then monitors.
// A register that already exists is not redefined, so a parameter at a monitor's or an extra's
// address keeps its table definition.
void VirtualDrive::setUp() {
  const std::vector<ParamSpec>& params = FParams;
  const uint8_t station = this->station();
  (void)station;
  for (const ParamSpec& p : params) {
    SlaveRegister r;
    r.value = p.def;
    // The table's `pro` code sets access: below 32 writable, 15..31 unreadable, and 0..14 with the
    // low bit set gets stopWrite.
    r.writable = p.pro < 32;
    r.readable = !(p.pro >= 15 && p.pro <= 31);
    r.stopWrite = p.pro <= 14 && (p.pro & 1);
    if (p.hasLimits) {
      r.min = p.min;
      r.max = p.max;
    }
    r.isSigned = p.dot >= 90 && p.dot <= 94;
    define(p.reg, r);
  }
  // The high word of a 32-bit or hex value is written together with it.
  for (const ParamSpec& p : params)
    if (((p.dot >= 50 && p.dot <= 54) || (p.dot >= 70 && p.dot <= 89)) && p.reg < 0xFFFF && !has(p.reg + 1))
      define(static_cast<uint16_t>(p.reg + 1), SlaveRegister{0, p.pro < 32});
  const Roles& r = roles();
  for (const Extra& e : r.extras)
    if (!has(e.reg)) define(e.reg, e.def);
  for (const Monitor& m : r.monitors) {
    if (!has(m.reg)) define(m.reg, SlaveRegister{0, false});
    // emplace never overwrites, and the loop below then writes each parameter's own format, so the
    // monitor's `dot` remains only where no parameter names the register.
    FDots.emplace(m.reg, m.dot);
  }
  for (const ParamSpec& p : params) FDots[p.reg] = p.dot;
  if (FFamily == Family::General) {
    // The digital set point is in the units of the maximum frequency.
    registers()[0x000A].max = value(r.maxFreq) ? value(r.maxFreq) : 0xFFFF;
  }
  if (FFamily == Family::Compressor) {
    // The basic block every drive answers for its panel: command source and
    // frequency source (both the link) and maximum frequency, and the link's
    // set point, which the pressure control overrides. (Register 10 is the
    // run state here, so the digital set point of other drives must not be
    // chosen.)
    for (uint16_t x = 0xF002; x <= 0xF00D; ++x)
      if (!has(x)) define(x, SlaveRegister{0, false});
    set(0xF002, 2);
    set(0xF003, 9);
    set(0xF00C, value(r.maxFreq));
    set(0xF00D, value(r.upperFreq));
    if (!has(0x1000)) define(0x1000, SlaveRegister{10000, true, 0, 10000});
  }
  FLast = FClock();
  // A compressor starts with some pressure in its tank; pumps start at zero.
  FPressure = FFamily == Family::Compressor ? 0.55 : 0.0;
  publish();
}

// A xorshift generator over FRandom; `% 2001` gives 0..2000, which maps to -1.000..1.000 in steps
// of 0.001.
double VirtualDrive::noise() {
  FRandom ^= FRandom << 13;
  FRandom ^= FRandom >> 17;
  FRandom ^= FRandom << 5;
  return (static_cast<double>(FRandom % 2001) - 1000.0) / 1000.0;  // -1 .. 1
}

uint8_t VirtualDrive::dotOf(uint16_t reg) const {
  const auto it = FDots.find(reg);
  return it == FDots.end() ? 0 : it->second;
}

// Formats 90..94 read the word as signed. Example: word 0xFF9C at format 91 is -100, divided by 10
// gives -10.0. A register that is not defined yields `fallback`.
double VirtualDrive::scaled(uint16_t reg, double fallback) const {
  const SlaveRegister* r = this->reg(reg);
  if (!r) return fallback;
  const uint8_t dot = dotOf(reg);
  const double v = (dot >= 90 && dot <= 94) ? static_cast<int16_t>(r->value) : r->value;
  return v / std::pow(10.0, decimalsOf(dot));
}

// Codes 50..54 split a rounded unsigned value over reg and reg+1. Example: 1234.5678 at format 52
// gives 123457 = 0x1E241, so the low word is 0xE241 and the high word is 1. Negative values become
// 0 there, signed formats clamp to the int16 range, and all other formats clamp to 0..65535.
void VirtualDrive::put(uint16_t reg, double value) {
  const uint8_t dot = dotOf(reg);
  const double scaledValue = value * std::pow(10.0, decimalsOf(dot));
  auto& regs = registers();
  if (dot >= 50 && dot <= 54) {
    const uint32_t v = static_cast<uint32_t>(std::max(0.0, std::round(scaledValue)));
    regs[reg].value = static_cast<uint16_t>(v & 0xFFFF);
    if (regs.count(static_cast<uint16_t>(reg + 1)))
      regs[static_cast<uint16_t>(reg + 1)].value = static_cast<uint16_t>(v >> 16);
  } else if (dot >= 90 && dot <= 94) {
    const long v = std::lround(std::clamp(scaledValue, -32768.0, 32767.0));
    regs[reg].value = static_cast<uint16_t>(static_cast<int16_t>(v));
  } else {
    regs[reg].value = static_cast<uint16_t>(std::lround(std::clamp(scaledValue, 0.0, 65535.0)));
  }
}

double VirtualDrive::maxHz() const {
  // The floor of 1 Hz keeps ramp rates, ratios and temperatures from dividing by zero.
  if (FFamily == Family::Generic) return std::max(1.0, FGeneric.maxHz);
  return std::max(1.0, scaled(roles().maxFreq, 50.0));
}

double VirtualDrive::upperHz() const {
  const double u = scaled(roles().upperFreq, maxHz());
  // An upper limit of zero or less, or none defined, means the maximum frequency; a larger one is
  // capped at the maximum.
  return u > 0 ? std::min(u, maxHz()) : maxHz();
}

double VirtualDrive::setPointHz() const {
  switch (FFamily) {
    case Family::General: {
      // Source 9 on the main or the auxiliary channel means the serial link.
      const bool link = value(0xF003) == 9 || value(0xF004) == 9;
      // The link set point is a fraction of the maximum: 5000 of 10000 with a 50 Hz maximum gives
      // 25 Hz.
      if (link) return value(0x1000) / 10000.0 * maxHz();
      // A raw maximum above 2000 is read as hundredths. Example: maximum 5000 and keypad 2500 give
      // 25 Hz; maximum 500 and keypad 250 also give 25 Hz.
      const double word = value(roles().maxFreq) > 2000 ? 100.0 : 10.0;
      return value(0x000A) / word;
    }
    // Source 5 in register 101 selects the link word in hundredths, so 3500 gives 35 Hz; otherwise
    // register 100 is used, scaled by its own format.
    case Family::Pump: return value(101) == 5 ? value(0x2001) / 100.0 : scaled(100, 50.0);
    case Family::PumpK: return value(0x2001) / 10.0;
    case Family::Generic: return value(FGeneric.frequencyRegister) / std::pow(10.0, FGeneric.frequencyDecimals);
    case Family::Compressor:
      // A compressor's frequency comes only from its phase: 90 % of the maximum while loaded, 30 %
      // while unloaded or running out its stop delay.
      if (FPhase == Phase::Loaded) return 0.9 * maxHz();
      if (FPhase == Phase::Unloaded || FPhase == Phase::StopDelay) return 0.3 * maxHz();
      return 0.0;
  }
  return 0.0;
}

void VirtualDrive::advanceTo(int64_t now) {
  // The clock counts milliseconds. A backward step counts as zero, and a gap longer than 120 s is
  // cut to 120 s so one call cannot run an unbounded number of steps.
  double seconds = std::clamp(static_cast<double>(now - FLast) / 1000.0, 0.0, 120.0);
  FLast = now;
  while (seconds > 0) {
    // Slices of at most 50 ms: 125 ms runs as 0.05, 0.05 and 0.025 s.
    const double dt = std::min(seconds, 0.05);
    step(dt);
    seconds -= dt;
  }
}

void VirtualDrive::step(double dt) {
  const Roles& r = roles();
  FPowerOnSeconds += dt;
  if (FOutHz > 0) FRunSeconds += dt;

  double target = 0;
  // A faulted drive keeps a target of 0 and ramps down, although trip has already set the output
  // to 0.
  if (FFault == 0) {
    if (FFamily == Family::Compressor) {
      FPhaseSeconds += dt;
      // The start delay (304, default 5 s) ends in the loaded phase, and the stop delay (306,
      // default 10 s) ends with a ramp down. Either change happens only once its phase has lasted
      // long enough.
      if (FPhase == Phase::StartDelay && FPhaseSeconds >= scaled(304, 5.0)) {
        FPhase = Phase::Loaded;
        FPhaseSeconds = 0;
        ++FLoadCount;
      } else if (FPhase == Phase::StopDelay && FPhaseSeconds >= scaled(306, 10.0)) {
        FPhase = Phase::Ready;
        FMode = Mode::Stopping;
      }
      // Hysteresis: the compressor unloads at the pressure in 301 (default 0.8) and loads again at
      // the one in 300 (default 0.6).
      if (FPhase == Phase::Loaded && FPressure >= scaled(301, 0.8)) {
        FPhase = Phase::Unloaded;
      } else if (FPhase == Phase::Unloaded && FPressure <= scaled(300, 0.6)) {
        FPhase = Phase::Loaded;
        ++FLoadCount;
      }
      target = FMode == Mode::Running ? setPointHz() : 0.0;
      // Air is made only while loaded and used all the time.
      const double made = FPhase == Phase::Loaded ? 0.08 * FOutHz / maxHz() : 0.0;
      // At 90 % of the maximum while loaded, 0.072 is made and 0.025 is used per second, so the
      // pressure rises by 0.047 each second; it never falls below 0.
      FPressure = std::max(0.0, FPressure + (made - 0.025) * dt);
    } else if (FMode == Mode::Running) {
      // Jogging uses the jog frequency (5 Hz when the family has none), and both jog and set point
      // are capped at the upper limit.
      target = std::min(FJog ? scaled(r.jogFreq, 5.0) : setPointHz(), upperHz());
    } else if (FMode == Mode::Learning) {
      FLearnSeconds += dt;
      // Learning armed with 2 turns the motor at half its rated frequency for 4 s; any other armed
      // value stands still for 2 s. Both end in finishLearning.
      target = FLearning == 2 ? 0.5 * scaled(r.ratedFreq, 50.0) : 0.0;
      if (FLearnSeconds >= (FLearning == 2 ? 4.0 : 2.0)) finishLearning();
    }
  }

  // Ramp toward the target at the acceleration and deceleration times,
  // which are given from 0 Hz to the maximum frequency.
  const double up = scaled(r.accel, 10.0), down = scaled(r.decel, 10.0);
  if (FOutHz < target) {
    // The ramp rate is maximum over time: 50 Hz with a 10 s time gives 5 Hz/s, or 0.25 Hz per 50
    // ms slice. A time of zero or less jumps straight to the target.
    FOutHz = up <= 0 ? target : std::min(target, FOutHz + maxHz() / up * dt);
  } else if (FOutHz > target) {
    FOutHz = down <= 0 ? target : std::max(target, FOutHz - maxHz() / down * dt);
  }
  // Only a ramped stop ends here; a coast stop sets Stopped directly.
  if (FMode == Mode::Stopping && FOutHz <= 0) {
    FOutHz = 0;
    FMode = Mode::Stopped;
  }

  if (FFamily == Family::Pump || FFamily == Family::PumpK) {
    // Supply pressure follows the pump speed with a little lag.
    const double targetP = scaled(402, 0.3);
    // The pressure settles at 1.25 times the target at 80 % of the maximum, scaled by the square
    // of the frequency: 0.375 for a target of 0.3. It closes the gap with a lag of about 1.5 s.
    const double settle = targetP * 1.25 * std::pow(FOutHz / (0.8 * maxHz()), 2.0);
    FPressure += (settle - FPressure) * std::min(1.0, dt / 1.5);
  }
}

// Both queries refresh first, so they answer for the clock's current time and not for the last
// write.
uint16_t VirtualDrive::stateCode() {
  refresh();
  return value(roles().stateReg);
}

bool VirtualDrive::running() {
  refresh();
  return isRunning();
}

void VirtualDrive::publish() {
  const Roles& r = roles();
  const double ratedHz = std::max(1.0, scaled(r.ratedFreq, 50.0));
  const double ratedV = scaled(r.ratedVoltage, 380.0);
  const double ratedI = scaled(r.ratedCurrent, 10.0);
  const double ratedRpm = scaled(r.ratedSpeed, 1450.0);
  const double f = FOutHz;
  const double ratio = f / ratedHz;
  const bool turning = f > 0;
  // With the rated current at 10 A and the output at rated frequency, the General family draws 7 A
  // and the others 9 A, within ±1 % noise.
  const double load = FFamily == Family::General ? 0.3 + 0.4 * ratio : 0.3 + 0.6 * ratio * ratio;
  const double current = turning ? load * ratedI * (1.0 + 0.01 * noise()) : 0.0;
  const double volts = turning ? ratedV * std::min(1.0, ratio) : 0.0;
  const double sensor = FFamily == Family::Compressor ? scaled(303, 1.6) : scaled(403, 1.6);
  const double targetP = FFamily == Family::Compressor ? scaled(302, 0.7) : scaled(402, 0.3);

  uint16_t state = 0;
  if (FFamily == Family::Compressor) {
    if (FFault)
      state = 9;
    else if (FPhase == Phase::Ready)
      state = 11;
    else if (FPhase == Phase::StartDelay)
      state = 0;
    else if (FPhase == Phase::Loaded)
      state = FOutHz < 0.95 * setPointHz() ? 1 : 2;
    else if (FPhase == Phase::Unloaded)
      state = 3;
    else
      state = 10;
  } else {
    // Stopping still counts as moving, so the state stays at running until the ramp reaches 0 Hz.
    const bool moving = FMode != Mode::Stopped;
    const int dir = FDirection;
    if (FFamily == Family::Generic)
      state = FFault ? FGeneric.faultState : !moving ? FGeneric.stoppedState : FGeneric.runningState;
    else if (FFamily == Family::General)
      state = FFault ? 8 : !moving ? 3 : dir > 0 ? 1 : 2;
    else if (FFamily == Family::Pump)
      state = FFault ? 8 : !moving ? 1 : dir > 0 ? 2 : 3;
    else
      state = FFault ? 8 : !moving ? 0 : dir > 0 ? 1 : 2;
  }

  for (const Monitor& m : r.monitors) {
    double v = 0;
    switch (m.what) {
      case Quantity::OutHz: v = f; break;
      case Quantity::SetHz: v = std::min(setPointHz(), upperHz()); break;
      case Quantity::BusV: v = 537.0 - (turning ? 6.0 * ratio : 0.0) + 1.5 * noise(); break;
      case Quantity::OutV: v = volts; break;
      case Quantity::Current: v = current; break;
      // Three-phase power in kW with a power factor of 0.86: 380 V at 7 A gives about 3.96 kW.
      case Quantity::Power: v = kSqrt3 * volts * current * 0.86 / 1000.0; break;
      case Quantity::Torque: v = turning ? FDirection * 100.0 * current / std::max(0.1, ratedI) : 0.0; break;
      case Quantity::Speed: v = ratedRpm * ratio; break;
      case Quantity::DI: v = FMode == Mode::Running ? 1 : 0; break;
      case Quantity::DO: v = (turning ? 1 : 0) | (FFault ? 2 : 0); break;
      case Quantity::AI1:
      case Quantity::AI2: v = 0; break;
      case Quantity::PidSet: v = 100.0 * targetP / std::max(0.01, sensor); break;
      case Quantity::PidFeedback: v = 100.0 * FPressure / std::max(0.01, sensor); break;
      case Quantity::Pressure: v = FPressure; break;
      case Quantity::TargetPressure: v = targetP; break;
      case Quantity::ModuleTemp: v = 32.0 + 15.0 * f / maxHz(); break;
      case Quantity::DischargeTemp: v = 45.0 + (FPhase == Phase::Loaded ? 35.0 : 15.0) * f / maxHz(); break;
      case Quantity::RunHours: v = FRunSeconds / 3600.0; break;
      case Quantity::PowerOnHours: v = FPowerOnSeconds / 3600.0; break;
      case Quantity::LoadCount: v = FLoadCount; break;
      case Quantity::State: v = state; break;
      case Quantity::Fault: v = FFault; break;
    }
    put(m.reg, v);
  }
}

void VirtualDrive::refresh() {
  advanceTo(FClock());
  publish();
}

// The control register accepts only the family's command values, and it returns before the base
// class limits are checked. The pump set-point ceiling is likewise checked before them. Example:
// on PumpK with a 50 Hz maximum, 600 (60.0 Hz) is refused.
std::optional<ModbusException> VirtualDrive::checkWrite(uint16_t reg, uint16_t value) const {
  if (reg == roles().controlReg) {
    const auto& c = roles().commands;
    if (std::find(c.begin(), c.end(), value) == c.end()) return ModbusException::IllegalDataValue;
    return std::nullopt;
  }
  if (reg == 0x2001 && (FFamily == Family::Pump || FFamily == Family::PumpK)) {
    const double word = FFamily == Family::PumpK ? 10.0 : 100.0;
    if (value / word > maxHz() + 1e-9) return ModbusException::IllegalDataValue;
  }
  if (const auto refused = ModbusSlave::checkWrite(reg, value)) return refused;
  const Roles& r = roles();
  // The check itself records whether the password was entered correctly; a factory-reset code
  // other than 0 is refused until it has been.
  if (r.password && FPassword != 0) {
    // A wrong entry is refused and locks again; the initialisation codes
    // need the right one first.
    if (reg == r.password) {
      FUnlocked = value == FPassword;
      if (!FUnlocked) return ModbusException::IllegalDataValue;
    } else if (reg == r.factoryReset && value != 0 && !FUnlocked) {
      return ModbusException::IllegalDataValue;
    }
  }
  return std::nullopt;
}

// Runs after a write has been accepted; publishing afterwards makes the monitor registers reflect
// the command at once.
void VirtualDrive::written(uint16_t reg, uint16_t value) {
  const Roles& r = roles();
  if (reg == r.controlReg) {
    command(value);
  } else if (r.learn && reg == r.learn) {
    // The value written becomes the armed learning mode; runCommand turns the next run into
    // learning.
    FLearning = value;  // armed until the next run command
  } else if (reg == r.factoryReset) {
    factoryReset(value);
    FUnlocked = false;  // one entry of the password, one initialisation
  } else if (FFamily == Family::General && reg == r.maxFreq) {
    // Keeps the keypad set point's limit in step with a newly written maximum.
    registers()[0x000A].max = value;
  }
  publish();
}

void VirtualDrive::command(uint16_t code) {
  // Every family except Generic obeys run and stop words only while its command source register
  // holds 2; fault reset works from any source.
  const bool fromLink = value(roles().commandSource) == 2;
  switch (FFamily) {
    case Family::Generic: {
      // Its table's values, each what it names; no command source to ask.
      const GenericSetup& g = FGeneric;
      // A generic command absent from the table never matches, because an empty optional compares
      // unequal to every code.
      if (code == g.reset) return resetFault();
      if (code == g.run || code == g.reverse)
        runCommand(code == g.run ? 1 : -1, false);
      else if (code == g.jogForward || code == g.jogReverse)
        runCommand(code == g.jogForward ? 1 : -1, true);
      else if (code == g.stop || code == g.coastStop)
        stopCommand(code == g.coastStop);
      return;
    }
    case Family::General:
      if (code == 7) return resetFault();
      if (!fromLink) return;
      if (code == 1 || code == 2)
        runCommand(code == 1 ? 1 : -1, false);
      else if (code == 3 || code == 4)
        runCommand(code == 3 ? 1 : -1, true);
      else if (code == 5 || code == 6)
        stopCommand(code == 5);
      return;
    case Family::Pump:
    case Family::PumpK:
      if (code == 16) return resetFault();
      if (!fromLink) return;
      if (code == 10 || code == 6)
        runCommand(code == 10 ? 1 : -1, false);
      else if (code == 1)
        stopCommand(false);
      return;
    case Family::Compressor:
      if (code == 16) return resetFault();
      if (!fromLink || FFault) return;
      // A run word during the stop delay goes straight back to loaded; from Ready it first waits
      // out the start delay.
      if (code == 10 && (FPhase == Phase::Ready || FPhase == Phase::StopDelay)) {
        FMode = Mode::Running;
        FPhase = FPhase == Phase::StopDelay ? Phase::Loaded : Phase::StartDelay;
        FPhaseSeconds = 0;
      } else if (code == 1 && FPhase != Phase::Ready) {
        FPhase = Phase::StopDelay;
        FPhaseSeconds = 0;
      } else if (code == 32 && FPhase == Phase::Unloaded) {
        FPhase = Phase::Loaded;
        ++FLoadCount;
      }
      return;
  }
}

void VirtualDrive::runCommand(int direction, bool jog) {
  // A faulted drive ignores run words. When learning is armed, the run word starts learning and
  // keeps the previous direction and jog setting.
  if (FFault) return;
  if (FLearning == 1 || FLearning == 2) {
    FMode = Mode::Learning;
    FLearnSeconds = 0;
    return;
  }
  FMode = Mode::Running;
  FDirection = direction;
  FJog = jog;
}

void VirtualDrive::stopCommand(bool coast) {
  // Coasting drops the output to 0 at once; a ramped stop lets step bring it down.
  if (FMode == Mode::Stopped) return;
  FJog = false;
  if (coast) {
    FOutHz = 0;
    FMode = Mode::Stopped;
  } else {
    FMode = Mode::Stopping;
  }
}

void VirtualDrive::resetFault() {
  if (!FFault) return;
  FFault = 0;
  FMode = Mode::Stopped;
  FPhase = Phase::Ready;
}

// Refreshing first and recording before the output is zeroed means the fault record captures the
// frequency and readings at the moment of the trip.
void VirtualDrive::trip(uint16_t code) {
  if (code == 0) return;
  refresh();
  recordFault(code);
  FFault = code;
  FOutHz = 0;
  FMode = Mode::Stopped;
  FPhase = Phase::Ready;
  disarmLearning();
  publish();
}

void VirtualDrive::recordFault(uint16_t code) {
  auto& regs = registers();
  // Copies one record word to the next slot, but only when both registers exist.
  const auto shift = [&](uint16_t to, uint16_t from) {
    if (regs.count(to) && regs.count(from)) regs[to].value = regs[from].value;
  };
  // The current comes from the monitor register as last published, not recomputed.
  const double current = scaled(FFamily == Family::General ? 0x7004 : 3, 0.0);
  ++FFaultCount;
  if (FFamily == Family::General) {
    // Three records, oldest overwritten first: codes move 0xF910 to 0xF90F to 0xF90E, and
    // eight-word blocks move 0xF911.. to 0xF91B.. to 0xF925...
    shift(0xF90E, 0xF90F);
    shift(0xF90F, 0xF910);
    for (uint16_t k = 0; k < 8; ++k) {
      shift(static_cast<uint16_t>(0xF925 + k), static_cast<uint16_t>(0xF91B + k));
      shift(static_cast<uint16_t>(0xF91B + k), static_cast<uint16_t>(0xF911 + k));
    }
    regs[0xF910].value = code;
    // Fixed-point snapshot: frequency in 0.01 Hz, current and bus voltage in tenths, the DI, DO
    // and state monitor words, power-on time in minutes, and run time in units of 6 s.
    const uint16_t words[8] = {static_cast<uint16_t>(std::lround(FOutHz * 100)),
                               static_cast<uint16_t>(std::lround(current * 10)),
                               static_cast<uint16_t>(std::lround(scaled(0x7002, 537.0) * 10)),
                               value(0x7008),
                               value(0x7009),
                               value(0x3000),
                               static_cast<uint16_t>(FPowerOnSeconds / 60),
                               static_cast<uint16_t>(FRunSeconds / 6)};
    for (uint16_t k = 0; k < 8; ++k)
      if (regs.count(static_cast<uint16_t>(0xF911 + k))) regs[static_cast<uint16_t>(0xF911 + k)].value = words[k];
  } else if (FFamily == Family::Generic) {
    // Its table names no fault records: the fault register says it.
  } else if (FFamily == Family::Compressor) {
    // Code history runs 800 (newest), 801, 802; only the newest fault's readings are kept, in
    // 803..807.
    shift(802, 801);
    shift(801, 800);
    if (regs.count(800)) regs[800].value = code;
    if (has(803)) put(803, FPressure);
    if (has(804)) put(804, scaled(1, 45.0));
    if (has(805)) put(805, FOutHz);
    if (has(806)) put(806, current);
    if (has(807)) put(807, scaled(5, 537.0));
  } else {
    // Code history runs 800 (newest), 806, 807; 808 holds the running fault count.
    shift(807, 806);
    shift(806, 800);
    if (regs.count(800)) regs[800].value = code;
    if (has(801)) put(801, FOutHz);
    if (has(802)) put(802, current);
    if (has(803)) put(803, scaled(0, 537.0));
    if (has(804)) put(804, FPressure);
    if (has(805)) put(805, scaled(14, 35.0));
    if (has(808)) regs[808].value = FFaultCount;
  }
}

// Writes go straight into the registers and bypass checkWrite and written, so limits and side
// effects do not apply.
void VirtualDrive::factoryReset(uint16_t code) {
  const Roles& r = roles();
  auto& regs = registers();
  if (code == r.restoreCode) {
    for (const ParamSpec& p : FParams) {
      const bool motor = p.reg >= r.motorFirst && p.reg <= r.motorLast;
      // Restore leaves motor parameters, read-only ones (`pro` 32 and above) and the reset
      // register itself unchanged.
      if (!motor && p.pro < 32 && p.reg != r.factoryReset) regs[p.reg].value = p.def;
    }
    if (FFamily == Family::General) registers()[0x000A].max = value(r.maxFreq) ? value(r.maxFreq) : 0xFFFF;
    disarmLearning();
  } else if (code == r.clearCode) {
    FFaultCount = 0;
    // A uint32_t counter lets the loop end even when recordsLast is 0xFFFF.
    for (uint32_t x = r.recordsFirst; x <= r.recordsLast; ++x)
      if (regs.count(static_cast<uint16_t>(x))) regs[static_cast<uint16_t>(x)].value = 0;
    FRunSeconds = 0;
  }
  regs[r.factoryReset].value = 0;  // the code is carried out, not kept
}

void VirtualDrive::disarmLearning() {
  FLearning = 0;
  const uint16_t learn = roles().learn;
  if (learn && has(learn)) set(learn, 0);  // the drive shows it is not armed
}

void VirtualDrive::finishLearning() {
  const Roles& r = roles();
  auto& regs = registers();
  // "Measured" values: a few percent away from the defaults.
  for (uint32_t x = r.studyFirst; x <= r.studyLast && r.learn; ++x) {
    auto it = regs.find(static_cast<uint16_t>(x));
    if (it == regs.end()) continue;
    const double v = it->second.value * (1.0 + 0.03 * noise());
    it->second.value = static_cast<uint16_t>(std::clamp(std::lround(v), long(it->second.min), long(it->second.max)));
  }
  disarmLearning();
  // Learning ends by ramping down from the test frequency.
  FMode = Mode::Stopping;
}

std::string VirtualDrive::describe() {
  refresh();
  char buf[160];
  // Fault takes priority in the text, then running, then stopped; the state shown is the raw state
  // register word.
  std::snprintf(buf, sizeof buf, "station %d: %s %.2f Hz, state %d, fault %d", station(),
                FFault        ? "fault"
                : isRunning() ? "running"
                              : "stopped",
                FOutHz, value(roles().stateReg), FFault);
  return buf;
}

}  // namespace kelvara::sim
