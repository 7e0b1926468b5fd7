#include "scope/ui/ScopeExport.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "app/AppSession.h"
#include "desktop/ui/DesktopHost.h"
#include "desktop/ui/SaveName.h"
#include "device/DeviceClass.h"
#include "link/Texts.h"
#include "link/WholeFile.h"
#include "scope/ChannelChoice.h"
#include "scope/Recorder.h"
#include "scope/ScopeCsv.h"
#include "scope/ShownWave.h"
#include "scope/TriggerFile.h"
#include "scope/WaveFile.h"
#include "scope/ui/ScopeChart.h"

namespace kelvara {

namespace {

// The CSV button: its caption, or the export's progress (percent >= 0).
QString csvButtonText(bool en, int percent) {
  if (percent < 0) return ZhEn(en, "导出CSV", "export CSV");
  return ZhEn(en, "导出CSV %1%", "export CSV %1%").arg(percent);
}

}  // namespace

QString ProposedWaveName() {
  return QStringLiteral("wave") + QDateTime::currentDateTime().toString(QStringLiteral("_yyMMdd_HHmmss"));
}

ScopeExport::ScopeExport(QWidget* window, DesktopHost& host, Sources sources)
    : QObject(window), FWindow(window), FHost(host), FSources(sources) {
  const bool en = host.english();
  BtnSaveWave = new QPushButton(ZhEn(en, "保存波形", "save wave"), window);
  BtnSaveWave->setToolTip(ZhEn(en, "保存波形文件", "Save wave recording to file"));
  BtnOpenWave = new QPushButton(ZhEn(en, "打开波形", "open wave"), window);
  BtnOpenWave->setToolTip(ZhEn(en, "打开波形文件", "Open wave recording from file"));
  // Wide enough for the export's progress, so that nothing moves meanwhile.
  BtnCsv = new QPushButton(csvButtonText(en, 100), window);
  BtnCsv->setMinimumWidth(BtnCsv->sizeHint().width());
  BtnCsv->setText(csvButtonText(en, -1));
  BtnCsv->setToolTip(ZhEn(en, "把录波导出为CSV表格文件", "Export the recording as a CSV file"));
  BtnPicture = new QPushButton(ZhEn(en, "保存图片", "save picture"), window);
  BtnPicture->setToolTip(ZhEn(en, "把图表保存为PNG图片", "Save the chart as a PNG picture"));
  for (QPushButton* b : {BtnSaveWave, BtnOpenWave, BtnCsv, BtnPicture}) b->setAutoDefault(false);
  connect(BtnSaveWave, &QPushButton::clicked, this, [this] { BtnSaveWaveClick(); });
  connect(BtnCsv, &QPushButton::clicked, this, [this] { BtnCsvClick(); });
  connect(BtnPicture, &QPushButton::clicked, this, [this] { BtnPictureClick(); });
}

ScopeExport::~ScopeExport() {
  // The threads call back into the export; they end before it.
  stop();
  delete FCsvThread;
  delete FWaveThread;
}

void ScopeExport::stop() {
  // A CSV export may take long: it is given up, the old file kept. A wave
  // file is written in one go: it is finished.
  if (FCsvThread) {
    FCsvCancel = true;
    FCsvThread->wait();
  }
  if (FWaveThread) FWaveThread->wait();
}

QThread* ScopeExport::aside(std::function<void()> work, std::function<void()> done) {
  QThread* thread = QThread::create(std::move(work));
  connect(thread, &QThread::finished, this, [thread, done = std::move(done)] {
    thread->deleteLater();
    done();
  });
  thread->start();
  return thread;
}

bool ScopeExport::haveWave() {
  if (FSources.chart.hasWave()) return true;
  tell(ZhEn(FHost.english(), "没有保存的波形！", "not have find wave！"));
  return false;
}

void ScopeExport::tell(const QString& text) {
  QMessageBox::information(FWindow, FWindow->windowTitle(), text);
}

void ScopeExport::setStatus(const QString& text) {
  FHost.setStatusText(6, text);
}

QString ScopeExport::askSaveName(const QString& filter, const QString& suffix) {
  // A wave file is the chosen name with ".dll" appended, not the file the
  // dialog would ask about.
  return AskSaveName(FWindow, FHost.session().programFolder(), filter, ProposedWaveName() + suffix, !suffix.isEmpty());
}

void ScopeExport::BtnSaveWaveClick() {
  if (!haveWave()) return;
  const QString chosen = askSaveName(QStringLiteral("*.dll"), QString());
  if (!chosen.isEmpty()) saveWave(chosen);
}

bool ScopeExport::saveWave(const QString& chosen) {
  const bool en = FHost.english();
  if (!haveWave()) return false;
  if (FWaveThread) {
    tell(ZhEn(en, "上一个波形文件还在保存，请稍候", "The previous wave file is still being saved"));
    return false;
  }
  // Always appended, also to a name that ends in ".dll" already.
  const QString path = chosen + QStringLiteral(".dll");
  // The file's bytes are taken here: the ring goes on recording while they
  // are written. The file is opened here too, so a folder that cannot take
  // it is said at once.
  struct Job {
    explicit Job(const QString& path, bool english) : out(path, english) {}
    QByteArray bytes;
    WholeFileWriter out;
    bool ok = false;
    QString error;
  };
  auto job = std::make_shared<Job>(path, en);
  const ScopeChannels channels = FSources.recorder.channels();
  QString error = WaveChannelsRefusal(channels, en);
  if (!error.isEmpty())
    error = CannotWriteText(path, error, en);
  else if (job->out.open(&error))
    job->bytes = WaveFileBytes(FSources.recorder.ring(), channels);
  if (!error.isEmpty()) {
    tell(ZhEn(en, "波形文件未能保存：%1", "The wave file was not saved: %1").arg(error));
    return false;
  }
  BtnSaveWave->setEnabled(false);
  FWaveThread =
      aside([job] { job->ok = job->out.write(job->bytes, &job->error) && job->out.commit(&job->error); },
            [this, job, path, shown = FSources.shown.generation()] {
              FWaveThread = nullptr;
              BtnSaveWave->setEnabled(true);
              if (!job->ok) {
                tell(ZhEn(FHost.english(), "波形文件未能保存：%1", "The wave file was not saved: %1").arg(job->error));
                return;
              }
              // A file holds what the chart showed when the save started.
              FSources.shown.saved(shown);
              setStatus(QDir::toNativeSeparators(path));
            });
  return true;
}

void ScopeExport::BtnCsvClick() {
  if (!haveWave()) return;
  const QString chosen = askSaveName(QStringLiteral("*.csv"), QStringLiteral(".csv"));
  if (!chosen.isEmpty()) exportCsv(chosen);
}

bool ScopeExport::exportCsv(const QString& chosen) {
  const bool en = FHost.english();
  if (!haveWave()) return false;
  if (FCsvThread) {
    tell(ZhEn(en, "上一个CSV文件还在导出，请稍候", "The previous CSV export is still being written"));
    return false;
  }
  const QString path =
      chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".csv");
  // A copy of the recording, taken here: the ring goes on recording while
  // the file is written on another thread. The file is opened here too, so a
  // folder that cannot take it is said at once.
  struct Job {
    explicit Job(const QString& path, bool english) : out(path, english) {}
    ScopeCsvSnapshot snapshot;
    WholeFileWriter out;
    bool ok = false;
    QString error;
  };
  auto job = std::make_shared<Job>(path, en);
  QString error;
  const ScopeRecorder& recorder = FSources.recorder;
  if (!TakeScopeCsvSnapshot(recorder.ring(), recorder.channels(), recorder.definitions(), job->snapshot, &error, en))
    error = CannotWriteText(QDir::toNativeSeparators(path), error, en);
  // Channels of several drives: each column names its drive.
  if (error.isEmpty() && recorder.severalDrives()) {
    size_t column = 0;
    for (int c = 0; c < kScopeChannels && column < job->snapshot.columns.size(); ++c) {
      if (!recorder.shown(c)) continue;
      if (const TDeviceClass* d = recorder.channelDevice(c))
        job->snapshot.columns[column].name += QStringLiteral(" [") + ChannelDriveText(*d, en) + QLatin1Char(']');
      ++column;
    }
  }
  // A capture's rows keep their measured times from its trigger.
  const std::vector<int64_t>& times = FSources.shownTimesUs;
  if (recorder.ring().trigger >= 0 && times.size() == static_cast<size_t>(job->snapshot.samples()))
    job->snapshot.timesUs = times;
  if (error.isEmpty()) job->out.open(&error);
  if (!error.isEmpty()) {
    tell(ZhEn(en, "文件未能保存：%1", "The file was not saved: %1").arg(error));
    return false;
  }
  FCsvCancel = false;
  BtnCsv->setEnabled(false);
  FCsvThread = aside(
      [this, job] {
        const CsvProgress progress{
            [this](int percent) { QMetaObject::invokeMethod(this, [this, percent] { csvProgress(percent); }); },
            &FCsvCancel};
        job->ok = WriteScopeCsv(job->out, job->snapshot, progress, &job->error);
      },
      [this, job, path, shown = FSources.shown.generation()] {
        FCsvThread = nullptr;
        // A file holds what the chart showed when the export started.
        if (job->ok && !FCsvCancel) FSources.shown.saved(shown);
        csvFinished(job->ok, path, job->error);
      });
  csvProgress(0);
  return true;
}

void ScopeExport::csvProgress(int percent) {
  if (FCsvThread) BtnCsv->setText(csvButtonText(FHost.english(), percent));
}

void ScopeExport::csvFinished(bool ok, const QString& path, const QString& error) {
  const bool en = FHost.english();
  BtnCsv->setText(csvButtonText(en, -1));
  BtnCsv->setEnabled(true);
  if (FCsvCancel) return;  // the program is closing
  if (ok)
    setStatus(QDir::toNativeSeparators(path));
  else
    tell(ZhEn(en, "文件未能保存：%1", "The file was not saved: %1").arg(error));
}

void ScopeExport::BtnPictureClick() {
  if (!haveWave()) return;
  const QString chosen = askSaveName(QStringLiteral("*.png"), QStringLiteral(".png"));
  if (!chosen.isEmpty()) savePicture(chosen);
}

bool ScopeExport::savePicture(const QString& chosen) {
  const bool en = FHost.english();
  if (!haveWave()) return false;
  const QString path =
      chosen.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".png");
  // The chart alone, as drawn; written whole or not at all.
  const QPixmap picture = FSources.chart.Chart->toPixmap();
  QByteArray png;
  QBuffer buffer(&png);
  QString error;
  if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
    error = CannotWriteText(QDir::toNativeSeparators(path),
                            ZhEn(en, "图片无法编码", "the picture could not be encoded"), en);
  else
    WriteFileWhole(path, png, &error, en);
  if (!error.isEmpty()) {
    tell(ZhEn(en, "图片未能保存：%1", "The picture was not saved: %1").arg(error));
    return false;
  }
  setStatus(QDir::toNativeSeparators(path));
  return true;
}

bool ScopeExport::saveCapture(const ScopeCapture& capture) {
  const bool en = FHost.english();
  const QString folder = FHost.session().programFolder() + QStringLiteral("Data/");
  QString error;
  if (!QDir().mkpath(folder)) {
    error = ZhEn(en, "无法创建文件夹 %1", "cannot make the folder %1").arg(QDir::toNativeSeparators(folder));
  } else {
    // Captures of one second each get a name of their own.
    const QString stem = folder + ProposedWaveName();
    QString path = stem + QStringLiteral("_trig.dll");
    for (int k = 2; QFileInfo::exists(path); ++k) path = stem + QStringLiteral("-%1_trig.dll").arg(k);
    if (!FScratch) FScratch = std::make_unique<SampleRing>();
    if (WriteCaptureFiles(path, capture, *FScratch, &error, en)) {
      FSavedCaptures << path;
      setStatus(QDir::toNativeSeparators(path));
      return true;
    }
  }
  // No box in the middle of a recording: the status bar and the message list.
  const QString text = ZhEn(en, "捕获 %1 未能保存：%2", "Capture %1 was not saved: %2").arg(capture.number).arg(error);
  setStatus(text);
  FHost.session().comm.messages.AddMessage(text, MessageSource::None, 0, kShowPermanent);
  return false;
}

}  // namespace kelvara
