/*
 * Keeps the banner's message list. Plain messages are refreshed by their texts, link problems are
 * counted per kind, drive and line, and fault records are appended ready-made. A list set up with
 * forwardTo passes every entry on to another list, adding its line and prefix, and keeps none
 * itself. NextMessage walks the entries in a ring starting after the last one shown, counting down
 * each entry's showings and erasing it when they run out. Reports remember their times within one
 * minute, which RecentCount reads through the same replaceable clock.
 */
#include "link/MessageList.h"

#include <algorithm>

#include "link/HexText.h"

namespace kelvara {

QString MessageSource::UnexpectedAnswer(const uint8_t* request) {
  // Reads six bytes of the request, so the caller must pass at least that many.
  return QStringLiteral("CMD ") + BytesToHexSpaced(request, 6);
}

QString MessageSource::ReadLength(uint16_t reg) {
  // Gives four lower-case hex digits: register 0x1A gives "no find CMD Addr=001a".
  return QString::asprintf("no find CMD Addr=%.4x", reg);
}

MessageList::MessageList() {
  FList.reserve(64);
}

namespace {

constexpr qint64 kRepeatWindowMs = 60 * 1000;
// Reports remembered per entry: a tick every 10 ms is at most 6000 a minute.
constexpr size_t kMostRepeats = 6000;

}  // namespace

QString RepeatText(int times, bool english) {
  return english ? QStringLiteral("×%1 in the last minute").arg(times) : QStringLiteral("最近一分钟 ×%1").arg(times);
}

QString MessageText(const TMess& m, int recent, bool english) {
  // A fault record read from a drive has no text of its own.
  if (m.sInfo.isEmpty()) {
    // Named by its drive, so that it is never taken for another drive's
    // live fault.
    const QString drive = m.drive.isEmpty() && m.station == 0 ? QString()
                          : english ? QStringLiteral("%1 (station %2), ").arg(m.drive.trimmed()).arg(m.station)
                                    : QStringLiteral("%1（站号 %2），").arg(m.drive.trimmed()).arg(m.station);
    return english ? QStringLiteral("Fault record: %1%2 (fault code %3)").arg(drive, m.sName).arg(m.bFault)
                   : QStringLiteral("故障记录：%1%2（故障码 %3）").arg(drive, m.sName).arg(m.bFault);
  }
  if (m.sWords.isEmpty()) return m.sInfo;
  // Its words count the tries already.
  if (m.problem == LinkProblem::LineKept) return m.sWords;
  return recent > 1 ? m.sWords + QLatin1Char(' ') + RepeatText(recent, english) : m.sWords;
}

QString LineLead(int line, bool english) {
  if (line <= 1) return {};
  return english ? QStringLiteral("Line %1: ").arg(line) : QStringLiteral("线路 %1：").arg(line);
}

void MessageList::AddMessage(const QString& info, const QString& name, uint8_t fault, uint8_t type) {
  if (FTo) {
    FTo->addMessage(FPrefix + info, name, fault, type, FLine, nullptr);
    return;
  }
  addMessage(info, name, fault, type, 0, nullptr);
}

void MessageList::AddWorded(const QString& info, const QString& words, const QString& name, uint8_t type) {
  if (FTo) {
    const QString led = FPrefix + words;
    FTo->addMessage(info, name, 0, type, FLine, &led);
    return;
  }
  addMessage(info, name, 0, type, 0, &words);
}

void MessageList::addMessage(const QString& info, const QString& name, uint8_t fault, uint8_t type, int line,
                             const QString* words) {
  // The limit is checked before the text, so even an empty message clears a full list.
  if (Count() >= kMaxEntries) {
    ClearMessages();
    return;
  }
  if (info.isEmpty()) return;
  const QDateTime now = clock();
  for (TMess& m : FList) {
    // Only plain entries are matched, so a link problem with the same texts is never refreshed
    // here. A match keeps its creation time.
    if (m.problem == LinkProblem::None && m.bFault == fault && m.sName == name && m.sInfo == info && m.line == line) {
      m.ISShow = true;
      m.eTime = now;
      m.bType = type;
      if (words) m.sWords = *words;
      return;
    }
  }
  TMess m;
  m.sName = name;
  m.sInfo = info;
  m.bFault = fault;
  m.bType = type;
  m.dTime = now;
  m.eTime = now;
  m.line = line;
  if (words) m.sWords = *words;
  FList.push_back(std::move(m));
}

void MessageList::forwardTo(MessageList* list, int line, const QString& prefix) {
  FTo = list;
  FLine = line;
  FPrefix = prefix;
}

void MessageList::Report(const LinkReport& r) {
  if (FTo) {
    LinkReport led = r;
    led.line = FLine;
    // The prefix goes on the words when there are any and otherwise on the raw text, so the part
    // the banner shows is the part that is led.
    if (!led.words.isEmpty())
      led.words = FPrefix + led.words;
    else
      led.info = FPrefix + led.info;
    FTo->Report(led);
    return;
  }
  if (Count() >= kMaxEntries) {
    ClearMessages();
    return;
  }
  if (r.info.isEmpty()) return;
  const QDateTime now = clock();
  const qint64 ms = now.toMSecsSinceEpoch();
  auto it = std::find_if(FList.begin(), FList.end(), [&](const TMess& m) {
    // A report of LinkProblem::None matches nothing and always adds an entry.
    return r.problem != LinkProblem::None && m.problem == r.problem && m.station == r.station && m.line == r.line;
  });
  if (it == FList.end()) {
    TMess m;
    m.problem = r.problem;
    m.station = r.station;
    m.line = r.line;
    m.dTime = now;
    FList.push_back(std::move(m));
    it = FList.end() - 1;
  }
  TMess& m = *it;
  m.sName = r.name;
  m.sInfo = r.info;
  m.sWords = r.words;
  m.bType = r.shows;
  m.eTime = now;
  m.ISShow = true;
  // Only the last minute counts; a clock set back starts the count again.
  std::erase_if(m.repeats, [ms](qint64 t) { return t <= ms - kRepeatWindowMs || t > ms; });
  // At 6000 times the oldest is dropped, so the vector never holds more than one minute of reports
  // every 10 ms.
  if (m.repeats.size() >= kMostRepeats) m.repeats.erase(m.repeats.begin());
  m.repeats.push_back(ms);
}

int MessageList::RecentCount(const TMess& m) const {
  const qint64 ms = clock().toMSecsSinceEpoch();
  return static_cast<int>(std::count_if(m.repeats.begin(), m.repeats.end(),
                                        [ms](qint64 t) { return t > ms - kRepeatWindowMs && t <= ms; }));
}

void MessageList::Append(TMess entry) {
  if (FTo) {
    entry.line = FLine;
    if (!entry.drive.isEmpty()) entry.drive = FPrefix + entry.drive;
    if (!entry.sInfo.isEmpty()) entry.sInfo = FPrefix + entry.sInfo;
    FTo->Append(std::move(entry));
    return;
  }
  // Not counted against kMaxEntries and never merged with an existing entry.
  FList.push_back(std::move(entry));
}

bool MessageList::ClearMessages() {
  const bool had = !FList.empty();
  FList.clear();
  if (onCleared) onCleared();
  return had;
}

const TMess* MessageList::GetMessage(int index) const {
  return index >= 0 && index < Count() ? &FList[static_cast<size_t>(index)] : nullptr;
}

TMess* MessageList::GetMessage(int index) {
  return index >= 0 && index < Count() ? &FList[static_cast<size_t>(index)] : nullptr;
}

bool MessageList::NextMessage() {
  if (FList.empty()) return false;
  const int visits = Count();
  int pos = FRotation;
  for (int v = 0; v < visits; ++v) {
    ++pos;
    if (pos >= Count()) pos = 0;
    TMess& m = FList[static_cast<size_t>(pos)];
    if (!m.ISShow) continue;
    FRotation = static_cast<uint16_t>(pos);
    // Permanent entries are shown without counting down.
    if (m.bType >= kPermanent) return true;
    if (m.bType > 0) {
      // An entry with bType 1 is shown and falls to 0. The next time the rotation reaches it, it
      // is erased instead of shown.
      --m.bType;
      return true;
    }
    // Shown often enough: drop it. The entry that moves into this position is
    // skipped in this pass, as the next visit is pos + 1.
    FList.erase(FList.begin() + pos);
    if (FList.empty()) return false;
  }
  return false;
}

}  // namespace kelvara
