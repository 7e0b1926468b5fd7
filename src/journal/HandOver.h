// Calls handed to another thread's event loop, in an order ThreadSanitizer
// can check.
// Qt runs a queued call after it was posted and a blocking caller goes on
// after the call ran, but Qt keeps that order with its own locks, which
// ThreadSanitizer does not see (Qt is not built with it): every value a
// call carries would look raced. A call posted here passes a std::mutex it
// does see: the posting thread holds it until the call, with what it
// carries, is in the receiver's queue, and the call takes it before it
// runs; a waiting caller learns the end through a std::promise. So the
// checker sees the order the machine keeps, and any race it reports is one
// of our own: state two threads touch outside such a call.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <future>
#include <mutex>
#include <utility>

namespace kelvara {

// The one gate of every hand-over: held only while a call is posted and for
// a moment before one runs, never while anything waits.
inline std::mutex& HandOverGate() {
  static std::mutex gate;
  return gate;
}

// Runs `work` in the thread of `to`, from its event loop; returns at once.
template <typename Work>
void PostCall(QObject* to, Work&& work) {
  const std::lock_guard<std::mutex> posting(HandOverGate());
  QMetaObject::invokeMethod(
      to,
      [work = std::forward<Work>(work)]() mutable {
        { const std::lock_guard<std::mutex> taking(HandOverGate()); }
        work();
      },
      Qt::QueuedConnection);
}

// Runs `work` in the thread of `to` and waits until it has run; what it
// wrote is then seen by the caller. `to` must live in another thread, one
// that runs its event loop.
template <typename Work>
void CallAndWait(QObject* to, Work&& work) {
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  PostCall(to, [&work, &done] {
    work();
    done.set_value();
  });
  ran.wait();
}

}  // namespace kelvara
