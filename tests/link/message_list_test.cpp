/*
 * Tests the list behind the message banner, with its clock tied to the fixture's `now` so that
 * timestamps and the one-minute window move only when a test moves them. AddMessage merges entries
 * that share info, name and fault code. NextMessage rotates over the entries that are switched on,
 * counts each showing against the type and removes an entry when its type runs out; type 100 never
 * counts down. Report merges repeats of one problem for one station into one entry. MessageText
 * renders an entry in English or Chinese, and forwardTo hands everything to another list with a
 * line prefix.
 */
#include <gtest/gtest.h>

#include "link/MessageList.h"

using namespace kelvara;

namespace {

class Messages : public ::testing::Test {
 protected:
  Messages() {
    // The list asks this lambda for the time, so a test moves the list's clock just by assigning
    // to `now`.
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
  // An empty info string is refused, so nothing is stored.
  list.AddMessage(QString(), QStringLiteral("spcomm"), 0, 19);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(Messages, SameMessageRefreshesOneEntry) {
  list.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm"), 0, 19);
  const QDateTime first = now;
  // The entry is switched off first, to show that a repeat switches it back on.
  list.GetMessage(0)->ISShow = false;
  now = now.addSecs(5);
  list.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm"), 0, 7);
  ASSERT_EQ(list.Count(), 1);
  const TMess* m = list.GetMessage(0);
  // A repeat keeps the first arrival in dTime, moves eTime to the repeat 5 s later, and takes the
  // new type 7 in place of the old one.
  EXPECT_EQ(m->dTime, first);
  EXPECT_EQ(m->eTime, now);
  EXPECT_EQ(m->bType, 7);
  EXPECT_TRUE(m->ISShow);
  // Another name, info or fault code is another entry.
  list.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm2"), 0, 19);
  // This differs only in the case of its first letter, so the info comparison is case-sensitive.
  list.AddMessage(QStringLiteral("Comm Connected fail"), QStringLiteral("spcomm"), 0, 19);
  list.AddMessage(QStringLiteral("comm Connected fail"), QStringLiteral("spcomm"), 3, 19);
  EXPECT_EQ(list.Count(), 4);
}

TEST_F(Messages, TypeCountsTheShowings) {
  list.AddMessage(QStringLiteral("a"), QStringLiteral("x"), 0, 2);
  // Type 2 allows two showings: after the second the entry is removed, so the third call finds
  // nothing and the list is left empty.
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
  // "b" is skipped on every call, so "a" is shown three times. Neither entry is removed, because
  // type 100 never counts down.
  EXPECT_EQ(rotate(3), (std::vector<std::string>{"a", "a", "a"}));
  EXPECT_EQ(list.Count(), 2);
  list.GetMessage(0)->ISShow = false;
  // With both entries off, NextMessage returns false even though two entries remain.
  EXPECT_EQ(rotate(1), (std::vector<std::string>{"-"}));
}

TEST_F(Messages, FullListIsClearedAndTheNewMessageLost) {
  for (int i = 0; i < MessageList::kMaxEntries; ++i) list.AddMessage(QString::number(i), QStringLiteral("x"), 0, 1);
  ASSERT_EQ(list.Count(), 999);
  // The list already holds 999 entries, so this add clears it and "new" is not stored either.
  list.AddMessage(QStringLiteral("new"), QStringLiteral("x"), 0, 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(Messages, EmptyListShowsNothing) {
  EXPECT_FALSE(list.NextMessage());
  // ClearMessages reports false when there was nothing to clear.
  EXPECT_FALSE(list.ClearMessages());
  EXPECT_EQ(list.GetMessage(0), nullptr);
}

namespace {

// Builds a Lost report whose words name only the station, so frames of different requests to one
// station still merge.
LinkReport lost(uint8_t station, const char* frame) {
  return {LinkProblem::Lost,
          station,
          QStringLiteral("outTimePro"),
          QString::fromLatin1(frame),
          QStringLiteral("no answer from station %1").arg(station),
          kShowLine};
}

}  // namespace

TEST_F(Messages, RepeatsOfOneKindForOneDriveAreCountedInOneEntry) {
  const QDateTime start = now;
  // This makes 12 reports from station 1 in all: this one plus 11 more, 2 s apart, over 22 s.
  list.Report(lost(1, "01 03 70 00 00 0C 5F 0F "));
  for (int i = 0; i < 11; ++i) {
    now = now.addSecs(2);
    list.Report(lost(1, "01 03 30 00 00 01 8B 0A "));  // another request of the same drive
  }
  list.Report(lost(2, "02 03 00 00 00 01 84 39 "));                                    // another drive
  list.Report({LinkProblem::BadCrc, 1, "CRCErr", "01 03 02", "damaged", kShowError});  // another kind
  // An AddMessage with the merged entry's frame and name still becomes its own entry, which gives
  // the four entries asserted below.
  list.AddMessage(QStringLiteral("01 03 30 00 00 01 8B 0A "), QStringLiteral("outTimePro"), 0, kShowLine);
  ASSERT_EQ(list.Count(), 4);
  const TMess* m = list.GetMessage(0);
  EXPECT_EQ(m->sInfo, QStringLiteral("01 03 30 00 00 01 8B 0A "));  // the latest request's frame
  EXPECT_EQ(m->sWords, QStringLiteral("no answer from station 1"));
  EXPECT_EQ(m->dTime, start);
  EXPECT_EQ(m->eTime, now);
  EXPECT_EQ(list.RecentCount(*m), 12);
  EXPECT_EQ(list.RecentCount(*list.GetMessage(1)), 1);
  EXPECT_EQ(MessageText(*m, list.RecentCount(*m), true),
            QStringLiteral("no answer from station 1 ×12 in the last minute"));
  EXPECT_EQ(MessageText(*m, list.RecentCount(*m), false), QStringLiteral("no answer from station 1 最近一分钟 ×12"));
  // Only the last minute counts, also when nothing new came.
  now = now.addSecs(57);
  // `now` is start+79, so the last minute holds only the reports at start+20 and start+22.
  EXPECT_EQ(list.RecentCount(*m), 2);
  now = now.addSecs(60);
  // At start+139 no report is left in the window.
  EXPECT_EQ(list.RecentCount(*m), 0);
  // A count of 1 adds no "×" suffix to the text.
  EXPECT_EQ(MessageText(*m, 1, true), QStringLiteral("no answer from station 1"));
  // A report brings a counted-down entry back into the banner.
  list.GetMessage(0)->ISShow = false;
  // The report switches the entry on again; only this new report is counted, because the others
  // have aged out.
  list.Report(lost(1, "01 03 30 00 00 01 8B 0A "));
  EXPECT_TRUE(m->ISShow);
  EXPECT_EQ(list.RecentCount(*m), 1);
}

TEST_F(Messages, TheBannerSaysEachEntryOnce) {
  for (int i = 0; i < 12; ++i) list.Report(lost(1, "01 03 30 00 00 01 8B 0A "));
  list.Report(lost(2, "02 03 00 00 00 01 84 39 "));
  // The twelve reports show as one entry, so the rotation alternates two frames, starting after
  // index 0.
  EXPECT_EQ(rotate(4), (std::vector<std::string>{"02 03 00 00 00 01 84 39 ", "01 03 30 00 00 01 8B 0A ",
                                                 "02 03 00 00 00 01 84 39 ", "01 03 30 00 00 01 8B 0A "}));
}

TEST_F(Messages, TextsOfEntriesWithoutWords) {
  list.AddMessage(QStringLiteral("cannot read /x/Lst/dJSON.dll"), QStringLiteral("GetJSON"), 0, kShowPermanent);
  // With no words, the text is the info itself.
  EXPECT_EQ(MessageText(*list.GetMessage(0), 0, true), QStringLiteral("cannot read /x/Lst/dJSON.dll"));
  TMess fault;
  fault.sName = QStringLiteral("模块过热");
  fault.bFault = 14;
  // A fault with only a name and a code is rendered as a fault-record sentence, in either
  // language.
  EXPECT_EQ(MessageText(fault, 0, false), QStringLiteral("故障记录：模块过热（故障码 14）"));
  EXPECT_EQ(MessageText(fault, 0, true), QStringLiteral("Fault record: 模块过热 (fault code 14)"));
}

TEST_F(Messages, AFullListIsClearedByReportsToo) {
  for (int i = 0; i < MessageList::kMaxEntries; ++i) list.AddMessage(QString::number(i), QStringLiteral("x"), 0, 1);
  // A report to a full list clears it and is lost too; only the next report is stored.
  list.Report(lost(1, "01"));
  EXPECT_EQ(list.Count(), 0);
  list.Report(lost(1, "01"));
  EXPECT_EQ(list.Count(), 1);
}

// A further line's list passes everything on to the one the banner shows,
// named by the line; stations repeat from line to line, so its reports
// never merge with another line's.
TEST_F(Messages, AFurtherLinesReportsReachTheOneListNamedByTheLine) {
  MessageList line2;
  line2.forwardTo(&list, 2, LineLead(2, true));
  const LinkReport lost{LinkProblem::Lost,
                        1,
                        QStringLiteral("outTimePro"),
                        QStringLiteral("01 03 70 00"),
                        QStringLiteral("Station 1 did not answer"),
                        kShowLine};
  list.Report(lost);
  line2.Report(lost);
  line2.Report(lost);
  line2.AddMessage(QStringLiteral("Serial port failed to open!"), QStringLiteral("Creat"), 0, kShowError);
  line2.AddWorded(QStringLiteral("01 83 02"), QStringLiteral("refused"), QStringLiteral("UartRece"), kShowLine);
  EXPECT_EQ(line2.Count(), 0);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetMessage(0)->sWords, QStringLiteral("Station 1 did not answer"));
  EXPECT_EQ(list.GetMessage(0)->line, 0);
  EXPECT_EQ(list.RecentCount(*list.GetMessage(0)), 1);
  EXPECT_EQ(list.GetMessage(1)->sWords, QStringLiteral("Line 2: Station 1 did not answer"));
  EXPECT_EQ(list.GetMessage(1)->line, 2);
  EXPECT_EQ(list.RecentCount(*list.GetMessage(1)), 2);
  EXPECT_EQ(list.GetMessage(2)->sInfo, QStringLiteral("Line 2: Serial port failed to open!"));
  EXPECT_EQ(list.GetMessage(3)->sWords, QStringLiteral("Line 2: refused"));
  EXPECT_EQ(LineLead(1, true), QString());
  EXPECT_EQ(LineLead(3, false), QStringLiteral("线路 3："));
}
