/*
 * Reduces the outcomes of a factory reset's writes to one verdict and a message in the chosen
 * language. The checks run in a fixed order: refusal, withdrawal, lost answer, bad CRC. Any one of
 * these found among all the writes decides the verdict. The reset counts as done only when none
 * occurs, and that includes an empty list of writes.
 */
#include "app/FactoryReset.h"

#include <algorithm>

#include "link/RequestEngine.h"
#include "link/Texts.h"

namespace kelvara {

ResetVerdict FactoryResetVerdict(const std::vector<WriteEnd>& ends, ResetKind kind, bool withPassword, bool english) {
  const auto first = [&](CommandEnd e) {
    return std::find_if(ends.begin(), ends.end(), [e](const WriteEnd& w) { return w.end == e; });
  };
  // A refusal explains what followed it (a code refused after a refused
  // password is refused for that): the first one is the reason.
  if (const auto refused = first(CommandEnd::Refused); refused != ends.end()) {
    const QString why = ExceptionText(refused->exception, english);
    // With a password the first write is the password, so a refusal of write 0 means the password
    // was not accepted.
    if (withPassword && refused == ends.begin())
      return {false, ZhEn(english, "变频器拒绝了恢复出厂设置：密码未被接受（%1）。请输入变频器的密码（PP.00）后重试。",
                          "The drive refused the factory reset: it did not accept the password (%1). Type the "
                          "drive's password (PP.00) and try again.")
                         .arg(why)};
    // A later refusal with a password means the password went through but the reset code was
    // refused.
    if (withPassword)
      return {false, ZhEn(english, "变频器接受了密码，但拒绝了恢复出厂设置命令（%1）。",
                          "The drive accepted the password but refused the factory reset command (%1).")
                         .arg(why)};
    return {false,
            ZhEn(english, "变频器拒绝了恢复出厂设置（%1）。", "The drive refused the factory reset (%1).").arg(why)};
  }
  if (first(CommandEnd::Withdrawn) != ends.end())
    return {false, ZhEn(english, "恢复出厂设置未发出：该变频器的停止命令已取代它。",
                        "The factory reset was not sent: the drive's stop took its place.")};
  if (first(CommandEnd::Lost) != ends.end())
    return {false, ZhEn(english, "变频器没有应答：无法确定是否已恢复出厂设置。请检查线路，再查看变频器。",
                        "The drive did not answer: whether the factory reset was carried out is not known. Check "
                        "the line, then the drive.")};
  if (first(CommandEnd::BadCrc) != ends.end())
    return {false, ZhEn(english, "变频器的应答已损坏（CRC 错误）：恢复出厂设置可能已执行，请查看变频器。",
                        "The drive's answer was damaged (bad CRC): the factory reset was probably carried out; "
                        "check the drive.")};
  // Only the wording differs by kind; acceptance is the same.
  if (kind == ResetKind::ClearRecords)
    return {true, ZhEn(english, "变频器已清除记录信息。", "The drive cleared its records.")};
  return {true, ZhEn(english, "变频器已恢复出厂值（电机参数除外）。",
                     "The drive restored its factory values (the motor parameters are kept).")};
}

}  // namespace kelvara
