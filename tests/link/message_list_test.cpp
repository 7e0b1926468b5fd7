#include <gtest/gtest.h>

#include "link/MessageList.h"

using namespace kelvara;

namespace {

class Messages : public ::testing::Test {
 protected:
  Messages() {
    list.clock = [this] { return now; };
  }
  // Shows the rotation: the info of each entry NextMessage selects, "-" for false.
  std::vector<std::string> rotate(int calls) {
    std::vector<std::string> out;
    for (int i = 0; i < calls; ++i)
      out.push_back(list.NextMessage() ? list.GetMessage(list.RotationIndex())->sInfo.toStdString() : "-");
    return out;
  }
  QDateTime now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
  MessageList list;
};

}  // namespace

TEST_F(Messages, EmptyInfoAddsNothing) {
  list.AddMessage(QString(), QStringLiteral("spcomm"), 0, 19);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(Messages, SameMessageRefreshesOneEntry) {
  list.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm"), 0, 19);
  const QDateTime first = now;
  list.GetMessage(0)->ISShow = false;
  now = now.addSecs(5);
  list.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm"), 0, 7);
  ASSERT_EQ(list.Count(), 1);
  const TMess* m = list.GetMessage(0);
  EXPECT_EQ(m->dTime, first);
  EXPECT_EQ(m->eTime, now);
  EXPECT_EQ(m->bType, 7);
  EXPECT_TRUE(m->ISShow);
  // Another name, info or fault code is another entry.
  list.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm2"), 0, 19);
  list.AddMessage(QStringLiteral("Comm Connected fail"), QStringLiteral("spcomm"), 0, 19);
  list.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm"), 3, 19);
  EXPECT_EQ(list.Count(), 4);
}

TEST_F(Messages, TypeCountsTheShowings) {
  list.AddMessage(QStringLiteral("a"), QStringLiteral("x"), 0, 2);
  EXPECT_EQ(rotate(3), (std::vector<std::string>{"a", "a", "-"}));
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(Messages, RemovalMovesOnToTheNextShowableEntry) {
  list.AddMessage(QStringLiteral("once"), QStringLiteral("x"), 0, 1);
  list.AddMessage(QStringLiteral("keep"), QStringLiteral("x"), 0, 100);
  // The rotation starts after index 0, so "keep" comes first.
  EXPECT_EQ(rotate(5), (std::vector<std::string>{"keep", "once", "keep", "keep", "keep"}));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetMessage(0)->bType, 100);  // permanent entries never count down
}

TEST_F(Messages, SwitchedOffEntriesAreSkippedButKept) {
  list.AddMessage(QStringLiteral("a"), QStringLiteral("x"), 0, 100);
  list.AddMessage(QStringLiteral("b"), QStringLiteral("x"), 0, 100);
  list.GetMessage(1)->ISShow = false;
  EXPECT_EQ(rotate(3), (std::vector<std::string>{"a", "a", "a"}));
  EXPECT_EQ(list.Count(), 2);
  list.GetMessage(0)->ISShow = false;
  EXPECT_EQ(rotate(1), (std::vector<std::string>{"-"}));
}

TEST_F(Messages, FullListIsClearedAndTheNewMessageLost) {
  for (int i = 0; i < MessageList::kMaxEntries; ++i) list.AddMessage(QString::number(i), QStringLiteral("x"), 0, 1);
  ASSERT_EQ(list.Count(), 999);
  list.AddMessage(QStringLiteral("new"), QStringLiteral("x"), 0, 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(Messages, EmptyListShowsNothing) {
  EXPECT_FALSE(list.NextMessage());
  EXPECT_FALSE(list.ClearMessages());
  EXPECT_EQ(list.GetMessage(0), nullptr);
}
