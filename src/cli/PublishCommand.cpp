/*
 * Publishes the telemetry of an installation's drives until told to stop. A session is loaded and
 * the lines to poll are chosen. A telemetry service is started and attached to each chosen line,
 * and each line's port is kept by a PortKeeper that retries a failed port. A Qt event loop then
 * runs with a 100 ms timer that watches the stop flag and ticks the keepers once a second. On
 * stop, telemetry is stopped, polling is switched off and the failure handlers are cleared before
 * the keepers are destroyed.
 */
#include "cli/PublishCommand.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "app/AppSession.h"
#include "cli/CliRunner.h"
#include "link/PortFactory.h"
#include "link/PortKeeper.h"
#include "link/Texts.h"
#include "telemetry/TelemetryService.h"

namespace kelvara::cli {

namespace {

// The local time that starts every progress line written to err.
QString now() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

int RunPublish(const CliRequest& r, const QString& programFolder, QTextStream& err, const std::atomic<bool>* stop) {
  AppSession session(programFolder);
  session.startLogic();
  // English is used when either the command line or the installation's settings ask for it.
  const bool en = r.english || session.settings.English;
  const auto say = [&err](const QString& text) { err << now() << ' ' << text << Qt::endl; };

  TelemetrySettings settings = ReadTelemetrySettings(session.settingsFile());
  settings.broker = r.broker;
  settings.prefix = r.topic;
  // A period is taken only when one was given, and one below kMinPeriodMs is raised to it.
  if (r.periodGiven) settings.periodMs = std::max<int>(r.periodMs, TelemetrySettings::kMinPeriodMs);

  // The lines to poll: every present one, or line N alone.
  std::vector<SessionLine*> chosen;
  for (const auto& line : session.lines) {
    const bool wanted = line->present && (r.line == 0 || line->number() == r.line);
    if (wanted)
      chosen.push_back(line.get());
    else
      line->devices->setTimeEnable(false);
  }
  int drives = 0;
  for (SessionLine* line : chosen) drives += line->devices->DeviceCount();
  // Nothing to publish is a failure, with one message for a missing line and another for lines
  // without drives.
  if (chosen.empty() || drives == 0) {
    err << "kelvara-cli: "
        << (chosen.empty() ? ZhEn(en, "安装中没有线路 %1", "the installation has no line %1").arg(r.line)
                           : ZhEn(en, "所选线路上没有变频器可发布", "no drives to publish on the lines chosen"))
        << Qt::endl;
    return kExitCommFailure;
  }

  TelemetryService telemetry(session.database, TelemetryQueueFile(programFolder), en);
  telemetry.problem = [&](const QString& text) { say(text); };
  // Each change of the connection; the count of waiting events only while
  // the broker is away (while connected it comes and goes with every event).
  std::optional<TelemetryStatus> told;
  // A status is told only when its state or reason changes. While the broker is Down, a change in
  // the queued count is told as well.
  telemetry.statusChanged = [&](const TelemetryStatus& s) {
    if (told && told->state == s.state && told->reason == s.reason &&
        (s.state != TelemetryState::Down || told->queued == s.queued))
      return;
    told = s;
    say(s.text(en));
  };
  QString error;
  if (!telemetry.start(settings, &error)) {
    err << "kelvara-cli: " << error << Qt::endl;
    return kExitCommFailure;
  }

  // Each line's port, kept open: a line that fails is tried again every
  // second and its polling goes on when it is back.
  std::vector<std::unique_ptr<PortKeeper>> keepers;
  for (SessionLine* line : chosen) {
    CommLayer& comm = line->comm;
    auto keeper = std::make_unique<PortKeeper>(comm, *line->devices);
    PortKeeper* k = keeper.get();
    // The handler holds the raw keeper pointer, which stays valid because keepers owns the keeper
    // until the handler is cleared below.
    line->devices->OnPortFailure = [k, say, line, en](const QString& why) {
      say(ZhEn(en, "线路 %1：%2", "line %1: %2").arg(line->number()).arg(why));
      k->lineFailed(why);
    };
    comm.setPort(CreateSerialPort(comm.serialSettings.portName, session.programFolder()));
    // A port that will not open does not end the command: the keeper is marked failed and retries
    // it.
    if (!comm.port()->open(comm.serialSettings)) {
      say(ZhEn(en, "线路 %1：无法打开 %2（%3），每秒重试", "line %1: cannot open %2 (%3), tried again every second")
              .arg(line->number())
              .arg(comm.serialSettings.portName, comm.port()->errorString()));
      k->lineFailed(comm.port()->errorString());
    }
    say(ZhEn(en, "线路 %1（%2）：%3 台变频器，发布到 %4 的 %5/%1/…",
             "line %1 (%2): %3 drives, published to %4 as %5/%1/…")
            .arg(line->number())
            .arg(comm.serialSettings.portName)
            .arg(line->devices->DeviceCount())
            .arg(MaskedBrokerUrl(settings.broker), settings.prefix));
    telemetry.attach(*line->devices, line->number());
    keepers.push_back(std::move(keeper));
  }

  QEventLoop loop;
  QTimer watch;
  int64_t lastTick = 0;
  // The timer fires every 100 ms, so a stop request is noticed within about that time. Because
  // lastTick starts at 0, the keepers are ticked on the first firing and then at most once a
  // second.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (stop && stop->load()) loop.quit();
    const int64_t t = QDateTime::currentMSecsSinceEpoch();
    if (t - lastTick < 1000) return;
    lastTick = t;
    for (auto& k : keepers)
      if (k->tick()) say(k->statusText(en));
  });
  watch.start(100);
  loop.exec();

  say(ZhEn(en, "停止：发布离线状态", "stopping: publishing offline"));
  telemetry.stop(3000);
  // The handlers are cleared before keepers.clear(), so no port failure can call into a destroyed
  // keeper.
  for (SessionLine* line : chosen) {
    line->devices->setTimeEnable(false);
    line->devices->OnPortFailure = nullptr;
  }
  keepers.clear();
  return kExitOk;
}

}  // namespace kelvara::cli
