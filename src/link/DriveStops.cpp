/*
 * Maps each StopPhase to a Chinese and an English text, passing both with the english flag to
 * ZhEn: a few words for a status line, and a sentence for a tooltip.
 */
#include "link/DriveStops.h"

#include "link/Texts.h"

namespace kelvara {

QString StopPhaseText(StopPhase phase, bool english) {
  switch (phase) {
    // None yields an empty string, so nothing is shown while no stop is owed.
    case StopPhase::None: return {};
    case StopPhase::Queued: return ZhEn(english, "停止待发送", "stop waiting to go out");
    case StopPhase::WaitingLine: return ZhEn(english, "停止待发送（线路中断）", "stop waiting for the line");
    case StopPhase::Sent: return ZhEn(english, "停止已发送", "stop sent");
    case StopPhase::Unconfirmed: return ZhEn(english, "停止未确认", "stop not confirmed");
    case StopPhase::Confirmed: return ZhEn(english, "已停止", "stopped");
  }
  // Reached only by a value outside the enumerators, such as one cast from a raw byte, which then
  // reads as empty like None.
  return {};
}

QString StopPhaseExplained(StopPhase phase, bool english) {
  switch (phase) {
    case StopPhase::None: return {};
    case StopPhase::Queued:
      return ZhEn(english, "停止命令排在最前，线路空闲即发出",
                  "The stop is first in line and leaves as soon as the line is free");
    case StopPhase::WaitingLine:
      return ZhEn(english, "通讯线路中断：线路恢复后停止命令最先发出",
                  "The line is down: the stop goes out first when the line is back");
    case StopPhase::Sent:
      return ZhEn(english, "停止命令已发出，等待变频器确认", "The stop went out; waiting for the drive to confirm it");
    // Unconfirmed is the one phase that promises repeats, which OwedStop::repeatDue grants only
    // while the stop is not superseded.
    case StopPhase::Unconfirmed:
      return ZhEn(english, "变频器没有确认停止命令：正在重发，直到它确认或报告已停机",
                  "The drive did not confirm the stop: it is sent again until the drive echoes it or reports itself "
                  "stopped");
    case StopPhase::Confirmed: return ZhEn(english, "变频器已确认停止命令", "The drive confirmed the stop");
  }
  return {};
}

}  // namespace kelvara
