// TJournalF: the commissioning journal (窗口 → 修改记录 / Window → Change
// journal), newest first, filtered by drive, time and source, exported as
// CSV. The entries and their texts are the journal's (src/journal).
#pragma once

#include <QDialog>
#include <vector>

#include "journal/Journal.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvara {

class AppSession;

class TJournalF : public QDialog {
  Q_OBJECT
 public:
  TJournalF(AppSession& session, bool english, QWidget* parent);

  // The entries again, as the filters say (also at each showing).
  void refresh();
  // The filter the controls make.
  JournalFilter filter() const;
  // Writes the entries the filters show (all of them, not only the rows
  // the grid holds) to `file`; false with `error` set.
  bool exportCsv(const QString& file, QString* error = nullptr);
  // Most rows the grid holds; the export takes every entry.
  static constexpr int kMostRows = 5000;

  QComboBox* CbDrive;
  QCheckBox* CkFrom;
  QDateTimeEdit* EdFrom;
  QCheckBox* CkTo;
  QDateTimeEdit* EdTo;
  QComboBox* CbSource;
  QPushButton* BtnRefresh;
  QPushButton* BtnExport;
  QTableWidget* Grid;
  QLabel* LabState;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void fillDrives();
  void chooseExport();

  AppSession& FSession;
  bool FEnglish;
};

}  // namespace kelvara
