/*
 * Turns the parameter database and the installation's files into virtual drives for simulation.
 * Each parameter row becomes a ParamSpec whose limit texts are parsed in the row's display format;
 * a drive type with no rows of its own borrows the parameters of a reference type from its family.
 * MakeDrive builds either a table-driven generic drive or a family drive, and TypeParams caches
 * the parameter list per type. InstallationLines reads the device list and the line settings and
 * groups the drives under their line numbers.
 */
#include "sim/DriveLoader.h"

#include <algorithm>
#include <cmath>

#include "app/DeviceTypes.h"
#include "app/IniFile.h"
#include "app/LineSettings.h"
#include "app/ParamDatabase.h"
#include "device/DeviceListFile.h"
#include "device/DriveTraits.h"
#include "link/CommLayer.h"
#include "link/HexText.h"
#include "link/ValueFormat.h"

namespace kelvara::sim {

// The checks run in order, so a type with both pumpK and pumpStates counts as PumpK; this function
// never returns Family::Generic.
Family FamilyOfType(const QString& type) {
  const DriveTraits traits = DriveTraits::Of(type);
  if (traits.pumpK) return Family::PumpK;
  if (traits.pumpStates) return Family::Pump;
  if (traits.compressor) return Family::Compressor;
  return Family::General;
}

namespace {

// A limit text in the parameter's display format, as a register value.
bool limitOf(const QString& text, uint8_t dot, uint16_t& out) {
  QString t = text.trimmed();
  if (t.isEmpty()) return false;
  // The binary text has its spaces removed first, so "1010 0000" parses to 160.
  if (dot >= 5 && dot <= 19) {  // bit pattern
    t.remove(QLatin1Char(' '));
    bool ok = false;
    const uint v = t.toUInt(&ok, 2);
    out = static_cast<uint16_t>(v);
    return ok && v <= 0xFFFF;
  }
  // The hex text may carry an optional "H." prefix; for example "H.00FF" gives 255.
  if (dot >= 70 && dot <= 89) {  // "H.FFFF"
    if (t.startsWith(QLatin1String("H."), Qt::CaseInsensitive)) t.remove(0, 2);
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    out = static_cast<uint16_t>(v);
    return ok && v <= 0xFFFF;
  }
  int decimals;
  if (dot <= 4)
    decimals = dot;
  else if (dot >= 90 && dot <= 94)
    decimals = dot - 90;
  else
    return false;  // 32-bit and unknown formats carry no 16-bit limit
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok) return false;
  // The text is scaled to the register's integer: with dot 1, "50.0" becomes 500.
  const long raw = std::lround(v * std::pow(10.0, decimals));
  // Formats 90..94 are signed and stored as two's complement; with dot 91, "-1.5" gives -15,
  // stored as 0xFFF1.
  if (dot >= 90) {
    if (raw < -32768 || raw > 32767) return false;
    out = static_cast<uint16_t>(static_cast<int16_t>(raw));
    return true;
  }
  if (raw < 0 || raw > 0xFFFF) return false;
  out = static_cast<uint16_t>(raw);
  return true;
}

}  // namespace

ParamSpec SpecOf(const ParamRow& row) {
  ParamSpec p;
  p.reg = static_cast<uint16_t>(row.ID);
  p.def = static_cast<uint16_t>(row.Default1);
  p.dot = static_cast<uint8_t>(row.DotPosition);
  p.pro = static_cast<uint16_t>(row.WriteProperty);
  uint16_t lo = 0, hi = 0;
  // Limits are set only when both the minimum and the maximum parse; otherwise min and max keep
  // their defaults and hasLimits stays false.
  if (limitOf(row.MinValue, p.dot, lo) && limitOf(row.MaxValue, p.dot, hi)) {
    p.hasLimits = true;
    p.min = lo;
    p.max = hi;
  }
  return p;
}

std::vector<ParamSpec> ParamsOfType(ParamDatabase& db, const QString& type) {
  std::vector<ParamRow> rows = db.SearchParams(type);
  // A type with no rows falls back to its family's reference type; Pump and PumpK share one table,
  // and General and Generic share another.
  if (rows.empty()) {
    switch (FamilyOfType(type)) {
      case Family::Pump:
      case Family::PumpK: rows = db.SearchParams(QStringLiteral("MV411X")); break;
      case Family::Compressor: rows = db.SearchParams(QStringLiteral("RW911X")); break;
      case Family::General:
      case Family::Generic: rows = db.SearchParams(QStringLiteral("V7111")); break;
    }
  }
  std::vector<ParamSpec> specs;
  specs.reserve(rows.size());
  for (const ParamRow& r : rows) specs.push_back(SpecOf(r));
  return specs;
}

// This overload queries the database on every call; TypeParams::of keeps one list per type for
// repeated use.
std::unique_ptr<VirtualDrive> MakeDrive(const DriveSetup& setup, ParamDatabase& db, VirtualDrive::Clock clock) {
  return MakeDrive(setup, ParamsOfType(db, setup.type), std::move(clock));
}

GenericSetup GenericSetupOf(const GenericDrive& g, const std::vector<ParamSpec>& params) {
  GenericSetup s;
  s.commandRegister = g.commandRegister;
  s.run = g.run;
  s.reverse = g.reverse;
  s.stop = g.stop;
  s.coastStop = g.coastStop;
  s.jogForward = g.jogForward;
  s.jogReverse = g.jogReverse;
  s.reset = g.reset;
  s.frequencyRegister = g.frequencyRegister;
  s.frequencyDecimals = g.frequencyDecimals;
  s.runningFrequencyRegister = g.runningFrequencyRegister;
  s.stateRegister = g.stateRegister;
  s.faultRegister = g.faultRegister;
  // The states it shows: the first its table marks running, the first it
  // does not, and for a fault one whose name says so (else the stopped one).
  const GenericDrive::State* running = nullptr;
  const GenericDrive::State* stopped = nullptr;
  const GenericDrive::State* fault = nullptr;
  for (const GenericDrive::State& st : g.states) {
    if (st.running && !running) running = &st;
    if (!st.running && !stopped) stopped = &st;
    if (!fault &&
        (st.textZh.contains(QStringLiteral("故障")) || st.textEn.contains(QLatin1String("fault"), Qt::CaseInsensitive)))
      fault = &st;
  }
  if (running) s.runningState = running->value;
  if (stopped) s.stoppedState = stopped->value;
  // If no state has the running flag cleared, stoppedState keeps its default, and a missing fault
  // state falls back to that default as well.
  s.faultState = fault ? fault->value : s.stoppedState;
  // The set point's limit: its parameter's maximum, where the table has it.
  for (const ParamSpec& p : params)
    if (p.reg == g.frequencyRegister && p.hasLimits) s.maxHz = p.max / std::pow(10.0, g.frequencyDecimals);
  return s;
}

std::unique_ptr<VirtualDrive> MakeDrive(const DriveSetup& setup, const std::vector<ParamSpec>& params,
                                        VirtualDrive::Clock clock) {
  const DriveTraits traits = DriveTraits::Of(setup.type);
  if (traits.generic)
    return std::make_unique<VirtualDrive>(setup.station, GenericSetupOf(*traits.generic, params), params,
                                          std::move(clock));
  return std::make_unique<VirtualDrive>(setup.station, FamilyOfType(setup.type), params, std::move(clock));
}

const std::vector<ParamSpec>& TypeParams::of(const QString& type) {
  auto it = FTypes.find(type);
  // The database is queried only on the first request for a type; later calls return the stored
  // list.
  if (it == FTypes.end()) it = FTypes.emplace(type, ParamsOfType(FDb, type)).first;
  return it->second;
}

bool InstallationLines(const QString& programFolder, std::vector<InstallationLine>& lines, QStringList* unserved,
                       QString* error) {
  std::vector<DeviceListEntry> entries;
  // Its result is what this function returns, but the lines and drives below are still filled when
  // the read fails.
  const bool ok = ReadDeviceList(programFolder + QStringLiteral("Lst/dJSON.dll"), entries, error);
  IniFile settings(programFolder + QStringLiteral("Lst/SysSet.dll"));
  settings.load();
  // The layer is local, so whatever it collects is dropped when the function returns.
  CommLayer scratch;  // collects the messages of a malformed type list
  const DeviceTypeList types = ReadDeviceTypes(settings, scratch);
  // The caller's lines are replaced in full, in the order the settings file lists them, each with
  // no drives yet.
  lines.clear();
  for (const LineSettings& l : ReadLines(settings, true)) lines.push_back({l.number, l.Name, {}});
  for (const DeviceListEntry& e : entries) {
    // The record starts zeroed; byte 0 is the station and byte 5 indexes the type list, with
    // "V7111" used when the index names no type.
    uint8_t record[6] = {};
    HexToBytes(e.data, record, sizeof record);
    DriveSetup s;
    s.station = record[0];
    s.type = types.typeName(record[5], QStringLiteral("V7111"));
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&e](const InstallationLine& l) { return l.number == e.line; });
    if (line != lines.end()) {
      line->drives.push_back(s);
    } else if (unserved) {
      // Serving it on another line would put it beside a drive of the
      // same station there: it is left out, and said.
      *unserved << QStringLiteral(
                       "drive \"%1\" (station %2) is on line %3, which the settings file does not have: "
                       "not served")
                       .arg(e.name)
                       .arg(s.station)
                       .arg(e.line);
    }
  }
  return ok;
}

// The matching line's drives are appended to the caller's vector, which is not cleared; a line
// number with no match adds nothing, and drives on unknown lines are dropped without a report.
bool InstallationDrives(const QString& programFolder, std::vector<DriveSetup>& drives, QString* error, int line) {
  std::vector<InstallationLine> lines;
  const bool ok = InstallationLines(programFolder, lines, nullptr, error);
  for (InstallationLine& l : lines)
    if (l.number == line) drives.insert(drives.end(), l.drives.begin(), l.drives.end());
  return ok;
}

}  // namespace kelvara::sim
