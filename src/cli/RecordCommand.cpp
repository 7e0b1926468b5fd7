#include "cli/RecordCommand.h"

#include <QElapsedTimer>
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <set>

#include "cli/CliLink.h"
#include "cli/CliRunner.h"
#include "device/DeviceClass.h"
#include "link/ValueFormat.h"
#include "link/WholeFile.h"
#include "paramedit/ParamValue.h"
#include "paramlist/ParameterList.h"
#include "scope/Recorder.h"

namespace kelvara::cli {

namespace {

// Registers a recording's read may take along between two it needs.
constexpr int kMostBridgedRegisters = 4;
// Failures of a recording told one by one before they are only counted.
constexpr int kToldFailures = 10;

// Ctrl-C (or a termination request) while recording: the recording ends
// and keeps what it has instead of the process dying with it.
class StopOnInterrupt {
 public:
  StopOnInterrupt() {
    FStop = 0;
    FOldInt = std::signal(SIGINT, &StopOnInterrupt::handle);
    FOldTerm = std::signal(SIGTERM, &StopOnInterrupt::handle);
  }
  ~StopOnInterrupt() {
    std::signal(SIGINT, FOldInt);
    std::signal(SIGTERM, FOldTerm);
  }
  static bool requested() { return FStop != 0; }

 private:
  static void handle(int) { FStop = 1; }
  static inline volatile std::sig_atomic_t FStop = 0;
  void (*FOldInt)(int);
  void (*FOldTerm)(int);
};

// Where the CSV lines go: standard output as they come, or a file written
// whole when the recording ends (or not at all).
class CsvSink {
 public:
  CsvSink(QTextStream& out, const QString& file) : FOut(out) {
    if (!file.isEmpty()) FFile = std::make_unique<WholeFileWriter>(file);
  }
  bool open(QString* error) { return !FFile || FFile->open(error); }
  void line(const QString& text) {
    if (!FFile) {
      FOut << text << '\n';
      FOut.flush();
      return;
    }
    // A failed write is kept by the writer and told by the commit.
    FFile->write((text + QLatin1Char('\n')).toUtf8());
  }
  bool finish(QString* error) { return !FFile || FFile->commit(error); }

 private:
  QTextStream& FOut;
  std::unique_ptr<WholeFileWriter> FFile;
};

class RecordSession {
 public:
  RecordSession(const CliRequest& r, CliLink& cli, TDeviceClass& drive, QTextStream& out, QTextStream& err)
      : R(r), Cli(cli), Drive(drive), Out(out), Err(err) {}

  int run() {
    if (const int rc = setUpChannels(); rc != kExitOk) return rc;
    if (!R.trigger.isEmpty())
      if (const int rc = setUpTrigger(); rc != kExitOk) return rc;
    planReads();
    if (!R.trigger.isEmpty()) return runTriggered();
    CsvSink csv(Out, R.file);
    QString error;
    if (!csv.open(&error)) return fail(kExitCommFailure, error);
    csv.line(headerLine());

    StopOnInterrupt interrupt;
    QElapsedTimer progress;
    progress.start();
    Rec.start();
    const int64_t endUs = Rec.startedAt() + int64_t{R.seconds} * 1000000;
    // Each read waits for its answer or its timeout (and the settling after
    // it), so rounds come as fast as the line allows and no faster, answered
    // or not.
    while (Rec.now() < endUs && !StopOnInterrupt::requested() && !Cli.portFailed()) {
      Rec.take(readRound());
      csv.line(rowLine(Rec.lastSlot()));
      if (progress.elapsed() >= 1000) {
        Err << "recording: " << (Rec.now() - Rec.startedAt()) / 1000000 << " s of " << R.seconds << " s, "
            << Rec.taken() << " samples, " << FLost << " reads lost" << Qt::endl;
        progress.restart();
      }
    }
    Rec.stop();
    // A late answer after the last round may have taken its place.
    if (Rec.taken() > 0 && !Cli.confirm(FLastRound)) {
      fail(kExitCommFailure, LateAnswersWords(Cli) + QStringLiteral(": the last round may hold other reads' values"));
      ++FLost;
    }
    const double seconds = static_cast<double>(Rec.now() - Rec.startedAt()) / 1e6;
    Err << "recorded " << Rec.taken() << " samples in " << QString::number(seconds, 'f', 1) << " s ("
        << QString::number(seconds > 0 ? static_cast<double>(Rec.taken()) / seconds : 0.0, 'f', 1) << " per second)"
        << (FLost ? QStringLiteral(", %1 reads lost").arg(FLost) : QString()) << Qt::endl;
    // The file appears whole or not at all; a write that failed on the way
    // (a full disk) leaves no file, and says so.
    if (!csv.finish(&error)) return fail(kExitCommFailure, error);
    return FLost ? kExitCommFailure : kExitOk;
  }

 private:
  int fail(int code, const QString& line) {
    Err << "kelvara-cli: " << line << Qt::endl;
    return code;
  }

  // The recorder's channels are the codes, in order: each its own
  // definition, read in the drive's units (scale 1).
  int setUpChannels() {
    ScopeChannels none;
    none.shown = {false, false, false, false};
    Rec.setChannels(none);
    for (const QString& code : R.codes) {
      const int i = Drive.findVL(QStringLiteral("FNo"), code.trimmed().toUpper());
      if (i == kNotFound) return fail(kExitUsage, QStringLiteral("no parameter %1 for type %2").arg(code, R.typeKey));
      addChannel(Drive.vL[static_cast<size_t>(i)]);
    }
    return kExitOk;
  }

  void addChannel(const TValRec& d) {
    const int c = channelCount();
    Rec.definitions().push_back({d.FNo, d.uni, d.dot, d.a, 1, 2});
    ScopeChannels channels = Rec.channels();
    channels.shown[static_cast<size_t>(c)] = true;
    channels.defIndex[static_cast<size_t>(c)] = c;
    Rec.setChannels(channels);
    Rec.setWide(c, ParamRegisterCount(d.dot) == 2);
  }

  int channelCount() const { return static_cast<int>(Rec.definitions().size()); }

  // The trigger of the command line. A level trigger's parameter is a
  // channel: one of the codes, or one more when there is room; a fault or
  // run->stop trigger reads the register the drive reports it in.
  int setUpTrigger() {
    TriggerSettings t;
    QString code, why;
    if (!ParseTriggerText(R.trigger, t, code, &why)) return fail(kExitUsage, why);
    t.mode = R.captures > 1 ? TriggerMode::Normal : TriggerMode::Single;
    t.prePercent = R.prePercent;
    t.hysteresis = R.hysteresis;
    if (t.source == TriggerSource::Level) {
      const int i = Drive.findVL(QStringLiteral("FNo"), code.trimmed().toUpper());
      if (i == kNotFound) return fail(kExitUsage, QStringLiteral("no parameter %1 for type %2").arg(code, R.typeKey));
      const TValRec& d = Drive.vL[static_cast<size_t>(i)];
      int channel = 0;
      while (channel < channelCount() && Rec.definitionOf(channel).Addr != d.a) ++channel;
      if (channel == channelCount()) {
        if (channel == kScopeChannels)
          return fail(kExitUsage,
                      QStringLiteral("the trigger's %1 is not one of the %2 codes recorded").arg(d.FNo).arg(channel));
        addChannel(d);
      }
      t.channel = channel;
      FTriggerName = TriggerText(t, d.FNo, d.uni, true);
    } else {
      FWatchReg = WatchedRegister(t, Drive.traits());
      FTriggerName = TriggerText(t, QString(), QString(), true);
    }
    Rec.setTrigger(t);
    Rec.setCaptureLength(R.captureSamples);
    Rec.onCapture = [this](const ScopeCapture& c) { FCaptured.push_back(c); };
    return kExitOk;
  }

  // A triggered recording: rounds are taken until the captures asked for
  // are made, the time is up or Ctrl-C; each capture is written as it is
  // made, and one in progress when the recording ends as far as it got.
  int runTriggered() {
    StopOnInterrupt interrupt;
    if (!R.samplesGiven) fitCaptureInTime();
    QElapsedTimer progress;
    progress.start();
    Rec.start();
    const int64_t endUs = Rec.startedAt() + int64_t{R.seconds} * 1000000;
    int code = kExitOk;
    TriggerState before = Rec.triggerState();
    while (Rec.recording() && Rec.captures() < R.captures && Rec.now() < endUs && !StopOnInterrupt::requested() &&
           !Cli.portFailed()) {
      Rec.take(readRound());
      if (Rec.triggerState() == TriggerState::Triggered && before != TriggerState::Triggered)
        Err << "triggered by " << FTriggerName << " at " << secondsText(Rec.now() - Rec.startedAt()) << " s (capture "
            << Rec.captures() + 1 << " of " << R.captures << ")" << Qt::endl;
      before = Rec.triggerState();
      for (const ScopeCapture& c : FCaptured) code = std::max(code, writeCapture(c));
      FCaptured.clear();
      if (progress.elapsed() >= 1000) {
        Err << stateText(Rec.triggerState()) << ": " << (Rec.now() - Rec.startedAt()) / 1000000 << " s of " << R.seconds
            << " s, " << Rec.taken() << " samples, " << Rec.captures() << " of " << R.captures << " captures, " << FLost
            << " reads lost" << Qt::endl;
        progress.restart();
      }
    }
    Rec.stop();
    const std::optional<ScopeCapture> rest = Rec.cutShort();
    if (rest) code = std::max(code, writeCapture(*rest));
    const double seconds = static_cast<double>(Rec.now() - Rec.startedAt()) / 1e6;
    Err << "recorded " << Rec.taken() << " samples in " << QString::number(seconds, 'f', 1) << " s, " << Rec.captures()
        << " of " << R.captures << " captures" << (FLost ? QStringLiteral(", %1 reads lost").arg(FLost) : QString())
        << Qt::endl;
    if (Rec.captures() < R.captures) {
      const QString why = StopOnInterrupt::requested() ? QStringLiteral("interrupted")
                          : Cli.portFailed()           ? QStringLiteral("the port failed")
                                                       : QStringLiteral("the time ran out");
      // A capture the end cut short was written as far as it got: said as
      // such, never as nothing captured.
      if (rest)
        return fail(
            kExitCommFailure,
            QStringLiteral("%1 during capture %2 of %3: written cut short").arg(why).arg(rest->number).arg(R.captures));
      if (Rec.captures() == 0)
        return fail(kExitCommFailure, QStringLiteral("%1 before %2 came: nothing captured").arg(why, FTriggerName));
      return fail(kExitCommFailure,
                  QStringLiteral("%1 after %2 of %3 captures").arg(why).arg(Rec.captures()).arg(R.captures));
    }
    return code;
  }

  // Without --samples a capture holds what fits in --seconds at the pace
  // of one round, timed here (at most the usual 1000): a capture longer
  // than the time given could only ever be cut short.
  void fitCaptureInTime() {
    QElapsedTimer round;
    round.start();
    readRound();
    const double roundMs = std::max(1.0, static_cast<double>(round.nsecsElapsed()) / 1e6);
    const double fits = static_cast<double>(R.seconds) * 1000.0 / roundMs;
    const int samples = static_cast<int>(std::clamp(fits, 2.0, static_cast<double>(R.captureSamples)));
    Rec.setCaptureLength(samples);
    if (samples < R.captureSamples)
      Err << "a capture of " << samples << " samples: what fits in " << R.seconds << " s at "
          << QString::number(roundMs, 'f', 1) << " ms a round (--samples sets it)" << Qt::endl;
  }

  static QString secondsText(int64_t us) { return QString::number(static_cast<double>(us) / 1e6, 'f', 3); }

  static const char* stateText(TriggerState s) {
    switch (s) {
      case TriggerState::Armed: return "armed (filling the pre-trigger share)";
      case TriggerState::Waiting: return "waiting for the trigger";
      case TriggerState::Triggered: return "triggered";
      default: return "recording";
    }
  }

  // The file of capture `number`: the --csv name itself for one capture,
  // else with the number before its extension (trip.csv: trip_1.csv ...).
  QString captureFile(int number) const {
    if (R.file.isEmpty() || R.captures == 1) return R.file;
    const qsizetype dot = R.file.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = R.file.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash + 1) return R.file + QStringLiteral("_%1").arg(number);
    return R.file.left(dot) + QStringLiteral("_%1").arg(number) + R.file.mid(dot);
  }

  // A capture as CSV: the header, then each sample with its time from the
  // trigger instant (negative before it). Several captures on standard
  // output are parted by an empty line. Says what it wrote, with the
  // sampling interval, on standard error.
  int writeCapture(const ScopeCapture& c) {
    const QString file = captureFile(c.number);
    if (file.isEmpty() && c.number > 1) Out << '\n';
    CsvSink csv(Out, file);
    QString error;
    if (!csv.open(&error)) return fail(kExitCommFailure, error);
    csv.line(headerLine());
    int gaps = 0;
    for (int k = 0; k < c.size(); ++k) {
      const auto at = static_cast<size_t>(k);
      QString line = QString::number(static_cast<double>(c.timesUs[at]) / 1000.0, 'f', 3);
      for (int ch = 0; ch < channelCount(); ++ch) {
        line += QLatin1Char(',');
        const auto i = static_cast<size_t>(ch);
        if ((c.missing[at] >> ch) & 1) {
          ++gaps;
          continue;
        }
        const uint16_t dot = Rec.definitionOf(ch).dot;
        const uint16_t high = c.high[i].empty() ? 0 : c.high[i][at];
        line += CsvField(ParamValueText(ParamRawFromWords(c.low[i][at], high, dot), dot));
      }
      csv.line(line);
    }
    if (!csv.finish(&error)) return fail(kExitCommFailure, error);
    double shortest = 0, longest = 0;
    for (size_t k = 1; k < c.timesUs.size(); ++k) {
      const double d = static_cast<double>(c.timesUs[k] - c.timesUs[k - 1]) / 1000.0;
      shortest = k == 1 ? d : std::min(shortest, d);
      longest = std::max(longest, d);
    }
    Err << "capture " << c.number << ": " << FTriggerName << " at " << secondsText(c.triggerAtUs - Rec.startedAt())
        << " s, " << c.triggerIndex << " samples before the trigger and " << c.size() - c.triggerIndex
        << " from it, sampling interval " << QString::number(c.intervalMs(), 'f', 1) << " ms ("
        << QString::number(shortest, 'f', 1) << " to " << QString::number(longest, 'f', 1) << ")"
        << (file.isEmpty() ? QString() : QStringLiteral(", written to %1").arg(file)) << Qt::endl;
    if (!c.complete)
      return fail(kExitCommFailure, QStringLiteral("capture %1 cut short: %2 of %3 samples from the trigger")
                                        .arg(c.number)
                                        .arg(c.size() - c.triggerIndex)
                                        .arg(Rec.split().post));
    if (gaps)
      return fail(kExitCommFailure,
                  QStringLiteral("capture %1 has %2 values that were not read (empty cells)").arg(c.number).arg(gaps));
    return kExitOk;
  }

  // The registers the channels need, in as few reads as they allow: a read
  // goes on over a short gap of registers the drive defines (a few more
  // words cost less than another request), never over one it may refuse.
  void planReads() {
    std::set<uint16_t> regs;
    for (int c = 0; c < channelCount(); ++c)
      for (int k = 0; k < (Rec.wide(c) ? 2 : 1); ++k) regs.insert(static_cast<uint16_t>(Rec.definitionOf(c).Addr + k));
    if (FWatchReg) regs.insert(*FWatchReg);
    const auto bridges = [this](int from, int to) {
      if (to - from > kMostBridgedRegisters) return false;
      for (int r = from; r < to; ++r)
        if (Drive.getAddrInd(static_cast<uint16_t>(r)) == kNotFound) return false;
      return true;
    };
    for (const uint16_t r : regs) {
      if (!FReads.empty()) {
        ReadBlock& last = FReads.back();
        const int next = last.reg + last.count;
        if (r - last.reg < kMaxReadCount && bridges(next, r)) {
          last.count = r - last.reg + 1;
          continue;
        }
      }
      FReads.push_back({r, 1});
    }
  }

  QString codeOf(uint16_t reg) {
    const int i = Drive.getAddrInd(reg);
    const TValRec* d = i == kNotFound ? nullptr : &Drive.vL[static_cast<size_t>(i)];
    return d && !d->FNo.isEmpty() ? d->FNo : regText(reg);
  }

  // One round: every read once, in register order. A lost read leaves its
  // channels without a value in the sample.
  ScopeSample readRound() {
    std::map<uint16_t, uint16_t> words;
    const CliLink::Mark mark = Cli.mark();
    for (const ReadBlock& b : FReads) {
      const LinkResult r = Cli.run(LinkRequest::read(R.station, b.reg, static_cast<uint16_t>(b.count)));
      if (r.ok() && r.words.size() == static_cast<size_t>(b.count)) {
        for (int k = 0; k < b.count; ++k) words[static_cast<uint16_t>(b.reg + k)] = r.words[static_cast<size_t>(k)];
        continue;
      }
      // The first failures are told; after that they are counted.
      if (FLost < kToldFailures || r.outcome == LinkOutcome::PortFailed)
        fail(kExitCommFailure, QStringLiteral("reading %1: %2").arg(codeOf(b.reg), r.error));
      if (++FLost == kToldFailures) Err << "kelvara-cli: further failures are counted, not told" << Qt::endl;
      if (Cli.portFailed()) break;
    }
    // A late answer came during the round: what it read may be another
    // read's answer, so none of it is taken.
    if (!words.empty() && Cli.doubted(mark)) {
      if (FLost < kToldFailures) fail(kExitCommFailure, LateAnswersWords(Cli) + QStringLiteral(": a round left empty"));
      if (++FLost == kToldFailures) Err << "kelvara-cli: further failures are counted, not told" << Qt::endl;
      words.clear();
    }
    FLastRound = Cli.mark();
    ScopeSample sample;
    for (int c = 0; c < channelCount(); ++c) {
      const uint16_t a = Rec.definitionOf(c).Addr;
      const auto low = words.find(a);
      const auto high = words.find(static_cast<uint16_t>(a + 1));
      if (low == words.end() || (Rec.wide(c) && high == words.end())) {
        sample.missing |= static_cast<uint8_t>(1u << c);
        continue;
      }
      sample.low[static_cast<size_t>(c)] = low->second;
      if (Rec.wide(c)) sample.high[static_cast<size_t>(c)] = high->second;
    }
    if (FWatchReg)
      if (const auto w = words.find(*FWatchReg); w != words.end()) sample.watch = w->second;
    return sample;
  }

  QString headerLine() const {
    QString line = QStringLiteral("time_ms");
    for (const TOsc_Rec& d : Rec.definitions())
      line +=
          QLatin1Char(',') + CsvField(d.unit1.isEmpty() ? d.name1 : QStringLiteral("%1 (%2)").arg(d.name1, d.unit1));
    return line;
  }

  // A sample of the ring as a CSV line: its time from the start in
  // milliseconds, then each value as the single editor shows it (empty
  // when it was not read).
  QString rowLine(int slot) const {
    QString line = QString::number(static_cast<double>(Rec.timeAt(slot) - Rec.startedAt()) / 1000.0, 'f', 3);
    for (int c = 0; c < channelCount(); ++c) {
      line += QLatin1Char(',');
      if (Rec.missingAt(c, slot)) continue;
      const uint16_t dot = Rec.definitionOf(c).dot;
      line += CsvField(ParamValueText(ParamRawFromWords(Rec.ring().at(c, slot), Rec.highAt(c, slot), dot), dot));
    }
    return line;
  }

  const CliRequest& R;
  CliLink& Cli;
  TDeviceClass& Drive;
  QTextStream& Out;
  QTextStream& Err;
  ScopeRecorder Rec;
  std::vector<ReadBlock> FReads;
  int64_t FLost = 0;
  CliLink::Mark FLastRound;             // after the last round taken
  std::optional<uint16_t> FWatchReg;    // a fault or run->stop trigger's register
  QString FTriggerName;                 // "D0.04>12.5 A", "fault"
  std::vector<ScopeCapture> FCaptured;  // made by the last round, to be written
};

}  // namespace

int RunRecord(const CliRequest& request, CliLink& cli, TDeviceClass& drive, QTextStream& out, QTextStream& err) {
  return RecordSession(request, cli, drive, out, err).run();
}

}  // namespace kelvara::cli
