// Windows borrow the link's receive and timeout events with leases: the
// newest lease holds them, each event goes back to the lease before it when
// its holder goes, in whatever order the windows close, and what held the
// events before the first lease has them again after the last.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "device/DeviceClass.h"
#include "link/ReceiveLease.h"
#include "support/frames.h"
#include "support/link_fixture.h"

using namespace kelvara;
using kelvara::test::withCrc;

namespace {

class Leases : public kelvara::test::LinkFixture {
 protected:
  void SetUp() override {
    link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("V7111"), QStringLiteral("01")));
    passStartupPeriod();
  }
  // Who hears one answered read, and who hears one lost read.
  std::string answeredBy() {
    heard.clear();
    comm->QueueCommand(1, 0x03, 0x1000, 1, 0);
    ticks(8);
    port->feed(withCrc({0x01, 0x03, 0x02, 0x00, 0x07}));
    ticks(8);
    return heard;
  }
  std::string lostBy() {
    heard.clear();
    comm->QueueCommand(1, 0x03, 0x1000, 1, 0);
    ticks(8 + 8 + 8);  // wait, send, lose, settle
    return heard;
  }
  std::unique_ptr<ReceiveLease> lease(const char* name, bool timeouts) {
    ReceiveLease::LostHandler lost;
    if (timeouts) lost = [this, name](const SentRequest&) { heard += std::string("lost:") + name + " "; };
    return std::make_unique<ReceiveLease>(
        *link,
        [this, name](TDeviceClass*, const LinkAnswer& a) { heard += name + std::to_string(a.words.at(0)) + " "; },
        std::move(lost));
  }

  std::string heard;
};

}  // namespace

TEST_F(Leases, NestedLeasesGiveBackToTheOneBefore) {
  auto keyboard = lease("keyboard", false);
  EXPECT_EQ(answeredBy(), "keyboard7 ");
  {
    auto editor = lease("editor", true);
    EXPECT_EQ(answeredBy(), "editor7 ");
    EXPECT_EQ(lostBy(), "lost:editor ");
    {
      auto list = lease("list", false);
      EXPECT_EQ(answeredBy(), "list7 ");
      // The list takes no timeouts: they stay with the editor under it.
      EXPECT_EQ(lostBy(), "lost:editor ");
    }
    EXPECT_EQ(answeredBy(), "editor7 ");
  }
  EXPECT_EQ(answeredBy(), "keyboard7 ");
  EXPECT_EQ(lostBy(), "");
  keyboard.reset();
  EXPECT_EQ(answeredBy(), "");
  EXPECT_FALSE(link->OnReceiveEvent);
  EXPECT_FALSE(link->OnOutTimeEvent);
}

TEST_F(Leases, WindowsCloseInAnyOrder) {
  auto keyboard = lease("keyboard", false);
  auto scope = lease("scope", false);
  auto editor = lease("editor", true);
  // A window under the top one closes: the top one keeps the events.
  scope.reset();
  EXPECT_EQ(answeredBy(), "editor7 ");
  keyboard.reset();
  EXPECT_EQ(answeredBy(), "editor7 ");
  editor.reset();
  EXPECT_EQ(answeredBy(), "");
  EXPECT_EQ(lostBy(), "");
}

TEST_F(Leases, AWindowBroughtToTheFrontTakesTheEventsAgain) {
  auto keyboard = lease("keyboard", false);
  auto editor = lease("editor", true);
  keyboard->renew();
  EXPECT_EQ(answeredBy(), "keyboard7 ");
  EXPECT_EQ(lostBy(), "lost:editor ");
  keyboard.reset();
  EXPECT_EQ(answeredBy(), "editor7 ");
}

// Whatever held the events before the first lease (a window that assigns
// them itself) has them back after the last.
TEST_F(Leases, ThePlainHolderComesBackLast) {
  link->OnReceiveEvent = [this](TDeviceClass*, uint16_t) { heard += "plain "; };
  {
    auto list = lease("list", false);
    EXPECT_EQ(answeredBy(), "list7 ");
  }
  EXPECT_EQ(answeredBy(), "plain ");
}

// A window ends its lease from inside its own handler (the fault log when
// its last read is in); the link goes on and the events go back.
TEST_F(Leases, ALeaseEndedFromItsOwnHandler) {
  auto under = lease("keyboard", false);
  std::unique_ptr<ReceiveLease> faultLog;
  faultLog = std::make_unique<ReceiveLease>(*link, [&](TDeviceClass*, const LinkAnswer& a) {
    heard += "faults" + std::to_string(a.words.at(0)) + " ";
    faultLog.reset();
  });
  EXPECT_EQ(answeredBy(), "faults7 ");
  EXPECT_EQ(answeredBy(), "keyboard7 ");
}

// At close the link goes before the windows: their leases then have
// nothing to give back.
TEST_F(Leases, TheLinkGoesFirst) {
  auto keyboard = lease("keyboard", true);
  link.reset();
  EXPECT_FALSE(keyboard->linked());
  keyboard->renew();
  keyboard.reset();
}

// Watchers look beside the leases: every watcher sees each answer and each
// lost request whoever holds the events, and one that unwatches (even from
// inside its own call) hears nothing more.
TEST_F(Leases, WatchersSeeEveryAnswerBesideTheLeases) {
  auto editor = lease("editor", true);
  std::string watched;
  int second = 0;
  const int first =
      link->WatchAnswers({[&](const TDeviceClass& d, const LinkAnswer& a) {
                            watched += "a" + std::to_string(d.DevID()) + ":" + std::to_string(a.words.at(0)) + " ";
                          },
                          [&](const SentRequest& lost) { watched += "lost" + std::to_string(lost.reg) + " "; }});
  second = link->WatchAnswers({[&](const TDeviceClass&, const LinkAnswer&) {
                                 watched += "b ";
                                 link->UnwatchAnswers(second);
                               },
                               {}});
  EXPECT_EQ(answeredBy(), "editor7 ");
  EXPECT_EQ(watched, "a1:7 b ");
  watched.clear();
  EXPECT_EQ(lostBy(), "lost:editor ");
  EXPECT_EQ(watched, "lost4096 ");
  watched.clear();
  link->UnwatchAnswers(first);
  EXPECT_EQ(answeredBy(), "editor7 ");
  EXPECT_EQ(watched, "");
}
