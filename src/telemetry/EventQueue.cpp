/*
 * Keeps a bounded deque of events in memory and mirrors it to one JSON file, together with the
 * last acknowledged payload per topic and the list of events set aside. Every change (push,
 * acknowledged, setAside) calls save(). save() serializes under FMutex into FPending, and the
 * writer thread started in the constructor writes whichever snapshot is newest, so a snapshot not
 * yet written can be replaced by a later one. load() replaces all three collections outright, so
 * anything pushed before it is lost. EventAcks pairs the library's message numbers with event
 * sequence numbers, counting messages that are no event by number so that their reports are spent
 * first.
 */
#include "telemetry/EventQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "link/Texts.h"
#include "link/WholeFile.h"

namespace kelvara {

namespace {

// JSON keys shared by serialize() and load(); renaming one makes files already written unreadable
// as a queue.
const QString kEvents = QStringLiteral("events");
const QString kSent = QStringLiteral("sent");
const QString kSetAside = QStringLiteral("setAside");
const QString kSeq = QStringLiteral("seq");
const QString kTopic = QStringLiteral("topic");
const QString kPayload = QStringLiteral("payload");
const QString kReason = QStringLiteral("reason");

}  // namespace

// A bound below 1 is raised to 1, so push always keeps at least the newest event.
EventQueue::EventQueue(QString file, int bound, bool english)
    : FFile(std::move(file)), FBound(std::max(1, bound)), FEnglish(english) {
  // With no file there is no thread, and save() and flush() return at once, so nothing waits on a
  // writer that does not exist.
  if (!FFile.isEmpty()) FWriter = std::thread([this] { writerLoop(); });
}

EventQueue::~EventQueue() {
  if (!FWriter.joinable()) return;
  {
    // FQuit is set under the mutex so the writer's wait predicate cannot miss it; the writer
    // leaves its loop only once FPending is empty, so a snapshot still pending is written before
    // join returns.
    std::lock_guard lock(FMutex);
    FQuit = true;
  }
  FWake.notify_all();
  FWriter.join();
}

// Reads the collections without taking FMutex; save() holds the lock only so that FPending is
// replaced atomically.
QByteArray EventQueue::serialize() const {
  QJsonArray list;
  for (const Event& e : FEvents)
    list.append(
        QJsonObject{{kSeq, static_cast<qint64>(e.seq)}, {kTopic, e.topic}, {kPayload, QString::fromUtf8(e.payload)}});
  QJsonObject root{{kEvents, list}};
  // Both keys are left out when empty, and load() reads a missing key as an empty object or array.
  if (!FLastAcknowledged.empty()) {
    QJsonObject sent;
    for (const auto& [topic, payload] : FLastAcknowledged) sent.insert(topic, QString::fromUtf8(payload));
    root.insert(kSent, sent);
  }
  if (!FSetAside.empty()) {
    QJsonArray aside;
    for (const SetAside& s : FSetAside)
      aside.append(QJsonObject{{kTopic, s.topic}, {kPayload, QString::fromUtf8(s.payload)}, {kReason, s.reason}});
    root.insert(kSetAside, aside);
  }
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void EventQueue::setFileAside(const QString& why, bool keepFile, QString* error) {
  // Kept for whoever wants to look: renamed when nothing of it was taken,
  // copied when the rest of it was.
  const QString aside = FFile + QStringLiteral(".damaged");
  // QFile::copy and QFile::rename do not overwrite an existing target, so an earlier ".damaged"
  // file is removed first.
  QFile::remove(aside);
  const bool done = keepFile ? QFile::copy(FFile, aside) : QFile::rename(FFile, aside);
  if (!error) return;
  *error = why;
  // The copy's name is added to the message only when the copy or rename succeeded.
  if (done)
    *error += keepFile
                  ? ZhEn(FEnglish, "；原文件另存为 %1", "; the file as it was is kept as %1").arg(aside)
                  : ZhEn(FEnglish, "；已另存为 %1，事件队列重新开始", "; set aside as %1, the event queue starts anew")
                        .arg(aside);
}

bool EventQueue::load(QString* error) {
  // No file name, or no file yet: an empty queue and no error.
  if (FFile.isEmpty() || !QFileInfo::exists(FFile)) return true;
  QByteArray bytes;
  QString why;
  if (!ReadFileWhole(FFile, kMaxFileBytes, bytes, &why, FEnglish)) {
    // An unreadable file is renamed rather than copied, so the next save writes a fresh file in
    // its place.
    setFileAside(why, false, error);
    return false;
  }
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
  const QJsonObject root = doc.object();
  const QJsonValue list = root.value(kEvents);
  // doc.object() of a non-object is empty, so list is then not an array and this one test covers
  // all three cases.
  if (parse.error != QJsonParseError::NoError || !doc.isObject() || !list.isArray()) {
    setFileAside(ZhEn(FEnglish, "无法读取 %1：内容损坏", "cannot read %1: the content is damaged").arg(FFile), false,
                 error);
    return false;
  }

  // Each event stands on its own: one that cannot be taken is left out, the
  // others keep their order. The numbers are the file's order only, so
  // they are given anew: a number out of range, negative or not a number
  // at all can never carry into the next event's.
  int skipped = 0;
  std::deque<Event> taken;
  const QJsonArray array = list.toArray();
  for (const QJsonValue v : array) {
    const QJsonObject o = v.toObject();
    const QJsonValue topic = o.value(kTopic), payload = o.value(kPayload);
    // v.toObject() of a non-object is empty, which would also fail the topic test. For example,
    // {"topic":"a","payload":3} is skipped and counted.
    if (!v.isObject() || !topic.isString() || topic.toString().isEmpty() || !payload.isString()) {
      ++skipped;
      continue;
    }
    taken.push_back({0, topic.toString(), payload.toString().toUtf8()});
  }
  while (static_cast<int>(taken.size()) > FBound) taken.pop_front();
  // Trimming keeps the newest. With bound 2 and valid events a, b and c, the queue keeps b and c
  // as 1 and 2, and FNextSeq becomes 3.
  uint64_t seq = 0;
  for (Event& e : taken) e.seq = ++seq;

  std::map<QString, QByteArray> sent;
  const QJsonObject sentObject = root.value(kSent).toObject();
  for (auto it = sentObject.begin(); it != sentObject.end(); ++it) {
    // The cap is checked before inserting, so at most kMaxRemembered topics are taken and later
    // keys are ignored.
    if (static_cast<int>(sent.size()) >= kMaxRemembered) break;
    if (it.key().isEmpty() || !it.value().isString()) continue;
    sent[it.key()] = it.value().toString().toUtf8();
  }
  std::deque<SetAside> aside;
  const QJsonArray asideArray = root.value(kSetAside).toArray();
  for (const QJsonValue v : asideArray) {
    const QJsonObject o = v.toObject();
    // A string topic is enough: a missing payload or reason becomes empty.
    if (!o.value(kTopic).isString()) continue;
    aside.push_back({o.value(kTopic).toString(), o.value(kPayload).toString().toUtf8(), o.value(kReason).toString()});
    if (static_cast<int>(aside.size()) > kMaxSetAside) aside.pop_front();
  }

  // Members are replaced only after everything has been parsed, so the earlier false returns leave
  // the queue as it was.
  FEvents = std::move(taken);
  FLastAcknowledged = std::move(sent);
  FSetAside = std::move(aside);
  FNextSeq = seq + 1;
  // With events skipped, the rest are still taken but false is returned. The file is copied, not
  // renamed, and it is rewritten only on the next save.
  if (skipped == 0) return true;
  setFileAside(
      ZhEn(FEnglish, "%1 中有 %2 个事件损坏，已略过", "%2 damaged events in %1 were left out").arg(FFile).arg(skipped),
      true, error);
  return false;
}

bool EventQueue::push(const QString& topic, const QByteArray& payload) {
  bool dropped = false;
  // With bound 3 and three queued, the oldest goes and true is returned.
  while (static_cast<int>(FEvents.size()) >= FBound) {
    FEvents.pop_front();
    dropped = true;
  }
  // Numbers keep rising from the last one loaded, so a seq identifies one event for acknowledged()
  // and setAside().
  FEvents.push_back({FNextSeq++, topic, payload});
  save();
  return dropped;
}

bool EventQueue::SameApartFromTime(const QByteArray& a, const QByteArray& b) {
  if (a == b) return true;
  QJsonParseError pa{}, pb{};
  QJsonObject oa = QJsonDocument::fromJson(a, &pa).object();
  QJsonObject ob = QJsonDocument::fromJson(b, &pb).object();
  // Unparsable text, or JSON that is not a non-empty object, only matches when the bytes are
  // identical.
  if (pa.error != QJsonParseError::NoError || pb.error != QJsonParseError::NoError || oa.isEmpty() || ob.isEmpty())
    return false;
  // Only a top-level "time" is ignored; nested ones still count.
  oa.remove(QStringLiteral("time"));
  ob.remove(QStringLiteral("time"));
  return oa == ob;
}

bool EventQueue::isRepeat(const QString& topic, const QByteArray& payload) const {
  // The newest queued event on the topic decides, even when the acknowledged one would match. With
  // "on" acknowledged, "off" queued and "on" new, the new event is no repeat.
  const auto newest = std::find_if(FEvents.rbegin(), FEvents.rend(), [&](const Event& e) { return e.topic == topic; });
  if (newest != FEvents.rend()) return SameApartFromTime(newest->payload, payload);
  const auto last = FLastAcknowledged.find(topic);
  return last != FLastAcknowledged.end() && SameApartFromTime(last->second, payload);
}

bool EventQueue::acknowledged(uint64_t seq) {
  const auto it = std::find_if(FEvents.begin(), FEvents.end(), [seq](const Event& e) { return e.seq == seq; });
  if (it == FEvents.end()) return false;
  // Once the map is full, only topics already remembered are updated; a new topic is not recorded
  // and is never checked against an acknowledgement.
  if (static_cast<int>(FLastAcknowledged.size()) < kMaxRemembered || FLastAcknowledged.count(it->topic))
    FLastAcknowledged[it->topic] = it->payload;
  FEvents.erase(it);
  save();
  return true;
}

bool EventQueue::setAside(uint64_t seq, const QString& reason) {
  const auto it = std::find_if(FEvents.begin(), FEvents.end(), [seq](const Event& e) { return e.seq == seq; });
  if (it == FEvents.end()) return false;
  FSetAside.push_back({it->topic, it->payload, reason});
  while (static_cast<int>(FSetAside.size()) > kMaxSetAside) FSetAside.pop_front();
  FEvents.erase(it);
  save();
  return true;
}

// Only the newest snapshot is held, and notify follows the lock's release.
void EventQueue::save() {
  if (FFile.isEmpty()) return;
  {
    std::lock_guard lock(FMutex);
    FPending = serialize();
  }
  FWake.notify_all();
}

void EventQueue::flush() {
  if (FFile.isEmpty()) return;
  std::unique_lock lock(FMutex);
  // Returns only when no snapshot is pending and none is being written.
  FIdle.wait(lock, [this] { return !FPending && !FWriting; });
}

QString EventQueue::takeSaveProblem() {
  std::lock_guard lock(FMutex);
  // The problem is cleared as it is taken, so each failure is reported once.
  return std::exchange(FSaveProblem, QString());
}

void EventQueue::writerLoop() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FQuit || FPending; });
    if (!FPending) break;  // quitting with nothing left to write
    // FPending is cleared before unlocking, so save() can hand over a newer snapshot while this
    // one is written.
    const QByteArray bytes = std::move(*FPending);
    FPending.reset();
    // Without FWriting, flush() could return between taking the snapshot and the write finishing.
    FWriting = true;
    lock.unlock();
    QString error;
    const QFileInfo info(FFile);
    bool ok = QDir().mkpath(info.absolutePath());
    if (!ok) error = CannotWriteText(FFile, ZhEn(FEnglish, "无法创建文件夹", "cannot make its folder"), FEnglish);
    ok = ok && WriteFileWhole(FFile, bytes, &error, FEnglish);
    lock.lock();
    FWriting = false;
    // Said once until a write succeeds again.
    if (!ok && !FSaveFailing) FSaveProblem = error;
    FSaveFailing = !ok;
    FIdle.notify_all();
  }
  // Wakes flush() waiters after the final snapshot.
  FWriting = false;
  FIdle.notify_all();
}

// --- EventAcks

void EventAcks::eventSent(uint64_t seq, int mid) {
  // A new entry has had no resends yet.
  FEvents.push_back({seq, mid, 0});
}

void EventAcks::otherSent(int mid, int qos) {
  // Counted by number per QoS, so two messages under one number need two reports.
  ++(qos == 0 ? FOthers0 : FOthers1)[mid];
}

namespace {
bool Spend(std::map<int, int>& counts, int mid) {
  const auto it = counts.find(mid);
  if (it == counts.end()) return false;
  // The entry goes at zero, so a number never stays with a count of 0.
  if (--it->second == 0) counts.erase(it);
  return true;
}
}  // namespace

std::optional<uint64_t> EventAcks::reported(int mid) {
  // A message that is no event and carries this number is reported too; its
  // report is the first to come (QoS 0 is reported when written, long
  // before an earlier event's PUBACK could be the one held back). Were it
  // the other way round, the second report of the number settles the
  // event all the same.
  if (Spend(FOthers0, mid) || Spend(FOthers1, mid)) return std::nullopt;
  // libmosquitto settles the oldest message in flight with the number.
  const auto it = std::find_if(FEvents.begin(), FEvents.end(), [mid](const InFlight& f) { return f.mid == mid; });
  // A number matching nothing, such as a report after clientGone(), settles no event.
  if (it == FEvents.end()) return std::nullopt;
  const uint64_t seq = it->seq;
  FEvents.erase(it);
  return seq;
}

void EventAcks::disconnected() {
  // QoS 1 messages that are no event are kept, since the library sends them again.
  FOthers0.clear();
}

std::vector<uint64_t> EventAcks::connected(int limit) {
  // The count rises before the comparison. With limit 3, the first and second connects return
  // nothing, and the third returns the front's seq and removes it. Any limit of 1 or less returns
  // it on the first connect.
  if (FEvents.empty() || ++FEvents.front().resends < limit) return {};
  const uint64_t seq = FEvents.front().seq;
  FEvents.pop_front();
  return {seq};
}

void EventAcks::clientGone() {
  FEvents.clear();
  FOthers0.clear();
  FOthers1.clear();
}

bool EventAcks::inFlight(uint64_t seq) const {
  return std::any_of(FEvents.begin(), FEvents.end(), [seq](const InFlight& f) { return f.seq == seq; });
}

int EventAcks::resends(uint64_t seq) const {
  const auto it = std::find_if(FEvents.begin(), FEvents.end(), [seq](const InFlight& f) { return f.seq == seq; });
  // 0 for a seq no longer in flight.
  return it == FEvents.end() ? 0 : it->resends;
}

int EventAcks::valuesUnreported() const {
  int n = 0;
  // Sums the counts, so two messages under one number count as two.
  for (const auto& [mid, count] : FOthers0) n += count;
  return n;
}

}  // namespace kelvara
