#include "history/HistoryReader.h"

namespace kelvara {

// Until the history store is built in, there is nothing to read.
std::unique_ptr<HistoryReader> OpenHistoryReader(const QString& folder, QString* error) {
  if (error) *error = QStringLiteral("cannot read the history in %1: this build keeps none").arg(folder);
  return nullptr;
}

}  // namespace kelvara
