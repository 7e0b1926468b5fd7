// The oscilloscope's files: the file buttons, the wave file and the CSV
// export (each taken from the recording at once and written on a thread of
// its own, so that the window goes on meanwhile), the chart's picture and
// the wave files of the captures saved as they come. Every file goes
// through the whole-file writer; every refusal and failure is told.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QThread;
class QWidget;

namespace kelvara {

class DesktopHost;
class SampleRing;
class ScopeChart;
class ScopeRecorder;
class ShownWave;
struct ScopeCapture;

class ScopeExport : public QObject {
  Q_OBJECT
 public:
  // What the files are made of: the recording, the chart, whether a file
  // holds what it shows, and the receive times of the capture it shows
  // (from its trigger; empty: none). All of them outlive the export.
  struct Sources {
    ScopeRecorder& recorder;
    ScopeChart& chart;
    ShownWave& shown;
    const std::vector<int64_t>& shownTimesUs;
  };

  // The file buttons on `window` (BtnOpenWave is the window's to connect).
  ScopeExport(QWidget* window, DesktopHost& host, Sources sources);
  // Waits for the files still being written; a CSV export is cancelled.
  ~ScopeExport() override;

  // The buttons ask for a name and call these; `chosen` stands for the
  // name the dialog gave.
  void BtnSaveWaveClick();
  void BtnCsvClick();
  void BtnPictureClick();
  // ".dll" appended, always. Takes the file's bytes at once and writes them
  // on another thread: true when the save was started; its end (the file's
  // name in the status bar, or why it failed) comes later.
  bool saveWave(const QString& chosen);
  bool waveSaving() const { return FWaveThread != nullptr; }
  // ".csv" appended when missing. Takes a copy of the recording and writes
  // it on another thread, as saveWave does; the button shows the progress.
  bool exportCsv(const QString& chosen);
  bool csvExporting() const { return FCsvThread != nullptr; }
  // ".png" appended when missing; written here, true when it was.
  bool savePicture(const QString& chosen);
  // A capture and its trigger file as Data/wave_…_trig.dll; a failure goes
  // to the status bar and the message list (no box mid-recording).
  bool saveCapture(const ScopeCapture& capture);
  // Wave files the captures were saved to, in order.
  const QStringList& savedCaptures() const { return FSavedCaptures; }
  // The program ends: a CSV export is given up, a wave file finished.
  void stop();

  QPushButton* BtnSaveWave;
  QPushButton* BtnOpenWave;
  QPushButton* BtnCsv;
  QPushButton* BtnPicture;

 private:
  // Runs `work` on a thread of its own and `done` back here once it ended.
  QThread* aside(std::function<void()> work, std::function<void()> done);
  void csvProgress(int percent);
  void csvFinished(bool ok, const QString& path, const QString& error);
  // False, after telling so, when nothing is on the chart to keep.
  bool haveWave();
  QString askSaveName(const QString& filter, const QString& suffix);
  void tell(const QString& text);
  void setStatus(const QString& text);

  QWidget* FWindow;
  DesktopHost& FHost;
  Sources FSources;
  QThread* FCsvThread = nullptr;   // the CSV export being written
  QThread* FWaveThread = nullptr;  // the wave file being written
  std::atomic<bool> FCsvCancel{false};
  std::unique_ptr<SampleRing> FScratch;  // a capture laid out for its wave file, made when first saved
  QStringList FSavedCaptures;
};

// "wave_yyMMdd_HHmmss": the name a saved recording is offered under.
QString ProposedWaveName();

}  // namespace kelvara
