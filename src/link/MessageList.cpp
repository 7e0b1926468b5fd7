#include "link/MessageList.h"

#include "link/HexText.h"

namespace kelvara {

QString MessageSource::UnexpectedAnswer(const uint8_t* request) {
  return QStringLiteral("CMD ") + BytesToHexSpaced(request, 6);
}

QString MessageSource::ReadLength(uint16_t reg) {
  return QString::asprintf("no find CMD Addr=%.4x", reg);
}

MessageList::MessageList() {
  FList.reserve(64);
}

void MessageList::AddMessage(const QString& info, const QString& name, uint8_t fault, uint8_t type) {
  add(info, name, fault, type, true);
}

void MessageList::SetMessage(const QString& info, const QString& name, uint8_t fault, uint8_t type) {
  add(info, name, fault, type, false);
}

void MessageList::add(const QString& info, const QString& name, uint8_t fault, uint8_t type, bool sameInfo) {
  if (Count() >= kMaxEntries) {
    ClearMessages();
    return;
  }
  if (info.isEmpty()) return;
  const QDateTime now = clock();
  for (TMess& m : FList) {
    if (m.bFault == fault && m.sName == name && (!sameInfo || m.sInfo == info)) {
      m.sInfo = info;
      m.ISShow = true;
      m.eTime = now;
      m.bType = type;
      return;
    }
  }
  TMess m;
  m.sName = name;
  m.sInfo = info;
  m.bFault = fault;
  m.bType = type;
  m.dTime = now;
  m.eTime = now;
  FList.push_back(std::move(m));
}

void MessageList::Append(TMess entry) {
  FList.push_back(std::move(entry));
}

bool MessageList::ClearMessages() {
  const bool had = !FList.empty();
  FList.clear();
  return had;
}

const TMess* MessageList::GetMessage(int index) const {
  return index >= 0 && index < Count() ? &FList[static_cast<size_t>(index)] : nullptr;
}

TMess* MessageList::GetMessage(int index) {
  return index >= 0 && index < Count() ? &FList[static_cast<size_t>(index)] : nullptr;
}

bool MessageList::NextMessage() {
  if (FList.empty()) return false;
  const int visits = Count();
  int pos = FRotation;
  for (int v = 0; v < visits; ++v) {
    ++pos;
    if (pos >= Count()) pos = 0;
    TMess& m = FList[static_cast<size_t>(pos)];
    if (!m.ISShow) continue;
    FRotation = static_cast<uint16_t>(pos);
    if (m.bType >= kPermanent) return true;
    if (m.bType > 0) {
      --m.bType;
      return true;
    }
    // Shown often enough: drop it. The entry that moves into this position is
    // skipped in this pass, as the next visit is pos + 1.
    FList.erase(FList.begin() + pos);
    if (FList.empty()) return false;
  }
  return false;
}

}  // namespace kelvara
