// Drive types in the installation: the parameter database's rows of a type
// (its Chinese texts under the type's key, the English ones under the key
// and "X", as the shipped V7111 / V7111X are kept), its entries in the
// settings' device-type list, and what the database says of an imported
// type beside them (table DriveType: the family it behaves as, how many
// registers a read takes, its code prefix and a generic drive's control;
// table DriveState: a generic drive's states). A type is exported from
// there as a book and imported from one, in one transaction.
#pragma once

#include <QString>
#include <map>
#include <vector>

#include "drivetype/DriveTypeBook.h"

namespace kelvara {

class IniFile;

// One type of the settings' device-type list, as `type list` shows it.
struct TypeListing {
  QString key;
  QString displayName;
  QString family;  // "V7111", "MV411", "RW911", "generic"
  int parameters = 0;
  bool imported = false;  // described by the database's DriveType table
  QString importedAs;     // an imported type's key of its Chinese texts (the one both keys belong to)
};

// Every type the settings list, in their order. False with `error` when the
// database cannot be read.
bool ListDriveTypes(const QString& databasePath, const IniFile& settings, std::vector<TypeListing>& types,
                    QString* error = nullptr, bool english = true);

// The Chinese and English keys of a type named by either of them.
struct TypeKeys {
  QString zh, en;
};
TypeKeys KeysOfType(const QString& databasePath, const QString& type);

// The book of a type (named by either of its keys) as the database and the
// settings hold it. False with `error` when the database cannot be read or
// holds no parameter of the type.
bool BookOfType(const QString& databasePath, const IniFile& settings, const QString& type, DriveTypeBook& book,
                QString* error = nullptr, bool english = true);

// The reads of a family's polling list (the settings' section of the
// family), for the monitor check.
BookContext ContextOf(const IniFile& settings, TypeFamily family);

enum class ImportOutcome { Imported, Exists, Failed };
// Writes the book into the database (both keys' rows, replacing what they
// had, and its DriveType and DriveState rows) and its two names into the
// settings' device-type list, which is saved; all of it or nothing. A type
// that exists (rows under either key, or listed) is left as it is unless
// `replace`: Exists. Failed with `error` when the database or the settings
// file cannot be written (the database is rolled back, the settings file
// kept as it was), or a name of the list is another type's.
ImportOutcome ImportDriveType(const QString& databasePath, IniFile& settings, const DriveTypeBook& book, bool replace,
                              QString* error = nullptr, bool english = true);

// A drive of the installation as the type list concerns it.
struct TypeUser {
  QString name;
  int line = 1;
  int station = 0;
  int typeIndex = 0;  // the entry of the device-type list its record names
  QString type;       // the type it runs as
};

// Why the type of `types` (as ListDriveTypes gives them) named by either of
// its keys cannot be removed, or empty when it can: a built-in type never
// is; nor a type a drive uses; nor one listed before a type a drive uses,
// since drives keep their type as an index into the list, which removing
// lines before theirs would shift; nor the last type of the list.
QString RemovalBlock(const std::vector<TypeListing>& types, const QString& type, const std::vector<TypeUser>& users,
                     bool english = true);

// Removes an imported type (named by either key) that RemovalBlock allows:
// its rows of both keys from the database (V7111, inf_Grid, Invfault,
// InvGroup, DriveType, DriveState) in one transaction, and its lines from
// the settings' device-type list, which is saved. All of it or nothing:
// false with `error` when refused, or when the database or the settings
// file cannot be written (the database rolled back, the file kept as it
// was).
bool RemoveDriveType(const QString& databasePath, IniFile& settings, const QString& type,
                     const std::vector<TypeUser>& users, QString* error = nullptr, bool english = true);

}  // namespace kelvara
