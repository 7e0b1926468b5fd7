// The telemetry event queue's file (Data/telemetry/events.json) as a start
// of the publisher loads it. The input is the file. Checked: loading never
// takes more events than the bound; the events taken are numbered from 1
// in order, and the next event is numbered on from them (never negative,
// never wrapped), whatever numbers the file gave; a load that fails says
// so and leaves a queue that saves and loads again; what is saved loads
// back the same, without a complaint.
#include <QFile>
#include <algorithm>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "telemetry/EventQueue.h"

using namespace kelvara;

namespace {

void CheckNumbering(const EventQueue& q, const char* when) {
  uint64_t expected = 0;
  for (const EventQueue::Event& e : q.events()) {
    FUZZ_CHECK(e.seq == ++expected, "%s: event %llu numbered %llu", when, static_cast<unsigned long long>(expected),
               static_cast<unsigned long long>(e.seq));
    FUZZ_CHECK(!e.topic.isEmpty(), "%s: an event without a topic", when);
  }
  FUZZ_CHECK(q.nextSeq() == expected + 1, "%s: next number %llu after %llu events", when,
             static_cast<unsigned long long>(q.nextSeq()), static_cast<unsigned long long>(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnsureQtApp();
  const QString file = fuzz::ScratchFile(data, size, QStringLiteral("events.json"));
  QFile::remove(file + QStringLiteral(".damaged"));
  constexpr int kBound = 50;

  std::vector<std::pair<QString, QByteArray>> left, aside;
  const QString ackTopic = QStringLiteral("fuzz/ack/state");
  bool remembers = false;
  {
    EventQueue q(file, kBound);
    QString error;
    const bool whole = q.load(&error);
    FUZZ_CHECK(whole || !error.isEmpty(), "a failed load says nothing");
    FUZZ_CHECK(whole || QFile::exists(file + QStringLiteral(".damaged")), "a failed load keeps no copy");
    FUZZ_CHECK(q.size() <= kBound, "%d events taken over a bound of %d", q.size(), kBound);
    FUZZ_CHECK(static_cast<int>(q.setAsideEvents().size()) <= EventQueue::kMaxSetAside, "%zu events set aside",
               q.setAsideEvents().size());
    CheckNumbering(q, "loaded");
    const uint64_t last = q.events().empty() ? 0 : q.events().back().seq;
    q.push(QStringLiteral("p/1/1/state"), R"({"value":1})");
    FUZZ_CHECK(q.events().back().seq == last + 1, "a new event numbered %llu after %llu",
               static_cast<unsigned long long>(q.events().back().seq), static_cast<unsigned long long>(last));
    // One the broker takes: gone from the queue, remembered on its topic
    // (unless an event still queued there says otherwise, or the memory of
    // topics is full).
    remembers = q.remembered() < EventQueue::kMaxRemembered &&
                std::none_of(q.events().begin(), q.events().end(), [&](const auto& e) { return e.topic == ackTopic; });
    q.push(ackTopic, R"({"value":2})");
    FUZZ_CHECK(q.acknowledged(q.events().back().seq), "the event just queued cannot be acknowledged");
    FUZZ_CHECK(!remembers || q.isRepeat(ackTopic, R"({"value":2})"), "the event acknowledged is forgotten");
    q.flush();
    for (const auto& e : q.events()) left.emplace_back(e.topic, e.payload);
    for (const auto& e : q.setAsideEvents()) aside.emplace_back(e.topic, e.payload);
  }

  // The next start takes the queue again whole, as this one left it.
  EventQueue next(file, kBound);
  QString error;
  FUZZ_CHECK(next.load(&error), "the queue written does not load: %s", qPrintable(error));
  CheckNumbering(next, "loaded again");
  std::vector<std::pair<QString, QByteArray>> leftAgain, asideAgain;
  for (const auto& e : next.events()) leftAgain.emplace_back(e.topic, e.payload);
  for (const auto& e : next.setAsideEvents()) asideAgain.emplace_back(e.topic, e.payload);
  FUZZ_CHECK(leftAgain == left, "the queue loads back as another");
  FUZZ_CHECK(asideAgain == aside, "the events set aside load back as others");
  FUZZ_CHECK(!remembers || next.isRepeat(ackTopic, R"({"value":2})"),
             "the event acknowledged is forgotten by the next run");
  return 0;
}
