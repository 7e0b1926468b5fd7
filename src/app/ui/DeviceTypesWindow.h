// TDeviceTypesF: the device-types dialog (设置 → 设备类型 / Settings →
// Device types), modal. Lists the types of the settings' type list and
// imports a type from a workbook or a parameters CSV (checked first; its
// problems listed and nothing changed), exports one, and removes an
// imported type no drive's type depends on. What is read, checked, written
// and refused is the drivetype logic's, as kelvara-cli's type command uses
// it; after a change the session's type list and families are read again,
// so the device dialog offers the types at once.
#pragma once

#include <QDialog>
#include <vector>

#include "drivetype/DriveTypeFiles.h"
#include "drivetype/DriveTypeStore.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace kelvara {

class AppSession;

// What a parameters CSV lacks: the type's key, family and names.
class TTypeCsvFormF : public QDialog {
  Q_OBJECT
 public:
  TTypeCsvFormF(const QString& file, bool english, QWidget* parent);
  CsvDrive drive() const;
  // "确定": accepted when every field is filled, else says so.
  void OkClick();

  QLineEdit* EdType;
  QComboBox* CbFamily;
  QLineEdit* EdNameZh;
  QLineEdit* EdNameEn;
  QLabel* LabError;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

 private:
  bool FEnglish;
};

class TDeviceTypesF : public QDialog {
  Q_OBJECT
 public:
  TDeviceTypesF(AppSession& session, bool english, QWidget* parent = nullptr);

  // The buttons: a file chosen in a file dialog, then the steps below.
  void ImportClick();
  void ExportClick();
  void RemoveClick();

  // Reads, checks and imports the file (a CSV asks for its type first);
  // a type that exists is replaced only when the user says so. True when
  // a type was imported.
  bool importFile(const QString& file);
  // The type (either key) into the file, whole or not at all.
  bool exportTo(const QString& type, const QString& file);
  // Removes the type after asking, when its removal is allowed.
  bool removeType(const QString& type);

  // The key of the selected row; empty when none is.
  QString selectedKey() const;
  void selectKey(const QString& key);
  // Whether the type list changed while the dialog was open.
  bool changed() const { return FChanged; }

  QTableWidget* Grid;
  QListWidget* Problems;
  QLabel* LabStatus;
  QPushButton* BtnImport;
  QPushButton* BtnExport;
  QPushButton* BtnRemove;
  QPushButton* BtnClose;

 private:
  void refresh();
  void selectionChanged();
  std::vector<TypeUser> users() const;
  QString databasePath() const;
  // The status line: what happened, or (red) what failed.
  void say(const QString& text, bool failed = false);
  void listProblems(const std::vector<BookProblem>& problems);
  // The session's type list and families again, after a change.
  void typesChanged();

  AppSession& FSession;
  bool FEnglish;
  bool FChanged = false;
  std::vector<TypeListing> FTypes;
};

}  // namespace kelvara
