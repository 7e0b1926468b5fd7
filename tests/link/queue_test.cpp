/*
 * Checks CommLayer's two outgoing lists and how their items become frames. QueueCommand and
 * QueueWrite32 put items on a command queue that holds at most ten and refuses repeats. Items
 * tagged 89, 90 to 93, 100 or 255 in these cases go instead to a cyclic list, which has neither
 * the limit nor the check. BuildFrame turns one item into a frame in the send buffer. The
 * CyclicQueue cases remove, keep and pause cyclic items, reading and setting the round's cursor
 * through LinkInternals.
 */
#include <gtest/gtest.h>

#include "link/CommLayer.h"
#include "support/frames.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::hexOf;

namespace {

// An item keeps its bytes in an array that can be longer than the item, so only the first size
// bytes belong to it, for example 7 for a read and 12 for a 32-bit write.
std::vector<uint8_t> itemBytes(const CommandItem& it) {
  return {it.bytes.begin(), it.bytes.begin() + it.size};
}
std::string sentFrame(const CommLayer& c) {
  return hexOf(c.builtFrame().data(), c.builtFrame().size());
}

}  // namespace

// Nine reads go in, then the tenth fills the queue; the eleventh read and a 32-bit write are both
// refused, so both kinds share the one limit of ten.
TEST(CommandQueue, HoldsAtMostTenItems) {
  CommLayer c;
  for (uint16_t r = 0; r < 9; ++r) ASSERT_TRUE(c.QueueCommand(1, 3, r, 1, 5));
  EXPECT_TRUE(c.QueueCommand(1, 3, 100, 1, 5));  // the tenth
  EXPECT_FALSE(c.QueueCommand(1, 3, 101, 1, 5));
  EXPECT_FALSE(c.QueueWrite32(1, 200, 7, 0));
  EXPECT_EQ(c.queuedCommands().size(), 10u);
}

TEST(CommandQueue, RefusesDuplicates) {
  CommLayer c;
  // The duplicate key is station, function and register; the count is not part of it.
  EXPECT_TRUE(c.QueueCommand(1, 3, 0x1000, 1, 0));
  EXPECT_FALSE(c.QueueCommand(1, 3, 0x1000, 2, 0));  // another count: still the same request
  EXPECT_TRUE(c.QueueCommand(1, 6, 0x1000, 2, 0));   // another function
  EXPECT_TRUE(c.QueueCommand(2, 3, 0x1000, 1, 0));   // another station
  ASSERT_EQ(c.queuedCommands().size(), 3u);
  // Byte 5 is the count's low byte, so 1 shows that the first request was kept rather than
  // replaced by the one with a count of 2.
  EXPECT_EQ(c.queuedCommands().front().bytes[5], 1);  // the first one stays

  // A 32-bit write ignores the function when looking for duplicates.
  EXPECT_FALSE(c.QueueWrite32(1, 0x1000, 5, 0));
  // Register 0x1000 at station 1 is already queued under functions 3 and 6, which is why the write
  // above was refused; 0x2001 is free, and this write's item carries function 0x10, which the next
  // QueueCommand with 0x10 then matches.
  EXPECT_TRUE(c.QueueWrite32(1, 0x2001, 5, 0));
  EXPECT_FALSE(c.QueueCommand(1, 0x10, 0x2001, 5, 0));
  EXPECT_TRUE(c.QueueCommand(1, 6, 0x2001, 5, 0));  // QueueCommand does compare functions
}

// A sequence goes in only if every write fits and none repeats; otherwise nothing is queued and
// refused names the register that stopped it: the sequence's first register when room is short,
// the repeated register otherwise.
TEST(CommandQueue, WriteSequenceGoesInWholeOrNotAtAll) {
  const std::vector<RegisterWrite> reset{{0x1F00, 1234}, {0x1F01, 1}};
  CommLayer c;
  for (uint16_t r = 0; r < 9; ++r) ASSERT_TRUE(c.QueueCommand(1, 3, r, 1, 0));
  uint16_t refused = 0;
  EXPECT_FALSE(c.QueueWriteSequence(1, reset, 0, &refused));  // room for one of two
  EXPECT_EQ(refused, 0x1F00);
  EXPECT_EQ(c.queuedCommands().size(), 9u);

  CommLayer d;
  ASSERT_TRUE(d.QueueCommand(1, 6, 0x1F01, 2, 0));  // the code already waits
  // The sequence's second write matches the queued 0x06 item at 0x1F01 by station, function and
  // register.
  EXPECT_FALSE(d.QueueWriteSequence(1, reset, 0, &refused));
  EXPECT_EQ(refused, 0x1F01);
  EXPECT_EQ(d.queuedCommands().size(), 1u);  // the password did not go in alone

  CommLayer twice;  // a register named twice cannot go in whole
  EXPECT_FALSE(twice.QueueWriteSequence(1, {{0x1F00, 1234}, {0x1F01, 1}, {0x1F00, 0}}, 0, &refused));
  EXPECT_EQ(refused, 0x1F00);
  EXPECT_TRUE(twice.queuedCommands().empty());

  CommLayer e;
  // Accepted writes keep the sequence's order, each queued as its own function 0x06 item.
  ASSERT_TRUE(e.QueueWriteSequence(1, reset, 0, &refused));
  ASSERT_EQ(e.queuedCommands().size(), 2u);
  EXPECT_EQ(e.queuedCommands()[0].reg(), 0x1F00);
  EXPECT_EQ(e.queuedCommands()[1].reg(), 0x1F01);
  EXPECT_EQ(e.queuedCommands()[1].function(), 0x06);
}

// Ten reads fill the command queue, yet three cyclic items with the same station, function and
// register all go in.
TEST(CommandQueue, CyclicTagsBypassTheLimitAndDuplicateCheck) {
  CommLayer c;
  for (uint16_t r = 0; r < 10; ++r) ASSERT_TRUE(c.QueueCommand(1, 3, r, 1, 0));
  EXPECT_TRUE(c.QueueCommand(1, 3, 0, 1, 89));
  EXPECT_TRUE(c.QueueCommand(1, 3, 0, 1, 255));
  EXPECT_TRUE(c.QueueCommand(1, 3, 0, 1, 100));
  EXPECT_EQ(c.cyclicItems().size(), 3u);
  EXPECT_EQ(c.queuedCommands().size(), 10u);
  EXPECT_FALSE(c.QueueCommand(1, 3, 0x20, 1, 88));  // tag 88 belongs to the full command queue
  EXPECT_EQ(c.cyclicItems().size(), 3u);
}

// The item's seventh byte is its tag; BuildFrame puts the CRC in its place, making an 8-byte
// frame, and keeps the tag and the frame length in control bytes of the send buffer.
TEST(Frames, ReadRequestGetsItsCrc) {
  CommLayer c;
  ASSERT_TRUE(c.QueueCommand(1, 3, 0x0000, 1, 7));
  EXPECT_EQ(hexOf(itemBytes(c.queuedCommands().front())), "01 03 00 00 00 01 07");
  c.BuildFrame(c.queuedCommands().front());
  EXPECT_EQ(sentFrame(c), "01 03 00 00 00 01 84 0A");
  EXPECT_EQ(test::LinkInternals::sendBuf(c)[CommLayer::kSendTag], 7);
  EXPECT_EQ(test::LinkInternals::sendBuf(c)[CommLayer::kSendLength], 8);
}

// The value 0x12345678 becomes two registers, 0x5678 then 0x1234, each high byte first, after a
// byte count of 4; 11 frame bytes plus a 2-byte CRC give 13.
TEST(Frames, Write32ItemIsLowWordFirst) {
  CommLayer c;
  ASSERT_TRUE(c.QueueWrite32(1, 0x2001, 0x12345678, 0));
  EXPECT_EQ(hexOf(itemBytes(c.queuedCommands().front())), "01 10 20 01 00 02 04 56 78 12 34 00");
  c.BuildFrame(c.queuedCommands().front());
  const auto expected = kelvara::test::withCrc({0x01, 0x10, 0x20, 0x01, 0x00, 0x02, 0x04, 0x56, 0x78, 0x12, 0x34});
  EXPECT_EQ(sentFrame(c), hexOf(expected));
  EXPECT_EQ(test::LinkInternals::sendBuf(c)[CommLayer::kSendLength], 13);
}

// BuildFrame writes only the new frame's bytes: after a 13-byte frame, an 8-byte one leaves bytes
// 11 and 12 as they were, and only the stored length tells where the frame ends.
TEST(Frames, ShortFrameLeavesLaterBytesOfEarlierFrame) {
  CommLayer c;
  c.QueueWrite32(1, 0x2001, 0xAABBCCDD, 0);
  c.BuildFrame(c.queuedCommands().front());
  const uint8_t byte11 = test::LinkInternals::sendBuf(c)[11], byte12 = test::LinkInternals::sendBuf(c)[12];
  c.QueueCommand(1, 3, 0, 1, 0);
  c.BuildFrame(c.queuedCommands().back());
  EXPECT_EQ(test::LinkInternals::sendBuf(c)[11], byte11);
  EXPECT_EQ(test::LinkInternals::sendBuf(c)[12], byte12);
  EXPECT_EQ(test::LinkInternals::sendBuf(c)[CommLayer::kSendLength], 8);
}

TEST(Frames, SevenByteItemWithFunction16StaysEightBytes) {
  // A seven-byte item may carry 0x10 as its function; it must not be framed
  // as a twelve-byte item reading past its end.
  CommLayer c;
  ASSERT_TRUE(c.QueueCommand(1, 0x10, 0x3000, 2, 0));
  // With a count of 2 and no byte count or values, the item is still seven bytes long; its size,
  // not its function, decides the frame's length.
  c.BuildFrame(c.queuedCommands().front());
  EXPECT_EQ(test::LinkInternals::sendBuf(c)[CommLayer::kSendLength], 8);
  EXPECT_EQ(sentFrame(c), hexOf(kelvara::test::withCrc({0x01, 0x10, 0x30, 0x00, 0x00, 0x02})));
}

// Four cyclic items, tags 89 to 92, of which the first and fourth share station 1, function 3 and
// register 0x1000; the cursor starts at 3, the last item, so each case can see whether it is
// reset.
class CyclicQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    c.QueueCommand(1, 3, 0x1000, 1, 89);
    c.QueueCommand(1, 3, 0x2000, 1, 90);
    c.QueueCommand(2, 3, 0x1000, 1, 91);
    c.QueueCommand(1, 3, 0x1000, 1, 92);  // same triple as the first
    test::LinkInternals::cyclicCursor(c) = 3;
  }
  std::vector<int> tags() const {
    std::vector<int> t;
    for (const auto& it : c.cyclicItems()) t.push_back(it.tag());
    return t;
  }
  CommLayer c;
};

TEST_F(CyclicQueue, RemoveTakesOnlyTheLaterOccurrence) {
  // Only tag 92 goes, the matching item found last, and the cursor goes back to 0.
  EXPECT_TRUE(c.RemoveCyclic(1, 3, 0x1000));
  EXPECT_EQ(tags(), (std::vector<int>{89, 90, 91}));
  EXPECT_EQ(test::LinkInternals::cyclicCursor(c), 0);
}

TEST_F(CyclicQueue, RemoveAllWithTheSpecialRegister) {
  // With this register, station and function play no part: every cyclic item goes, and once none
  // are left the call returns false.
  EXPECT_TRUE(c.RemoveCyclic(9, 9, kRemoveAllCyclic));
  EXPECT_TRUE(c.cyclicItems().empty());
  EXPECT_FALSE(c.RemoveCyclic(9, 9, kRemoveAllCyclic));
}

TEST_F(CyclicQueue, RemoveWithoutMatchResetsCursorOnly) {
  // Function 6 matches nothing, so the call is false and the list keeps its four items, but the
  // cursor is still set to 0.
  EXPECT_FALSE(c.RemoveCyclic(1, 6, 0x1000));
  EXPECT_EQ(c.cyclicItems().size(), 4u);
  EXPECT_EQ(test::LinkInternals::cyclicCursor(c), 0);
}

TEST_F(CyclicQueue, KeepOnlyKeepsEveryMatch) {
  // Every item that does not match goes, 90 and 91 here; the call is true because something was
  // removed, and the repeat is false because nothing is left to remove.
  EXPECT_TRUE(c.KeepOnlyCyclic(1, 3, 0x1000));
  EXPECT_EQ(tags(), (std::vector<int>{89, 92}));
  EXPECT_EQ(test::LinkInternals::cyclicCursor(c), 0);
  EXPECT_FALSE(c.KeepOnlyCyclic(1, 3, 0x1000));  // nothing left to remove
}

// A bus scan pauses the polling and gives it back: the kept items first, in
// their order, the round going on where it stood (never past the kept ones),
// and polling queued meanwhile (a drive added from the found ones) behind.
TEST_F(CyclicQueue, PausedPollingComesBackWhereItStood) {
  // cursorAtPause is set just before pausing; tags and cursor are the list and the cursor expected
  // after resuming.
  struct Case {
    const char* what;
    int32_t cursorAtPause;
    bool addedWhilePaused;
    std::vector<int> tags;
    int32_t cursor;
  };
  // In the third case a cursor of 7 points past the four kept items and comes back as 3, the last
  // kept index; the item added meanwhile does not count toward it.
  const Case cases[] = {
      {"as it was", 3, false, {89, 90, 91, 92}, 3},
      {"an item added meanwhile goes behind", 1, true, {89, 90, 91, 92, 93}, 1},
      {"a cursor past the kept items stops at the last", 7, true, {89, 90, 91, 92, 93}, 3},
  };
  for (const Case& k : cases) {
    CommLayer line;
    // Each tag doubles as the register, so the four items differ from one another and all go to
    // the cyclic list.
    for (int tag : {89, 90, 91, 92}) line.QueueCommand(1, 3, static_cast<uint16_t>(tag), 1, static_cast<uint8_t>(tag));
    test::LinkInternals::cyclicCursor(line) = k.cursorAtPause;
    // pausePolling moves the cyclic items into paused, leaving the list empty and the cursor at 0
    // until resumePolling gives them back.
    CommLayer::PausedPolling paused = line.pausePolling();
    EXPECT_TRUE(line.cyclicItems().empty()) << k.what;  // the scan's reads alone go out
    EXPECT_EQ(test::LinkInternals::cyclicCursor(line), 0) << k.what;
    if (k.addedWhilePaused) line.QueueCommand(5, 3, 0x7000, 1, 93);
    line.resumePolling(std::move(paused));
    std::vector<int> tags;
    for (const auto& it : line.cyclicItems()) tags.push_back(it.tag());
    EXPECT_EQ(tags, k.tags) << k.what;
    EXPECT_EQ(test::LinkInternals::cyclicCursor(line), k.cursor) << k.what;
  }
}

// With nothing kept, the two items added while paused make up the whole list, and the round starts
// at 0 whatever the cursor was set to meanwhile.
TEST(PausedPolling, NothingKeptStartsTheRoundAtTheAddedItems) {
  CommLayer line;
  CommLayer::PausedPolling paused = line.pausePolling();
  line.QueueCommand(5, 3, 0x7000, 1, 93);
  line.QueueCommand(6, 3, 0x7000, 1, 93);
  test::LinkInternals::cyclicCursor(line) = 1;
  line.resumePolling(std::move(paused));
  EXPECT_EQ(line.cyclicItems().size(), 2u);
  EXPECT_EQ(test::LinkInternals::cyclicCursor(line), 0);
}

TEST_F(CyclicQueue, KeepOnlyWithoutMatchEmptiesTheQueue) {
  // No item matches station 7, so all four go, and the call is true because items were removed.
  EXPECT_TRUE(c.KeepOnlyCyclic(7, 3, 0x1000));
  EXPECT_TRUE(c.cyclicItems().empty());
}
