// A serial line's answers still owed when kelvara-cli ends: a small file
// per port (in the temporary folder) holding the wall-clock time until
// which an answer to the last request sent may still come. A run that is
// killed while a request waits leaves that time behind; the next run on the
// same port rests until it, so the killed run's answer is never taken for
// its own. A run that ends with nothing owed leaves no time. Best effort: a
// folder that cannot be written keeps the other guards (the quiet after
// opening, the check of an answer's timing).
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

namespace kelvara::cli {

class OwedAnswers {
 public:
  explicit OwedAnswers(const QString& portName);
  // The file of a port: one per user and port (a symbolic link and the
  // device it names share one).
  static QString PathFor(const QString& portName);
  // Milliseconds since the epoch until which an answer may still come;
  // 0 when nothing is owed or the file says nothing sensible.
  int64_t owedUntilMs() const;
  // A request has left: an answer is owed until `untilMs`.
  void owe(int64_t untilMs);
  // Nothing is owed any more.
  void clear();

 private:
  QFile FFile;
  bool write(int64_t value);
};

}  // namespace kelvara::cli
