// Builds virtual drives from what an installation knows: the parameter
// definitions of each type in the parameter database, and the drives of the
// device list file with their types from the settings file.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "sim/VirtualDrive.h"

namespace kelvara {
struct GenericDrive;
class ParamDatabase;
struct ParamRow;
}  // namespace kelvara

namespace kelvara::sim {

struct DriveSetup {
  uint8_t station = 1;
  QString type = QStringLiteral("V7111");
};

Family FamilyOfType(const QString& type);

// The register-unit form of a parameter row (defaults and limits).
ParamSpec SpecOf(const ParamRow& row);

// The parameters of `type`; a type without rows of its own borrows those of
// its family's shipped type (V7111, MV411X or RW911X).
std::vector<ParamSpec> ParamsOfType(ParamDatabase& db, const QString& type);

// A generic drive's table as the virtual drive serves it.
GenericSetup GenericSetupOf(const GenericDrive& generic, const std::vector<ParamSpec>& params);
std::unique_ptr<VirtualDrive> MakeDrive(const DriveSetup& setup, ParamDatabase& db, VirtualDrive::Clock clock);
std::unique_ptr<VirtualDrive> MakeDrive(const DriveSetup& setup, const std::vector<ParamSpec>& params,
                                        VirtualDrive::Clock clock);

// The parameters of each type, read from the database once however many
// drives share the type (an installation of eight drives of one type with
// thousands of parameters reads them once, not eight times).
class TypeParams {
 public:
  explicit TypeParams(ParamDatabase& db) : FDb(db) {}
  // The type's parameters, read on the first ask; valid while this lives.
  const std::vector<ParamSpec>& of(const QString& type);
  int typesRead() const { return static_cast<int>(FTypes.size()); }

 private:
  ParamDatabase& FDb;
  std::map<QString, std::vector<ParamSpec>> FTypes;  // references to them stay valid
};

// One line of the installation and the drives the device list puts on it.
struct InstallationLine {
  int number = 1;
  QString name;  // the user's name for the line; may be empty
  std::vector<DriveSetup> drives;
};

// The lines of the installation in `programFolder` (Lst/SysSet.dll), each
// with its drives (Lst/dJSON.dll, types from the settings), in number
// order; a line without drives is there with none. A drive on a line the
// settings lack is on none of them: `unserved` (when given) gets one
// message for each. False with `error` (when given) set when the device
// list cannot be read; the drives read before the fault are kept.
bool InstallationLines(const QString& programFolder, std::vector<InstallationLine>& lines,
                       QStringList* unserved = nullptr, QString* error = nullptr);

// The drives of the installation's line `line` (1: the [Device] section's),
// as InstallationLines gives them; none for a line the settings lack.
bool InstallationDrives(const QString& programFolder, std::vector<DriveSetup>& drives, QString* error = nullptr,
                        int line = 1);

}  // namespace kelvara::sim
