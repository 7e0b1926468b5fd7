// The history's feed: it looks at the answers of the drives of each line
// (TDevList::WatchAnswers: it only looks, it never sends) and turns each
// read answer of a listed drive into samples of the drive type's monitored
// values whose registers the answer holds, at the answer's time. A value
// never comes from another register or another drive, nor from an answer
// the link marked doubtful (it may be another request's). The drive's
// fault and state, as the link decided them (TDevList's stateChanged), the
// link's word that a drive stopped answering or answers again
// (commChanged), and the journal's entries become events. What gathered
// is taken as one batch (takeBatch), a batch a second or so, and handed to
// the writer.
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
class ListWatches;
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
  // watched already is left as it is. A list may go before the recorder:
  // its watch ends with it (nothing of it is touched again), and a list
  // made later, even at the same address, is a new one.
  void attach(TDevList& list, int line);
  // Stops watching `list` (when it is watched).
  void detach(TDevList& list);
  void detachAll();
  // Ends every watch: the watches of lists already gone ended with them.
  void forgetWatches() { detachAll(); }
  bool watches(const TDevList& list) const;

  // An answer of `drive` on line `line`, as the watch hands it on.
  void take(int line, const TDeviceClass& drive, const LinkAnswer& answer);
  // What the link decided of the drive's state and fault after an answer.
  void takeState(int line, const TDeviceClass& drive, const DriveStateChange& change);
  // The link found the drive not answering (false), or answering again.
  void takeComm(int line, const TDeviceClass& drive, bool answering);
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
  std::unique_ptr<ListWatches> FLists;  // the lists it is attached to
  HistoryBatch FBatch;
};

// The event of a journal entry: what was written and how it ended.
HistoryEvent JournalHistoryEvent(int line, const JournalEntry& entry, int64_t ms);

}  // namespace kelvara
