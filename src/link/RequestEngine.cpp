#include "link/RequestEngine.h"

#include <algorithm>
#include <limits>

#include "link/CommLayer.h"
#include "link/HexText.h"
#include "link/ProbeTag.h"
#include "link/Texts.h"

namespace kelvara {

LinkRequest LinkRequest::hand(std::vector<uint8_t> frame) {
  const uint8_t station = frame.empty() ? 0 : frame[0];
  return {Kind::Hand, station, 0, 0, 0, std::move(frame)};
}

bool LinkRequest::readsOnly() const {
  if (kind == Kind::Hand) return frame.size() > 1 && frame[1] == 0x03;
  return kind == Kind::Read;
}

uint8_t LinkRequest::stationAsked() const {
  return kind == Kind::Hand && !frame.empty() ? frame[0] : station;
}

namespace {

QString hexOf(std::span<const uint8_t> b) {
  return BytesToHexSpaced(b.data(), b.size()).trimmed();
}

}  // namespace

RequestEngine::RequestEngine(TDevList& link) : FLink(link) {
  FDeadline.setSingleShot(true);
  QObject::connect(&FDeadline, &QTimer::timeout, &FGuard, [this] {
    if (!FActive || FJobs.empty()) return;
    const int ms = deadlineMs(FJobs.front());
    withdraw(FJobs.front());
    LinkResult r;
    r.outcome = LinkOutcome::Deadline;
    r.error = ZhEn(FLink.words().english(), "%1 毫秒内没有结果", "no result within %1 ms").arg(ms);
    finishHead(std::move(r));
  });
  FLink.OnCommandEnd = [this](const RequestEnd& end) { return take(end); };
}

RequestEngine::~RequestEngine() {
  FLink.OnCommandEnd = nullptr;
  cancelAll();
}

uint32_t RequestEngine::submit(LinkRequest request, const RequestOptions& options, Done done) {
  Job job;
  job.id = ++FNextId;
  job.request = std::move(request);
  job.options = options;
  job.options.retries = std::max(0, options.retries);
  job.done = std::move(done);
  FJobs.push_back(std::move(job));
  const uint32_t id = FJobs.back().id;
  ++FInSubmit;
  if (!FActive) startHead();
  --FInSubmit;
  if (!FDeferred.empty()) QTimer::singleShot(0, &FGuard, [this] { deliverDeferred(); });
  return id;
}

void RequestEngine::cancel(uint32_t id) {
  const auto it = std::find_if(FJobs.begin(), FJobs.end(), [id](const Job& j) { return j.id == id; });
  if (it == FJobs.end()) return;
  if (it == FJobs.begin() && FActive) {
    withdraw(*it);
    FDeadline.stop();
    FActive = false;
    FJobs.pop_front();
    if (!FJobs.empty()) startHead();
    return;
  }
  FJobs.erase(it);
}

void RequestEngine::cancelAll() {
  if (FActive && !FJobs.empty()) withdraw(FJobs.front());
  FDeadline.stop();
  FActive = false;
  FJobs.clear();
  FDeferred.clear();
}

int RequestEngine::deadlineMs(const Job& job) const {
  // A try takes at most a period and a rest: the wait for its turn (or the
  // settling after the try before it, longer on a line that answered late)
  // and the wait for its answer.
  const int tries = (job.options.sendOnce ? 0 : job.options.retries - job.failures) + 1;
  const int64_t ms = int64_t{tries} * (FLink.SendMs() + FLink.settleMs()) + std::max(0, job.options.deadlineSlackMs);
  return static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
}

void RequestEngine::startHead() {
  if (FJobs.empty()) return;
  FActive = true;
  Job& job = FJobs.front();
  FDeadline.start(deadlineMs(job));
  queueTry(job);
}

void RequestEngine::queueTry(Job& job) {
  job.ticket = ++FNextTicket;
  if (job.ticket == 0) job.ticket = ++FNextTicket;  // 0 names the program's own items
  const LinkRequest& q = job.request;
  bool queued = false;
  switch (q.kind) {
    case LinkRequest::Kind::Read:
    case LinkRequest::Kind::Write: {
      CommandItem item =
          CommandItem::Single(q.station, q.kind == LinkRequest::Kind::Read ? 0x03 : 0x06, q.reg,
                              q.kind == LinkRequest::Kind::Read ? q.count : static_cast<uint16_t>(q.value & 0xFFFF),
                              job.options.refusalExpected ? kProbeTag : 0);
      item.ticket = job.ticket;
      queued = FLink.comm().QueueTicketed(item);
      break;
    }
    case LinkRequest::Kind::Write32: {
      CommandItem item = CommandItem::Write32(q.station, q.reg, q.value, 0);
      item.ticket = job.ticket;
      queued = FLink.comm().QueueTicketed(item);
      break;
    }
    case LinkRequest::Kind::Hand: queued = FLink.queueHandFrame(q.frame, job.ticket); break;
  }
  job.waitingForRoom = !queued;
  if (queued && job.options.atOnce) FLink.sendSoon();
}

void RequestEngine::withdraw(const Job& job) {
  if (job.request.kind == LinkRequest::Kind::Hand)
    FLink.withdrawHandFrame(job.ticket);
  else
    FLink.comm().WithdrawTicketed(job.ticket);
}

QString RequestEngine::portFailureText() const {
  const CommLayer& comm = FLink.comm();
  const QString e = comm.port() ? comm.port()->errorString() : QString();
  return QStringLiteral("%1 failed: %2")
      .arg(comm.serialSettings.portName, !e.isEmpty()        ? e
                                         : comm.isPortOpen() ? QStringLiteral("write failed")
                                                             : QStringLiteral("port closed"));
}

QString RequestEngine::portFailureWords(bool inFlight) const {
  const FrameWords words = FLink.words();
  // The try that was out when the port failed is lost with it.
  if (inFlight && FLink.lostWithLine()) return FLink.lastReport().words;
  const CommLayer& comm = FLink.comm();
  if (comm.port() && !comm.port()->errorString().isEmpty())
    return words.portFailed(comm.port()->errorWords(words.english()));
  return words.portFailed(PortErrorWords(
      comm.isPortOpen() ? QStringLiteral("write failed") : QStringLiteral("port closed"), words.english()));
}

bool RequestEngine::take(const RequestEnd& end) {
  if (end.end == CommandEnd::LineFailed) {
    failAll(LinkOutcome::PortFailed, portFailureText());
    return false;
  }
  // Every request that ends frees a place in the command queue.
  if (FActive && !FJobs.empty() && FJobs.front().waitingForRoom) queueTry(FJobs.front());
  if (end.request.ticket == 0) return takeWatched(end);
  // The engine's callers tell a refusal in their own words, but not in the
  // program's banner: the link reports it as it always did, unless the
  // caller expected it.
  if (!FActive || FJobs.empty() || end.request.ticket != FJobs.front().ticket) return false;
  const bool expected = end.end == CommandEnd::Refused && FJobs.front().options.refusalExpected;
  takeOwn(FJobs.front(), end);
  return expected;
}

bool RequestEngine::takeWatched(const RequestEnd& end) {
  const SentRequest& q = end.request;
  const auto it = std::find_if(FWatches.begin(), FWatches.end(), [&](const Watch& w) {
    return w.station == q.station && w.function == q.function && w.reg == q.reg;
  });
  if (it == FWatches.end()) return false;
  // Forgotten before the call: the watcher may watch the same request again.
  const Watcher watcher = std::move(it->watcher);
  FWatches.erase(it);
  return watcher && watcher(end);
}

void RequestEngine::watch(uint8_t station, uint8_t function, uint16_t reg, Watcher watcher) {
  FWatches.push_back({station, function, reg, std::move(watcher)});
}

void RequestEngine::takeOwn(Job& job, const RequestEnd& end) {
  const LinkRequest& q = job.request;
  static const LinkAnswer kNoAnswer;
  const LinkAnswer& a = end.answer ? *end.answer : kNoAnswer;
  switch (end.end) {
    case CommandEnd::Answered: {
      ++job.tries;
      // A read whose answer may be another request's has read nothing: it
      // is asked again while tries are left. (A write's echo names the
      // write, so it stands.)
      if (q.kind == LinkRequest::Kind::Read && a.doubtful()) {
        retryOrFail(
            job, LinkOutcome::Unexpected,
            ZhEn(FLink.words().english(), "可疑的应答已搁置：%1", "doubtful answer set aside: %1").arg(hexOf(a.frame)),
            FLink.words().doubtful(end.request.wire, a.frame, a.doubt));
        return;
      }
      LinkResult r;
      r.outcome = LinkOutcome::Answered;
      // The link took it as this read's answer: station, function and a
      // byte count of two per register asked for.
      if (q.kind == LinkRequest::Kind::Read)
        r.words.assign(a.words.begin(), a.words.begin() + std::min<size_t>(a.words.size(), q.count));
      else if (q.kind == LinkRequest::Kind::Hand)
        r.answer = a.frame;
      finishHead(std::move(r));
      return;
    }
    case CommandEnd::Refused: {
      ++job.tries;
      LinkResult r;
      r.outcome = LinkOutcome::Refused;
      r.exception = a.exception;
      r.error = ExceptionText(r.exception, FLink.words().english());
      r.said = FLink.words().refused(end.request.wire, a.frame);
      if (q.kind == LinkRequest::Kind::Hand) r.answer = a.frame;
      finishHead(std::move(r));
      return;
    }
    case CommandEnd::BadCrc: {
      ++job.tries;
      const bool en = FLink.words().english();
      const QString error = ZhEn(en, "应答校验（CRC）错误：%1", "bad CRC in answer: %1").arg(hexOf(a.frame));
      const QString said = FLink.words().badCrc(end.request.wire, a.frame);
      if (!q.readsOnly()) {
        // The drive answered: the write was most likely carried out, and a
        // second one is not what was asked for.
        LinkResult r;
        r.outcome = LinkOutcome::BadCrc;
        r.error = error + ZhEn(en, "（可能已写入）", " (the write may have been carried out)");
        r.said = said;
        finishHead(std::move(r));
        return;
      }
      retryOrFail(job, LinkOutcome::BadCrc, error, said);
      return;
    }
    case CommandEnd::Lost: {
      ++job.tries;
      const bool en = FLink.words().english();
      // Bytes that answered nothing came while it waited: that is told.
      if (!end.unexpected.empty())
        retryOrFail(job, LinkOutcome::Unexpected,
                    ZhEn(en, "意外的应答：%1", "unexpected answer: %1").arg(hexOf(end.unexpected)),
                    FLink.words().notAnswer(end.request.wire, end.unexpected));
      else
        retryOrFail(job, LinkOutcome::Timeout,
                    ZhEn(en, "超时：站号 %1 在 %2 毫秒内没有应答", "timeout: no answer from station %1 within %2 ms")
                        .arg(q.stationAsked())
                        .arg(FLink.SendMs()),
                    // The link has just told the lost answer in words.
                    FLink.lastReport().problem == LinkProblem::Lost ? FLink.lastReport().words : QString());
      return;
    }
    case CommandEnd::Withdrawn: {
      // Nothing went out: the user stopped the drive first. Not tried again.
      LinkResult r;
      r.outcome = LinkOutcome::Withdrawn;
      r.error = ZhEn(FLink.words().english(), "未发送：站号 %1 的停止命令已取代它",
                     "not sent: a stop of station %1 took its place")
                    .arg(q.stationAsked());
      r.said = ZhEn(FLink.words().english(), "未发送：该变频器的停止命令已取代它",
                    "not sent: the drive's stop took its place");
      finishHead(std::move(r));
      return;
    }
    case CommandEnd::LineFailed: return;
  }
}

void RequestEngine::retryOrFail(Job& job, LinkOutcome outcome, const QString& error, const QString& said) {
  if (job.failures < job.options.retries && !job.options.sendOnce) {
    ++job.failures;
    // After a timeout the link settles before the next request; after a
    // broken answer it waits for the period to end.
    FDeadline.start(deadlineMs(job));
    queueTry(job);
    return;
  }
  LinkResult r;
  r.outcome = outcome;
  // A command whose echo did not come may have been carried out: it is not
  // sent again, and that is said.
  r.error = job.options.sendOnce && !job.request.readsOnly() && outcome != LinkOutcome::BadCrc
                ? error + ZhEn(FLink.words().english(), "（命令只发送一次：可能已执行）",
                               " (a command goes out once: it may have been carried out)")
                : error;
  r.said = said;
  finishHead(std::move(r));
}

void RequestEngine::finishHead(LinkResult result) {
  if (FJobs.empty()) return;
  FDeadline.stop();
  Job job = std::move(FJobs.front());
  FJobs.pop_front();
  FActive = false;
  result.tries =
      job.tries + (result.outcome == LinkOutcome::Deadline && job.ticket != 0 && FLink.inFlightTicket() == job.ticket);
  deliver(std::move(job.done), std::move(result));
  if (!FActive && !FJobs.empty()) startHead();
}

void RequestEngine::failAll(LinkOutcome outcome, const QString& error) {
  if (FJobs.empty()) return;
  // The try in flight went out, though nothing came of it.
  const uint32_t out = FLink.inFlightTicket();
  if (FActive) withdraw(FJobs.front());
  FDeadline.stop();
  std::deque<Job> jobs;
  jobs.swap(FJobs);
  FActive = false;
  for (Job& job : jobs) {
    LinkResult r;
    r.outcome = outcome;
    r.error = error;
    r.tries = job.tries + (out != 0 && job.ticket == out);
    if (outcome == LinkOutcome::PortFailed) r.said = portFailureWords(out != 0 && job.ticket == out);
    deliver(std::move(job.done), std::move(r));
  }
  if (!FActive && !FJobs.empty()) startHead();
}

void RequestEngine::deliver(Done done, LinkResult result) {
  if (!done) return;
  if (FInSubmit > 0) {
    FDeferred.emplace_back(std::move(done), std::move(result));
    return;
  }
  done(result);
}

void RequestEngine::deliverDeferred() {
  std::vector<std::pair<Done, LinkResult>> due;
  due.swap(FDeferred);
  for (auto& [done, result] : due) done(result);
}

}  // namespace kelvara
