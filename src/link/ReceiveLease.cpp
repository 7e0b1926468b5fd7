/*
 * Registers a lease with its link on construction and removes it on destruction; renew()
 * re-registers it, and both are skipped once the link pointer is null.
 */
#include "link/ReceiveLease.h"

#include "link/DevListClass.h"

namespace kelvara {

ReceiveLease::ReceiveLease(TDevList& link, AnswerHandler onAnswer, LostHandler onLost)
    : FLink(&link), FOnAnswer(std::move(onAnswer)), FOnLost(std::move(onLost)) {
  FLink->addLease(this);
}

ReceiveLease::~ReceiveLease() {
  if (FLink) FLink->dropLease(this);
}

void ReceiveLease::renew() {
  if (!FLink) return;
  FLink->dropLease(this);
  FLink->addLease(this);
}

}  // namespace kelvara
