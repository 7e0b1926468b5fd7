/*
 * Ties the session to its history. The constructor gives the recorder a way to look up a drive
 * type's monitored values in the session's database, and a timer calls handOver every kBatchMs.
 * start builds the writer from the program folder and the settings' limits, sends its problems to
 * the permanent messages, watches every present line and takes the journal's entries. stop undoes
 * these steps and hands over a last batch before closing. While no writer exists, stop and
 * handOver do nothing.
 */
#include "history/HistoryKeeper.h"

#include "app/AppSession.h"
#include "app/IniFile.h"

namespace kelvara {

HistoryLimits ReadHistoryLimits(const IniFile& ini) {
  HistoryLimits limits;
  const int mb = ini.readInt(QStringLiteral("History"), QStringLiteral("MaxMB"), 500);
  // A cap too small to hold a pack of the recent batches keeps nothing.
  limits.maxBytes = int64_t{std::max(mb, 8)} * 1024 * 1024;
  return limits;
}

HistoryKeeper::HistoryKeeper(AppSession& session)
    : FSession(session), FRecorder([&session](const QString& type) {
        QString why;
        std::vector<MonitorValue> values = MonitorValuesOf(session.database, type, &why);
        // A type the database cannot give is kept without values; its
        // faults and states still are.
        return values;
      }) {
  FTimer.setInterval(kBatchMs);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { handOver(); });
}

HistoryKeeper::~HistoryKeeper() {
  stop();
}

void HistoryKeeper::start() {
  if (FWriter) return;
  FWriter = std::make_unique<HistoryWriter>(HistoryFolder(FSession.programFolder()),
                                            ReadHistoryLimits(FSession.settingsFile()), FSession.settings.English);
  FWriter->onProblem = [this](const QString& text) {
    FSession.comm.messages.AddMessage(text, MessageSource::History, 0, kShowPermanent);
  };
  FWriter->start();
  watchLines();
  FSession.journal.onEntry = [this](const JournalEntry& entry) {
    FRecorder.takeJournal(lineOfPort(entry.port), entry);
  };
  FTimer.start();
}

void HistoryKeeper::stop() {
  if (!FWriter) return;
  FTimer.stop();
  FSession.journal.onEntry = nullptr;
  // Lists gone since were never unwatched: their watches went with them.
  for (const std::unique_ptr<SessionLine>& line : FSession.lines)
    if (line->devices) FRecorder.detach(*line->devices);
  FRecorder.forgetWatches();
  // The last batch is handed over even when it is empty, unlike in handOver.
  FWriter->add(FRecorder.takeBatch());
  FWriter->close();
  FWriter.reset();
}

void HistoryKeeper::watchLines() {
  for (const std::unique_ptr<SessionLine>& line : FSession.lines)
    if (line->devices && line->present) FRecorder.attach(*line->devices, line->number());
}

void HistoryKeeper::handOver() {
  if (!FWriter) return;
  watchLines();
  HistoryBatch batch = FRecorder.takeBatch();
  if (!batch.empty()) FWriter->add(std::move(batch));
}

int HistoryKeeper::lineOfPort(const QString& port) const {
  for (const std::unique_ptr<SessionLine>& line : FSession.lines)
    if (line->comm.serialSettings.portName == port) return line->number();
  return 1;
}

}  // namespace kelvara
