// A kept history in memory behind the reader's face: series with their raw
// samples and events, which it aggregates as the reader promises (raw
// samples while they fit, else steps of whole seconds; a given step as
// asked). It notes every call and the thread it came on, and can be held in
// a call (`onPoints`) so that a test sees what happens meanwhile.
#pragma once

#include <QThread>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "history/HistoryReader.h"

namespace kelvara::test {

class FakeHistoryReader : public HistoryReader {
 public:
  struct Ask {
    HistoryKey key;
    int64_t fromMs = 0;
    int64_t toMs = 0;
    int64_t stepMs = 0;
    int maxPoints = 0;
  };

  // A series with its raw samples (min == mean == max).
  void keep(HistorySeries s, const std::vector<std::pair<int64_t, double>>& samples) {
    std::vector<HistoryPoint>& pts = FRaw[s.key];
    for (const auto& [ms, v] : samples) pts.push_back({ms, v, v, v, 1});
    std::sort(pts.begin(), pts.end(), [](const HistoryPoint& a, const HistoryPoint& b) { return a.ms < b.ms; });
    if (!pts.empty()) {
      s.firstMs = pts.front().ms;
      s.lastMs = pts.back().ms;
    }
    FSeries.erase(
        std::remove_if(FSeries.begin(), FSeries.end(), [&](const HistorySeries& k) { return k.key == s.key; }),
        FSeries.end());
    FSeries.push_back(s);
    std::sort(FSeries.begin(), FSeries.end(),
              [](const HistorySeries& a, const HistorySeries& b) { return a.key < b.key; });
  }
  // Points handed back as they are, whatever the range and step asked
  // (`usedStepMs` says their step).
  void keepAsIs(HistorySeries s, std::vector<HistoryPoint> points, int64_t usedStepMs) {
    if (!points.empty()) {
      s.firstMs = points.front().ms;
      s.lastMs = points.back().ms;
    }
    FAsIs[s.key] = {std::move(points), usedStepMs};
    FSeries.push_back(s);
  }
  void addEvent(HistoryEvent e) { FEvents.push_back(std::move(e)); }

  bool series(std::vector<HistorySeries>& out, QString* error = nullptr) override {
    note();
    if (!failSeries.isEmpty()) {
      if (error) *error = failSeries;
      return false;
    }
    out = FSeries;
    return true;
  }

  bool points(const HistoryKey& key, int64_t fromMs, int64_t toMs, int64_t stepMs, int maxPoints,
              std::vector<HistoryPoint>& out, int64_t* usedStepMs = nullptr, QString* error = nullptr) override {
    note();
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FAsked.push_back({key, fromMs, toMs, stepMs, maxPoints});
    }
    if (onPoints) onPoints(key);
    out.clear();
    if (const auto f = failPoints.find(key); f != failPoints.end()) {
      if (error) *error = f->second;
      return false;
    }
    if (const auto a = FAsIs.find(key); a != FAsIs.end()) {
      out = a->second.first;
      if (usedStepMs) *usedStepMs = a->second.second;
      return true;
    }
    std::vector<HistoryPoint> raw;
    if (const auto r = FRaw.find(key); r != FRaw.end())
      for (const HistoryPoint& p : r->second)
        if (p.ms >= fromMs && p.ms <= toMs) raw.push_back(p);
    int64_t step = stepMs;
    if (step == 0 && static_cast<int>(raw.size()) > maxPoints) {
      step = 1000;
      while ((toMs - fromMs) / step + 1 > maxPoints) step += 1000;
    }
    if (usedStepMs) *usedStepMs = step;
    if (step == 0) {
      out = raw;
      return true;
    }
    for (const HistoryPoint& p : raw) {
      const int64_t start = p.ms - ((p.ms % step) + step) % step;
      if (out.empty() || out.back().ms != start) {
        out.push_back({start, p.min, p.mean, p.max, 1});
        continue;
      }
      HistoryPoint& b = out.back();
      b.min = std::min(b.min, p.min);
      b.max = std::max(b.max, p.max);
      b.mean = (b.mean * b.count + p.mean) / (b.count + 1);
      ++b.count;
    }
    return true;
  }

  bool events(int64_t fromMs, int64_t toMs, int line, int station, std::vector<HistoryEvent>& out,
              QString* error = nullptr) override {
    note();
    if (!failEvents.isEmpty()) {
      if (error) *error = failEvents;
      return false;
    }
    out.clear();
    for (const HistoryEvent& e : FEvents)
      if (e.ms >= fromMs && e.ms <= toMs && (line == 0 || e.line == line) && (station == 0 || e.station == station))
        out.push_back(e);
    std::stable_sort(out.begin(), out.end(), [](const HistoryEvent& a, const HistoryEvent& b) { return a.ms < b.ms; });
    return true;
  }

  std::vector<Ask> asked() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FAsked;
  }
  // Whether any call came on `thread`.
  bool calledOn(const QThread* thread) const {
    std::lock_guard<std::mutex> lock(FMutex);
    return std::find(FThreads.begin(), FThreads.end(), thread) != FThreads.end();
  }
  bool called() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return !FThreads.empty();
  }

  // Called in points(), on the caller's thread, before it answers.
  std::function<void(const HistoryKey&)> onPoints;
  QString failSeries;
  QString failEvents;
  std::map<HistoryKey, QString> failPoints;

 private:
  void note() {
    std::lock_guard<std::mutex> lock(FMutex);
    FThreads.push_back(QThread::currentThread());
  }

  std::vector<HistorySeries> FSeries;
  std::map<HistoryKey, std::vector<HistoryPoint>> FRaw;
  std::map<HistoryKey, std::pair<std::vector<HistoryPoint>, int64_t>> FAsIs;
  std::vector<HistoryEvent> FEvents;
  mutable std::mutex FMutex;
  std::vector<Ask> FAsked;
  std::vector<const QThread*> FThreads;
};

// A series description.
inline HistorySeries seriesOf(int line, int station, uint16_t reg, const char* drive, const char* zh, const char* en,
                              const char* unit, int decimals) {
  HistorySeries s;
  s.key = {line, station, reg};
  s.driveName = QString::fromUtf8(drive);
  s.nameZh = QString::fromUtf8(zh);
  s.nameEn = QString::fromUtf8(en);
  s.unit = QString::fromUtf8(unit);
  s.decimals = decimals;
  return s;
}

}  // namespace kelvara::test
