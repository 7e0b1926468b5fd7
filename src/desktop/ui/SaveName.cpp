/*
 * Runs a modal save-file dialog in programFolder + "Data/", first creating that folder. The filter
 * and proposed name are preset, and the first chosen path is returned, or an empty string on
 * cancel.
 */
#include "desktop/ui/SaveName.h"

#include <QDir>
#include <QFileDialog>

namespace kelvara {

QString AskSaveName(QWidget* parent, const QString& programFolder, const QString& filter, const QString& proposed,
                    bool confirmOverwrite) {
  // The folder is appended directly, so programFolder must already end in a separator.
  const QString folder = programFolder + QStringLiteral("Data/");
  QDir().mkpath(folder);
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filter);
  dialog.setDirectory(folder);
  dialog.selectFile(proposed);
  if (!confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace kelvara
