// The answer watches one looker (the history recorder, the telemetry feed)
// holds on device lists. A list that goes first ends its watches itself and
// is forgotten here, never unwatched; every list is held under a key of its
// own, so a list made later at the same address is a new one.
#pragma once

#include <cstdint>
#include <vector>

#include "link/DevListClass.h"

namespace kelvara {

class ListWatches {
 public:
  ListWatches() = default;
  ListWatches(const ListWatches&) = delete;
  ListWatches& operator=(const ListWatches&) = delete;
  ~ListWatches() { clear(); }

  // Watches `list`; the watch's `gone` is this holder's own.
  void add(TDevList& list, TDevList::AnswerWatch watch);
  bool holds(const TDevList& list) const;
  // Ends the watch on `list`, if one is held.
  void remove(const TDevList& list);
  void clear();

 private:
  struct Watched {
    uint64_t key = 0;
    TDevList* list = nullptr;
    int watch = 0;
  };
  std::vector<Watched> FWatched;
  uint64_t FNextKey = 1;
};

}  // namespace kelvara
