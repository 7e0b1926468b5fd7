// The process-wide list of problems and drive faults shown one after another
// in the main window's banner. Repeated reports refresh one entry instead of
// piling up; an entry is shown `bType` more times unless it is permanent.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelvara {

struct TMess {
  QString sName;                    // reporting source, or the fault name for drive faults
  QString sInfo;                    // banner text; empty for drive-fault entries
  std::array<uint16_t, 8> w_Val{};  // the fault record words of a drive fault
  uint8_t bFault = 0;               // fault code; 0 for every other message
  uint8_t bType = 0;                // showings left; 100 and above never counts down
  QDateTime dTime;                  // created
  QDateTime eTime;                  // last created or refreshed
  bool ISShow = true;               // takes part in the banner rotation
};

class MessageList {
 public:
  static constexpr int kMaxEntries = 999;
  static constexpr uint8_t kPermanent = 100;

  MessageList();

  // Adds an entry or refreshes the one with the same fault, name and info.
  // A full list is cleared instead (and the new message is lost).
  void AddMessage(const QString& info, const QString& name, uint8_t fault, uint8_t type);
  // The same for a running figure ("late answers: 42 bytes dropped"): the
  // entry is found by fault and name alone and takes the new text, so each
  // new value refreshes one entry instead of adding another.
  void SetMessage(const QString& info, const QString& name, uint8_t fault, uint8_t type);
  // Appends a ready-made record (drive-fault entries); the entry limit does
  // not apply to these.
  void Append(TMess entry);
  bool ClearMessages();
  const TMess* GetMessage(int index) const;
  TMess* GetMessage(int index);
  // Advances the rotation; true when the entry at RotationIndex() is to be
  // shown now.
  bool NextMessage();

  uint16_t RotationIndex() const { return FRotation; }
  int Count() const { return static_cast<int>(FList.size()); }

  // Where "now" comes from; tests replace it.
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

 private:
  void add(const QString& info, const QString& name, uint8_t fault, uint8_t type, bool sameInfo);

  std::vector<TMess> FList;
  uint16_t FRotation = 0;
};

}  // namespace kelvara
