// The history's feed: it looks at the answers of the drives of each line
// (TDevList::WatchAnswers: it only looks, it never sends) and turns each
// read answer of a listed drive into samples of the drive type's monitored
// values whose registers the answer holds, at the answer's time. A value
// never comes from another register or another drive. The drive's fault
// and state, as the link decided them (TDevList's stateChanged), and the
// journal's entries become events. What gathered is taken as one batch (takeBatch), a batch
// a second or so, and handed to the writer.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/MonitorValues.h"
#include "history/HistoryStore.h"

namespace kelvara {

class TDeviceClass;
class TDevList;
struct LinkAnswer;
struct JournalEntry;
struct DriveStateChange;

class HistoryRecorder {
 public:
  // The monitored values of a drive type (asked once a type).
  using ValuesOf = std::function<std::vector<MonitorValue>(const QString& type)>;
  // Milliseconds since 1970 UTC; tests step it.
  using Clock = std::function<int64_t()>;

  explicit HistoryRecorder(ValuesOf valuesOf, Clock clock = {});
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // Watches the answers and the state decisions of `list`, the drives of
  // line `line`, and takes up what the link decided of them before. A list
  // watched already is left as it is.
  void attach(TDevList& list, int line);
  // Stops watching `list` (when it is still there).
  void detach(TDevList& list);
  void detachAll();
  // Forgets every watch without unwatching: their lists are gone.
  void forgetWatches() { FWatched.clear(); }
  bool watches(const TDevList& list) const { return FWatched.count(&list) > 0; }

  // An answer of `drive` on line `line`, as the watch hands it on.
  void take(int line, const TDeviceClass& drive, const LinkAnswer& answer);
  // What the link decided of the drive's state and fault after an answer.
  void takeState(int line, const TDeviceClass& drive, const DriveStateChange& change);
  // A journal entry of a write on line `line`.
  void takeJournal(int line, const JournalEntry& entry);
  // What gathered since the last call; empty when nothing did.
  HistoryBatch takeBatch();
  // Types' monitored values are asked again (the type list changed).
  void forgetTypes() { FTypes.clear(); }

 private:
  struct Drive;
  Drive& driveOf(int line, const TDeviceClass& drive);
  const std::vector<MonitorValue>& valuesOf(const QString& type);

  ValuesOf FValuesOf;
  Clock FClock;
  std::map<QString, std::vector<MonitorValue>> FTypes;
  std::map<std::pair<int, int>, std::unique_ptr<Drive>> FDrives;
  std::map<const TDevList*, int> FWatched;  // list → its watch
  HistoryBatch FBatch;
};

// The event of a journal entry: what was written and how it ended.
HistoryEvent JournalHistoryEvent(int line, const JournalEntry& entry, int64_t ms);

}  // namespace kelvara
