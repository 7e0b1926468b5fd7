// DriveTraits: how a drive is spoken to, decided once from its model text.
// Every decision that depends on a drive's family is a field here, worked out
// by Of() from the family lists of ModelFamilies.h; the rest of the program
// asks the traits and never looks at the model text itself.
#pragma once

#include <QLatin1String>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

// A drive whose control the installation describes (a generic drive type,
// imported from its table): the register written to run, stop, jog and
// reset it and the values written, where its frequency set point, running
// frequency, state and fault are, and the texts of its states.
struct GenericDrive {
  uint16_t stateRegister = 0;
  uint16_t faultRegister = 0;
  uint16_t commandRegister = 0;
  std::optional<uint16_t> run, reverse, stop, coastStop, jogForward, jogReverse, reset;
  uint16_t frequencyRegister = 0;
  int frequencyDecimals = 2;
  uint16_t runningFrequencyRegister = 0;
  struct State {
    uint16_t value = 0;
    QString textZh, textEn;
    bool running = false;
  };
  std::vector<State> states;
  // The state of a value, or none for a value the table does not name.
  const State* stateOf(uint16_t value) const;
};

// A drive type the installation describes: the model text of the family it
// behaves as, and for a generic drive its control.
struct ImportedType {
  QString familyModel;
  std::shared_ptr<const GenericDrive> generic;
};

struct DriveTraits {
  // State codes 0/1 stop, 2 forward, 3 reverse, 8 fault; the pump fault
  // table; the frequency goes where P101 (register 0x0065) points.
  bool pumpStates = false;
  // Started with control value 10 and told to take the run command from
  // register 102; fault names kept under the "MV411" key; the device panel
  // reads the frequency source at 0x0065 when shown.
  bool pumpFamily = false;
  // Own control values for reverse, stop, coast and fault reset; no jogging.
  bool ownControlValues = false;
  // Parameters numbered with three digits (P102); fault records at register 10.
  bool threeDigitCodes = false;
  // Keypad groups 0..8 of a hundred registers each.
  bool threeDigitGroups = false;
  // Air compressor: its own states, a load command, its fault table.
  bool compressor = false;
  // Pump drive K8111DJX: forward/reverse state codes 1/2, a short fault table,
  // the frequency in tenths of a hertz at 0x2001.
  bool pumpK = false;
  // Ready/not-ready states, hex parameter groups, fault reset at 0x0D01.
  bool readyStates = false;
  // Explicitly named for the full fault table.
  bool fullFaultTable = false;
  // Motor self-learning is not offered.
  bool noSelfLearning = false;
  // The device panel reads nothing when shown.
  bool noPanelRead = false;
  // Parameter codes are the type's table's own (an imported type): a code
  // names no register by itself, and a keypad group holds the parameters
  // whose codes begin with it.
  bool codesFromTable = false;
  // Factory reset by one code in register 117 (8 values, 9 records), no
  // password; the others take the password at 0x1F00 and the code at 0x1F01.
  bool factoryResetFamily = false;
  // The panel offers no factory reset.
  bool noFactoryReset = false;
  // G series (a capital G in the type): motor data from 0xF100, learning
  // codes 11 and 12.
  bool gSeries = false;
  // Register a general-family drive takes its frequency set point in.
  uint16_t frequencyRegister = 0x000A;
  // Registers the drive reports its running frequency and its fault code in
  // (the compressor's and pump's monitor blocks start at register 0).
  uint16_t runRegister = 0x7000;
  uint16_t faultRegister = 0x8000;
  // A generic drive's control (an imported type of family generic); none
  // for the built-in families.
  std::shared_ptr<const GenericDrive> generic;
  // Polling-list section used when the type has no section of its own.
  QLatin1String pollingSection{"V7111"};
  // Registers a write to which is a command, not a setting: the control
  // word (run, stop, jog, reset), the fault reset of the ready-state
  // drives, the factory reset's code and the self-learning command (where
  // the drive offers them). Such a write goes out once: sent again after a
  // lost echo it would be carried out twice. Unused places hold 0xFFFF.
  std::array<uint16_t, 4> commandRegisters{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  bool isCommandRegister(uint16_t reg) const;
  // Whether a write to `reg` is one of the drive's commands (run, stop,
  // jog, reset …) rather than a setting: its control register (a generic
  // drive's own command register), or the ready-state drives' fault reset.
  bool isControlWrite(uint16_t reg) const;
  // The command a control write of `value` to `reg` gives, as the family
  // or a generic drive's table names it ("减速停机" / "stop", "运行" /
  // "run"); empty for a value that names no command.
  QString controlCommandName(uint16_t reg, uint16_t value, bool english) const;
  // Whether a state code the drive reports means its motor stands after a
  // stop: what a stop whose echo was lost is confirmed by. A fault state is
  // not among them (the drive tripped, it did not take the stop), nor a
  // state the drive may leave by itself (a compressor asleep).
  bool isStoppedState(uint16_t state) const;
  // For a write whose drive type is not known (kelvara-cli's write, raw):
  // a command register of any family.
  static bool CommandRegisterOfAnyFamily(uint16_t reg);

  // The traits of a drive whose model text is `model`. A model belongs to a
  // family when it occurs inside the family's list, so an empty model belongs
  // to all of them and a part of a name ("MV411") to those naming the whole.
  // A type the installation describes itself (SetTypeFamilies) has the
  // traits of the family it names.
  static DriveTraits Of(const QString& model);

  // The drive types the installation describes (imported from their
  // tables): each type key and the model text of the family it behaves as
  // ("V7111", "MV411X", "RW911X"). A built-in model name keeps its own
  // rules whatever is set here. Set before drives are made, on the thread
  // that makes them; read from any thread.
  static void SetTypeFamilies(const std::map<QString, QString>& familyModelOf);
  // The same with a generic drive's control where a type has one.
  static void SetImportedTypes(std::map<QString, ImportedType> types);
  // Whether `model` is one of the model names the program knows by itself.
  static bool IsBuiltInModel(const QString& model);
  // The model text whose rules a family named in a drive-type table
  // follows: "V7111" and "generic" -> "V7111", "MV411" -> "MV411X",
  // "RW911" -> "RW911X"; empty for a name that is no family.
  static QString FamilyModel(const QString& familyName);
};

}  // namespace kelvara
