// A tool window's hold on the two borrowed events of the link
// (TDevList::OnReceiveEvent and OnOutTimeEvent): taken when the lease is
// made, given back when it goes. Leases stack: a window opened over another
// takes the events, and when it closes the one under it has them again,
// whichever order the windows close in. Each event goes to the newest
// lease that handles it, so a lease without a timeout handler leaves the
// timeouts where they were. Under the first lease lies whatever held the
// events before (the main window holds neither: it has its own events).
//
// Handlers get the decoded answer (TDevList::answer()) and the lost request
// (TDevList::request()); they never read the link's buffers.
//
//   FLease.emplace(*session.devices,
//                  [this](TDeviceClass* d, const LinkAnswer& a) { receive(d, a); },
//                  [this](const SentRequest& lost) { timedOut(lost); });
//   ...
//   FLease.reset();  // or the window's destruction
#pragma once

#include <functional>

#include "link/Exchange.h"

namespace kelvara {

class TDevList;
class TDeviceClass;

class ReceiveLease {
 public:
  using AnswerHandler = std::function<void(TDeviceClass* device, const LinkAnswer& answer)>;
  using LostHandler = std::function<void(const SentRequest& lost)>;

  ReceiveLease(TDevList& link, AnswerHandler onAnswer, LostHandler onLost = {});
  ~ReceiveLease();
  ReceiveLease(const ReceiveLease&) = delete;
  ReceiveLease& operator=(const ReceiveLease&) = delete;

  // Takes the events in front of every other lease: the window came to the
  // front again, and what it reads must reach it.
  void renew();
  // Whether the link still runs (it goes first when the program closes).
  bool linked() const { return FLink != nullptr; }
  // Whether it holds the events of `link` (a window shown for drives of
  // several lines takes a new lease when its drive's line is another).
  bool linkedTo(const TDevList& link) const { return FLink == &link; }

 private:
  friend class TDevList;
  TDevList* FLink;
  AnswerHandler FOnAnswer;
  LostHandler FOnLost;
};

}  // namespace kelvara
