// The history of a running installation: the recorder on every line's
// answers and the journal's entries, a batch handed to the writer every
// second, the file in the program folder's Data/history/ capped by the
// settings' [History] MaxMB. The window starts it after its first paint and
// stops it at close; a program without windows may use it the same way.
#pragma once

#include <QTimer>
#include <memory>

#include "history/HistoryRecorder.h"
#include "history/HistoryWriter.h"

namespace kelvara {

class AppSession;

class HistoryKeeper {
 public:
  explicit HistoryKeeper(AppSession& session);
  // Stops as stop() does.
  ~HistoryKeeper();
  HistoryKeeper(const HistoryKeeper&) = delete;
  HistoryKeeper& operator=(const HistoryKeeper&) = delete;

  // Opens the file (in the writer's thread) and starts watching every line.
  void start();
  // Watches no more, hands the last batch over and waits until it is
  // written and the file closed.
  void stop();
  // The batch gathered since the last one to the writer; lines made since
  // are watched from now on.
  void handOver();

  bool running() const { return FWriter != nullptr; }
  HistoryRecorder& recorder() { return FRecorder; }
  HistoryWriter* writer() { return FWriter.get(); }

  // How often a batch is handed over: what a crash may lose at most.
  static constexpr int kBatchMs = 1000;

 private:
  void watchLines();
  int lineOfPort(const QString& port) const;

  AppSession& FSession;
  HistoryRecorder FRecorder;
  std::unique_ptr<HistoryWriter> FWriter;
  QTimer FTimer;
};

// The history's bounds from the settings file: [History] MaxMB (500).
HistoryLimits ReadHistoryLimits(const class IniFile& ini);

}  // namespace kelvara
