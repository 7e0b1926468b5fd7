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

EventQueue::EventQueue(QString file, int bound, bool english)
    : FFile(std::move(file)), FBound(std::max(1, bound)), FEnglish(english) {
  if (!FFile.isEmpty()) FWriter = std::thread([this] { writerLoop(); });
}

EventQueue::~EventQueue() {
  if (!FWriter.joinable()) return;
  {
    std::lock_guard lock(FMutex);
    FQuit = true;
  }
  FWake.notify_all();
  FWriter.join();
}

QByteArray EventQueue::Serialize(const std::deque<Event>& events) {
  QJsonArray list;
  for (const Event& e : events)
    list.append(QJsonObject{{QStringLiteral("seq"), static_cast<qint64>(e.seq)},
                            {QStringLiteral("topic"), e.topic},
                            {QStringLiteral("payload"), QString::fromUtf8(e.payload)}});
  return QJsonDocument(QJsonObject{{QStringLiteral("events"), list}}).toJson(QJsonDocument::Compact);
}

bool EventQueue::load(QString* error) {
  if (FFile.isEmpty() || !QFileInfo::exists(FFile)) return true;
  QByteArray bytes;
  QString why;
  bool ok = ReadFileWhole(FFile, kMaxFileBytes, bytes, &why, FEnglish);
  std::deque<Event> taken;
  if (ok) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    const QJsonValue list = doc.object().value(QStringLiteral("events"));
    ok = doc.isObject() && list.isArray();
    const QJsonArray array = list.toArray();
    for (const QJsonValue v : array) {
      const QJsonObject o = v.toObject();
      Event e;
      e.seq = static_cast<uint64_t>(o.value(QStringLiteral("seq")).toInteger(-1));
      e.topic = o.value(QStringLiteral("topic")).toString();
      e.payload = o.value(QStringLiteral("payload")).toString().toUtf8();
      if (!v.isObject() || e.topic.isEmpty() || static_cast<int64_t>(e.seq) <= 0) {
        ok = false;
        break;
      }
      taken.push_back(std::move(e));
    }
    if (!ok) why = ZhEn(FEnglish, "无法读取 %1：内容损坏", "cannot read %1: the content is damaged").arg(FFile);
  }
  if (!ok) {
    // Kept for whoever wants to look; the queue starts anew beside it.
    const QString aside = FFile + QStringLiteral(".damaged");
    QFile::remove(aside);
    QFile::rename(FFile, aside);
    if (error)
      *error = why + ZhEn(FEnglish, "；已另存为 %1，事件队列重新开始", "; set aside as %1, the event queue starts anew")
                         .arg(aside);
    return false;
  }
  std::stable_sort(taken.begin(), taken.end(), [](const Event& a, const Event& b) { return a.seq < b.seq; });
  while (static_cast<int>(taken.size()) > FBound) taken.pop_front();
  FEvents = std::move(taken);
  FNextSeq = FEvents.empty() ? 1 : FEvents.back().seq + 1;
  return true;
}

bool EventQueue::push(const QString& topic, const QByteArray& payload) {
  bool dropped = false;
  while (static_cast<int>(FEvents.size()) >= FBound) {
    FEvents.pop_front();
    dropped = true;
  }
  FEvents.push_back({FNextSeq++, topic, payload, 0});
  save();
  return dropped;
}

bool EventQueue::acknowledged(int mid) {
  const auto it = std::find_if(FEvents.begin(), FEvents.end(), [mid](const Event& e) { return e.mid == mid; });
  if (mid == 0 || it == FEvents.end()) return false;
  FEvents.erase(it);
  save();
  return true;
}

void EventQueue::forgetHandedOver() {
  for (Event& e : FEvents) e.mid = 0;
}

void EventQueue::save() {
  if (FFile.isEmpty()) return;
  {
    std::lock_guard lock(FMutex);
    FPending = Serialize(FEvents);
  }
  FWake.notify_all();
}

void EventQueue::flush() {
  if (FFile.isEmpty()) return;
  std::unique_lock lock(FMutex);
  FIdle.wait(lock, [this] { return !FPending && !FWriting; });
}

QString EventQueue::takeSaveProblem() {
  std::lock_guard lock(FMutex);
  return std::exchange(FSaveProblem, QString());
}

void EventQueue::writerLoop() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FQuit || FPending; });
    if (!FPending) break;  // quitting with nothing left to write
    const QByteArray bytes = std::move(*FPending);
    FPending.reset();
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
  FWriting = false;
  FIdle.notify_all();
}

}  // namespace kelvara
