// What the kept history holds, as its readers see it: the trend window and
// `kelvara-cli history` ask for series, points and events through this face,
// whatever file keeps them. Times are milliseconds since 1970-01-01 UTC.
//
// A reader is made on one thread and may be used from another, one call at
// a time: the trend window asks from its worker so that a long range never
// holds the window.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvara {

// A drive's monitored value, named by where the drive is: several lines may
// each have a station 1.
struct HistoryKey {
  int line = 1;
  int station = 1;
  uint16_t reg = 0;

  friend bool operator==(const HistoryKey&, const HistoryKey&) = default;
  friend auto operator<=>(const HistoryKey&, const HistoryKey&) = default;
};

// One kept series with what its values mean.
struct HistorySeries {
  HistoryKey key;
  QString driveName;  // the drive's name when it was last kept
  QString nameZh;
  QString nameEn;
  QString unit;
  int decimals = 0;
  int64_t firstMs = 0;  // its oldest and newest kept point
  int64_t lastMs = 0;

  QString name(bool english) const { return english ? nameEn : nameZh; }
};

// A point: a raw sample (min == mean == max, `count` 1) or a step's
// aggregate of `count` samples.
struct HistoryPoint {
  int64_t ms = 0;  // the sample's time, or the start of the step
  double min = 0;
  double mean = 0;
  double max = 0;
  int count = 1;
};

enum class HistoryEventKind {
  Fault,         // a fault came: code and its words
  FaultCleared,  // the drive's fault went away
  State,         // the drive's state changed: the new state's text
  Journal,       // a write of the journal: what was written, and how it ended
  NoComm,        // the drive stopped answering: what is kept of it after is no reading
  CommBack,      // the drive answers again
};

struct HistoryEvent {
  int64_t ms = 0;
  int line = 1;
  int station = 1;
  HistoryEventKind kind = HistoryEventKind::Fault;
  int code = 0;  // a fault's code, a state's value, a written register
  QString textZh;
  QString textEn;

  QString text(bool english) const { return english ? textEn : textZh; }
};

class HistoryReader {
 public:
  virtual ~HistoryReader() = default;

  // Every kept series, ordered by line, station and register.
  virtual bool series(std::vector<HistorySeries>& out, QString* error = nullptr) = 0;

  // The points of `key` from `fromMs` to `toMs` (both included), oldest
  // first. `stepMs` 0 lets the reader choose: raw samples where the range
  // holds them and they are at most `maxPoints`, else the finest kept
  // aggregate (second, minute) whose steps are at most `maxPoints`, merged
  // further when still too many. A given `stepMs` aggregates to that step.
  // `usedStepMs` says the step the points have (0: raw samples).
  virtual bool points(const HistoryKey& key, int64_t fromMs, int64_t toMs, int64_t stepMs, int maxPoints,
                      std::vector<HistoryPoint>& out, int64_t* usedStepMs = nullptr, QString* error = nullptr) = 0;

  // The events from `fromMs` to `toMs`, oldest first; `line`/`station` 0
  // takes every line / station.
  virtual bool events(int64_t fromMs, int64_t toMs, int line, int station, std::vector<HistoryEvent>& out,
                      QString* error = nullptr) = 0;
};

// A reader of the history kept in `folder` (the program's Data/history/).
// Null with `error` set (in the chosen language) when there is nothing it
// can read.
std::unique_ptr<HistoryReader> OpenHistoryReader(const QString& folder, QString* error = nullptr, bool english = true);

}  // namespace kelvara
