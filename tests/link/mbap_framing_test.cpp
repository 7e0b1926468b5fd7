// Modbus TCP and UDP frames: the MBAP framing on its own (encode, scan,
// unwrap), and the link on an in-memory line framed with it, its clock
// stepped by hand: only the answer of the request's own transaction is
// taken, what is no answer is dropped and said, a hand frame typed as
// station and PDU goes out with its header, and a write whose echo comes
// after its timeout is answered, not sent again.
#include <gtest/gtest.h>

#include <optional>

#include "device/DeviceClass.h"
#include "link/FrameWords.h"
#include "link/Mbap.h"
#include "link/RequestEngine.h"
#include "support/frames.h"
#include "support/link_fixture.h"

using namespace kelvara;
using kelvara::test::hexOf;
using kelvara::test::withCrc;

namespace {

std::vector<uint8_t> mbap(uint16_t transaction, std::vector<uint8_t> unitAndPdu) {
  unitAndPdu.insert(unitAndPdu.begin(), {static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction), 0,
                                         0, 0, static_cast<uint8_t>(unitAndPdu.size())});
  return unitAndPdu;
}

std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(MbapFraming, EncodesWithTheLinksNumberAndUnwrapsAnswersAndHandFrames) {
  const MbapFraming f;
  const uint8_t pdu[] = {0x03, 0x10, 0x00, 0x00, 0x02};
  uint8_t out[32];
  ASSERT_EQ(f.encode(7, pdu, sizeof pdu, 0x1234, out, sizeof out), 12);
  EXPECT_EQ(hexOf(out, 12), hexOf(mbap(0x1234, {0x07, 0x03, 0x10, 0x00, 0x00, 0x02})));
  EXPECT_EQ(f.encode(7, pdu, sizeof pdu, 1, out, 11), 0);  // does not fit
  const Framing::Unit a = f.unwrapAnswer(out, 12);
  EXPECT_EQ(a.transaction, 0x1234);
  EXPECT_EQ(a.station, 7);
  ASSERT_EQ(a.pduLength, 5);
  EXPECT_EQ(a.pdu[0], 0x03);

  // Typed by hand: station and PDU, no number of its own; the header with
  // the link's number is added, no CRC.
  const std::vector<uint8_t> typed = {0x05, 0x06, 0x20, 0x00, 0x00, 0x01};
  const Framing::Unit r = f.unwrapRequest(typed.data(), static_cast<int>(typed.size()));
  EXPECT_EQ(r.transaction, -1);
  EXPECT_EQ(r.station, 5);
  EXPECT_EQ(r.pduLength, 5);
  ASSERT_EQ(f.encodeHand(typed.data(), static_cast<int>(typed.size()), 9, out, sizeof out), 12);
  EXPECT_EQ(hexOf(out, 12), hexOf(mbap(9, typed)));
  EXPECT_FALSE(f.handFrameHasCheck());
  EXPECT_TRUE(f.numbersExchanges());
  // RTU writes a hand frame as typed, its CRC with it, and numbers nothing.
  const RtuFraming rtu;
  const std::vector<uint8_t> rtuFrame = withCrc(typed);
  ASSERT_EQ(rtu.encodeHand(rtuFrame.data(), 8, 9, out, sizeof out), 8);
  EXPECT_EQ(hexOf(out, 8), hexOf(rtuFrame));
  EXPECT_EQ(rtu.unwrapAnswer(rtuFrame.data(), 8).transaction, -1);
  EXPECT_FALSE(rtu.numbersExchanges());
}

TEST(MbapFraming, ScanTakesWholeAnswersAndDropsWhatCannotBeOne) {
  using Scan = Framing::Scan;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Scan kind;
    int length;
  };
  const std::vector<uint8_t> read = mbap(1, {0x05, 0x03, 0x02, 0x11, 0x22});
  const Case cases[] = {
      {"a read's answer", read, Scan::Frame, 11},
      {"a refusal", mbap(1, {0x05, 0x83, 0x02}), Scan::Frame, 9},
      {"a write's echo", mbap(1, {0x05, 0x06, 0x20, 0x00, 0x00, 0x01}), Scan::Frame, 12},
      {"two answers: the first", join(read, mbap(2, {0x05, 0x03, 0x02, 0x33, 0x44})), Scan::Frame, 11},
      // Whose it is, and whether it answers, is the link's question.
      {"another function", mbap(1, {0x05, 0x04, 0x02, 0x00, 0x01}), Scan::Frame, 11},
      {"an answer cut short", mbap(1, {0x05, 0x03}), Scan::Unusable, 8},
      {"fewer bytes than it counts", mbap(1, {0x05, 0x03, 0x04, 0x11, 0x22}), Scan::Unusable, 11},
      {"an echo with a byte too many", mbap(1, {0x05, 0x06, 0x20, 0x00, 0x00, 0x01, 0x00}), Scan::Unusable, 13},
      {"no Modbus at all", {'H', 'T', 'T', 'P', '/', '1', '.', '1'}, Scan::Unusable, 8},
      {"a length no PDU has", {0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x05}, Scan::Unusable, 7},
  };
  const MbapFraming f;
  const SentRequest any;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Framing::ScanResult s = f.scan(c.bytes.data(), static_cast<int>(c.bytes.size()), any);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.length, c.length);
  }
  // An answer in pieces waits for the rest, whichever piece came.
  for (int cut = 0; cut < static_cast<int>(read.size()); ++cut)
    EXPECT_EQ(f.scan(read.data(), cut, any).kind, Scan::Incomplete) << cut;
}

namespace {

class MbapPort : public MemorySerialPort {
 public:
  std::unique_ptr<Framing> makeFraming() const override { return std::make_unique<MbapFraming>(); }
};

class MbapLink : public ::testing::Test {
 protected:
  MbapLink() {
    auto p = std::make_unique<MbapPort>();
    port = p.get();
    comm = std::make_unique<CommLayer>(std::move(p));
    comm->serialSettings.portName = QStringLiteral("tcp://127.0.0.1:1502");
    port->open(comm->serialSettings);
    link = std::make_unique<TDevList>(*comm);
    link->setSteppedClock([this] { return now; });
    link->setSendMs(80);
    link->lineRested();
    drive = link->AddDevice(std::make_unique<TDeviceClass>(*comm, QStringLiteral("V7111"), QStringLiteral("05")));
    link->OnTrace = [this](TraceKind kind, const uint8_t* b, int n) {
      if (kind == TraceKind::Dropped) dropped.emplace_back(b, b + n);
    };
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      now += TDevList::kTickMs;
      link->tick();
    }
  }
  uint16_t numberOf(size_t write) const {
    return static_cast<uint16_t>(port->written.at(write)[0] << 8 | port->written.at(write)[1]);
  }

  int64_t now = 0;
  MbapPort* port = nullptr;
  std::unique_ptr<CommLayer> comm;
  std::unique_ptr<TDevList> link;
  TDeviceClass* drive = nullptr;
  std::vector<std::vector<uint8_t>> dropped;
};

}  // namespace

TEST_F(MbapLink, OnlyTheAnswerOfTheRequestsOwnNumberIsTaken) {
  comm->QueueCommand(5, 0x03, 0x3000, 1, 0);
  ticks(1);
  ASSERT_EQ(port->written.size(), 1u);
  const uint16_t n = numberOf(0);
  EXPECT_EQ(hexOf(port->written[0]), hexOf(mbap(n, {0x05, 0x03, 0x30, 0x00, 0x00, 0x01})));
  // An earlier request's answer, alike but for its number; bytes that are
  // no Modbus; then the answer, in two pieces.
  port->feed(mbap(static_cast<uint16_t>(n - 1), {0x05, 0x03, 0x02, 0x00, 0x09}));
  port->feed({'H', 'T', 'T', 'P', '/', '1', '.', '1'});
  EXPECT_EQ(drive->getvLVal(0x3000), kNoValue);
  const std::vector<uint8_t> answer = mbap(n, {0x05, 0x03, 0x02, 0x00, 0x03});
  port->feed({answer.begin(), answer.begin() + 4});
  EXPECT_EQ(drive->getvLVal(0x3000), kNoValue);
  port->feed({answer.begin() + 4, answer.end()});
  EXPECT_EQ(drive->getvLVal(0x3000), 3);
  EXPECT_EQ(comm->counters().goodFrame, 1);
  // The answer as it came, header and all; what was dropped, as it came.
  EXPECT_EQ(hexOf(link->answer().frame), hexOf(answer));
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0], mbap(static_cast<uint16_t>(n - 1), {0x05, 0x03, 0x02, 0x00, 0x09}));
  EXPECT_EQ(dropped[1].size(), 8u);
  // The same answer again is no answer either: it is counted and said.
  port->feed(answer);
  EXPECT_EQ(comm->counters().goodFrame, 1);
  ASSERT_EQ(dropped.size(), 3u);
  EXPECT_TRUE(link->lastDropWords().contains(QStringLiteral("2 late answers"))) << link->lastDropWords().toStdString();
}

TEST_F(MbapLink, AHandFrameTypedAsStationAndPduGoesOutWithItsHeader) {
  comm->QueueCommand(5, 0x03, 0x3000, 1, 0);
  ticks(1);
  const uint16_t n = numberOf(0);
  ticks(8);  // its period ends
  const std::vector<uint8_t> typed = {0x05, 0x06, 0x20, 0x00, 0x00, 0x01};
  ASSERT_TRUE(link->sendHandFrame(typed));
  ASSERT_EQ(port->written.size(), 2u);
  EXPECT_EQ(hexOf(port->written[1]), hexOf(mbap(static_cast<uint16_t>(n + 1), typed)));
  EXPECT_EQ(link->request().wire, port->written[1]);
  std::optional<LinkAnswer> taken;
  link->OnTrace = [&](TraceKind kind, const uint8_t*, int) {
    if (kind == TraceKind::Frame) taken = link->answer();
  };
  port->feed(mbap(static_cast<uint16_t>(n + 1), typed));
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->isWrite());
  EXPECT_EQ(taken->reg, 0x2000);
  EXPECT_EQ(taken->value, 1);
  // In words as a frame of this line: no CRC crossed it, none is said.
  const QString words = link->words().answer(taken->request.wire, taken->frame);
  EXPECT_TRUE(words.contains(QStringLiteral("confirmed"))) << words.toStdString();
  EXPECT_FALSE(words.contains(QStringLiteral("CRC"))) << words.toStdString();
  // The next request has the next number.
  comm->QueueCommand(5, 0x03, 0x3000, 1, 0);
  ticks(9);
  ASSERT_EQ(port->written.size(), 3u);
  EXPECT_EQ(numberOf(2), static_cast<uint16_t>(n + 2));
}

TEST_F(MbapLink, AWriteWhoseEchoComesAfterItsTimeoutIsNotSentAgain) {
  RequestEngine engine(*link);
  std::optional<LinkResult> result;
  RequestOptions o;
  o.retries = 1;
  engine.submit(LinkRequest::write(5, 0x2000, 1), o, [&](const LinkResult& r) { result = r; });
  for (int i = 0; i < 20 && port->written.empty(); ++i) ticks(1);
  ASSERT_EQ(port->written.size(), 1u);
  const uint16_t n = numberOf(0);
  ticks(8);  // the period ends without an answer; the line settles
  ASSERT_TRUE(link->settling());
  port->feed(mbap(n, {0x05, 0x06, 0x20, 0x00, 0x00, 0x01}));
  for (int i = 0; i < 30 && !result; ++i) ticks(1);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->ok()) << result->error.toStdString();
  ticks(30);
  EXPECT_EQ(port->written.size(), 1u) << "the write went out once";
}
