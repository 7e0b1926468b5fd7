// Names for the words of frames (FrameWords) from the line's drives and
// their types' parameter definitions in the parameter database: a register
// that a drive's value list does not define is named as its type defines
// it (the parameter table, then the monitor grid's rows). Each type's
// definitions are read once, on first need.
#pragma once

#include <QString>
#include <map>
#include <memory>

#include "link/FrameWords.h"

namespace kelvara {

class CommLayer;
class ParamDatabase;

class DatabaseNames : public LineNames {
 public:
  // The drives of the line.
  DatabaseNames(TDevList& devices, ParamDatabase& database);
  // Every station is a nameless drive of `type` (frames from a log, where
  // the user names the type).
  DatabaseNames(CommLayer& comm, ParamDatabase& database, const QString& type);
  ~DatabaseNames() override;

  // Definitions changed in the database: read them again when next needed.
  void forget() { FTypes.clear(); }

 protected:
  const TDeviceClass* device(uint8_t station) const override;
  std::optional<RegisterLabel> definition(const TDeviceClass& device, uint16_t reg) const override;

 private:
  ParamDatabase& FDatabase;
  std::unique_ptr<TDeviceClass> FAnyStation;
  mutable std::map<QString, std::map<uint16_t, RegisterLabel>> FTypes;
};

}  // namespace kelvara
