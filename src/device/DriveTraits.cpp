/*
 * Works out, once per model text, how a drive is spoken to, and answers the questions the rest of
 * the program asks from those fields. Of first looks the model up among the installation's
 * imported types, kept in one function-local map that SetImportedTypes replaces whole; a match
 * takes its named family's traits and, for a generic drive, that drive's own registers. Otherwise
 * each flag comes from the model's membership in a family list, and the command registers are
 * filled in a fixed order. isCommandRegister, isControlWrite, controlCommandName and
 * isStoppedState read only the fields Of has set.
 */
#include "device/DriveTraits.h"

#include <QList>
#include <QStringView>
#include <algorithm>

#include "device/MaintenanceRegisters.h"
#include "device/ModelFamilies.h"
#include "link/Texts.h"

namespace kelvara {

namespace {

using namespace maintenance_registers;
constexpr uint16_t kFamilyResetCode = kFamilyResetRegister;
constexpr uint16_t kResetCode = kResetCodeRegister;
// The self-learning command's register is a fixed offset past the motor-data base; the G series
// has a base of its own, so its learning command sits at the same offset from that base.
constexpr uint16_t kLearning = kBase + kLearningOffset;
constexpr uint16_t kGSeriesLearning = kGSeriesBase + kLearningOffset;

}  // namespace

namespace {

// A function-local static is built on its first use, so it exists before any other static
// initialiser can ask for it. It is replaced with one assignment; readers get whatever set was
// last stored.
std::map<QString, ImportedType>& importedTypes() {
  static std::map<QString, ImportedType> map;
  return map;
}

}  // namespace

// Linear search in table order: the first state listed with that value is returned, and a value
// the table leaves out gives null.
const GenericDrive::State* GenericDrive::stateOf(uint16_t value) const {
  for (const State& s : states)
    if (s.value == value) return &s;
  return nullptr;
}

// Every type gets a null generic control, so Of gives it its family's traits with no generic
// overlay. The call replaces the whole previous set, including any generic types that set held.
void DriveTraits::SetTypeFamilies(const std::map<QString, QString>& familyModelOf) {
  std::map<QString, ImportedType> types;
  for (const auto& [key, model] : familyModelOf) types[key] = {model, nullptr};
  SetImportedTypes(std::move(types));
}

void DriveTraits::SetImportedTypes(std::map<QString, ImportedType> types) {
  importedTypes() = std::move(types);
}

// Unlike fam::In's containment test, this compares whole space-separated words exactly and
// case-sensitively: "V7111X" matches, "V711" does not. An empty model is refused first, since
// containment would put it in every list.
bool DriveTraits::IsBuiltInModel(const QString& model) {
  namespace fam = families;
  if (model.isEmpty()) return false;
  static const QLatin1String lists[] = {
      fam::kPumpFamilyModels,      fam::kAltControlModels,
      fam::kThreeDigitGroupModels, fam::kReadyStateModel,
      fam::kFullFaultTableModel,   fam::kNoPanelReadModels,
      fam::kFreqAt8Models,         QLatin1String("V7111 V7111X MV411 RW911 YR711X YR311")};
  for (QLatin1String list : lists) {
    // The views that split returns point into `words`, which lives until the end of this loop
    // pass, so they stay valid while they are compared.
    const QString words = list;
    for (QStringView word : QStringView(words).split(QLatin1Char(' ')))
      if (word == model) return true;
  }
  return false;
}

// Whitespace is trimmed and case ignored: " mv411 " gives "MV411X", "Generic" gives "V7111", and
// any other name gives an empty string.
QString DriveTraits::FamilyModel(const QString& familyName) {
  const QString f = familyName.trimmed();
  if (f.compare(QLatin1String("MV411"), Qt::CaseInsensitive) == 0) return QStringLiteral("MV411X");
  if (f.compare(QLatin1String("RW911"), Qt::CaseInsensitive) == 0) return QStringLiteral("RW911X");
  if (f.compare(QLatin1String("V7111"), Qt::CaseInsensitive) == 0 ||
      f.compare(QLatin1String("generic"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("V7111");
  return {};
}

DriveTraits DriveTraits::Of(const QString& model) {
  namespace fam = families;
  if (!importedTypes().empty()) {
    const auto own = importedTypes().find(model);
    // The lookup needs the key to be imported, its family to differ from the key itself and the
    // key not to be a built-in name. The second test stops a type whose family is its own name
    // from calling Of on itself again. The third keeps a built-in name on its own rules.
    if (own != importedTypes().end() && own->second.familyModel != model && !IsBuiltInModel(model)) {
      // Every imported type gets codesFromTable, with or without generic control, so its parameter
      // codes are resolved through its table.
      DriveTraits t = Of(own->second.familyModel);
      t.codesFromTable = true;
      if (const std::shared_ptr<const GenericDrive>& g = own->second.generic) {
        // Spoken to through the registers its table names, and nothing of
        // a built-in family's maintenance (self-learning, factory reset).
        t.generic = g;
        t.runRegister = g->runningFrequencyRegister;
        t.faultRegister = g->faultRegister;
        t.frequencyRegister = g->frequencyRegister;
        t.noSelfLearning = true;
        t.noFactoryReset = true;
        // Only the table's command register counts as a command; the other three slots hold
        // 0xFFFF, which isCommandRegister skips.
        t.commandRegisters = {g->commandRegister, 0xFFFF, 0xFFFF, 0xFFFF};
      }
      return t;
    }
  }
  // Membership is containment in the list's text, so an empty model is in every list and sets
  // every flag below.
  const auto in = [&model](QLatin1String list) { return fam::In(model, list); };
  DriveTraits t;
  t.pumpStates = in(fam::kPumpStateModels);
  t.pumpFamily = in(fam::kPumpFamilyModels);
  t.ownControlValues = in(fam::kAltControlModels);
  t.threeDigitCodes = in(fam::kThreeDigitCodeModels);
  t.threeDigitGroups = in(fam::kThreeDigitGroupModels);
  t.compressor = in(fam::kCompressorModel);
  t.pumpK = in(fam::kPumpKModel);
  t.readyStates = in(fam::kReadyStateModel);
  t.fullFaultTable = in(fam::kFullFaultTableModel);
  t.noSelfLearning = in(fam::kNoSelfLearningModels);
  t.noPanelRead = in(fam::kNoPanelReadModels);
  t.factoryResetFamily = in(fam::kFactoryResetModels);
  t.noFactoryReset = in(fam::kNoFactoryResetModels);
  // Any capital G anywhere in the model text marks the G series; a lower-case g does not.
  t.gSeries = model.contains(QLatin1Char('G'), Qt::CaseSensitive);
  t.frequencyRegister = in(fam::kFreqAt8Models) ? 0x0008 : 0x000A;
  // The first matching list wins, in this order.
  if (in(fam::kPumpSectionModels))
    t.pollingSection = QLatin1String("MV411");
  else if (in(fam::kCompressorSectionModels))
    t.pollingSection = QLatin1String("RW911");
  else if (in(fam::kK8111SectionModels))
    t.pollingSection = QLatin1String("K8111");
  else if (in(fam::kK5111SectionModels))
    t.pollingSection = QLatin1String("K5111");
  // Drives polled by the general list report at 0x7000 and 0x8000; the
  // others in the monitor block from register 0.
  if (t.compressor) {
    t.runRegister = 2;
    t.faultRegister = 14;
  } else if (t.pollingSection != QLatin1String("V7111")) {
    t.runRegister = 2;
    t.faultRegister = 27;
  }
  // The control word is every family's; the others as the family has them
  // (the learning command sits 37 registers after the motor data).
  size_t n = 0;
  t.commandRegisters[n++] = kControlWord;
  if (t.readyStates) t.commandRegisters[n++] = kReadyFaultReset;
  if (!t.noFactoryReset) t.commandRegisters[n++] = t.factoryResetFamily ? kFamilyResetCode : kResetCode;
  if (!t.noSelfLearning) t.commandRegisters[n++] = t.gSeries ? kGSeriesLearning : kLearning;
  return t;
}

bool DriveTraits::isCommandRegister(uint16_t reg) const {
  // 0xFFFF marks an unused slot, so it is refused outright; without that test every drive with a
  // free slot would treat a write to 0xFFFF as a command.
  return reg != 0xFFFF && std::find(commandRegisters.begin(), commandRegisters.end(), reg) != commandRegisters.end();
}

bool DriveTraits::isControlWrite(uint16_t reg) const {
  // A generic drive answers only for its table's command register; the built-in control word and
  // fault reset do not apply to it.
  if (generic) return reg == generic->commandRegister;
  return reg == kControlWord || (readyStates && reg == kReadyFaultReset);
}

QString DriveTraits::controlCommandName(uint16_t reg, uint16_t value, bool english) const {
  const auto t = [english](const char* zh, const char* en) { return ZhEn(english, zh, en); };
  if (generic) {
    if (reg != generic->commandRegister) return {};
    // Its own table's values; the first command a value gives names it.
    const std::pair<const std::optional<uint16_t>&, std::pair<const char*, const char*>> commands[] = {
        {generic->run, {"运行", "run"}},
        {generic->reverse, {"反转运行", "run reverse"}},
        {generic->stop, {"停止", "stop"}},
        {generic->coastStop, {"自由停车", "coast to stop"}},
        {generic->jogForward, {"正转点动", "jog forward"}},
        {generic->jogReverse, {"反转点动", "jog reverse"}},
        {generic->reset, {"故障复位", "fault reset"}},
    };
    // Unset commands are skipped, and the first listed command holding the value names it: a table
    // with run and reset both 1 names 1 "run".
    for (const auto& [given, words] : commands)
      if (given && *given == value) return t(words.first, words.second);
    return {};
  }
  // At the ready-state fault-reset register, only the value 1 names a command; any other value
  // gives an empty string.
  if (readyStates && reg == kReadyFaultReset) return value == 1 ? t("故障复位", "fault reset") : QString();
  if (reg != kControlWord) return {};
  if (ownControlValues) {
    switch (value) {
      case 10: return t("运行", "run");
      case 6: return t("反转运行", "run reverse");
      case 1: return t("停机", "stop");
      case 16: return t("故障复位", "fault reset");
      // Value 32 names "load" only on a compressor; other own-value drives give an empty string
      // for it.
      case 32: return compressor ? t("加载", "load") : QString();
    }
    return {};
  }
  switch (value) {
    case 1: return t("正转运行", "run forward");
    case 2: return t("反转运行", "run reverse");
    case 3: return t("正转点动", "jog forward");
    case 4: return t("反转点动", "jog reverse");
    case 5: return t("自由停车", "coast to stop");
    case 6: return t("减速停机", "stop");
    case 7: return t("故障复位", "fault reset");
  }
  return {};
}

bool DriveTraits::isStoppedState(uint16_t state) const {
  // For a generic drive, a state its table does not list counts as not stopped, as does a listed
  // state marked running.
  if (generic) {
    const GenericDrive::State* s = generic->stateOf(state);
    return s && !s->running;
  }
  if (compressor) return state == 11;  // 待机中 / ready
  // In the order the state texts are chosen (TDeviceClass::getState).
  if (pumpStates) return state == 0 || state == 1;
  // The tests run in this order, so a model in two lists takes the first list's rule: a compressor
  // that is also a pump counts only 11 as stopped.
  if (pumpK) return state == 0;
  if (readyStates) return state == 0 || state == 1;  // 未就绪, 就绪
  return state == 3;                                 // 停机 / Stop
}

bool DriveTraits::CommandRegisterOfAnyFamily(uint16_t reg) {
  // The union of every built-in family's command registers, both reset codes and both learning
  // addresses included. A generic drive's own command register is not among them.
  for (const uint16_t r : {kControlWord, kReadyFaultReset, kFamilyResetCode, kResetCode, kLearning, kGSeriesLearning})
    if (r == reg) return true;
  return false;
}

}  // namespace kelvara
