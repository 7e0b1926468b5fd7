#include "app/CommandWatch.h"

#include <algorithm>

#include "link/Texts.h"

namespace kelvara {

void CommandWatch::watch(uint8_t station, uint8_t function, uint16_t reg, Handler handler) {
  FWatches.push_back({station, function, reg, std::move(handler)});
}

bool CommandWatch::take(const CommandItem& item, CommandEnd end, const uint8_t* answer, int length) {
  const auto it = std::find_if(FWatches.begin(), FWatches.end(), [&](const Watch& w) {
    return w.station == item.station() && w.function == item.function() && w.reg == item.reg();
  });
  if (it == FWatches.end()) return false;
  // Forgotten before the call: the handler may watch the same request again.
  const Handler handler = std::move(it->handler);
  FWatches.erase(it);
  return handler && handler(end, answer, length);
}

uint8_t ExceptionCodeOf(const uint8_t* answer, int length) {
  if (!answer || length < 3 || !(answer[1] & 0x80)) return 0;
  return answer[2];
}

QString ExceptionText(uint8_t code, bool english) {
  struct Known {
    uint8_t code;
    const char* zh;
    const char* en;
  };
  static const Known known[] = {
      {1, "功能码非法", "illegal function"},          {2, "寄存器地址非法", "illegal data address"},
      {3, "数据值非法", "illegal data value"},        {4, "从站设备故障", "slave device failure"},
      {5, "已确认，处理中", "acknowledge"},           {6, "从站设备忙", "slave device busy"},
      {8, "存储奇偶校验错误", "memory parity error"},
  };
  for (const Known& k : known)
    if (k.code == code)
      return english ? QStringLiteral("exception %1 (%2)").arg(code).arg(QLatin1String(k.en))
                     : QStringLiteral("异常码 %1（%2）").arg(code).arg(QString::fromUtf8(k.zh));
  return english ? QStringLiteral("exception %1").arg(code) : QStringLiteral("异常码 %1").arg(code);
}

}  // namespace kelvara
