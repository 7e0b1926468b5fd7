// A virtual variable-frequency drive: a Modbus slave whose registers are the
// parameters of its type plus the control, set-point, state and monitoring
// registers of its family, with a motor that ramps, a state that follows the
// commands, faults that trip and are recorded, factory reset and motor
// self-learning. Time comes from a clock so tests can drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/ModbusSlave.h"

namespace kelvara::sim {

// A parameter of the drive's type, in register units.
struct ParamSpec {
  uint16_t reg = 0;
  uint16_t def = 0;
  uint8_t dot = 0;   // display format code
  uint16_t pro = 0;  // write property
  bool hasLimits = false;
  uint16_t min = 0;
  uint16_t max = 0xFFFF;
};

// How a drive is spoken to.
enum class Family {
  General,     // V7111 and most others: control values 1..7, monitors at 0x7000
  Pump,        // MV411 pump drives: run 10, stop 1, monitors at 0..28
  PumpK,       // K8111DJX: as the pump drives, states 0/1/2, set point in 0.1 Hz
  Compressor,  // RW911: start/load/unload cycle, monitors at 0..18
  Generic,     // an imported type: commands, set point and state where its table says
};

// How a generic drive is spoken to, as its table gives it: the values its
// command register takes (absent: the command is refused), its registers,
// and the state values it shows while stopped, running and in fault.
struct GenericSetup {
  uint16_t commandRegister = 0x2000;
  std::optional<uint16_t> run, reverse, stop, coastStop, jogForward, jogReverse, reset;
  uint16_t frequencyRegister = 0x2001;
  int frequencyDecimals = 2;
  uint16_t runningFrequencyRegister = 0x3002;
  uint16_t stateRegister = 0x3000;
  uint16_t faultRegister = 0x3001;
  uint16_t stoppedState = 0, runningState = 1, faultState = 0;
  double maxHz = 400.0;  // the most its set point takes
};

class VirtualDrive : public ModbusSlave {
 public:
  using Clock = std::function<int64_t()>;  // milliseconds, monotonic

  VirtualDrive(uint8_t station, Family family, const std::vector<ParamSpec>& params, Clock clock);
  // A generic drive of an imported type.
  VirtualDrive(uint8_t station, const GenericSetup& generic, const std::vector<ParamSpec>& params, Clock clock);
  ~VirtualDrive() override;

  Family family() const { return FFamily; }

  // Trips a fault: the motor coasts to a stop, the fault is shown and
  // recorded as the latest one.
  void trip(uint16_t code);
  // Clears a fault as the reset command does.
  void resetFault();
  // The user password of drives that take one before a factory reset (the
  // general family: entered at 0x1F00, then the code at 0x1F01). 0, the
  // default, asks for none; otherwise a wrong entry and an initialisation
  // code without the right entry are refused with exception 3.
  void setPassword(uint16_t password) { FPassword = password; }

  // What the drive is doing, for tests and the control channel.
  bool running();
  bool faulted() const { return FFault != 0; }
  uint16_t stateCode();
  std::string describe();

 protected:
  void refresh() override;
  std::optional<ModbusException> checkWrite(uint16_t reg, uint16_t value) const override;
  void written(uint16_t reg, uint16_t value) override;
  bool isRunning() const override { return FOutHz > 0.0 || FMode == Mode::Learning; }

 private:
  enum class Mode { Stopped, Running, Stopping, Learning };
  enum class Phase { Ready, StartDelay, Loaded, Unloaded, StopDelay };  // compressors

  struct Roles;
  const Roles& roles() const;

  void advanceTo(int64_t now);
  void step(double seconds);
  void publish();
  void command(uint16_t code);
  void runCommand(int direction, bool jog);
  void stopCommand(bool coast);
  void recordFault(uint16_t code);
  void factoryReset(uint16_t code);
  void finishLearning();
  void disarmLearning();
  double setPointHz() const;
  double maxHz() const;
  double upperHz() const;
  double scaled(uint16_t reg, double fallback) const;  // register value / 10^decimals
  void put(uint16_t reg, double value);                // by the register's format
  double noise();

  uint8_t dotOf(uint16_t reg) const;

  void setUp();

  Family FFamily;
  GenericSetup FGeneric;
  std::unique_ptr<Roles> FGenericRoles;  // a generic drive's roles, made from its setup
  Clock FClock;
  std::vector<ParamSpec> FParams;
  std::map<uint16_t, uint8_t> FDots;  // format code of every described register
  int64_t FLast = 0;
  uint32_t FRandom;

  Mode FMode = Mode::Stopped;
  Phase FPhase = Phase::Ready;
  double FPhaseSeconds = 0;
  int FDirection = 1;
  bool FJog = false;
  double FOutHz = 0;
  uint16_t FFault = 0;
  uint16_t FLearning = 0;  // 1 static, 2 rotating, while armed or running
  double FLearnSeconds = 0;
  double FPressure = 0;  // MPa
  double FRunSeconds = 0;
  double FPowerOnSeconds = 0;
  uint16_t FLoadCount = 0;
  uint16_t FFaultCount = 0;
  uint16_t FPassword = 0;
  mutable bool FUnlocked = false;  // the right password was entered (set while a write is checked)
};

}  // namespace kelvara::sim
