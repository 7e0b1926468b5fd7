/*
 * Supplies LineNames with drives and register labels from the parameter database. With the second
 * constructor, every station but 0 resolves to one shared nameless drive of the user's type.
 * Otherwise lookups go to the line's drives. Labels are built per type on first request and kept
 * in FTypes until forget().
 */
#include "app/DatabaseNames.h"

#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"

namespace kelvara {

DatabaseNames::DatabaseNames(TDevList& devices, ParamDatabase& database) : LineNames(devices), FDatabase(database) {}

DatabaseNames::DatabaseNames(CommLayer& comm, ParamDatabase& database, const QString& type)
    : FDatabase(database), FAnyStation(std::make_unique<TDeviceClass>(comm, QString(), QStringLiteral("01"))) {
  FAnyStation->setsType(type);
}

DatabaseNames::~DatabaseNames() = default;

const TDeviceClass* DatabaseNames::device(uint8_t station) const {
  if (FAnyStation) return station == 0 ? nullptr : FAnyStation.get();
  return LineNames::device(station);
}

std::optional<RegisterLabel> DatabaseNames::definition(const TDeviceClass& device, uint16_t reg) const {
  const QString& type = device.sType();
  auto it = FTypes.find(type);
  if (it == FTypes.end()) {
    std::map<uint16_t, RegisterLabel> labels;
    // A database that cannot be read names nothing; the words then give
    // registers by number, and the failure is in the message list.
    for (const GridRow& g : FDatabase.GridRows(type))
      if (g.Ind >= 0 && g.Ind <= 0xFFFF)
        labels[static_cast<uint16_t>(g.Ind)] = {QString(), g.Name, {}, g.dot, {}, {}, -1};
    // Parameter rows are written after grid rows, so a register in both keeps the parameter
    // table's fuller definition. Ids outside 0..65535 are skipped.
    for (const ParamRow& r : FDatabase.SearchParams(type))
      if (r.ID >= 0 && r.ID <= 0xFFFF)
        labels[static_cast<uint16_t>(r.ID)] = {r.FunctNo,  r.Name,     r.Unit,         r.DotPosition,
                                               r.MinValue, r.MaxValue, r.WriteProperty};
    // The map is cached even when empty, so a database that cannot be read is not asked again
    // before forget().
    it = FTypes.emplace(type, std::move(labels)).first;
  }
  const auto found = it->second.find(reg);
  if (found == it->second.end()) return std::nullopt;
  return found->second;
}

}  // namespace kelvara
