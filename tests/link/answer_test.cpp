// The answer as the link decodes it, once, for every handler: station,
// function, the register it answers (the request's), the words read or the
// write's echo, or the drive's exception, with the request as sent. Taken
// from the link itself on an in-memory line, during its events.
#include <gtest/gtest.h>

#include <optional>

#include "device/DeviceClass.h"
#include "support/frames.h"
#include "support/link_fixture.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

namespace {

class Answers : public kelvara::test::LinkFixture {
 protected:
  void SetUp() override {
    passStartupPeriod();
    // The events see the answer while it is handed on; OnCommandEnd sees
    // it for a request somebody waits for, also for a refusal.
    link->OnReceiveMainEvent = [this](TDeviceClass*, uint16_t reg) {
      seen = link->answer();
      seenReg = reg;
    };
    link->OnCommandEnd = [this](const RequestEnd& e) {
      if (e.answer) seen = *e.answer;
      return false;
    };
  }
  // Runs the request just queued (or sent) against `answer`.
  void exchange(const std::vector<uint8_t>& answer) {
    if (port->written.empty()) ticks(1);
    ASSERT_FALSE(port->written.empty());
    port->feed(answer);
  }

  std::optional<LinkAnswer> seen;
  uint16_t seenReg = 0;
};

}  // namespace

TEST_F(Answers, DecodedOnceForEveryKindOfRequest) {
  link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("V7111"), QStringLiteral("01")));
  struct Case {
    const char* what;
    std::function<void()> ask;
    std::vector<uint8_t> answer;
    // What the handlers read.
    uint8_t function;
    bool refused;
    uint8_t exception;
    uint16_t reg;
    uint16_t value;  // a write's echo
    std::vector<uint16_t> words;
    // The request as sent.
    uint16_t requestValue;
    uint32_t value32;
    InFlight sentAs;
  };
  const auto queue = [this](uint8_t f, uint16_t reg, uint16_t v) {
    return [=, this] { comm->QueueCommand(1, f, reg, v, 0); };
  };
  const Case cases[] = {
      {"read of three registers",
       queue(0x03, 0x1000, 3),
       withCrc({0x01, 0x03, 0x06, 0x00, 0x0A, 0xFF, 0xFE, 0x12, 0x34}),
       0x03,
       false,
       0,
       0x1000,
       0,
       {0x000A, 0xFFFE, 0x1234},
       3,
       0,
       InFlight::Command},
      {"cyclic read",
       [this] { comm->QueueCommand(1, 0x03, 0x3000, 1, 89); },
       withCrc({0x01, 0x03, 0x02, 0x00, 0x03}),
       0x03,
       false,
       0,
       0x3000,
       0,
       {3},
       1,
       0,
       InFlight::Cyclic},
      {"single write",
       queue(0x06, 0x2000, 6),
       withCrc({0x01, 0x06, 0x20, 0x00, 0x00, 0x06}),
       0x06,
       false,
       0,
       0x2000,
       6,
       {},
       6,
       0,
       InFlight::Command},
      {"32-bit write",
       [this] { comm->QueueWrite32(1, 0xF70D, 70000, 0); },
       withCrc({0x01, 0x10, 0xF7, 0x0D, 0x00, 0x02}),
       0x10,
       false,
       0,
       0xF70D,
       2,
       {},
       2,
       70000,
       InFlight::Command},
      {"refused read",
       queue(0x03, 0x4444, 1),
       withCrc({0x01, 0x83, 0x02}),
       0x03,
       true,
       2,
       0x4444,
       0,
       {},
       1,
       0,
       InFlight::Command},
      {"refused write",
       queue(0x06, 0x3000, 1),
       withCrc({0x01, 0x86, 0x03}),
       0x06,
       true,
       3,
       0x3000,
       0,
       {},
       1,
       0,
       InFlight::Command},
      {"hand frame",
       [this] {
         link->sendHandFrame(withCrc({0x01, 0x03, 0xF0, 0x02, 0x00, 0x01}));
       },
       withCrc({0x01, 0x03, 0x02, 0x00, 0x02}),
       0x03,
       false,
       0,
       0xF002,
       0,
       {2},
       1,
       0,
       InFlight::Hand},
  };
  for (const Case& c : cases) {
    test::LinkInternals::cyclicQueue(*comm).clear();
    seen.reset();
    port->written.clear();
    ticks(8);  // the period of the last case ends
    c.ask();
    exchange(c.answer);
    ASSERT_TRUE(seen) << c.what;
    const LinkAnswer& a = *seen;
    EXPECT_EQ(a.station, 1) << c.what;
    EXPECT_EQ(a.function, c.function) << c.what;
    EXPECT_EQ(a.refused, c.refused) << c.what;
    EXPECT_EQ(a.exception, c.exception) << c.what;
    EXPECT_EQ(a.reg, c.reg) << c.what;
    EXPECT_EQ(a.value, c.value) << c.what;
    EXPECT_EQ(a.words, c.words) << c.what;
    EXPECT_EQ(hexOf(a.frame), hexOf(c.answer)) << c.what;
    EXPECT_EQ(a.request.station, 1) << c.what;
    EXPECT_EQ(a.request.function, c.function) << c.what;
    EXPECT_EQ(a.request.reg, c.reg) << c.what;
    EXPECT_EQ(a.request.value, c.requestValue) << c.what;
    EXPECT_EQ(a.request.value32, c.value32) << c.what;
    EXPECT_EQ(a.request.what, c.sentAs) << c.what;
    EXPECT_EQ(hexOf(a.request.wire), hexOf(port->written.back())) << c.what;
    if (!c.refused) {
      EXPECT_EQ(seenReg, c.reg) << c.what;
    }
  }
  // The read's words reached the drive's values too.
  EXPECT_EQ(link->GetDeviceInd(1)->getvLVal(0x1001), 0xFFFE);
}

// A request the link times out is handed to the timeout handlers as it was
// sent; a damaged answer keeps only its bytes.
TEST_F(Answers, LostRequestAndDamagedAnswer) {
  std::optional<SentRequest> lost;
  link->OnOutTimeMainEvent = [this, &lost] { lost = link->request(); };
  comm->QueueCommand(7, 0x06, 0x2000, 5, 0);
  ticks(9);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->station, 7);
  EXPECT_EQ(lost->function, 0x06);
  EXPECT_EQ(lost->reg, 0x2000);
  EXPECT_EQ(lost->value, 5);
  EXPECT_EQ(hexOf(lost->wire), hexOf(withCrc({0x07, 0x06, 0x20, 0x00, 0x00, 0x05})));

  ticks(8);  // the line settles
  comm->QueueCommand(1, 0x06, 0x2000, 5, 0);
  ticks(1);
  auto broken = withCrc({0x01, 0x06, 0x20, 0x00, 0x00, 0x05});
  broken.back() ^= 0x55;
  port->feed(broken);
  ASSERT_TRUE(seen);
  EXPECT_EQ(hexOf(seen->frame), hexOf(broken));
  EXPECT_EQ(seen->function, 0);
  EXPECT_TRUE(seen->words.empty());
  EXPECT_EQ(seen->request.reg, 0x2000);
}
