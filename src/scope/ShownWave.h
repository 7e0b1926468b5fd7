// Whether the samples the oscilloscope shows are kept in a file, and so
// what closing the window must ask first: a recording under way, or a
// recording or capture on the chart that no file holds yet.
#pragma once

#include <QString>
#include <cstdint>

namespace kelvara {

class ShownWave {
 public:
  // A recording (or a capture) of `samples` samples is on the chart; no
  // file holds it yet. Each call starts a new generation.
  void recorded(int64_t samples);
  // The chart shows a file's samples.
  void opened();
  // The samples of `generation` were written whole (a wave file, a CSV
  // file). A file that was being written while the chart moved on to
  // another recording keeps the new one unsaved.
  void saved(int generation);
  // The generation of what the chart shows now.
  int generation() const { return FGeneration; }
  bool unsaved() const { return FUnsaved; }

 private:
  int FGeneration = 0;
  bool FUnsaved = false;
};

// What closing the window asks, if anything.
enum class CloseQuestion { None, Recording, Unsaved };
CloseQuestion QuestionOnClose(bool recording, const ShownWave& shown);
// The question in the chosen language; empty for None.
QString CloseQuestionText(CloseQuestion question, bool english);

}  // namespace kelvara
