/*
 * Tracks whether the chart's samples are held in any file through a generation counter, so a save
 * finishing after the chart moved on clears nothing; the close question follows from that flag and
 * from whether a recording runs.
 */
#include "scope/ShownWave.h"

#include "link/Texts.h"

namespace kelvara {

void ShownWave::recorded(int64_t samples) {
  ++FGeneration;
  FUnsaved = samples > 0;
}

void ShownWave::opened() {
  ++FGeneration;
  FUnsaved = false;
}

// A CSV write begun at generation 3 that ends after a new recording made it 4 leaves the new
// samples unsaved.
void ShownWave::saved(int generation) {
  if (generation == FGeneration) FUnsaved = false;
}

CloseQuestion QuestionOnClose(bool recording, const ShownWave& shown) {
  if (recording) return CloseQuestion::Recording;
  return shown.unsaved() ? CloseQuestion::Unsaved : CloseQuestion::None;
}

QString CloseQuestionText(CloseQuestion question, bool english) {
  switch (question) {
    case CloseQuestion::Recording:
      return ZhEn(english, "正在录波。关闭示波器将停止录波，录下的波形没有保存到文件。仍要关闭吗？",
                  "A recording is running. Closing the oscilloscope stops it, and what it recorded is not saved to "
                  "a file. Close anyway?");
    case CloseQuestion::Unsaved:
      return ZhEn(english, "显示的波形还没有保存到文件。仍要关闭示波器吗？",
                  "The waveform shown has not been saved to a file. Close the oscilloscope anyway?");
    case CloseQuestion::None: break;
  }
  return QString();
}

}  // namespace kelvara
