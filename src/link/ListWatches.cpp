/*
 * Keeps the answer watches one holder has on device lists and ends them on remove, on clear or
 * when the holder is destroyed.
 */
#include "link/ListWatches.h"

#include <algorithm>
#include <utility>

namespace kelvara {

void ListWatches::add(TDevList& list, TDevList::AnswerWatch watch) {
  const uint64_t key = FNextKey++;
  // When the list ends the watch itself, gone erases only the entry with this key, never one added
  // later for a list at the same address.
  watch.gone = [this, key] { std::erase_if(FWatched, [key](const Watched& w) { return w.key == key; }); };
  FWatched.push_back({key, &list, list.WatchAnswers(std::move(watch))});
}

bool ListWatches::holds(const TDevList& list) const {
  return std::any_of(FWatched.begin(), FWatched.end(), [&list](const Watched& w) { return w.list == &list; });
}

void ListWatches::remove(const TDevList& list) {
  const auto it = std::find_if(FWatched.begin(), FWatched.end(), [&list](const Watched& w) { return w.list == &list; });
  if (it == FWatched.end()) return;
  const Watched w = *it;
  // The entry is copied and erased first, so the iterator is no longer used once UnwatchAnswers
  // runs.
  FWatched.erase(it);
  w.list->UnwatchAnswers(w.watch);
}

void ListWatches::clear() {
  for (const Watched& w : std::exchange(FWatched, {})) w.list->UnwatchAnswers(w.watch);
}

}  // namespace kelvara
